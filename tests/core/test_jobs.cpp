// The job runner: work on worker threads with MuPDF contexts of their own, results, progress and
// failures delivered to the GUI thread, cancelling (also inside MuPDF, through the cookie), and
// results nobody wants any more never applied.

#include "fixtures.h"
#include "test_main.h"

#include "errors.h"
#include "jobs/job_runner.h"
#include "mupdf/document_io.h"
#include "mupdf/pages.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Loops until the job is cancelled, or gives up after ten seconds so that a broken cancel fails
// the test instead of hanging it.
bool wait_for_cancel(const jobs::JobControl& control)
{
    QElapsedTimer timer;
    timer.start();
    while (!control.cancelled() && timer.elapsed() < 10000)
        QThread::msleep(2);
    return control.cancelled();
}

// One page that takes seconds to rasterise at 4×: thousands of translucent full-page fills.
QByteArray heavy_pdf()
{
    QByteArray content;
    for (int i = 0; i < 3000; ++i)
        content += "/G gs 0." + QByteArray::number(i % 10) + " g 0 0 595 842 re f\n";
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        "/Resources << /ExtGState << /G << /ca 0.5 >> >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    });
}

// The text of the failure `body` throws, caught on the calling thread.
template <class F>
QString failure_of(F body)
{
    try {
        body();
    } catch (const std::exception& e) {
        return error_text(e);
    }
    return QString();
}

} // namespace

class TestJobs : public QObject {
    Q_OBJECT

private slots:
    void result_arrives_on_gui_thread();
    void progress_arrives_while_running();
    void cancel_aborts_mupdf_work();
    void failure_arrives_as_text_data();
    void failure_arrives_as_text();
    void errors_stay_on_their_thread();
    void threads_that_never_attached_have_their_own_context();
    void destroyed_context_drops_result();
    void runner_joins_workers_on_destruction();
};

void TestJobs::result_arrives_on_gui_thread()
{
    jobs::JobRunner runner;
    // The work records where it ran and which MuPDF context it saw there.
    std::optional<std::pair<QThread*, fz_context*>> result;
    QThread* applied_on = nullptr;
    jobs::Job* job = runner.start(
        nullptr, [](jobs::JobControl&) { return std::make_pair(QThread::currentThread(), mupdf::ctx()); },
        [&](std::pair<QThread*, fz_context*> r) {
            result = r;
            applied_on = QThread::currentThread();
        });
    QSignalSpy finished(job, &jobs::Job::jobFinished);
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(result.has_value());
    QVERIFY(result->first != QThread::currentThread());
    QCOMPARE(applied_on, QThread::currentThread());
    // A worker has a context of its own, and the GUI thread keeps the process context.
    QVERIFY(result->second != nullptr);
    QVERIFY(result->second != mupdf::ctx());
    QCOMPARE(runner.active_jobs(), 0);
}

void TestJobs::progress_arrives_while_running()
{
    jobs::JobRunner runner;
    // The work waits until the GUI thread has seen its first report, so the report must arrive
    // while the job still runs.
    std::atomic<bool> seen{false};
    int result = 0;
    jobs::Job* job = runner.start(
        nullptr,
        [&seen](jobs::JobControl& control) {
            control.set_progress(1, 3);
            QElapsedTimer timer;
            timer.start();
            while (!seen && timer.elapsed() < 10000)
                QThread::msleep(2);
            control.set_progress(3, 3);
            return seen ? 1 : -1;
        },
        [&](int r) { result = r; });
    QList<std::pair<qint64, qint64>> reports;
    connect(job, &jobs::Job::progress, job, [&](qint64 done, qint64 total) {
        reports.append({done, total});
        seen = true;
    });
    QSignalSpy finished(job, &jobs::Job::jobFinished);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(result, 1);
    // The last state is reported too, before the result.
    QCOMPARE(reports.first(), std::make_pair(qint64(1), qint64(3)));
    QCOMPARE(reports.last(), std::make_pair(qint64(3), qint64(3)));
}

void TestJobs::cancel_aborts_mupdf_work()
{
    mupdf::Document doc = mupdf::open_pdf(heavy_pdf());
    auto list = std::make_shared<mupdf::DisplayList>(mupdf::record_page(mupdf::load_page(doc.get(), 0).get()));

    jobs::JobRunner runner;
    std::atomic<bool> aborted{false};
    bool applied = false;
    jobs::Job* job = runner.start(
        nullptr,
        [list, &aborted](jobs::JobControl& control) {
            // One MuPDF call: the cancel can only reach it through the cookie.
            QImage image = mupdf::render_display_list(list->get(), 4, false, control.cookie());
            aborted = image.isNull();
            return image;
        },
        [&](QImage) { applied = true; });
    // MuPDF's own progress shows the drawing has started; cancel in the middle of it.
    QList<std::pair<qint64, qint64>> reports;
    connect(job, &jobs::Job::progress, job, [&](qint64 done, qint64 total) {
        reports.append({done, total});
        job->cancel();
    });
    QSignalSpy finished(job, &jobs::Job::jobFinished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY(!reports.isEmpty());
    QVERIFY(reports.first().first <= reports.first().second);
    QVERIFY(aborted);
    QVERIFY(!applied);
}

void TestJobs::failure_arrives_as_text_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("user error") << 0 << QStringLiteral("Sayfa okunamadı: ğüşıöç");
    // A MuPDF failure on the worker carries the same text as on the GUI thread.
    QTest::newRow("mupdf error") << 1
                                 << failure_of([] { mupdf::open_pdf(QByteArrayLiteral("bu bir PDF değil")); });
}

