#pragma once

// The update check: asks the update server whether a newer version exists, and when the user
// accepts one, leaves the hand-off values in setup.ini and starts Pellmoor, which ends this
// program, installs the update and starts it again. The request runs as a background job; every
// question and message comes on the thread that owns the check.

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/desktop.h"
#include "core/endpoints.h"
#include "platform/background_job.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"

namespace tovrin {

class UpdateCheck : public QObject {
    Q_OBJECT
  public:
    struct Options {
        std::filesystem::path programFolder;  // setup.ini and the updater are here
        Endpoints endpoints;
        double version = 0;  // the running program's
        // Installed by a package manager, which brings its updates: a newer version is only
        // announced.
        bool packaged = false;
        // Starts a program on its own; false when it could not be started.
        std::function<bool(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments)>
            startProgram;
        // Ends the program at once: a mandatory update was declined.
        std::function<void()> endProgram;
    };

    UpdateCheck(Desktop& desktop, IniFile& setup, Options options, QObject* parent = nullptr);
    // Asks the server. `manual`: the user asked, so being up to date is said and a failure is
    // reported; the automatic check stays silent then. While a check runs, a manual one makes it
    // speak when its answer comes.
    void Run(bool manual);
    bool IsRunning() const { return job_.IsRunning(); }
    // Stops a check on its way; it ends without a word (`finished` still comes).
    void Cancel() { job_.Cancel(); }

  Q_SIGNALS:
    // A check has ended, after its last message (tests wait for it).
    void finished();

  private:
    void Decide(bool manual, const std::string& baseUrl, const HttpResponse& response);
    void Offer(const std::string& baseUrl, const struct UpdateDescriptor& descriptor);

    Desktop& desktop_;
    IniFile& setup_;
    Options options_;
    bool manual_ = false;  // of the check running
    BackgroundJob job_;    // last: cancelled and joined first
};

}  // namespace tovrin
