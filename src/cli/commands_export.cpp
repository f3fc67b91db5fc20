// Reading a document without changing it: its text, tables and page images written to files,
// its properties, and where a text occurs.

#include "cli.h"
#include "commands.h"

#include "errors.h"
#include "mupdf/document_io.h"
#include "operations/docinfo.h"
#include "operations/export.h"
#include "operations/metadata.h"
#include "operations/tables.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <map>

namespace cli {

// Everything that depends only on the command line is settled first, so a wrong --format throws a
// UsageError before the input is opened. The page selection has to wait for the opened model,
// because args.pages() resolves it against the page count.
int run_export_text(const Args& args)
{
    const QString path = output_path(args);
    const QStringList formats{QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("html"), QStringLiteral("json")};
    // Without --format the file's extension tells, plain text when it names none of them.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Only the suffix is lowered: "notes.MD" without --format gives "md", and "notes.pdf" falls
    // back to "txt". A value given with --format is compared as typed, so it has to be in lower
    // case, and it wins over the suffix.
    const QString fmt = args.value_or("format", formats.contains(suffix) ? suffix : QStringLiteral("txt"));
    if (!formats.contains(fmt))
        throw UsageError(QStringLiteral("--format txt, md, html ya da json olmalı: \"%1\"").arg(fmt));
    auto model = open_input(args.inputs().first(), args);
    const operations::PageList pages = args.pages(model->page_count());
    operations::export_text(&model->doc()->super, pages, path, fmt);
    out(QStringLiteral("%1 sayfanın metni yazıldı → %2\n").arg(pages.size()).arg(path));
    return EXIT_DONE;
}

// The pages are rendered inside write_folder(), which supplies a staging folder and hands back the
// list of written files. The closing message takes its count from that list and not from the
// number of selected pages.
int run_export_images(const Args& args)
{
    const QString folder = output_path(args);
    // 150 dpi applies when the option is missing. A PDF point is 1/72 inch, so an A4 page of about
    // 595 x 842 points becomes roughly 1240 x 1754 pixels at 150 dpi. Pixel count grows with the
    // square of this value.
    const int dpi = args.number("dpi", 150, 10, 2400);
    const QString fmt = args.value_or("format", QStringLiteral("png")).toLower();
    const QStringList formats{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"),
                              QStringLiteral("tiff"), QStringLiteral("pnm"), QStringLiteral("pam"), QStringLiteral("psd")};
    if (!formats.contains(fmt))
        throw UsageError(QStringLiteral("--format şunlardan biri olmalı: %1").arg(formats.join(QStringLiteral(", "))));
    const QString input = args.inputs().first();
    auto model = open_input(input, args);
    const operations::PageList pages = args.pages(model->page_count());
    Progress progress(QStringLiteral("Sayfa görüntüleri"));
    // The export writes to the staging path it receives, not to the folder named by the user.
    // std::ref keeps the callback bound to this one Progress object instead of a copy of it.
    const QStringList written = write_folder(folder, args, [&](const QString& staging) {
        return operations::export_page_images(&model->doc()->super, pages, staging, QFileInfo(input).completeBaseName(),
                                              dpi, fmt, args.flag("alpha"), std::ref(progress));
    });
    out(QStringLiteral("%1 görüntü yazıldı: %2\n").arg(written.size()).arg(folder));
    return EXIT_DONE;
}

int run_export_tables(const Args& args)
{
    const QString path = output_path(args);
    auto model = open_input(args.inputs().first(), args);
    const operations::PageList pages = args.pages(model->page_count());
    // export_tables() takes a std::vector<int>, hence the copy of the page list. What it returns
    // is the number of tables, which the message reports.
    const int tables =
        operations::export_tables(&model->doc()->super, std::vector<int>(pages.begin(), pages.end()), path);
    out(QStringLiteral("%1 tablo yazıldı → %2\n").arg(tables).arg(path));
    return EXIT_DONE;
}

int run_info(const Args& args)
{
    const QString input = args.inputs().first();
    auto model = open_input(input, args);
    const operations::InfoRows rows = operations::doc_info(model->doc(), input, QFileInfo(input).size());
    if (!args.flag("json")) {
        // Label and value go into one arg() call, which fills both places in a single pass. With
        // two chained calls a "%2" inside a label would be replaced by the value.
        for (const auto& [label, value] : rows)
            out(QStringLiteral("%1: %2\n").arg(label, value));
        return EXIT_DONE;
    }
    // Machine readers get stable English keys for what they most often need, and every row the
    // editor shows besides.
    QJsonObject object;
    object.insert(QStringLiteral("file"), input);
    // The size comes from the file on disk, not from the opened model.
    object.insert(QStringLiteral("bytes"), QFileInfo(input).size());
    object.insert(QStringLiteral("pages"), model->page_count());
    // The file's own encryption, also one that opens without a password: the "Şifreleme" row
    // names its method.
    object.insert(QStringLiteral("encrypted"), bool(mupdf::keep_encryption(model->doc())));
    QJsonObject metadata;
    for (const auto& [key, value] : operations::metadata(model->doc()))
        metadata.insert(key, value);
    object.insert(QStringLiteral("metadata"), metadata);
    // An array of pairs keeps the rows in their order and keeps labels that occur twice. A
    // QJsonObject keyed by label would sort them and hold one value for each.
    QJsonArray shown;
    for (const auto& [label, value] : rows)
        shown.append(QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    object.insert(QStringLiteral("rows"), shown);
    out(json_text(object));
    return EXIT_DONE;
}

int run_search(const Args& args)
{
    const QString term = term_option(args);
    auto model = open_input(args.inputs().first(), args);
    const std::vector<operations::DocumentHit> hits = find_term(*model, args, term);
    // The map sorts by page, so the output ascends whatever order the hits arrive in, and a page
    // without hits has no entry. Hits on pages 0, 0 and 3 become {0: 2, 3: 1}, which is shown as
    // page 1 with 2 and page 4 with 1, since stored pages count from zero.
    std::map<int, int> per_page;
    for (const operations::DocumentHit& hit : hits)
        ++per_page[hit.page];

    // Finding nothing is no failure in either form: the JSON then has a total of 0 and an empty
    // page list, and the command still returns EXIT_DONE.
    if (args.flag("json")) {
        QJsonArray pages;
        for (const auto& [page, count] : per_page)
            pages.append(QJsonObject{{QStringLiteral("page"), page + 1}, {QStringLiteral("hits"), count}});
        out(json_text(QJsonObject{{QStringLiteral("term"), term},
                                  {QStringLiteral("total"), int(hits.size())},
                                  {QStringLiteral("pages"), pages}}));
        return EXIT_DONE;
    }
    for (const auto& [page, count] : per_page)
        out(QStringLiteral("Sayfa %1: %2 sonuç\n").arg(page + 1).arg(count));
    out(QStringLiteral("Toplam %1 sonuç, %2 sayfada\n").arg(hits.size()).arg(per_page.size()));
    return EXIT_DONE;
}

} // namespace cli
