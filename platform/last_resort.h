#pragma once

// Each program's last resort. The errors a user can meet travel as values and are shown where
// they end up; an exception that escapes an event handler anyway is a fault of ours. It is
// reported in the program's words through `report`, and the event loop goes on: no program ends
// by an abort.

#include <QObject>

#include <exception>
#include <functional>
#include <string>

namespace tovrin {

template <typename Application>
class LastResortApplication : public Application {
  public:
    using Report = std::function<void(const std::string& what)>;

    LastResortApplication(int& argc, char** argv, Report report)
        : Application(argc, argv), report_(std::move(report)) {}

    // Where the report goes from now on (the window, once there is one).
    void SetReport(Report report) { report_ = std::move(report); }

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return Application::notify(receiver, event);
        } catch (const std::exception& error) {
            if (report_) {
                report_(error.what());
            }
            return true;
        }
    }

  private:
    Report report_;
};

}  // namespace tovrin
