#pragma once

// The update check: asks the update server whether a newer version exists, and when the user
// accepts one, leaves the hand-off values in setup.ini and starts Pellmoor, which ends this
// program, installs the update and starts it again. The request runs on a thread of the check's
// own; every question and message comes on the thread that owns the check.

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/desktop.h"
#include "core/endpoints.h"
#include "platform/cancel_token.h"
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
    // Cancels a request still running and waits for its thread.
    ~UpdateCheck() override;

    // Asks the server. `manual`: the user asked, so being up to date is said and a failure is
    // reported; the automatic check stays silent then. Does nothing while a check runs.
    void Run(bool manual);
    bool IsRunning() const { return running_; }

    // "http://<address>:<port>/tovrinupdate/", the host resolved to its IPv4 address (none when
    // it does not resolve, so the request fails). Blocks while the name resolves.
    static std::string BaseUrl(const Endpoints& endpoints);

  Q_SIGNALS:
    // A check has ended, after its last message (tests wait for it).
    void finished();

  private:
    void Decide(bool manual, const std::string& baseUrl, const HttpResponse& response);
    void Offer(const std::string& baseUrl, const struct UpdateDescriptor& descriptor);

    Desktop& desktop_;
    IniFile& setup_;
    Options options_;
    bool running_ = false;
    CancelToken cancel_;
    HttpClient http_;
    std::thread worker_;
};

}  // namespace tovrin
