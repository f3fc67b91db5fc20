#pragma once
// Recovery of unsaved work. While a document has unsaved changes, a copy of it is written in the
// background once the changes have settled, and again at most every few minutes; the copy goes
// when the changes are saved or given up. At the next start after an editor ended without
// closing its documents (a crash, a kill, a power cut), its copies are offered for restoring.

#include "shell/recovery_store.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class MainWindow;
class PdfDocument;
namespace jobs {
class JobRunner;
}

class RecoveryKeeper : public QObject {
    Q_OBJECT
public:
    // Quiet time after a change before a copy is written.
    static constexpr int SETTLE_MS = 5000;
    // Least time between two copies of one document: each copy writes the whole document.
    static constexpr int MIN_GAP_MS = 2 * 60 * 1000;

    // Copies go to a folder of this editor's own under `root`. The environment variable
    // KORVANA_RECOVERY_SETTLE_MS, when set, replaces the quiet time (for automated runs).
    explicit RecoveryKeeper(const QString& root = recovery::default_root(), QObject* parent = nullptr);
    // Waits for copies being written, then removes this editor's folder.
    ~RecoveryKeeper() override;

    recovery::Store& store() { return store_; }
    // Copies are written by a worker of their own: writing a large document must not hold up
    // the pages and thumbnails the shared workers draw.
    jobs::JobRunner* runner() const { return runner_.get(); }
    void set_timing(int settle_ms, int min_gap_ms);
    int settle_ms() const { return settle_ms_; }
    int min_gap_ms() const { return min_gap_ms_; }

    // Keeps a copy of `model` while it has unsaved changes, from now until it is destroyed. With
    // `adopted`, that copy (left by an editor that ended) already holds the model's state and
    // becomes its own.
    void watch(PdfDocument* model, const std::optional<recovery::Orphan>& adopted = std::nullopt);

signals:
    // A copy of `model` was written (tests and the log follow it).
    void copyWritten(PdfDocument* model, const QString& path);

private:
    recovery::Store store_;
    std::unique_ptr<jobs::JobRunner> runner_;
    int settle_ms_ = SETTLE_MS;
    int min_gap_ms_ = MIN_GAP_MS;
};

// At start: offers the documents an editor that ended abruptly left unsaved, in the dialog
// "Kurtarılan belgeler". Restoring opens them in `window` as unsaved edits of their original
// files; declining deletes the copies; putting the question off keeps them for the next start.
void offer_recovered(MainWindow* window, RecoveryKeeper* keeper);
