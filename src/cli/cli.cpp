/*
 * Turns a subcommand's arguments into checked options, inputs and a target, then carries its
 * documents from opening to saving. Output and output_path settle the target, so they belong ahead
 * of open_input, before a document is read. Changes then go through edit, and results through save
 * or write_folder. UsageError marks a wrong command line and UserError a failed operation, and
 * several helpers translate lower-level errors into one of the two. Progress goes to standard
 * error, which keeps standard output free for results.
 */
#include "cli.h"

#include "document/atomic_write.h"
#include "document/conversion.h"
#include "errors.h"
#include "mupdf/document_io.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

OptionRule opt_output() { return {"output", "DOSYA", "Sonucun yazılacağı dosya (kısaca -o)"}; }
OptionRule opt_in_place() { return {"in-place", nullptr, "Sonucu girdi dosyasının üzerine yaz"}; }
OptionRule opt_password() { return {"password", "PAROLA", "Şifreli girdinin parolası"}; }
OptionRule opt_pages() { return {"pages", "ARALIK", "Sayfalar, ör. \"1-3, 5, 8-\" (varsayılan: tümü)"}; }
OptionRule opt_json() { return {"json", nullptr, "Sonucu JSON olarak yaz"}; }
OptionRule opt_break_signatures()
{
    return {"break-signatures", nullptr, "İmzalı girdiyi baştan yazmaya izin ver (dijital imzalar geçersiz olur)"};
}

const Command* find_command(const QString& name)
{
    for (const Command& command : commands())
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// ---- arguments -------------------------------------------------------------------------------

Args::Args(const Command& command, const QStringList& arguments) : command_(&command)
{
    const auto rule_of = [&command](const QString& name) -> const OptionRule* {
        for (const OptionRule& option : command.options)
            if (name == QLatin1String(option.name))
                return &option;
        return nullptr;
    };
    bool options_end = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // After "--" each argument is an input, so "-- -a.pdf" names the file "-a.pdf"; a lone "-"
        // is an input in either case.
        if (options_end || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            inputs_ << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            options_end = true;
            continue;
        }
        QString name;
        std::optional<QString> given;
        // The short form takes its value from the next argument alone: "-oa.pdf" and "-o=a.pdf"
        // match neither branch and are refused as unknown.
        if (arg == QLatin1String("-o")) {
            name = QStringLiteral("output");
        } else if (arg.startsWith(QLatin1String("--"))) {
            name = arg.mid(2);
            // The first "=" splits name from value, so "--set=K=a=b" gives the name "set" and the
            // value "K=a=b".
            if (const int eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
                given = name.mid(eq + 1);
                name.truncate(eq);
            }
        } else {
            throw UsageError(QStringLiteral("bilinmeyen seçenek: %1").arg(arg));
        }
        const OptionRule* rule = rule_of(name);
        if (!rule)
            throw UsageError(QStringLiteral("\"%1\" komutu %2 seçeneğini tanımıyor").arg(QLatin1String(command.name), arg));
        if (!rule->value) {
            if (given)
                throw UsageError(QStringLiteral("--%1 değer almaz").arg(name));
            flags_ << name;
            continue;
        }
        if (!given) {
            // The next argument is taken whatever it looks like: "--output --json" makes "--json"
            // the file name, not a flag.
            if (i + 1 >= arguments.size())
                throw UsageError(QStringLiteral("--%1 için değer eksik (%2)").arg(name, QLatin1String(rule->value)));
            given = arguments[++i];
        }
        values_.insert(name, *given);
    }
    if (inputs_.size() < command.min_inputs)
        throw UsageError(command.min_inputs == 1 ? QStringLiteral("girdi dosyası eksik")
                                                 : QStringLiteral("en az %1 girdi dosyası gerekli").arg(command.min_inputs));
    // A negative max_inputs skips the check; otherwise the message lists just the surplus, so with
    // a maximum of 1 and inputs a b c it names "b c".
    if (command.max_inputs >= 0 && inputs_.size() > command.max_inputs)
        throw UsageError(QStringLiteral("fazla argüman: %1").arg(inputs_.mid(command.max_inputs).join(QLatin1Char(' '))));
}

std::optional<QString> Args::value(const char* name) const
{
    const QStringList all = values(name);
    if (all.isEmpty())
        return std::nullopt;
    return all.first(); // QMultiMap answers the newest first: the last one given wins
}

