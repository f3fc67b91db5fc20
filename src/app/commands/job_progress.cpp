/*
 * Starts a job on the shared runner and holds the caller in a nested event loop, so the call reads
 * as synchronous while the window keeps handling events. The runner's callbacks fill local
 * variables, a cancel click sets a flag and asks the job to stop, and the job's finish signal ends
 * the loop. The outcome is then settled in a fixed order: a failure throws, a cancel returns
 * nothing, and otherwise the bytes go back.
 */
#include "commands/job_progress.h"

#include "errors.h"

#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>

std::optional<QByteArray> run_with_progress(QWidget* parent, QObject* context, const QString& label, int steps,
                                            std::function<QByteArray(jobs::JobControl&)> work)
{
    QProgressDialog progress(label, QStringLiteral("İptal"), 0, steps, parent);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // With both switches off, a full bar neither hides nor resets the dialog, since the work may
    // still go on after its last step.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    progress.show();

    std::optional<QByteArray> made;
    std::optional<QString> failure;
    QPointer<jobs::Job> job = jobs::JobRunner::shared()->start(
        context, std::move(work), [&made](QByteArray bytes) { made = std::move(bytes); },
        [&failure](const QString& text) { failure = text; });
    bool cancelled = false;
    // A job that is gone already (finished and cleaned up at once) has nothing to wait for.
    if (job && !job->finished()) {
        QEventLoop wait;
        if (steps > 0)
            QObject::connect(job, &jobs::Job::progress, &progress,
                             [&progress](qint64 done, qint64) { progress.setValue(int(done)); });
        QObject::connect(&progress, &QProgressDialog::canceled, job, [&cancelled, job] {
            cancelled = true;
            if (job)
                job->cancel();
        });
        QObject::connect(job, &jobs::Job::jobFinished, &wait, &QEventLoop::quit);
        wait.exec();
    }
    // Read before closing: closing a progress dialog reports a cancel of its own.
    const bool stopped = cancelled;
    progress.close();

    if (failure)
        throw UserError(*failure);
    if (stopped)
        return std::nullopt;
    return made;
}
