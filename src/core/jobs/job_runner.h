#pragma once
// Long work off the GUI thread: rendering, and later OCR, export, printing, compression,
// whole-document search, thumbnails and merging. A job is a function run on a worker thread; it
// sees a JobControl (cancel flag, progress, and a MuPDF cookie that carries both into MuPDF's
// own loops). Its result comes back to the GUI thread, which applies it; a failure comes back as
// the exception's text.
//
// The threading rule for MuPDF: a worker has its own fz_context (mupdf::ctx() returns it there,
// so guarded calls and handles work unchanged), but a MuPDF document or page must never be used
// by two threads at once. So a job works on one of:
//   - a snapshot it owns: a display list recorded on the GUI thread (mupdf::record_page), which
//     stays valid whatever happens to the document meanwhile, or bytes it opens itself;
//   - a document the GUI thread does not touch until the job has finished (nothing else may
//     hold it meanwhile; the job's owner has to make sure of that).
// The job never touches the model, the view or any widget; what it produces is handed to the
// GUI thread, which applies it there (edits through the model's edit transaction).
//
// Results are wanted only while their receiver lives: a job started for a `context` object is
// cancelled when that object is destroyed, and its result is then dropped, never applied. A
// result that can go stale for other reasons (the page changed, the zoom changed) is checked by
// the receiver against its own generation counter when it arrives.

#include "mupdf/context.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace jobs {

// Thrown by JobControl::check() once the job is cancelled; the runner counts it as a cancel, not
// as a failure.
struct Cancelled {};

// What a running job sees of itself, on its worker thread.
class JobControl {
public:
    // For MuPDF calls that take a cookie: cancelling raises its `abort`, and while no progress of
    // the job's own was reported, its `progress`/`progress_max` are what the GUI sees.
    fz_cookie* cookie() { return &cookie_; }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // Throws Cancelled once the job is cancelled: call it between steps.
    void check() const;
    // The job's own progress (pages done of pages, say); from then on it wins over the cookie's.
    void set_progress(qint64 done, qint64 total);

private:
    friend class Job;
    void cancel();
    // done and total as the GUI shows them; done < 0 when nothing is known yet.
    std::pair<qint64, qint64> progress() const;

    fz_cookie cookie_{};
    std::atomic<bool> cancelled_{false};
    std::atomic<qint64> done_{-1};
    std::atomic<qint64> total_{0};
};

// The GUI thread's side of one job. Owned by the runner and deleted soon after `finished`; hold
// it in a QPointer.
class Job : public QObject {
    Q_OBJECT
public:
    // Stops the job as soon as it notices (between its steps, or inside MuPDF through the
    // cookie). Its result, should it still come, is dropped. Safe to call at any time.
    void cancel();
    bool cancelled() const { return control_->cancelled(); }
    bool finished() const { return finished_; }

signals:
    // On the GUI thread, at most every few tens of milliseconds and once more at the end when
    // the last report was not shown yet.
    void progress(qint64 done, qint64 total);
    // The last signal: the result was applied, the failure reported, or the job was cancelled.
    void jobFinished();

private:
    friend class JobRunner;
    using Result = std::shared_ptr<void>;
    Job(QObject* context, std::function<void(Result)> apply, std::function<void(const QString&)> failed,
        QObject* parent);
    void poll_progress();
    // On the GUI thread, once the worker is done: `error` is empty on success.
    void complete(Result result, bool ok, const QString& error);

    std::shared_ptr<JobControl> control_ = std::make_shared<JobControl>();
    QPointer<QObject> context_;
    bool has_context_ = false;
    std::function<void(Result)> apply_;
    std::function<void(const QString&)> failed_;
    std::pair<qint64, qint64> shown_{-1, 0};
    bool finished_ = false;
};

class JobRunner : public QObject {
    Q_OBJECT
public:
    // `threads` workers; 0 picks one fewer than the machine has cores (at least one, at most 4),
    // so that the GUI thread keeps a core to itself.
    explicit JobRunner(int threads = 0, QObject* parent = nullptr);
    // Cancels every job and waits for the workers, so that no worker runs past the runner; the
    // results still in flight are dropped.
    ~JobRunner() override;

    // The process-wide runner, created on first use as a child of the application object so
    // that it is joined when the application ends. GUI thread only.
    static JobRunner* shared();

    // Runs `work(JobControl&)` on a worker. On the GUI thread afterwards: `apply(result)` (or
    // `apply()` when the work returns nothing), or `failed(text)` with the text of the exception
    // the work threw. Neither is called when the job was cancelled or when `context` (if given)
    // was destroyed; destroying `context` cancels the job. Both run as plain calls on the GUI
    // thread, so they may touch widgets and the model.
    template <class Work, class Apply>
    Job* start(QObject* context, Work work, Apply apply, std::function<void(const QString&)> failed = {});

    // Cancels every job not yet finished.
    void cancel_all();
    // Waits (GUI thread, without running its event loop) until no worker runs; results already
    // done are applied when the event loop runs again. False on timeout.
    bool wait_for_workers(int msecs = -1);
    // Jobs started and not yet finished.
    int active_jobs() const { return int(jobs_.size()); }

private:
    using Result = std::shared_ptr<void>;
    Job* start_erased(QObject* context, std::function<Result(JobControl&)> work, std::function<void(Result)> apply,
                      std::function<void(const QString&)> failed);
    void poll();
    void forget(Job* job);

    QThreadPool pool_;
    QTimer poll_timer_;
    std::vector<QPointer<Job>> jobs_;
};

template <class Work, class Apply>
Job* JobRunner::start(QObject* context, Work work, Apply apply, std::function<void(const QString&)> failed)
{
    using R = std::invoke_result_t<Work&, JobControl&>;
    // Results travel boxed, so that one non-template path carries every type; the box is made on
    // the worker and opened on the GUI thread. The functions are held by shared pointer, so that
    // they may capture what cannot be copied (a display list handle, say).
    auto held_work = std::make_shared<Work>(std::move(work));
    auto held_apply = std::make_shared<Apply>(std::move(apply));
    std::function<Result(JobControl&)> erased_work = [held_work](JobControl& control) -> Result {
        if constexpr (std::is_void_v<R>) {
            (*held_work)(control);
            return nullptr;
        } else {
            return std::make_shared<R>((*held_work)(control));
        }
    };
    std::function<void(Result)> erased_apply = [held_apply](Result result) {
        if constexpr (std::is_void_v<R>)
            (*held_apply)();
        else
            (*held_apply)(std::move(*std::static_pointer_cast<R>(result)));
    };
    return start_erased(context, std::move(erased_work), std::move(erased_apply), std::move(failed));
}

} // namespace jobs