int Args::number(const char* name, int fallback, int low, int high) const
{
    // The fallback comes back unchecked, so a caller may pass one outside the range as a marker
    // for "not given".
    const std::optional<QString> text = value(name);
    if (!text)
        return fallback;
    bool ok = false;
    const int n = text->trimmed().toInt(&ok);
    // toInt answers 0 on failure, which could lie within the range, so ok must be tested too; both
    // limits are themselves accepted.
    if (!ok || n < low || n > high)
        throw UsageError(QStringLiteral("--%1 %2 ile %3 arasında bir tam sayı olmalı: \"%4\"")
                             .arg(QLatin1String(name)).arg(low).arg(high).arg(*text));
    return n;
}

double Args::real(const char* name, double fallback, double low, double high) const
{
    const std::optional<QString> text = value(name);
    if (!text)
        return fallback;
    // With the comma replaced, "1,5" reads as 1.5, and "1,000" as 1, since a comma is taken as a
    // decimal mark and not as a thousands separator.
    bool ok = false;
    // Both decimal marks are accepted: the Turkish comma and the machine point.
    const double x = QLocale::c().toDouble(text->trimmed().replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    if (!ok || x < low || x > high)
        throw UsageError(QStringLiteral("--%1 %2 ile %3 arasında bir sayı olmalı: \"%4\"")
                             .arg(QLatin1String(name), QLocale::c().toString(low), QLocale::c().toString(high), *text));
    return x;
}

operations::PageList Args::pages(int count) const
{
    // No page list fits a document without pages: that is the file's fault, not the command's.
    if (count <= 0)
        throw UserError(no_readable_page(QString()));
    const std::optional<QString> text = value("pages");
    operations::PageList pages;
    // parse_ranges reports a malformed list as UserError; rethrown as UsageError, it counts as a
    // wrong command line instead of a failed operation.
    try {
        pages = operations::parse_ranges(text.value_or(QString()), count);
    } catch (const UserError& e) {
        throw UsageError(e.message());
    }
    if (pages.isEmpty())
        throw UsageError(QStringLiteral("--pages belgenin hiçbir sayfasını seçmiyor (%1 sayfa): \"%2\"")
                             .arg(count).arg(text.value_or(QString())));
    return pages;
}

// ---- inputs and outputs ----------------------------------------------------------------------

namespace {

// Whether two paths name the same file: the same file once links are followed, or the same
// file-system object under another name (a hard link).
bool same_file(const QString& a, const QString& b)
{
    if (atomic_write::resolve_links(a) == atomic_write::resolve_links(b))
        return true;
    // Inode numbers repeat across file systems, so device and inode have to match together. If
    // either path yields no identity, the two count as different files.
    const auto ia = atomic_write::file_identity(a);
    const auto ib = atomic_write::file_identity(b);
    return ia && ib && ia->device == ib->device && ia->inode == ib->inode;
}

void refuse_inputs(const QString& target, const QStringList& inputs)
{
    for (const QString& input : inputs)
        if (same_file(target, input))
            throw UsageError(QStringLiteral("çıktı girdi dosyasının üzerine yazılamaz: %1 (bunun için --in-place kullanın)")
                                 .arg(target));
}

// Flushes to disk the file system holding `folder` (`everything`), or the folder's own entries.
void sync_folder(const QString& folder, bool everything)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        throw UserError(QStringLiteral("Klasör açılamadı: %1").arg(folder));
    const int failed = everything ? ::syncfs(fd) : ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (failed != 0)
        throw UserError(QStringLiteral("Diske yazılamadı: %1 — %2.").arg(folder, write_failure_cause(error)));
}

} // namespace

// The checks run in order: both targets given, then --in-place, then -o. The signature flag is
// kept here because save receives the Output and not the arguments.
Output::Output(const Args& args, bool in_place_allowed) : break_signatures_(args.flag("break-signatures"))
{
    const std::optional<QString> out = args.value("output");
    const bool in_place = args.flag("in-place");
    if (in_place && out)
        throw UsageError(QStringLiteral("-o ve --in-place birlikte kullanılamaz"));
    if (in_place) {
        if (!in_place_allowed || args.inputs().size() != 1)
            throw UsageError(QStringLiteral("\"%1\" komutu --in-place ile kullanılamaz").arg(QLatin1String(args.command().name)));
        path_ = args.inputs().first();
        // A picture or an e-book is opened converted: writing the PDF under its name would
        // destroy it.
        if (conversion::is_convertible(QFileInfo(path_).suffix().toLower()))
            throw UsageError(QStringLiteral("--in-place yalnızca PDF girdiyle kullanılabilir: %1").arg(path_));
        return;
    }
    // An empty value, as in "--output=", counts as no target.
    if (!out || out->isEmpty())
        throw UsageError(in_place_allowed ? QStringLiteral("çıktı dosyası gerekli: -o DOSYA ya da --in-place")
                                          : QStringLiteral("çıktı dosyası gerekli: -o DOSYA"));
    refuse_inputs(*out, args.inputs());
    path_ = *out;
}

