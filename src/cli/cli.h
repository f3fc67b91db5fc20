#pragma once
// The command line's shared parts: the subcommand table, the parsed arguments, and the rules
// every subcommand follows for its inputs and outputs.
//
// Exit status: 0 done, 1 the operation failed (nothing written), 2 wrong usage.

#include "document/pdf_document.h"
#include "operations/page_ranges.h"
#include "operations/search.h"

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace cli {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Wrong usage: an unknown option, a missing or malformed value, a forbidden output. The text is
// Turkish and names what was wrong.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

struct OptionRule {
    const char* name;  // without the leading "--"
    const char* value; // the value's name in the help ("N", "DOSYA"); null for a flag
    const char* help;  // Turkish
};

class Args;

struct Command {
    const char* name;
    const char* summary; // one Turkish line for the overview
    const char* usage;   // the arguments after the name
    std::vector<OptionRule> options;
    int min_inputs;
    int max_inputs; // -1: any number
    int (*run)(const Args& args);
};

// Every subcommand, in the order the help lists them.
const std::vector<Command>& commands();
const Command* find_command(const QString& name);

// The options every subcommand that reads or writes PDF files shares.
OptionRule opt_output();
OptionRule opt_in_place();
OptionRule opt_password();
OptionRule opt_pages();
OptionRule opt_json();
OptionRule opt_break_signatures();

// For an operation that rewrites the whole file (compression, OCR, redaction, removing hidden
// data): refuses a signed input unless --break-signatures was given, before any work is done,
// and makes the save a full rewrite.
void rewrite_signed(PdfDocument& model, const Args& args);

class Args {
public:
    // Throws UsageError for an option the command does not know, or one without its value.
    Args(const Command& command, const QStringList& arguments);

    const Command& command() const { return *command_; }
    const QStringList& inputs() const { return inputs_; }
    bool flag(const char* name) const { return flags_.contains(QLatin1String(name)); }
    std::optional<QString> value(const char* name) const;
    // Every value of a repeated option, the last given first.
    QStringList values(const char* name) const { return values_.values(QLatin1String(name)); }
    QString value_or(const char* name, const QString& fallback) const { return value(name).value_or(fallback); }
    // A whole number within [low, high]; UsageError otherwise.
    int number(const char* name, int fallback, int low, int high) const;
    double real(const char* name, double fallback, double low, double high) const;
    // The pages --pages names in a document of `count` pages; every page without it. UsageError
    // for a malformed list or one naming no page of the document; UserError (damage) when the
    // document has no page at all.
    operations::PageList pages(int count) const;

private:
    const Command* command_;
    QStringList inputs_;
    QMultiMap<QString, QString> values_;
    QStringList flags_;
};

// Where a subcommand's PDF result goes: -o FILE, or the input itself with --in-place. Decided
// before any work, so that a forbidden target is a usage error and nothing runs.
class Output {
public:
    // Throws UsageError when neither or both are given, when --in-place is not allowed
    // (`in_place_allowed` false, or several inputs), or when FILE is one of the inputs.
    Output(const Args& args, bool in_place_allowed = true);
    const QString& path() const { return path_; }
    // --break-signatures: a signed input may be rewritten whole, its signatures lost.
    bool breaks_signatures() const { return break_signatures_; }

private:
    QString path_;
    bool break_signatures_ = false;
};

// -o for a result that is not the input's kind (a folder, a text file): required, never one of
// the inputs.
QString output_path(const Args& args);

// Opens an input with --password; a missing or wrong password is a Turkish UserError, and so is
// a document with no readable page.
std::unique_ptr<PdfDocument> open_input(const QString& path, const Args& args);
// A document built by an operation, ready to be saved through the model.
std::unique_ptr<PdfDocument> adopt(mupdf::Document doc);
// Runs `change` as one edit of `model`; a failure becomes a UserError with the model's reason.
void edit(PdfDocument& model, const QString& label, const std::function<void()>& change);
// What a save of the command line writes: the editor's compacting save (unused objects dropped,
// streams compressed) without MuPDF's duplicate search, which compares every pair of objects and
// would make a batch over long documents quadratic. `compress` still searches.
mupdf::WriteOptions batch_writing();
// Writes `model` to the output through the model's own checked, atomic save.
void save(PdfDocument& model, const Output& output, const mupdf::WriteOptions& options = batch_writing());

// Fills `folder` (created when missing) all or nothing: `work` writes its files into a hidden
// folder inside it, and only once it has finished, and they are on disk, are they moved into
// place, replacing files of the same names. A failure leaves no new file behind. Answers the
// final paths.
QStringList write_folder(const QString& folder, const Args& args,
                         const std::function<QStringList(const QString& staging)>& work);
// Writes a file inside write_folder's staging folder, which makes the whole set durable at once.
void write_staged(const QString& path, const QByteArray& bytes);

// The text --term gives (UsageError when none), and its hits in `model` with --match-case and
// --whole-word, pages in order.
QString term_option(const Args& args);
std::vector<operations::DocumentHit> find_term(PdfDocument& model, const Args& args, const QString& term);

// Progress of long work on standard error, shown only when it is a terminal.
class Progress {
public:
    explicit Progress(const QString& label);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Always answers true: the command line is stopped with Ctrl+C.
    bool operator()(int done, int total);

private:
    QString label_;
    bool shown_ = false;
    qint64 last_ms_ = -1;
};

// Text for standard output and standard error, UTF-8.
void out(const QString& text);
void err(const QString& text);

QString json_text(const QJsonValue& value);

} // namespace cli
