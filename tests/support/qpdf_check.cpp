/*
 * Runs qpdf's check in-process through QPDFJob and turns the outcome into a gtest assertion
 * result. Its info, warning and error output all go to one logger sink that fills a single string,
 * so a failure can carry the whole text. Any of three things fails the check: a thrown exception,
 * a nonzero exit code, or any warning.
 */
#include "qpdf_check.h"

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>

#include <memory>
#include <string>

namespace tovrin::test {

::testing::AssertionResult PassesQpdfCheck(const std::filesystem::path& pdf) {
    // What qpdf says goes here, not to the test's output.
    std::string said;
    const auto sink = std::make_shared<Pl_String>("qpdf check", nullptr, said);
    const std::shared_ptr<QPDFLogger> logger = QPDFLogger::create();
    logger->setInfo(sink);
    logger->setWarn(sink);
    logger->setError(sink);
    QPDFJob job;
    job.setLogger(logger);
    try {
        job.config()->inputFile(pdf.string())->check()->checkConfiguration();
        job.run();
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure()
               << "qpdf --check " << pdf << ": " << error.what() << "\n"
               << said;
    }
    if (job.getExitCode() != 0 || job.hasWarnings()) {
        return ::testing::AssertionFailure()
               << "qpdf --check " << pdf << " (exit code " << job.getExitCode() << "):\n"
               << said;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tovrin::test
