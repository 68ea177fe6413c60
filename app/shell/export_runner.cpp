/*
 * Runs one export through the background job, showing a window-modal progress dialog meanwhile.
 * The work runs off the UI thread and posts each step to the dialog. It ends by returning a step
 * that calls Finish, which closes the dialog, calls done unless the work threw Cancelled, and then
 * emits ended.
 */
#include "export_runner.h"

#include "platform/atomic_file.h"

namespace tovrin {

ExportRunner::ExportRunner(QWidget* window) : QObject(window), window_(window) {}

void ExportRunner::Start(const QString& label, Work work, Done done) {
    Q_ASSERT(!IsRunning());
    done_ = std::move(done);
    // Zero for both minimum and maximum makes the bar a busy indicator until the first step sets a
    // real maximum.
    dialog_ = new QProgressDialog(label, QStringLiteral("取消"), 0, 0, window_);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(0);
    // Neither auto-close nor auto-reset, so the dialog stays up after the last step until Finish
    // closes it.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    connect(dialog_, &QProgressDialog::canceled, this, &ExportRunner::Cancel);
    dialog_->open();
    job_.Start([this, work = std::move(work)](const CancelToken& cancel) -> BackgroundJob::Step {
        ExportProgress progress;
        progress.cancel = &cancel;
        progress.step = [this](int finished, int total) {
            // The step comes from the worker thread, so it is posted rather than applied to the
            // widget directly. The QPointer check drops steps that arrive after the dialog has
            // closed and deleted itself.
            job_.Post([this, finished, total] {
                if (dialog_) {
                    dialog_->setMaximum(total);
                    dialog_->setValue(finished);
                }
            });
        };
        Status written;
        bool cancelled = false;
        try {
            written = work(progress);
        } catch (const Cancelled&) {
            cancelled = true;
        }
        // The outcome is captured by value in the returned step.
        return [this, written, cancelled] { Finish(written, cancelled); };
    });
}

void ExportRunner::Cancel() {
    job_.Cancel();
}

void ExportRunner::Finish(const Status& written, bool cancelled) {
    if (dialog_) {
        dialog_->close();
    }
    // done_ is emptied before the call, so the callback is never kept beyond this one run.
    const Done done = std::move(done_);
    if (!cancelled && done) {
        done(written);
    }
    // Emitted on every path, including cancel and failure.
    Q_EMIT ended();
}

}  // namespace tovrin
