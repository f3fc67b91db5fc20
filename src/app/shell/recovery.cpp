/*
 * Writes recovery copies of changed documents in the background and reopens those an ended editor
 * left behind. Each watched model owns one CopyWriter, which turns the model's signals into a
 * timer, takes a snapshot on the GUI thread, lets the keeper's runner write it to a pending file
 * and then commits that file in the store. The writers share the keeper's store and runner and
 * hold the keeper weakly, since a model may outlive it. Restoring goes the other way: orphans are
 * claimed, the user is asked, each chosen copy becomes a model with a writer that adopts its
 * files, and the claims are released last.
 */
#include "shell/recovery.h"

#include "document/pdf_document.h"
#include "errors.h"
#include "jobs/job_runner.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>

#include <iostream>

namespace {

// The object name marks a model that already has a writer: the constructor sets it and
// RecoveryKeeper::watch looks for it.
const QString WRITER_NAME = QStringLiteral("recovery-copy-writer");

// Writes the copies of one document; a child of its model, so that it goes with it. It going
// means the document was closed (its unsaved changes given up, or none left), and so does the copy.
class CopyWriter : public QObject {
public:
    // The random id names this document's files in the store and stays the same for the writer's
    // life, so a newer copy replaces the older one.
    CopyWriter(PdfDocument* model, RecoveryKeeper* keeper)
        : QObject(model), model_(model), keeper_(keeper), id_(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        setObjectName(WRITER_NAME);
        settle_.setSingleShot(true);
        connect(&settle_, &QTimer::timeout, this, [this] { due(); });
        connect(model, &PdfDocument::changed, this, [this] { touched(); });
        connect(model, &PdfDocument::modifiedChanged, this, [this](bool modified) {
            if (modified)
                touched();
            else
                drop(); // saved, or undone back to the saved state
        });
        // converted documents and documents made by a command are unsaved from the start
        touched();
    }

    // Runs while ~QObject deletes the model's children, when the PdfDocument part of the model is
    // already destroyed. drop() must therefore not use model_.
    ~CopyWriter() override { drop(); }

    // The files are taken over first. If that throws, the timer and dirty_ set by the
    // constructor's touched() still stand and an ordinary copy follows. On success both are
    // cleared, and last_write_ starts so that the next copy keeps the least gap from now.
    void adopt(const recovery::Orphan& orphan)
    {
        keeper_->store().adopt(orphan, id_);
        settle_.stop();
        dirty_ = false;
        last_write_.start();
    }

private:
    // Each change restarts the countdown, so a copy waits for a pause: with 5000 ms and changes at
    // 0, 2 and 4 seconds, due() runs at about 9 seconds.
    void touched()
    {
        if (!keeper_ || !model_->modified())
            return;
        dirty_ = true;
        if (!job_) // a write in progress looks again when it ends
            settle_.start(keeper_->settle_ms());
    }

    void due()
    {
        // a closed document (its tab on the way out) has nothing left to copy
        if (!keeper_ || job_ || !dirty_ || !model_->modified() || !model_->doc())
            return;
        // The timer is invalid until a copy has been committed or adopted, so the first copy does
        // not wait for the gap. Later ones do: with a gap of 120000 ms and the last copy 50000 ms
        // old, the timer is set for the remaining 70000. dirty_ stays true meanwhile, and a change
        // in that time merely brings this check forward.
        if (last_write_.isValid()) {
            const qint64 wait = keeper_->min_gap_ms() - last_write_.elapsed();
            if (wait > 0) {
                settle_.start(int(wait));
                return;
            }
        }
        write();
    }

    // Called by due() on the GUI thread, where the model may be read. The job gets the detached
    // state and a path by value and touches neither the model nor this writer.
    void write()
    {
        recovery::CopyInfo info;
        DetachedState state;
        try {
            // Cheap here: the opened file is shared, only the edits are copied. Writing the
            // document out, encrypting it and storing it happen on a worker.
            state = model_->detached_state();
            info.original_path = model_->path().value_or(QString());
            info.title = model_->title();
            info.pages = model_->page_count();
            info.on_disk = model_->disk_identity();
        } catch (const std::exception& e) {
            std::cerr << "Korvana: no recovery copy of " << model_->title().toStdString() << ": " << e.what()
                      << std::endl;
            return; // tried again at the next change
        }
        // Cleared before the job starts, not after it ends: a change made during the write sets it
        // again, and jobFinished sees from it that the copy is already out of date.
        dirty_ = false;
        info.time = QDateTime::currentDateTimeUtc();
        const QString pending = keeper_->store().pending_path(id_);
        job_ = keeper_->runner()->start(
            this,
            [state = std::move(state), pending](jobs::JobControl& control) {
                const QByteArray bytes = PdfDocument::write_detached(state);
                // Cancellation is looked at before the file is written and again afterwards.
                // drop() may have removed the pending file before the worker created it, so the
                // worker must clear up what it wrote itself.
                control.check();
                recovery::write_private_file(pending, bytes);
                if (control.cancelled()) { // the document was saved or closed meanwhile
                    QFile::remove(pending);
                    control.check();
                }
            },
            [this, info] {
                if (!keeper_)
                    return;
                try {
                    // The gap counts from a successful commit, so a failed copy does not hold back
                    // the next one. After a failure dirty_ stays false unless a change came in
                    // meanwhile; the next attempt then waits for a change.
                    keeper_->store().commit(id_, info);
                    last_write_.start();
                    emit keeper_->copyWritten(model_, keeper_->store().copy_path(id_));
                } catch (const std::exception& e) {
                    std::cerr << "Korvana: " << e.what() << std::endl;
                }
            },
            [this](const QString& failure) {
                std::cerr << "Korvana: no recovery copy of " << model_->title().toStdString() << ": "
                          << failure.toStdString() << std::endl;
            });
        connect(job_, &jobs::Job::jobFinished, this, [this] {
            job_ = nullptr;
            // touched() starts no timer while a job runs, so changes made during the write are
            // picked up here. Without this they would stay uncopied until the next change.
            if (keeper_ && dirty_ && model_->modified())
                settle_.start(keeper_->settle_ms());
        });
    }

