// tools/sign-update.sh against the updater's own check: what it signs verifies, for that version
// and name only, and what it writes is the descriptor the update check reads.

#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_files.h"
#include "update/update_descriptor.h"
#include "updater/update_signature.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// Result of one run of the signing script.
struct ToolRun {
    int exitCode;
    std::string out;
};

// Runs the script through bash and waits up to 60 seconds. out is standard output with surrounding
// whitespace trimmed, which is where keygen prints the public key.
ToolRun Tool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("bash"), QStringList{QStringLiteral(SIGN_TOOL)} + arguments);
    EXPECT_TRUE(tool.waitForFinished(60000));
    return {tool.exitCode(), tool.readAllStandardOutput().trimmed().toStdString()};
}

QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

TEST(SignTool, SignsWhatPellmoorVerifiesForThatVersionOnlyAndWritesTheDescriptor) {
    test::TempFolder folder;
    const fs::path key = folder / "key.pem";
    const ToolRun keygen = Tool({QStringLiteral("keygen"), Q(key)});
    ASSERT_EQ(keygen.exitCode, 0);
    const std::string publicKey = keygen.out;
    EXPECT_EQ(publicKey.size(), 64u);
    // The private key file must have no group or other permission bits.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms(0077), fs::perms::none) << "yours only";
    // A second keygen to the same path must fail and leave the first key in place.
    EXPECT_EQ(Tool({QStringLiteral("keygen"), Q(key)}).exitCode, 1) << "a key is never overwritten";

    const fs::path archive = folder / "tovrin-2.80.zip";
    std::ofstream(archive) << "archive bytes";
    ASSERT_EQ(Tool({QStringLiteral("sign"), Q(key), Q(archive), QStringLiteral("2.80"),
                    QStringLiteral("--mandatory")})
                  .exitCode,
              0);
    const std::string signature = test::ReadFile(archive.string() + ".sig");
    EXPECT_TRUE(VerifyUpdateSignature(archive, signature, "2.80", publicKey));
    // Versions are compared as written, so "2.8" does not match "2.80".
    EXPECT_FALSE(VerifyUpdateSignature(archive, signature, "2.8", publicKey));
    const fs::path renamed = folder / "tovrin-2.81.zip";
    fs::copy_file(archive, renamed);
    EXPECT_FALSE(VerifyUpdateSignature(renamed, signature, "2.80", publicKey))
        << "signed under its own name only";
    // The path need not exist; the script must refuse it by its name before signing.
    EXPECT_EQ(Tool({QStringLiteral("sign"), Q(key), Q(folder / "Tovrin"), QStringLiteral("2.80")})
                  .exitCode,
              1)
        << "only an archive name Tovrin accepts is signed";
    // One appended byte changes the SHA-256 that the signature covers.
    std::ofstream(archive, std::ios::app) << "!";
    EXPECT_FALSE(VerifyUpdateSignature(archive, signature, "2.80", publicKey));

    // sign writes update.x beside the archive, and the --mandatory flag above is what makes
    // Mandatory() true.
    const auto descriptor = ParseUpdateDescriptor(test::ReadFile(folder / "update.x"));
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->version, "2.80");
    EXPECT_EQ(descriptor->zipFile, "tovrin-2.80.zip");
    EXPECT_TRUE(descriptor->Mandatory());
}

}  // namespace
}  // namespace tovrin
