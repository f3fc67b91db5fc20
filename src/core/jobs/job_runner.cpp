#include "jobs/job_runner.h"

#include "errors.h"
#include "mupdf/context.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace jobs {

namespace {

// How often the GUI thread looks at the progress of running jobs. MuPDF advances a cookie from
// inside its own loops without telling anyone, so progress is read on a timer rather than
// pushed; the same timer keeps a job that reports every page from flooding the event loop.
constexpr int PROGRESS_INTERVAL_MS = 40;

enum class Outcome { DONE, FAILED, CANCELLED };

// For a failure that carries no text of its own.
QString unknown_failure()
{
    return QStringLiteral("Bilinmeyen bir hata oluştu");
}

} // namespace

// ---- JobControl ----------------------------------------------------------------------------

void JobControl::check() const
{
    if (cancelled())
        throw Cancelled{};
}

void JobControl::set_progress(qint64 done, qint64 total)
{
    total_.store(total, std::memory_order_relaxed);
    done_.store(done, std::memory_order_release);
}

void JobControl::cancel()
{
    cancelled_.store(true, std::memory_order_relaxed);
    // The cookie is MuPDF's unsynchronised mailbox: the worker polls `abort` inside its loops.
    static_cast<volatile int&>(cookie_.abort) = 1;
}

std::pair<qint64, qint64> JobControl::progress() const
{
    const qint64 done = done_.load(std::memory_order_acquire);
    if (done >= 0)
        return {done, total_.load(std::memory_order_relaxed)};
    const int at = static_cast<const volatile int&>(cookie_.progress);
    const size_t max = static_cast<const volatile size_t&>(cookie_.progress_max);
    if (max == 0 || max == size_t(-1))
        return {-1, 0};
    return {qint64(at), qint64(max)};
}

// ---- Job -----------------------------------------------------------------------------------

Job::Job(QObject* context, std::function<void(Result)> apply, std::function<void(const QString&)> failed,
         QObject* parent)
    : QObject(parent),
      context_(context),
      has_context_(context != nullptr),
      apply_(std::move(apply)),
      failed_(std::move(failed))
{
}

void Job::cancel()
{
    control_->cancel();
}

void Job::poll_progress()
{
    const std::pair<qint64, qint64> now = control_->progress();
    if (now.first < 0 || now == shown_)
        return;
    shown_ = now;
    emit progress(now.first, now.second);
}

void Job::complete(Result result, bool ok, const QString& error)
{
    finished_ = true;
    // A result is wanted only while its receiver lives and nobody called it off.
    const bool wanted = !cancelled() && (!has_context_ || context_);
    if (wanted) {
        poll_progress();
        QString failure = error;
        if (ok && apply_) {
            try {
                apply_(std::move(result));
            } catch (const std::exception& e) {
                failure = error_text(e);
            } catch (...) {
                failure = unknown_failure();
            }
        }
        if (!failure.isEmpty()) {
            if (failed_)
                failed_(failure);
            else
                qWarning("job failed: %s", qPrintable(failure));
        }
    }
    // What the job captured goes now, not whenever the object is deleted.
    result.reset();
    apply_ = nullptr;
    failed_ = nullptr;
    emit jobFinished();
}

// ---- JobRunner -----------------------------------------------------------------------------

JobRunner::JobRunner(int threads, QObject* parent) : QObject(parent)
{
    if (threads <= 0)
        threads = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
    pool_.setMaxThreadCount(threads);
    poll_timer_.setInterval(PROGRESS_INTERVAL_MS);
    connect(&poll_timer_, &QTimer::timeout, this, &JobRunner::poll);
}

JobRunner::~JobRunner()
{
    cancel_all();
    pool_.clear(); // jobs that never started need no worker
    pool_.waitForDone();
    // The Job children go with this object, and with them the results still queued for them.
}

JobRunner* JobRunner::shared()
{
    static QPointer<JobRunner> runner;
    if (!runner)
        runner = new JobRunner(0, QCoreApplication::instance());
    return runner;
}

Job* JobRunner::start_erased(QObject* context, std::function<Result(JobControl&)> work,
                             std::function<void(Result)> apply, std::function<void(const QString&)> failed)
{
    Q_ASSERT(QThread::currentThread() == thread());
    Q_ASSERT(!context || context->thread() == thread());
    auto* job = new Job(context, std::move(apply), std::move(failed), this);
    if (context)
        connect(context, &QObject::destroyed, job, &Job::cancel);
    connect(job, &Job::jobFinished, this, [this, job] { forget(job); });
    jobs_.emplace_back(job);
    if (!poll_timer_.isActive())
        poll_timer_.start();

    std::shared_ptr<JobControl> control = job->control_;
    // The job object outlives this runnable: it is deleted only after `complete`, which the
    // runnable posts last, or by the runner's destructor, which waits for the workers first.
    pool_.start([job, control, work = std::move(work)]() mutable {
        mupdf::attach_worker_thread();
        Result result;
        Outcome outcome = Outcome::CANCELLED;
        QString error;
        if (!control->cancelled()) {
            try {
                result = work(*control);
                outcome = Outcome::DONE;
            } catch (const Cancelled&) {
                outcome = Outcome::CANCELLED;
            } catch (const std::exception& e) {
                error = error_text(e);
                outcome = Outcome::FAILED;
            } catch (...) {
                outcome = Outcome::FAILED;
            }
            if (outcome == Outcome::FAILED && error.isEmpty())
                error = unknown_failure();
        }
        // A MuPDF failure caused by the abort is the cancel, not an error of the job.
        if (control->cancelled())
            outcome = Outcome::CANCELLED;
        // What the work captured (display lists, documents of its own) is dropped here, on the
        // thread that used it.
        work = nullptr;
        if (outcome == Outcome::CANCELLED) {
            result.reset();
            error.clear();
        }
        const bool ok = outcome == Outcome::DONE;
        QMetaObject::invokeMethod(
            job, [job, result = std::move(result), ok, error]() mutable { job->complete(std::move(result), ok, error); },
            Qt::QueuedConnection);
    });
    return job;
}

void JobRunner::cancel_all()
{
    for (const QPointer<Job>& job : jobs_) {
        if (job)
            job->cancel();
    }
}

bool JobRunner::wait_for_workers(int msecs)
{
    return pool_.waitForDone(msecs);
}

void JobRunner::poll()
{
    // A copy: a slot of the progress signal may start jobs.
    const std::vector<QPointer<Job>> jobs = jobs_;
    for (const QPointer<Job>& job : jobs) {
        if (job && !job->finished())
            job->poll_progress();
    }
}

void JobRunner::forget(Job* job)
{
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [job](const QPointer<Job>& j) { return !j || j == job; }),
                jobs_.end());
    if (jobs_.empty())
        poll_timer_.stop();
    job->deleteLater();
}

} // namespace jobs
