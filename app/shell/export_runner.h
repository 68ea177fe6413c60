#pragma once

// Runs one export of the gallery at a time off the UI thread, with a progress dialog whose
// Cancel stops it: the window stays responsive, and a cancelled or failed export leaves no file.

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <functional>
#include <optional>
#include <string>

#include "gallery/export_progress.h"
#include "platform/background_job.h"

namespace tovrin {

class ExportRunner : public QObject {
    Q_OBJECT
  public:
    // The export, off the UI thread; it may end by throwing Cancelled.
    using Work = std::function<Status(const ExportProgress&)>;
    // On the UI thread, with what the work returned. Not called after a cancel.
    using Done = std::function<void(const Status& written)>;

    // A running export is cancelled and waited for when the runner goes.
    explicit ExportRunner(QWidget* window);

    bool IsRunning() const { return job_.IsRunning(); }
    void Start(const QString& label, Work work, Done done);
    void Cancel();

  Q_SIGNALS:
    // The export has ended, whichever way.
    void ended();

  private:
    void Finish(const Status& written, bool cancelled);

    QWidget* window_;
    QPointer<QProgressDialog> dialog_;
    Done done_;
    BackgroundJob job_;
};

}  // namespace tovrin
