// Whole-document work: properties, protection, the optimised copy and text recognition.

#include "cli.h"
#include "commands.h"

#include "errors.h"
#include "mupdf/document_io.h"
#include "operations/compress.h"
#include "operations/metadata.h"
#include "operations/ocr.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <array>

namespace cli {

namespace {

struct PermissionName {
    const char* name;
    int bit;
};

// The one source for names and bits: parsing the option and granting everything both walk it, so
// an added entry serves both. The array size must equal the number of entries, as a spare element
// would have a null name.
constexpr std::array<PermissionName, 8> PERMISSIONS{{
    {"print", PDF_PERM_PRINT},
    {"print-hq", PDF_PERM_PRINT_HQ},
    {"copy", PDF_PERM_COPY},
    {"modify", PDF_PERM_MODIFY},
    {"annotate", PDF_PERM_ANNOTATE},
    {"form", PDF_PERM_FORM},
    {"accessibility", PDF_PERM_ACCESSIBILITY},
    {"assemble", PDF_PERM_ASSEMBLE},
}};

int all_permissions()
{
    int bits = 0;
    for (const PermissionName& p : PERMISSIONS)
        bits |= p.bit;
    return bits;
}

// "all", "none" or names joined by commas; every permission without the option, as the
// security dialog grants them all until boxes are cleared.
int permission_option(const Args& args)
{
    const std::optional<QString> text = args.value("allow");
    // The words "all" and "none" work alone; inside a list, as in "print,all", they are looked up
    // as permission names and refused.
    if (!text || text->trimmed() == QLatin1String("all"))
        return all_permissions();
    if (text->trimmed() == QLatin1String("none"))
        return 0;
    int bits = 0;
    // "print, copy" gives the print and copy bits joined by OR. A name given twice changes
    // nothing, and empty pieces are skipped, so "print,,copy" means the same.
    for (const QString& piece : text->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = piece.trimmed();
        const auto found = std::find_if(PERMISSIONS.begin(), PERMISSIONS.end(),
                                        [&name](const PermissionName& p) { return name == QLatin1String(p.name); });
        if (found == PERMISSIONS.end())
            throw UsageError(QStringLiteral("bilinmeyen izin: \"%1\"").arg(name));
        bits |= found->bit;
    }
    return bits;
}

// The name must match exactly, case included: "AES256" is refused and not replaced by the default.
mupdf::EncryptionMethod method_option(const Args& args)
{
    const QString name = args.value_or("method", QStringLiteral("aes256"));
    if (name == QLatin1String("aes256"))
        return mupdf::EncryptionMethod::AES_256;
    if (name == QLatin1String("aes128"))
        return mupdf::EncryptionMethod::AES_128;
    if (name == QLatin1String("rc4"))
        return mupdf::EncryptionMethod::RC4_128;
    throw UsageError(QStringLiteral("--method aes256, aes128 ya da rc4 olmalı: \"%1\"").arg(name));
}

// The changes --set KEY=VALUE asks for; an empty value removes the entry.
operations::Metadata metadata_changes(const Args& args, operations::Metadata values)
{
    QStringList pairs = args.values("set");
    std::reverse(pairs.begin(), pairs.end()); // as given, so that the last one for a key wins
    for (const QString& pair : pairs) {
        // Splits at the first "=", so "K=a=b" sets K to "a=b"; a pair without "=" is refused
        // before it could be read as a removal.
        const int eq = pair.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? pair : pair.left(eq);
        if (eq < 0 || !operations::info_keys().contains(key))
            throw UsageError(QStringLiteral("--set ANAHTAR=DEĞER biçiminde olmalı; anahtarlar: %1")
                                 .arg(operations::info_keys().join(QStringLiteral(", "))));
        values[key] = pair.mid(eq + 1);
    }
    return values;
}

} // namespace

// Runs in one of two modes, chosen from the options before the input is opened: with a change
// asked for it edits and saves, and without one it prints the properties and refuses an output
// target.
int run_metadata(const Args& args)
{
    const bool writing = !args.values("set").isEmpty() || args.value("language") || args.flag("sanitize");
    std::optional<Output> output;
    if (writing)
        output.emplace(args);
    else if (args.value("output") || args.flag("in-place"))
        throw UsageError(QStringLiteral("yazılacak bir değişiklik yok: --set, --language ya da --sanitize verin"));
    auto model = open_input(args.inputs().first(), args);

    if (!output) {
        const operations::Metadata values = operations::metadata(model->doc());
        const QString language = operations::language(model->doc());
        if (args.flag("json")) {
            QJsonObject object;
            // The JSON leaves out keys the document lacks, while the text form below prints each
            // key, with nothing after the colon when it is missing.
            for (const QString& key : operations::info_keys())
                if (values.count(key))
                    object.insert(key, values.at(key));
            object.insert(QStringLiteral("language"), language);
            out(json_text(object));
        } else {
            for (const QString& key : operations::info_keys())
                out(QStringLiteral("%1: %2\n").arg(key, values.count(key) ? values.at(key) : QString()));
            out(QStringLiteral("language: %1\n").arg(language));
        }
        return EXIT_DONE;
    }

    // Sanitising goes with a full rewrite, so signed input is refused here; for a plain property
    // change the decision is left to save.
    if (args.flag("sanitize"))
        rewrite_signed(*model, args);
    // Read before the edit, so the entries as they stood before sanitize are written back
    // afterwards, with the --set changes on top.
    const operations::Metadata values = metadata_changes(args, operations::metadata(model->doc()));
    edit(*model, QStringLiteral("Belge özellikleri"), [&] {
        if (args.flag("sanitize"))
            operations::sanitize(model->doc());
        operations::set_metadata(model->doc(), values);
        if (const auto language = args.value("language"))
            operations::set_language(model->doc(), *language);
    });
    save(*model, *output);
    out(QStringLiteral("Belge özellikleri yazıldı → %1\n").arg(output->path()));
    return EXIT_DONE;
}

int run_protect(const Args& args)
{
    const Output output(args);
    EncryptionRecord record;
    record.encryption = method_option(args);
    record.user_pw = args.value_or("user-password", QString());
    // Without --owner-password the user password serves as both. With just --owner-password,
    // user_pw stays empty, and a PDF of that kind opens without asking.
    record.owner_pw = args.value_or("owner-password", record.user_pw);
    record.permissions = permission_option(args);
    // The fallback above makes this one test enough: owner_pw is empty when neither password was
    // given, and also when --owner-password was given empty.
    if (record.owner_pw.isEmpty())
        throw UsageError(QStringLiteral("parola gerekli: --user-password ya da --owner-password"));
    for (const QString& password : {record.user_pw, record.owner_pw})
        if (const auto problem = mupdf::password_problem(record.encryption, password))
            throw UsageError(*problem);
    auto model = open_input(args.inputs().first(), args);
    model->set_encryption(record);
    save(*model, output);
    out(QStringLiteral("Parola koruması eklendi → %1\n").arg(output.path()));
    return EXIT_DONE;
}

int run_unprotect(const Args& args)
{
    const Output output(args);
    // An encrypted input still has to be opened with --password; its protection is dropped from
    // the model afterwards and leaves the output at the save.
    auto model = open_input(args.inputs().first(), args);
    model->set_encryption(std::nullopt);
    save(*model, output);
    out(QStringLiteral("Parola koruması kaldırıldı → %1\n").arg(output.path()));
    return EXIT_DONE;
}

int run_compress(const Args& args)
{
    const Output output(args);
    const int dpi = args.number("dpi", 150, 36, 1200);
    const int quality = args.number("quality", 70, 1, 100);
    auto model = open_input(args.inputs().first(), args);
    rewrite_signed(*model, args);
    edit(*model, QStringLiteral("Sıkıştır"), [&] {
        // Recompressing the pictures cuts the fonts down as well.
        if (args.flag("no-images"))
            operations::subset_fonts(model->doc());
        else
            operations::compress(model->doc(), dpi + 10, dpi, quality, args.flag("gray"));
    });
    // The strongest write the optimised save of the editor makes.
    mupdf::WriteOptions strongest;
    // In MuPDF, level 4 also compares stream contents when merging duplicates, which costs time
    // that batch_writing avoids.
    strongest.garbage = 4;
    strongest.deflate = true;
    strongest.deflate_images = true;
    strongest.deflate_fonts = true;
    strongest.clean = args.flag("clean");
    // Measured before the save, because with --in-place both paths name the same file and the old
    // size would be gone.
    const qint64 before = QFileInfo(args.inputs().first()).size();
    save(*model, output, strongest);
    const qint64 after = QFileInfo(output.path()).size();
    // Divided by 1024.0 to keep the fraction: 1536 bytes print as "1.5 KB".
    out(QStringLiteral("%1 KB → %2 KB: %3\n")
            .arg(QLocale::c().toString(before / 1024.0, 'f', 1), QLocale::c().toString(after / 1024.0, 'f', 1),
                 output.path()));
    return EXIT_DONE;
}

int run_ocr(const Args& args)
{
    const Output output(args);
    const QString language = args.value_or("lang", QStringLiteral("tur+eng"));
    // 0: every page at the resolution of its own scan.
    const int dpi = args.value("dpi") ? args.number("dpi", 0, 72, 1200) : 0;
    // Checked ahead of opening the input, so missing language data is reported without any
    // document work.
    if (!operations::tesseract_available())
        throw UserError(QStringLiteral("Tesseract dil verisi bulunamadı. tesseract-ocr-tur ve tesseract-ocr-eng paketlerini "
                                       "kurun ya da TESSDATA_PREFIX ile tessdata klasörünü gösterin."));
    auto model = open_input(args.inputs().first(), args);
    // The recognised document is a new one, drawn anew with or without its pages re-rendered.
    rewrite_signed(*model, args);
    // Needs the page count, hence its place after the open; a malformed --pages still ends the
    // command before recognition starts.
    const operations::PageList pages = args.pages(model->page_count());
    operations::OcrOptions options;
    options.include_text_pages = args.flag("include-text-pages");
    options.rerender = args.flag("rerender");
    Progress progress(QStringLiteral("OCR"));
    operations::OcrReport report;
    mupdf::Document result =
        operations::ocr_document(model->doc(), pages, language, dpi, std::ref(progress), options, &report);
    // With no page recognised, result is dropped and the model keeps the input's content, which is
    // still saved to the output and reported in the summary.
    if (report.recognised > 0)
        model->replace_document(std::move(result), QStringLiteral("OCR"));
    save(*model, output);
    out(QStringLiteral("%1 → %2\n").arg(operations::ocr_summary(report), output.path()));
    return EXIT_DONE;
}

} // namespace cli