QString output_path(const Args& args)
{
    const std::optional<QString> out = args.value("output");
    if (!out || out->isEmpty())
        throw UsageError(QStringLiteral("çıktı gerekli: -o YOL"));
    refuse_inputs(*out, args.inputs());
    return *out;
}

std::unique_ptr<PdfDocument> open_input(const QString& path, const Args& args)
{
    std::unique_ptr<PdfDocument> model;
    try {
        model = std::make_unique<PdfDocument>(path, std::nullopt, args.value("password"));
    } catch (const PasswordRequired&) {
        throw UserError(args.value("password")
                            ? QStringLiteral("Parola yanlış: %1").arg(path)
                            : QStringLiteral("Parola gerekli: %1 (--password ile verin)").arg(path));
    }
    // Every command works on pages; a document that shows none is damaged, whatever it claims.
    int pages = 0;
    // Counting pages may itself fail on a damaged file; pages then stays 0 and the check below
    // reports it like an empty document.
    try {
        pages = model->page_count();
    } catch (const std::exception& e) {
        qWarning("%s: pages not counted: %s", qPrintable(path), e.what());
    }
    if (pages <= 0)
        throw UserError(no_readable_page(path));
    return model;
}

std::unique_ptr<PdfDocument> adopt(mupdf::Document doc)
{
    // Only the model reads these bytes; its own save compacts them.
    const QByteArray bytes = mupdf::write_pdf(doc.get(), mupdf::WriteOptions{});
    // Released before the model parses the bytes, so that the old and the new document are not
    // held in memory together.
    doc.reset();
    return std::make_unique<PdfDocument>(QString(), bytes);
}

void edit(PdfDocument& model, const QString& label, const std::function<void()>& change)
{
    const EditResult result = model.edit(label, DocumentChange::structure(), change);
    // model.edit reports a failure through its result, which must be checked here, or a failed
    // change would go on to be saved.
    if (!result)
        throw UserError(*result.failure);
}

mupdf::WriteOptions batch_writing()
{
    mupdf::WriteOptions options = mupdf::compacting();
    // In MuPDF, level 2 drops unused objects and compacts the cross-reference table; merging
    // duplicates starts at level 3.
    options.garbage = 2;
    return options;
}

namespace {

UserError signed_input_refused()
{
    return UserError(QStringLiteral("Girdi dijital olarak imzalanmış: bu işlem dosyayı baştan yazar ve imzaları "
                                    "geçersiz kılar. Yine de yapmak için --break-signatures verin. Çıktı yazılmadı."));
}

} // namespace

void rewrite_signed(PdfDocument& model, const Args& args)
{
    if (model.holds_signatures() && !args.flag("break-signatures"))
        throw signed_input_refused();
    model.require_rewrite();
}

void save(PdfDocument& model, const Output& output, const mupdf::WriteOptions& options)
{
    model.allow_breaking_signatures(output.breaks_signatures());
    try {
        model.save(output.path(), options);
    } catch (const SignaturesWouldBreak&) {
        // Commands that skip rewrite_signed meet the signature check here, and the user reads the
        // same refusal from both places.
        throw signed_input_refused();
    }
}

