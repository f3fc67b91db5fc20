#pragma once
// Long document work run on the job runner while a modal progress dialog with "İptal" keeps the
// window alive; the command waits for the outcome before it applies anything.

#include "jobs/job_runner.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Runs `work` on a worker thread for `context` (cancelled with it) under a progress dialog
// showing `label`; `steps` is the bar's length, 0 for a busy bar. Returns the work's bytes, or
// nothing when the user cancelled. A failure of the work throws UserError with its text.
std::optional<QByteArray> run_with_progress(QWidget* parent, QObject* context, const QString& label, int steps,
                                            std::function<QByteArray(jobs::JobControl&)> work);
