/*
 * Assembles new PDFs by filling an empty document through mupdf::copy_pages or a PagePlacer and
 * handing it back unwritten. duplicate_pages works on the given document instead, and
 * split_document is what puts files on disk. split_every and split_by_bookmarks only compute
 * groups of page indexes; split_document turns each group into a part through extract_pages, reads
 * the bytes back, and then stores them. Page indexes are zero-based and become one-based only in
 * file names. Failures worded for the user leave as UserError, while a mupdf::Error raised outside
 * a local catch passes through to the caller.
 */
#include "operations/assembly.h"

#include "document/atomic_write.h"
#include "document/conversion.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/document_io.h"
#include "mupdf/geometry.h"
#include "mupdf/outline.h"
#include "mupdf/stext.h"
#include "mupdf/pages.h"
#include "mupdf/write_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <memory>

namespace operations {

namespace {

// Reads a part's bytes back as a new document and returns the first reason to reject it, or
// nullopt when it passes. The checks go from coarse to fine: it opens, it has as many intact pages
// as the group has entries, the pages can be read, and they match what was recorded from the
// source. For a group of 4, 4, 7 the expected record holds source pages 4, 4 and 7 in that order,
// so entry i describes page i of the part. Without a source record the first three checks decide.
std::optional<QString> part_problem(const QByteArray& bytes, const PageList& group,
                                    const std::optional<mupdf::WriteRecord>& source)
{
    try {
        const mupdf::Document part = mupdf::open_pdf(bytes);
        const int pages = mupdf::count_intact_pages(part.get());
        if (pages != group.size())
            return QStringLiteral("yazılan dosyada %1 sayfa var, olması gereken %2").arg(pages).arg(group.size());
        if (!mupdf::pages_readable(part.get()))
            return QStringLiteral("yazılan dosyanın sayfaları okunamıyor");
        if (!source)
            return std::nullopt;
        mupdf::WriteRecord expected;
        for (int page : group) {
            if (page < 0 || size_t(page) >= source->pages.size())
                return std::nullopt; // the source's record does not cover it: the checks above stand
            expected.pages.push_back(source->pages[size_t(page)]);
        }
        return mupdf::written_problem(expected, part.get());
    } catch (const mupdf::Error& e) {
        qWarning("written part does not open: %s", e.what());
        return QStringLiteral("yazılan dosya açılamıyor");
    }
}

QString cannot_open(const QString& path, const QString& reason)
{
    return QStringLiteral("Dosya açılamadı: %1 — %2").arg(QFileInfo(path).fileName(), reason);
}

// An input of a merge, opened as the editor opens files (conversion, repair, passwords).
std::unique_ptr<PdfDocument> open_input(const QString& path, const PasswordCallback& password_cb)
{
    const QString name = QFileInfo(path).fileName();
    try {
        // The inner try handles the first PasswordRequired by asking and opening once more. A
        // second one, thrown inside that handler, cannot be caught by the same try, so the outer
        // one turns a wrong password into the same message as a missing one.
        try {
            return std::make_unique<PdfDocument>(path);
        } catch (const PasswordRequired&) {
            const std::optional<QString> password = password_cb ? password_cb(path) : std::nullopt;
            if (!password)
                throw UserError(QStringLiteral("Parola gerekli: %1").arg(name));
            return std::make_unique<PdfDocument>(path, std::nullopt, password);
        }
    } catch (const PasswordRequired&) {
        throw UserError(QStringLiteral("Parola gerekli: %1").arg(name));
    } catch (const UserError&) {
        // Handlers are tried in order, so a UserError leaves here with its own message and is not
        // wrapped in the text below.
        throw;
    } catch (const std::exception& e) {
        throw UserError(cannot_open(path, error_text(e)));
    }
}

PageList all_pages(int count)
{
    PageList pages;
    pages.reserve(count);
    for (int i = 0; i < count; ++i)
        pages.append(i);
    return pages;
}

// Uses the first and last entries as listed, not the smallest and largest: 2, 3, 4 gives "3-5", 6
// alone gives "7", and 4, 9, 4 gives "5". An empty group has no pages to name, so its running
// number stands in.
QString group_suffix(const PageList& group, int number)
{
    if (group.isEmpty())
        return QString::number(number);
    const int first = group.first() + 1;
    const int last = group.last() + 1;
    return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
}

const PaperSize& paper_or_a4(const QString& name)
{
    const PaperSize* paper = find_paper(name);
    // The fallback is dereferenced without a test, so the table behind find_paper has to keep its
    // A4 entry.
    return paper ? *paper : *find_paper(QStringLiteral("A4"));
}

} // namespace

mupdf::Document merge_files(const QStringList& paths, const PasswordCallback& password_cb, bool file_entries)
{
    mupdf::Document merged = mupdf::new_pdf();
    for (const QString& path : paths) {
        // The input lives for one turn of the loop, so only one source file is open at a time
        // however many are merged.
        const std::unique_ptr<PdfDocument> input = open_input(path, password_cb);
        try {
            mupdf::CopyOptions options;
            options.outline = true;
            if (file_entries)
                options.outline_title = QFileInfo(path).completeBaseName();
            mupdf::copy_pages(merged.get(), input->doc(), all_pages(input->page_count()), options);
        } catch (const mupdf::Error& e) {
            throw UserError(cannot_open(path, error_text(e)));
        }
    }
    return merged;
}

QStringList split_document(pdf_document* doc, const QList<PageList>& groups, const QString& out_dir,
                           const QString& base_name, const PartWriter& write)
{
    if (!QDir().mkpath(out_dir))
        throw UserError(QStringLiteral("Klasör oluşturulamadı: %1").arg(out_dir));
    // What the pages show, to find again in every part.
    std::optional<mupdf::WriteRecord> source;
    try {
        source = mupdf::record_pages(doc);
    } catch (const mupdf::Error& e) {
        qWarning("pages not recorded before splitting: %s", e.what()); // the parts' own checks still run
    }
    QStringList written;
    QStringList created; // by this split, where no file was before
    try {
        for (int i = 0; i < groups.size(); ++i) {
            // With base name "rapor", a second group of pages 2 to 4 becomes "rapor_002_s3-5.pdf".
            // The running number keeps the paths apart even when two groups cover the same range.
            const QString name = QStringLiteral("%1_%2_s%3.pdf")
                                     .arg(base_name)
                                     .arg(i + 1, 3, 10, QLatin1Char('0'))
                                     .arg(group_suffix(groups[i], i + 1));
            const QString path = QDir(out_dir).filePath(name);
            mupdf::Document part = extract_pages(doc, groups[i]);
            const QByteArray bytes = mupdf::write_pdf(part.get(), mupdf::compacting());
            // From here on only the bytes matter, so the part is released before the check opens
            // them as another document.
            part.reset();
            if (const std::optional<QString> problem = part_problem(bytes, groups[i], source))
                throw UserError(QStringLiteral("Bölünemedi: %1 denetimden geçmedi (%2). Bu bölmeden hiçbir yeni "
                                               "dosya bırakılmadı.")
                                    .arg(name, *problem));
            // Has to be asked before the write, since afterwards the path exists either way. A
            // file that was already there stays out of `created`, so the cleanup does not delete
            // it.
            const bool fresh = !QFileInfo::exists(path);
            if (write)
                write(path, bytes);
            else
                atomic_write::write_file(path, bytes);
            if (fresh)
                created.append(path);
            written.append(path);
        }
    } catch (...) {
        // a set cut short is no split: the parts it added go again
        for (const QString& path : created)
            QFile::remove(path);
        throw;
    }
    return written;
}

// With count 7 and n 3 the groups are 0-2, 3-5 and 6; a count of 0 gives no groups. Raising n to
// at least 1 matters for more than the group size: a step of 0 would never end the loop.
QList<PageList> split_every(int count, int n)
{
    QList<PageList> groups;
    n = std::max(1, n);
    for (int start = 0; start < count; start += n) {
        PageList group;
        for (int i = start; i < std::min(count, start + n); ++i)
            group.append(i);
        groups.append(group);
    }
    return groups;
}

// Each start page opens a group that runs up to the next start, or to the end of the document. In
// a document of 10 pages with bookmarks to 6, 2 and 6, the starts become 2 and 6, then 0 is put in
// front, and the groups are 0-1, 2-5 and 6-9. Targets outside the document and repeated targets
// are dropped, so no group is empty.
QList<PageList> split_by_bookmarks(pdf_document* doc)
{
    const int count = mupdf::count_pages(doc);
    QList<int> starts;
    for (const int page : mupdf::top_level_outline_pages(doc))
        if (page >= 0 && page < count && !starts.contains(page))
            starts.append(page);
    // Outline entries need not follow page order, and the ranges below are only right for
    // ascending starts.
    std::sort(starts.begin(), starts.end());
    QList<PageList> groups;
    if (starts.isEmpty())
        return groups;
    if (starts.first() > 0)
        starts.prepend(0);
    for (int i = 0; i < starts.size(); ++i) {
        const int end = i + 1 < starts.size() ? starts[i + 1] : count;
        PageList group;
        for (int p = starts[i]; p < end; ++p)
            group.append(p);
        groups.append(group);
    }
    return groups;
}

mupdf::Document extract_pages(pdf_document* doc, const PageList& pages, mupdf::CopyReport* report)
{
    mupdf::Document result = mupdf::new_pdf();
    mupdf::CopyOptions options;
    options.outline = true;
    const mupdf::CopyReport done = mupdf::copy_pages(result.get(), doc, pages, options);
    // Filled in only after the copy has succeeded: when copy_pages throws, the caller's report
    // keeps what it held.
    if (report)
        *report = done;
    return result;
}

mupdf::CopyReport duplicate_pages(pdf_document* doc, const PageList& pages)
{
    // Going through a set means a page listed twice is still duplicated once.
    QList<int> order = QSet<int>(pages.begin(), pages.end()).values();
    // For pages 1 and 3, the copy of 3 goes in at index 4 and then the copy of 1 at index 2. In
    // ascending order the first insertion would push page 3 to index 4, and the second turn would
    // copy the former page 2.
    std::sort(order.begin(), order.end(), std::greater<int>());
    mupdf::CopyReport total;
    for (const int page : order) {
        mupdf::CopyOptions options;
        options.at = page + 1;
        const mupdf::CopyReport one = mupdf::copy_pages(doc, doc, {page}, options);
        total.pages += one.pages;
        total.dropped_links += one.dropped_links;
        total.renamed_fields += one.renamed_fields;
    }
    return total;
}

mupdf::Document images_to_pdf(const QStringList& paths, const std::optional<QSizeF>& page_size, double margin)
{
    mupdf::Document result = mupdf::new_pdf();
    for (const QString& path : paths) {
        mupdf::Document image;
        try {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw UserError(QStringLiteral("dosya okunamadı"));
            // The lower-cased extension is handed over with the bytes, so "JPG" and "jpg" reach
            // the converter as the same type. Only page 0 of the converted document is used below.
            image = conversion::to_pdf(file.readAll(), QFileInfo(path).suffix().toLower());
            if (mupdf::count_pages(image.get()) < 1)
                throw UserError(QStringLiteral("görselde sayfa yok"));
        } catch (const UserError& e) {
            // The reasons thrown above do not say which file they concern; its name is added here.
            throw UserError(cannot_open(path, e.message()));
        } catch (const std::exception& e) {
            throw UserError(cannot_open(path, error_text(e)));
        }
        if (!page_size) {
            mupdf::copy_pages(result.get(), image.get(), {0});
            continue;
        }
        double w = page_size->width();
        double h = page_size->height();
        const mupdf::PageGeometry photo = mupdf::page_geometry(image.get(), 0);
        // Turns only an upright paper for a wide image: 595 by 842 becomes 842 by 595. A paper
        // passed in as landscape is kept, also for an upright image.
        if (photo.width > photo.height && h > w)
            std::swap(w, h);
        pdf_obj* page = mupdf::append_blank_page(result.get(), float(w), float(h));
        // The target box is the page less the margin on all four sides. The placer is made anew
        // for each image because it is bound to one source document.
        mupdf::PagePlacer(result.get(), image.get())
            .place(page, 0, mupdf::make_rect(float(margin), float(margin), float(w - margin), float(h - margin)));
    }
    return result;
}

mupdf::Document n_up(pdf_document* doc, int n, const QString& paper, const std::optional<bool>& landscape)
{
    struct Grid {
        int n, columns, rows;
        bool landscape;
    };
    // Columns times rows must equal n in each row of this table, because the cell index below runs
    // from 0 to n - 1 and has to land on the sheet.
    static const Grid GRIDS[] = {{2, 2, 1, true},  {4, 2, 2, false}, {6, 3, 2, true},
                                 {8, 4, 2, true},  {9, 3, 3, false}, {16, 4, 4, false}};
    const Grid* grid = nullptr;
    for (const Grid& g : GRIDS)
        if (g.n == n)
            grid = &g;
    if (!grid)
        throw UserError(QStringLiteral("Sayfa başına %1 sayfa yerleştirilemez (2, 4, 6, 8, 9 ya da 16 olmalı).").arg(n));
    const PaperSize& size = paper_or_a4(paper);
    const bool wide = landscape.value_or(grid->landscape);
    const double sheet_w = wide ? size.height : size.width;
    const double sheet_h = wide ? size.width : size.height;
    const double cell_w = sheet_w / grid->columns;
    const double cell_h = sheet_h / grid->rows;
    const double inset = 6;

    mupdf::Document result = mupdf::new_pdf();
    // One placer serves the whole run, as all pages come from the same source document.
    mupdf::PagePlacer placer(result.get(), doc);
    const int count = mupdf::count_pages(doc);
    pdf_obj* sheet = nullptr;
    for (int i = 0; i < count; ++i) {
        // k is the cell on the current sheet, and 0 starts a new one. Five pages at four per sheet
        // make two sheets, the second with three empty cells.
        const int k = i % n;
        if (k == 0)
            sheet = mupdf::append_blank_page(result.get(), float(sheet_w), float(sheet_h));
        // Cells fill row by row. On a 600 by 800 sheet with n = 4 a cell is 300 by 400; page 2
        // gets column 0 and row 1, so y1 is 400 and its box runs from (6, 6) to (294, 394).
        const int column = k % grid->columns;
        const int row = k / grid->columns;
        // Rows run from the top of the sheet; user space runs upwards.
        const double x0 = column * cell_w;
        const double y1 = sheet_h - row * cell_h;
        placer.place(sheet, i, mupdf::make_rect(float(x0 + inset), float(y1 - cell_h + inset), float(x0 + cell_w - inset),
                                            float(y1 - inset)));
    }
    return result;
}

mupdf::Document resize_pages(pdf_document* doc, const PageList& pages, const QString& paper, bool landscape)
{
    const PaperSize* size = find_paper(paper);
    if (!size)
        throw UserError(QStringLiteral("Bilinmeyen kâğıt boyutu: %1").arg(paper));
    const double w = landscape ? size->height : size->width;
    const double h = landscape ? size->width : size->height;
    const int count = mupdf::count_pages(doc);
    mupdf::Document result = mupdf::new_pdf();
    mupdf::CopyOptions options;
    options.outline = true;
    options.content_only = pages;
    // The whole document is copied in order first, so an index in `pages` means the same page in
    // the source and in the result.
    mupdf::copy_pages(result.get(), doc, all_pages(count), options);
    // The set makes sure a page listed twice is fitted only once.
    const QSet<int> chosen(pages.begin(), pages.end());
    for (const int index : chosen) {
        if (index < 0 || index >= count)
            continue;
        mupdf::fit_page(result.get(), mupdf::page_object(result.get(), index), float(w), float(h));
    }
    return result;
}

bool is_blank(fz_page* page, double threshold)
{
    // Text or an image settles the answer without rendering, so a page whose text is white still
    // counts as not blank.
    if (mupdf::shows_text_or_images(page))
        return false;
    // The scale turns 72 units per inch into 30 dots per inch: a page of 595 by 842 comes out at
    // about 248 by 351 pixels.
    const QImage grey = mupdf::render_page_gray(page, 30.0f / 72);
    // A null image has no pixels to count, and the share computed below would be zero divided by
    // zero. Such a page is taken as blank.
    if (grey.isNull())
        return true;
    qint64 bright = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            bright += row[x] > 245 ? 1 : 0;
    }
    // Grey values from 246 to 255 count as bright. At a threshold of 0.995 an image of 248 by 351,
    // or 87048 pixels, may hold up to 435 darker ones and still pass, which leaves room for
    // specks.
    return double(bright) / (double(grey.width()) * grey.height()) >= threshold;
}

PageList find_blank_pages(pdf_document* doc)
{
    PageList blank;
    const int count = mupdf::count_pages(doc);
    for (int i = 0; i < count; ++i) {
        const mupdf::Page page = mupdf::load_page(doc, i);
        if (is_blank(page.get()))
            blank.append(i);
    }
    return blank;
}

} // namespace operations
