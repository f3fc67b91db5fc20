// Building documents from pages: merging, splitting, extracting, turning and deleting pages,
// several pages per sheet and new paper sizes.

#include "cli.h"
#include "commands.h"

#include "errors.h"
#include "operations/assembly.h"
#include "operations/page_ops.h"

#include <QFileInfo>

namespace cli {

namespace {

// Rotating and deleting take a std::vector<int>, while args.pages() yields a PageList; this copies
// one into the other in the same order.
std::vector<int> as_vector(const operations::PageList& pages)
{
    return std::vector<int>(pages.begin(), pages.end());
}

// The reference points into operations::PAPER_SIZES, so it stays good after the call. The
// comparison ignores case: "a4" finds the A4 entry, and callers then pass on the table's own
// spelling through paper.name. The fallback goes through the same lookup, so it must be a name
// from the table or this throws.
const operations::PaperSize& paper_option(const Args& args, const char* fallback)
{
    const QString name = args.value_or("paper", QLatin1String(fallback));
    for (const auto& paper : operations::PAPER_SIZES)
        if (name.compare(QLatin1String(paper.name), Qt::CaseInsensitive) == 0)
            return paper;
    QStringList names;
    for (const auto& paper : operations::PAPER_SIZES)
        names << QLatin1String(paper.name);
    throw UsageError(QStringLiteral("bilinmeyen kâğıt boyutu: \"%1\" (%2)").arg(name, names.join(QStringLiteral(", "))));
}

// --landscape or --portrait; none when neither is given.
std::optional<bool> orientation(const Args& args)
{
    if (args.flag("landscape") && args.flag("portrait"))
        throw UsageError(QStringLiteral("--landscape ve --portrait birlikte kullanılamaz"));
    if (args.flag("landscape"))
        return true;
    if (args.flag("portrait"))
        return false;
    // "Not given" stays distinct from portrait, because run_nup() hands the empty value on to
    // n_up(), while run_resize() turns it into portrait.
    return std::nullopt;
}

} // namespace

int run_merge(const Args& args)
{
    const Output output(args, false);
    // The callback ignores which file it is asked about, so one --password serves all inputs.
    // Without the option it answers with an empty optional.
    const std::optional<QString> password = args.value("password");
    mupdf::Document merged = operations::merge_files(
        args.inputs(), [&password](const QString&) { return password; }, !args.flag("no-bookmarks"));
    // The merged document moves into a model here, which save() and the page count below work on;
    // merged must not be used after this line.
    auto model = adopt(std::move(merged));
    save(*model, output);
    out(QStringLiteral("%1 dosya birleştirildi: %2 sayfa → %3\n")
            .arg(args.inputs().size()).arg(model->page_count()).arg(output.path()));
    return EXIT_DONE;
}

int run_split(const Args& args)
{
    const QString folder = output_path(args);
    // Counts which options are present, not what they hold. "--every 1 --bookmarks" is therefore
    // refused as two ways, although 1 is also the default of --every. No way at all is allowed and
    // ends in the last branch below with every = 1.
    const int ways = int(args.value("every").has_value()) + int(args.value("ranges").has_value())
        + int(args.flag("bookmarks"));
    if (ways > 1)
        throw UsageError(QStringLiteral("--every, --ranges ve --bookmarks seçeneklerinden yalnızca biri verilebilir"));
    const int every = args.number("every", 1, 1, 1000000);
    const QString input = args.inputs().first();
    auto model = open_input(input, args);
    const int count = model->page_count();
    QList<operations::PageList> groups;
    if (const auto ranges = args.value("ranges")) {
        // The ranges can only be parsed once the page count is known. A parse failure arrives as a
        // UserError and is thrown again as a UsageError with the same message, because the faulty
        // text came from the command line.
        try {
            groups = operations::parse_range_groups(*ranges, count);
        } catch (const UserError& e) {
            throw UsageError(e.message());
        }
        // Stops before write_folder() is called, so a selection that matches no page does not
        // touch the target folder.
        if (groups.isEmpty())
            throw UsageError(QStringLiteral("--ranges belgenin hiçbir sayfasını seçmiyor (%1 sayfa)").arg(count));
    } else if (args.flag("bookmarks")) {
        groups = operations::split_by_bookmarks(model->doc());
        // A UserError and not a UsageError: the option was used correctly, it is the document that
        // has no bookmarks to split at.
        if (groups.isEmpty())
            throw UserError(QStringLiteral("Belgede birinci düzey yer imi yok: %1").arg(input));
    } else {
        groups = operations::split_every(count, every);
    }
    // completeBaseName() drops only the last extension, so "report.v2.pdf" gives the stem
    // "report.v2".
    const QString stem = QFileInfo(input).completeBaseName();
    const QStringList written = write_folder(folder, args, [&](const QString& staging) {
        return operations::split_document(model->doc(), groups, staging, stem, &write_staged);
    });
    out(QStringLiteral("%1 dosya yazıldı: %2\n").arg(written.size()).arg(folder));
    return EXIT_DONE;
}

int run_extract(const Args& args)
{
    const Output output(args, false);
    auto source = open_input(args.inputs().first(), args);
    const operations::PageList pages = args.pages(source->page_count());
    // The chosen pages go into a new document with its own model. The source is only read, and
    // saving concerns the new model alone.
    auto model = adopt(operations::extract_pages(source->doc(), pages));
    save(*model, output);
    out(QStringLiteral("%1 sayfa çıkarıldı → %2\n").arg(pages.size()).arg(output.path()));
    return EXIT_DONE;
}

int run_rotate(const Args& args)
{
    const Output output(args);
    const int angle = args.number("angle", 90, -270, 270);
    // The range check lets negative turns through, and % keeps the sign in C++: -90 % 90 is 0 and
    // passes, -45 % 90 is -45 and is refused just like 45.
    if (angle % 90 != 0)
        throw UsageError(QStringLiteral("--angle 90'ın katı olmalı: %1").arg(angle));
    auto model = open_input(args.inputs().first(), args);
    const operations::PageList pages = args.pages(model->page_count());
    // rotate_pages() fills this while the edit runs, and the model must receive it before save().
    // Keep the order edit, expect_written, save.
    mupdf::WriteExpectation expected;
    edit(*model, QStringLiteral("Döndür"), [&] { operations::rotate_pages(model->doc(), as_vector(pages), angle, &expected); });
    model->expect_written(expected);
    save(*model, output);
    out(QStringLiteral("%1 sayfa %2° döndürüldü → %3\n").arg(pages.size()).arg(angle).arg(output.path()));
    return EXIT_DONE;
}

int run_delete(const Args& args)
{
    const Output output(args);
    // The other page commands call args.pages() without asking for the option. Deleting insists on
    // an explicit --pages, so that leaving it out can never select pages to remove.
    if (!args.value("pages"))
        throw UsageError(QStringLiteral("silinecek sayfalar gerekli: --pages ARALIK"));
    auto model = open_input(args.inputs().first(), args);
    const operations::PageList pages = args.pages(model->page_count());
    edit(*model, QStringLiteral("Sayfaları sil"), [&] { operations::delete_pages(model->doc(), as_vector(pages)); });
    save(*model, output);
    // The count is read after the edit, so it tells how many pages remain, not how many were
    // deleted.
    out(QStringLiteral("%1 sayfa kaldı → %2\n").arg(model->page_count()).arg(output.path()));
    return EXIT_DONE;
}

int run_nup(const Args& args)
{
    const Output output(args, false);
    const int n = args.number("n", 4, 2, 16);
    // The range 2 to 16 alone is too wide: 5 passes number() and is refused here, since only these
    // six layouts are offered.
    if (!QList<int>{2, 4, 6, 8, 9, 16}.contains(n))
        throw UsageError(QStringLiteral("--n şunlardan biri olmalı: 2, 4, 6, 8, 9, 16"));
    const operations::PaperSize& paper = paper_option(args, "A4");
    const std::optional<bool> landscape = orientation(args);
    auto source = open_input(args.inputs().first(), args);
    auto model = adopt(operations::n_up(source->doc(), n, QLatin1String(paper.name), landscape));
    save(*model, output);
    // Both models are needed up to this line: the source gives the number of pages laid out, the
    // new model the number of sheets.
    out(QStringLiteral("%1 sayfa %2 yaprağa dizildi → %3\n").arg(source->page_count()).arg(model->page_count()).arg(output.path()));
    return EXIT_DONE;
}

int run_resize(const Args& args)
{
    const Output output(args);
    // With this check the "A4" fallback on the next lookup is never used; a new size always has to
    // be named.
    if (!args.value("paper"))
        throw UsageError(QStringLiteral("kâğıt boyutu gerekli: --paper A4"));
    const operations::PaperSize& paper = paper_option(args, "A4");
    const bool landscape = orientation(args).value_or(false);
    auto model = open_input(args.inputs().first(), args);
    const operations::PageList pages = args.pages(model->page_count());
    mupdf::Document resized = operations::resize_pages(model->doc(), pages, QLatin1String(paper.name), landscape);
    // The resized copy replaces the document, so that a protected input stays protected.
    model->replace_document(std::move(resized), QStringLiteral("Yeniden boyutlandır"));
    save(*model, output);
    out(QStringLiteral("%1 sayfa %2 boyutuna getirildi → %3\n").arg(pages.size()).arg(QLatin1String(paper.name), output.path()));
    return EXIT_DONE;
}

} // namespace cli