void TestJobs::failure_arrives_as_text()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QVERIFY(!expected.isEmpty());
    jobs::JobRunner runner;
    bool applied = false;
    QStringList failures;
    jobs::Job* job = runner.start(
        nullptr,
        [kind](jobs::JobControl&) {
            if (kind == 0)
                throw UserError(QStringLiteral("Sayfa okunamadı: ğüşıöç"));
            return mupdf::count_pages(mupdf::open_pdf(QByteArrayLiteral("bu bir PDF değil")).get());
        },
        [&](int) { applied = true; }, [&](const QString& text) { failures << text; });
    QSignalSpy finished(job, &jobs::Job::jobFinished);
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!applied);
    QCOMPARE(failures, QStringList{expected});
}

void TestJobs::errors_stay_on_their_thread()
{
    // Both threads fail MuPDF calls over and over at the same time, each in its own way. With
    // one shared error stack the failures would unwind into each other's fz_try or swap texts.
    const QByteArray one_page = fixtures::make_pdf(1);
    const QByteArray garbage = QByteArrayLiteral("%PDF-1.7\nbozuk");
    const QString worker_text = failure_of([&] { mupdf::open_pdf(garbage); });
    mupdf::Document doc = mupdf::open_pdf(one_page);
    const QString gui_text = failure_of([&] { mupdf::load_page(doc.get(), 5); });
    QVERIFY(!worker_text.isEmpty() && !gui_text.isEmpty() && worker_text != gui_text);

    jobs::JobRunner runner;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    int worker_wrong = -1;
    jobs::Job* job = runner.start(
        nullptr,
        [&garbage, &worker_text, &running, &stop](jobs::JobControl&) {
            int wrong = 0;
            while (!stop) {
                if (failure_of([&] { mupdf::open_pdf(garbage); }) != worker_text)
                    ++wrong;
                running = true;
            }
            return wrong;
        },
        [&](int wrong) { worker_wrong = wrong; });
    QTRY_VERIFY(running);
    int gui_wrong = 0;
    QElapsedTimer overlap;
    overlap.start();
    while (overlap.elapsed() < 300) {
        if (failure_of([&] { mupdf::load_page(doc.get(), 5); }) != gui_text)
            ++gui_wrong;
        // Successful calls in between keep the GUI side's stack moving too.
        QCOMPARE(mupdf::count_pages(doc.get()), 1);
    }
    stop = true;
    QSignalSpy finished(job, &jobs::Job::jobFinished);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(gui_wrong, 0);
    QCOMPARE(worker_wrong, 0);
}

void TestJobs::threads_that_never_attached_have_their_own_context()
{
    // A thread that is no worker of ours (Qt's, dropping a rendered image) gets a context of
    // its own all the same: failing there while this thread fails too unwinds neither.
    const QByteArray garbage = QByteArrayLiteral("%PDF-1.7\nbozuk");
    const QString expected = failure_of([&] { mupdf::open_pdf(garbage); });
    fz_context* gui = mupdf::ctx();
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<bool> own{false};
    std::unique_ptr<QThread> other(QThread::create([&] {
        own = mupdf::ctx() != gui && mupdf::ctx() == mupdf::ctx();
        while (!stop) {
            if (failure_of([&] { mupdf::open_pdf(garbage); }) != expected)
                ++wrong;
        }
    }));
    other->start();
    QElapsedTimer overlap;
    overlap.start();
    while (overlap.elapsed() < 200) {
        if (failure_of([&] { mupdf::open_pdf(garbage); }) != expected)
            ++wrong;
    }
    stop = true;
    QVERIFY(other->wait(5000));
    QVERIFY(own);
    QCOMPARE(int(wrong), 0);
    QCOMPARE(mupdf::ctx(), gui);
}

void TestJobs::destroyed_context_drops_result()
{
    jobs::JobRunner runner;
    auto* owner = new QObject;
    std::atomic<bool> started{false};
    std::atomic<bool> saw_cancel{false};
    bool applied = false;
    bool failed = false;
    jobs::Job* job = runner.start(
        owner,
        [&started, &saw_cancel](jobs::JobControl& control) {
            started = true;
            saw_cancel = wait_for_cancel(control);
            return 1;
        },
        [&](int) { applied = true; }, [&](const QString&) { failed = true; });
    QSignalSpy finished(job, &jobs::Job::jobFinished);
    QTRY_VERIFY(started);
    delete owner; // the tab closed
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(saw_cancel);
    QVERIFY(!applied);
    QVERIFY(!failed);
}

void TestJobs::runner_joins_workers_on_destruction()
{
    std::atomic<bool> started{false};
    std::atomic<bool> saw_cancel{false};
    std::atomic<bool> second_ran{false};
    bool applied = false;
    {
        jobs::JobRunner runner(1);
        runner.start(
            nullptr,
            [&](jobs::JobControl& control) {
                started = true;
                saw_cancel = wait_for_cancel(control);
                return 1;
            },
            [&](int) { applied = true; });
        // Queued behind the first on the only worker: it must never start.
        runner.start(
            nullptr,
            [&](jobs::JobControl&) {
                second_ran = true;
                return 2;
            },
            [&](int) { applied = true; });
        QTRY_VERIFY(started);
    }
    // The destructor returned, so the worker is done, and it was told to stop.
    QVERIFY(saw_cancel);
    QVERIFY(!second_ran);
    QCoreApplication::processEvents();
    QVERIFY(!applied);
}

KORVANA_TEST_MAIN(TestJobs)
#include "test_jobs.moc"