QStringList write_folder(const QString& folder, const Args& args,
                         const std::function<QStringList(const QString& staging)>& work)
{
    // Cleared so that a failure reads the cause of this call and not a stale one; 0 afterwards
    // means no cause is known and the shorter message is used.
    errno = 0;
    if (!QDir().mkpath(folder)) {
        const int error = errno;
        throw UserError(error ? QStringLiteral("Klasör oluşturulamadı: %1 — %2.").arg(folder, write_failure_cause(error))
                              : QStringLiteral("Klasör oluşturulamadı: %1").arg(folder));
    }
    // The staging folder of a run that was killed holds copies of its parts: it goes first.
    // The name carries the writer's process id, and the writer locks it while it fills it.
    static const QRegularExpression staging_name(QStringLiteral("^\\.korvana-pdf-(\\d{1,10})-[A-Za-z0-9]{6}$"));
    atomic_write::remove_abandoned(folder, QStringLiteral(".korvana-pdf-"), staging_name,
                                   [](const QString& path) { return QDir(path).removeRecursively(); });
    errno = 0;
    // QTemporaryDir replaces XXXXXX with six characters, giving a name that staging_name matches:
    // process id 4711 may end it in "-4711-aB3xYz". A later run can then recognise the folder if
    // this one is killed.
    QTemporaryDir staging(QDir(folder).filePath(QStringLiteral(".korvana-pdf-%1-XXXXXX").arg(qint64(::getpid()))));
    if (!staging.isValid()) {
        const int error = errno;
        throw UserError(error ? QStringLiteral("Klasöre yazılamıyor: %1 — %2.").arg(folder, write_failure_cause(error))
                              : QStringLiteral("Klasöre yazılamıyor: %1").arg(folder));
    }
    // Declared after staging, so it is released before the folder is removed, on return as well as
    // when an exception leaves.
    const atomic_write::TemporaryLock in_use(staging.path());
    // If work throws, staging's destructor removes the partial set, and the files already in the
    // target folder stay as they were.
    const QStringList made = work(staging.path());
    QStringList targets;
    for (const QString& file : made) {
        // Just the file name is kept, so work must give its parts distinct names, or two of them
        // would share one target.
        const QString target = QDir(folder).filePath(QFileInfo(file).fileName());
        refuse_inputs(target, args.inputs());
        // Checked before the first file moves, so that a name taken by a folder cannot leave
        // the set half in place.
        if (QFileInfo(target).isDir())
            throw UserError(QStringLiteral("Dosya yazılamadı: %1 bir klasör").arg(target));
        targets << target;
    }
    // One flush for the whole set instead of one per file: thousands of parts would otherwise
    // wait on the disk thousands of times.
    sync_folder(staging.path(), true);
    // made and targets run in parallel, entry by entry. The moves come after the flush, so a crash
    // cannot leave a final name on contents that are not yet on disk.
    for (int i = 0; i < made.size(); ++i)
        atomic_write::replace_file(made[i], targets[i]);
    // The moves change the folder's own entries, which the earlier flush came too soon to cover.
    sync_folder(folder, false);
    return targets;
}

void write_staged(const QString& path, const QByteArray& bytes)
{
    atomic_write::write_bytes(path, bytes);
}

QString term_option(const Args& args)
{
    const QString term = args.value_or("term", QString());
    // Trimming serves the test alone: a term of spaces is refused, but " ab " is searched with its
    // spaces.
    if (term.trimmed().isEmpty())
        throw UsageError(QStringLiteral("aranacak metin gerekli: --term METİN"));
    return term;
}

std::vector<operations::DocumentHit> find_term(PdfDocument& model, const Args& args, const QString& term)
{
    operations::SearchOptions options;
    options.match_case = args.flag("match-case");
    options.whole_word = args.flag("whole-word");
    Progress progress(QStringLiteral("Aranıyor"));
    // Progress cannot be copied, so std::ref hands over this very object; its destructor then ends
    // the progress line.
    return operations::search_document(model.doc(), term, options, std::ref(progress));
}

// ---- terminal --------------------------------------------------------------------------------

Progress::Progress(const QString& label) : label_(label) {}

Progress::~Progress()
{
    // Ends the line that "\r" keeps redrawing, and only if one was drawn; otherwise a stray blank
    // line would appear.
    if (shown_)
        std::fputs("\n", stderr);
}

bool Progress::operator()(int done, int total)
{
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    if (!terminal)
        return true;
    // A few redraws a second are enough to show movement.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The first call and the last (done reaching total) are drawn regardless. In between, after a
    // redraw at 1000 ms, one at 1150 is skipped and one at 1200 drawn.
    if (done < total && last_ms_ >= 0 && now - last_ms_ < 200)
        return true;
    last_ms_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r%s: %d / %d", label_.toUtf8().constData(), done, total);
    std::fflush(stderr);
    return true;
}

void out(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
}

void err(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
}

QString json_text(const QJsonValue& value)
{
    // A value that is neither array nor object becomes an empty object, because toObject answers
    // one for other types.
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

} // namespace cli