    // Reached when the model becomes unmodified and when the writer is destroyed. The timer stops
    // and the job is cancelled before the files go, so that no new copy follows the removal. The
    // id is kept, and a later change starts again under it.
    void drop()
    {
        settle_.stop();
        dirty_ = false;
        if (job_)
            job_->cancel();
        job_ = nullptr;
        if (keeper_)
            keeper_->store().remove(id_);
    }

    PdfDocument* model_;
    // Becomes null when the keeper is destroyed before the model. touched(), due(), drop() and the
    // job's callbacks test it before use, and without a keeper they leave the store alone.
    QPointer<RecoveryKeeper> keeper_;
    const QString id_;
    QTimer settle_;
    // Measures from the last committed or adopted copy; invalid before the first.
    QElapsedTimer last_write_;
    // True while there are changes that no started or adopted copy holds.
    bool dirty_ = false;
    QPointer<jobs::Job> job_;
};

// "250" gives 250, while an unset variable, "abc" or "-1" gives the fallback. Zero is accepted and
// makes the timer fire as soon as the event loop is free.
int settle_from_environment(int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("KORVANA_RECOVERY_SETTLE_MS", &ok);
    return ok && value >= 0 ? value : fallback;
}

// A document without an original path is listed by its title, with a note that it was never saved.
QString shown_name(const recovery::Orphan& orphan)
{
    if (!orphan.info.original_path.isEmpty())
        return orphan.info.original_path;
    return QStringLiteral("%1 (hiç kaydedilmemiş)").arg(orphan.info.title);
}

enum class Answer { RESTORE, DELETE, LATER };

// Blocks in exec() until the user has decided. The answer starts as LATER and two buttons change
// it, so the third button, Escape and closing the window all count as putting it off.
Answer ask(MainWindow* window, const QList<recovery::Orphan>& orphans)
{
    QDialog dialog(window);
    dialog.setWindowTitle(QStringLiteral("Kurtarılan belgeler"));
    auto* layout = new QVBoxLayout(&dialog);
    const auto add_text = [&](const QString& text) {
        auto* label = new QLabel(text, &dialog);
        label->setWordWrap(true);
        layout->addWidget(label);
    };
    add_text(QStringLiteral("Düzenleyici son çalışmasında beklenmedik biçimde kapandı. Şu belgelerin kaydedilmemiş "
                            "değişiklikleri kurtarıldı:"));
    auto* list = new QTreeWidget(&dialog);
    list->setHeaderLabels({QStringLiteral("Belge"), QStringLiteral("Son kopya")});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    const QLocale locale;
    for (const recovery::Orphan& orphan : orphans) {
        // The item adds itself to the list given as its parent. Times are stored in UTC and turned
        // into local time for display.
        auto* item = new QTreeWidgetItem(
            list, {shown_name(orphan), locale.toString(orphan.info.time.toLocalTime(), QLocale::ShortFormat)});
        item->setToolTip(0, QStringLiteral("%1 sayfa").arg(orphan.info.pages));
    }
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    layout->addWidget(list);
    add_text(QStringLiteral("Geri yüklenen belgeler kaydedilmemiş olarak açılır; kaydedince asıl dosyalarına yazılır."));

    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* restore = buttons->addButton(QStringLiteral("Geri yükle"), QDialogButtonBox::AcceptRole);
    QPushButton* remove = buttons->addButton(QStringLiteral("Kopyaları sil"), QDialogButtonBox::DestructiveRole);
    buttons->addButton(QStringLiteral("Sonra karar ver"), QDialogButtonBox::RejectRole);
    restore->setDefault(true);
    Answer answer = Answer::LATER;
    // `meaning = meaning` makes a plain copy, because a structured binding cannot be captured
    // directly before C++20. The references to `answer` and `dialog` hold because the clicks
    // arrive during exec().
    for (auto [button, meaning] : {std::pair{restore, Answer::RESTORE}, std::pair{remove, Answer::DELETE}})
        QObject::connect(button, &QPushButton::clicked, &dialog, [&answer, &dialog, meaning = meaning] {
            answer = meaning;
            dialog.accept();
        });
    // Closing the dialog decides nothing: the copies are offered again at the next start.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(640, dialog.sizeHint().height());
    dialog.exec();
    return answer;
}

// Opens one copy in a tab of its own. False when it stays for a later start: its password was
// not given, or it cannot be opened (the user is told).
bool restore(MainWindow* window, RecoveryKeeper* keeper, const recovery::Orphan& orphan)
{
    const QString name = orphan.info.original_path.isEmpty() ? orphan.info.title : orphan.info.original_path;
    QFile file(orphan.pdf_path);
    PdfDocument* model = nullptr;
    std::optional<QString> password;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw UserError(file_error_text(file));
        const QByteArray bytes = file.readAll();
        // The first pass tries without a password. Each PasswordRequired asks for one and goes
        // round again, and the prompt says "wrong" once one has been tried. Cancelling returns
        // with the copy untouched, so its folder survives release_orphans(). Other errors leave
        // the loop for the handler below, which tells the user.
        while (!model) {
            try {
                // Built from bytes with an empty path, so the model is not tied to the recovery
                // file; the original path is attached by resume_unsaved below.
                model = new PdfDocument(QString(), bytes, password);
            } catch (const PasswordRequired&) {
                const QString prompt = password
                    ? QStringLiteral("Parola yanlış. Tekrar deneyin:")
                    : QStringLiteral("%1 parola korumalı.\nParola:").arg(orphan.info.title);
                bool ok = false;
                const QString answer = QInputDialog::getText(window, QStringLiteral("Parola gerekli"), prompt,
                                                             QLineEdit::Password, QString(), &ok);
                if (!ok)
                    return false;
                password = answer;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "Korvana: " << e.what() << std::endl;
        QMessageBox::critical(window, QStringLiteral("Kurtarılan belgeler"),
                              QStringLiteral("Kurtarılan kopya açılamadı: %1 — %2").arg(name, error_text(e)));
        return false;
    }
    const std::optional<QString> path =
        orphan.info.original_path.isEmpty() ? std::nullopt : std::optional<QString>(orphan.info.original_path);
    // The order matters. The model must count as unsaved before watch(), since a writer ignores an
    // unmodified model. Watching comes before the tab, so a later watch() of the same model finds
    // the adopting writer in place and does nothing.
    model->resume_unsaved(path, orphan.info.on_disk, orphan.info.title);
    keeper->watch(model, orphan);
    DocumentTab* tab = window->_add_tab(model);
    tab->source_path = orphan.info.original_path;
    window->_update_tab_title(tab);
    return true;
}

} // namespace

// A runner with one worker writes the copies of several documents one after another. The
// environment can change the quiet time alone; the least gap keeps its default until set_timing.
RecoveryKeeper::RecoveryKeeper(const QString& root, QObject* parent)
    : QObject(parent), store_(root), runner_(std::make_unique<jobs::JobRunner>(1))
{
    settle_ms_ = settle_from_environment(SETTLE_MS);
}

RecoveryKeeper::~RecoveryKeeper()
{
    // Joins the worker first: a copy still being written would land in the folder the store is
    // about to remove.
    runner_.reset();
}

// Writers read these values when they next start or check their timer; a countdown already running
// keeps its interval.
void RecoveryKeeper::set_timing(int settle_ms, int min_gap_ms)
{
    settle_ms_ = settle_ms;
    min_gap_ms_ = min_gap_ms;
}

// Does nothing when the store has no folder or the model already has a writer, even if `adopted`
// is given. The first call may be the one that claims the folder, through ready(). The new writer
// belongs to the model, so no pointer is kept here.
void RecoveryKeeper::watch(PdfDocument* model, const std::optional<recovery::Orphan>& adopted)
{
    if (!store_.ready() || model->findChild<QObject*>(WRITER_NAME, Qt::FindDirectChildrenOnly))
        return;
    auto* writer = new CopyWriter(model, this);
    if (adopted) {
        try {
            writer->adopt(*adopted);
        } catch (const std::exception& e) {
            // the document is open all the same; its next copy is written as for any change
            std::cerr << "Korvana: " << e.what() << std::endl;
        }
    }
}

void offer_recovered(MainWindow* window, RecoveryKeeper* keeper)
{
    recovery::Store& store = keeper->store();
    if (!store.ready())
        return;
    const QList<recovery::Orphan> orphans = store.claim_orphans();
    if (orphans.isEmpty())
        return;
    switch (ask(window, orphans)) {
    case Answer::RESTORE:
        // The result is not needed: a copy that could not be opened keeps its files, and
        // release_orphans() leaves a folder that still holds one.
        for (const recovery::Orphan& orphan : orphans)
            restore(window, keeper, orphan);
        break;
    case Answer::DELETE:
        for (const recovery::Orphan& orphan : orphans)
            store.discard(orphan);
        break;
    case Answer::LATER:
        break;
    }
    // Runs after all three answers and after the files were adopted or discarded, because it
    // judges a folder by what is left in it. LATER has changed nothing, so those folders stay.
    store.release_orphans();
}
