/*
 * Gathers a document's properties into label and value strings, appended in the order they are
 * shown. An unknown path, size or format becomes a dash, while an absent information entry becomes
 * empty text. The page size row exists only when there is a page, so the number of rows varies and
 * a row is better found by its label than by its position. The font row comes last because its
 * names are first collected from the pages.
 */
#include "operations/docinfo.h"

#include "mupdf/catalog.h"
#include "mupdf/document_io.h"
#include "mupdf/embedded_files.h"
#include "mupdf/forms.h"
#include "mupdf/fonts.h"
#include "mupdf/pages.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <set>

namespace operations {

namespace {

QString whole(double value) { return QString::number(std::lround(value)); }

} // namespace

InfoRows doc_info(pdf_document* doc, const std::optional<QString>& path, std::optional<qint64> size)
{
    const auto info = [doc](const char* key) { return mupdf::info_entry(doc, key).value_or(QString()); };
    const int pages = mupdf::count_pages(doc);
    const QString dash = QStringLiteral("-");

    InfoRows rows;
    rows.append({QStringLiteral("Dosya"), path.value_or(dash)});
    // A size of zero or less counts as unknown. 1536 bytes reads "1.5 KB" whatever the user's
    // locale.
    rows.append({QStringLiteral("Boyut"), size && *size > 0
                                               ? QLocale::c().toString(double(*size) / 1024.0, 'f', 1) + QStringLiteral(" KB")
                                               : dash});
    rows.append({QStringLiteral("Sayfa sayısı"), QString::number(pages)});
    rows.append({QStringLiteral("PDF sürümü"), mupdf::library_metadata(doc, FZ_META_FORMAT).value_or(dash)});
    // MuPDF names the lack of encryption "None".
    std::optional<QString> encryption = mupdf::library_metadata(doc, FZ_META_ENCRYPTION);
    // Both "None" and a missing answer end up as an empty optional, which the row shows as "Yok".
    if (encryption == QStringLiteral("None"))
        encryption.reset();
    rows.append({QStringLiteral("Şifreleme"), encryption.value_or(QStringLiteral("Yok"))});
    rows.append({QStringLiteral("Başlık"), info("Title")});
    rows.append({QStringLiteral("Yazar"), info("Author")});
    rows.append({QStringLiteral("Konu"), info("Subject")});
    rows.append({QStringLiteral("Anahtar kelimeler"), info("Keywords")});
    rows.append({QStringLiteral("Oluşturan"), info("Creator")});
    rows.append({QStringLiteral("Üretici"), info("Producer")});
    rows.append({QStringLiteral("Oluşturma tarihi"), info("CreationDate")});
    rows.append({QStringLiteral("Değiştirme tarihi"), info("ModDate")});
    rows.append({QStringLiteral("Form içeriyor"), mupdf::has_form_fields(doc) ? QStringLiteral("Evet") : QStringLiteral("Hayır")});
    rows.append({QStringLiteral("Gömülü dosya"), QString::number(mupdf::embedded_file_count(doc))});
    if (pages > 0) {
        const mupdf::PageGeometry first = mupdf::page_geometry(doc, 0);
        // A point is 1/72 inch: 595 pt gives 595 / 72 × 25.4 = 209.9, shown as 210 mm.
        const auto mm = [](double pt) { return pt / 72.0 * 25.4; };
        rows.append({QStringLiteral("1. sayfa boyutu"),
                     QStringLiteral("%1 × %2 pt (%3 × %4 mm)")
                         .arg(whole(first.width), whole(first.height), whole(mm(first.width)), whole(mm(first.height)))});
    }
    // std::set sorts by code unit, the plain text order
    std::set<QString> fonts;
    // The set merges a font that several pages share, and the minimum keeps shorter documents
    // within their page range.
    for (int i = 0; i < std::min(pages, 50); ++i) {
        const mupdf::Page page = mupdf::load_page(doc, i);
        for (const mupdf::PageFontEntry& font : mupdf::list_page_fonts(page.get()))
            if (!font.basefont.isEmpty())
                fonts.insert(font.basefont);
    }
    rows.append({QStringLiteral("Fontlar (ilk 50 sayfa)"),
                 fonts.empty() ? dash : QStringList(fonts.begin(), fonts.end()).join(QStringLiteral(", "))});
    return rows;
}

} // namespace operations
