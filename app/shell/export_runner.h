#pragma once

// Runs one export of the gallery at a time off the UI thread, with a progress dialog whose
// Cancel stops it: the window stays responsive, and a cancelled or failed export leaves no file.

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "gallery/export_progress.h"
#include "platform/cancel_token.h"

namespace tovrin {

class ExportRunner : public QObject {
    Q_OBJECT
  public:
    using Work = std::function<void(const ExportProgress&)>;
    // On the UI thread: no text when the file was written, the error's text when it was not.
    // Not called after a cancel.
    using Done = std::function<void(const std::optional<std::string>& error)>;

    explicit ExportRunner(QWidget* window);
    // Cancels a running export and waits for it.
    ~ExportRunner() override;

    bool IsRunning() const { return thread_.joinable(); }
    void Start(const QString& label, Work work, Done done);
    void Cancel();

  Q_SIGNALS:
    // The export has ended, whichever way.
    void ended();

  private:
    void Finish(const std::optional<std::string>& error, bool cancelled);

    QWidget* window_;
    QPointer<QProgressDialog> dialog_;
    std::unique_ptr<CancelToken> cancel_;
    Done done_;
    std::thread thread_;
};

}  // namespace tovrin
