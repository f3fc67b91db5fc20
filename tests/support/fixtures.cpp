/*
 * Builds the PDF, ZIP and image bytes that tests work on, and runs external programs to judge
 * results. Plain and encrypted PDFs are written through the mupdf wrapper, while form and layer
 * files are put together as text objects and passed to make_raw_pdf, which numbers them by
 * position; the references inside those objects depend on that order. The two functions that alter
 * a cross-reference table rely on its fixed layout. Sample documents are looked up in a folder
 * fixed at build time.
 */
#include "fixtures.h"

#include "errors.h"
#include "mupdf/document_io.h"
#include "mupdf/page_copy.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

#include <zlib.h>

namespace fixtures {

// PDF measures y from the bottom, so the text line sits 96 points below the top edge: a height of
// 842 gives y 746. A page without text gets empty content.
QByteArray make_pdf(const QList<PageSpec>& pages)
{
    const mupdf::Document doc = mupdf::new_pdf();
    for (const PageSpec& wanted : pages) {
        const QByteArray text = wanted.text.toLatin1();
        const QByteArray content = text.isEmpty()
            ? QByteArray()
            : "BT /F1 24 Tf 72 " + QByteArray::number(wanted.h - 96.0, 'g', 6) + " Td (" + text + ") Tj ET\n";
        mupdf::append_page(doc.get(), float(wanted.w), float(wanted.h), wanted.rotate,
                           "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>", content);
    }
    return mupdf::write_pdf(doc.get(), mupdf::compacting());
}

QByteArray make_pdf(int n)
{
    QList<PageSpec> pages;
    for (int i = 0; i < n; ++i)
        pages.append(PageSpec{595, 842, 0, QStringLiteral("Sayfa %1").arg(i + 1)});
    return make_pdf(pages);
}

// The pages are built unprotected and opened again; encryption comes in only with the final write.
QByteArray make_encrypted_pdf(int n, const QString& user_pw, const QString& owner_pw, int permissions,
                              mupdf::EncryptionMethod method)
{
    mupdf::Document doc = mupdf::open_pdf(make_pdf(n));
    mupdf::Protection protection;
    protection.encrypt = mupdf::EncryptionRecord{method, user_pw, owner_pw, permissions};
    return mupdf::write_pdf(doc.get(), mupdf::compacting(), protection);
}

namespace {

// Appends the low 16 bits, lowest byte first as ZIP wants, whatever the byte order of the host:
// 0x0800 becomes 00 08.
void put16(QByteArray& out, quint32 v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

void put32(QByteArray& out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

} // namespace

// Entries stored as they are (no compression): every ZIP reader takes them, and an EPUB's
// mimetype must be stored so anyway.
QByteArray make_zip(const QList<QPair<QString, QByteArray>>& entries)
{
    QByteArray out;
    QByteArray directory;
    for (const auto& [name, content] : entries) {
        const QByteArray n = name.toUtf8();
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
        // Taken before the header is written, because the directory must point at the header's
        // first byte. A first entry with an 8-byte name and 20 bytes of content takes 30 + 8 + 20
        // bytes, so the second starts at 58.
        const quint32 offset = quint32(out.size());
        // local header: signature, version, flags (UTF-8 names), method (stored), time, date
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, quint32(content.size()));
        put32(out, quint32(content.size()));
        put16(out, quint32(n.size()));
        put16(out, 0);
        out += n + content;
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, quint32(content.size()));
        put32(directory, quint32(content.size()));
        put16(directory, quint32(n.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory += n;
    }
    const quint32 start = quint32(out.size());
    out += directory;
    // End record: two disk numbers, the entry count for this disk and in total, size and start of
    // the directory, and no comment. Without entries these 22 bytes are the whole archive.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, start);
    put16(out, 0);
    return out;
}

// The object at index i gets number i + 1, and the trailer names object 1 as the root, so the list
// must begin with the catalog.
QByteArray make_raw_pdf(const QList<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The header line takes 9 bytes, so object 1 is entered as 0000000009.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 heads the list of free objects, hence the object count plus one here and in Size.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, the blank before the newline included, because entries
    // are found by multiplying.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

namespace {

// Where the entry of object `num` starts in the table of a file written by make_raw_pdf.
qsizetype xref_entry(const QByteArray& pdf, int num)
{
    // The leading newline keeps the search from matching the end of "startxref".
    const qsizetype table = pdf.lastIndexOf("\nxref\n") + 6;
    return pdf.indexOf('\n', table) + 1 + 20 * num;
}

} // namespace

// Only the ten digits change, so the file keeps its length and the object stays where it is. An
// offset of more than ten digits would not fit.
QByteArray with_xref_offset(QByteArray pdf, int num, qsizetype offset)
{
    pdf.replace(xref_entry(pdf, num), 10, QByteArray::number(offset).rightJustified(10, '0'));
    return pdf;
}

// Drops the entry of the highest object but leaves the object's bytes in the file. With the range
// "0 6", entry 5 goes and the range becomes "0 5".
QByteArray without_last_xref_entry(QByteArray pdf)
{
    const qsizetype table = pdf.lastIndexOf("\nxref\n") + 1;
    const QByteArray header = pdf.mid(table + 5, pdf.indexOf('\n', table + 5) - table - 5); // "0 N"
    const int size = header.split(' ').value(1).toInt();
    pdf.remove(xref_entry(pdf, size - 1), 20);
    pdf.replace(table + 5, header.size(), "0 " + QByteArray::number(size - 1));
    pdf.replace("/Size " + QByteArray::number(size), "/Size " + QByteArray::number(size - 1));
    const qsizetype start = pdf.lastIndexOf("startxref\n") + 10;
    pdf.replace(start, pdf.indexOf('\n', start) - start, QByteArray::number(table));
    return pdf;
}

// Objects 1 to 3 are the catalog, the page tree and the single page; annots follow from 4, then
// extra. With two annots the first extra is object 6, and references inside the arguments must use
// these numbers.
QByteArray make_form_pdf(const QList<QByteArray>& annots, const QList<QByteArray>& extra, int rotate,
                         const QByteArray& acroform)
{
    QByteArray refs;
    QByteArray fields;
    for (int i = 0; i < annots.size(); ++i) {
        const QByteArray ref = QByteArray::number(4 + i) + " 0 R ";
        refs += ref;
        // A widget with its own field type and no parent is itself a top-level field; one with a
        // parent is reached through that parent's Kids.
        if (annots[i].contains("/FT") && !annots[i].contains("/Parent"))
            fields += ref;
    }
    for (int i = 0; i < extra.size(); ++i) {
        if (extra[i].contains("/Kids"))
            fields += QByteArray::number(4 + annots.size() + i) + " 0 R ";
    }
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /DA (/Helv 10 Tf 0 g) " + acroform
            + " >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Rotate " + QByteArray::number(rotate) + " /Annots ["
            + refs + "] >>",
    };
    return make_raw_pdf(objects + annots + extra);
}

// Layers start at object 4 and pages follow them: two names put the first page at 6. At least two
// names are needed, since each page ties L1 and L2 to objects 4 and 5.
QByteArray make_layers_pdf(const QStringList& names, const QByteArray& config, int pages)
{
    const int first_page = 4 + int(names.size());
    QByteArray layers;
    QByteArray kids;
    for (int i = 0; i < names.size(); ++i)
        layers += QByteArray::number(4 + i) + " 0 R ";
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(first_page + i) + " 0 R ";
    // The first layer shows a red square on the left, the second a blue one on the right; pages
    // share this one stream.
    const QByteArray content = "/OC /L1 BDC 1 0 0 rg 10 10 80 80 re f EMC /OC /L2 BDC 0 0 1 rg 110 10 80 80 re f EMC";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [" + layers + "] /D << " + config + " >> >> >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    for (const QString& name : names)
        objects << "<< /Type /OCG /Name (" + name.toLatin1() + ") >>";
    for (int i = 0; i < pages; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 3 0 R "
                   "/Resources << /Properties << /L1 4 0 R /L2 5 0 R >> >> >>";
    return make_raw_pdf(objects);
}

QByteArray make_sample_form_pdf(int pages)
{
    // The second widget of the field "ad" names object 4 as its page, which is a page only if
    // there are two.
    pages = std::max(pages, 2);
    const int a = 3 + pages; // the first object after the page objects
    auto ref = [](int n) { return QByteArray::number(n) + " 0 R"; };
    auto widget = [&](const QByteArray& rest) { return "<< /Type /Annot /Subtype /Widget /F 4 " + rest + " >>"; };
    auto look = [](const QByteArray& content) {
        return "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length " + QByteArray::number(content.size())
               + " >>\nstream\n" + content + "\nendstream";
    };
    const QByteArray text_da = " /DA (/Helv 10 Tf 0 g) /MK << /BG [1 1 1] /BC [0 0 0] >> ";
    auto states = [&](const QByteArray& on) {
        return " /AS /Off /AP << /N << /" + on + ' ' + ref(a + 10) + " /Off " + ref(a + 11) + " >> >>";
    };
    // Numbers counted from a must match the order of appending below: with two pages a is 5 and
    // the last object, a + 11, is 16. Fields lists only top-level fields, not the widgets under a
    // parent.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + ref(a) + ' ' + ref(a + 2) + ' ' + ref(a + 3) + ' '
            + ref(a + 4) + ' ' + ref(a + 7) + ' ' + ref(a + 9) + "] /DA (/Helv 10 Tf 0 g) >> >>",
    };
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += ref(3 + i) + ' ';
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    for (int i = 0; i < pages; ++i) {
        const QByteArray annots = i == 0 ? ref(a + 1) + ' ' + ref(a + 2) + ' ' + ref(a + 3) + ' ' + ref(a + 5) + ' '
                                               + ref(a + 6) + ' ' + ref(a + 7) + ' ' + ref(a + 9)
                                  : i == 1 ? ref(a + 8)
                                           : QByteArray();
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [" + annots + "] >>";
    }
    objects << "<< /FT /Tx /T (ad) /DA (/Helv 10 Tf 0 g) /Kids [" + ref(a + 1) + ' ' + ref(a + 8) + "] >>"
            << widget("/Parent " + ref(a) + " /P 3 0 R " + form_rect(20, 20, 200, 40) + text_da)
            << widget("/FT /Tx /T (adres) /Ff 4096 /P 3 0 R " + form_rect(20, 50, 200, 100) + text_da)
            << widget("/FT /Btn /T (onay) /V /Off /P 3 0 R /MK << /BC [0 0 0] >> " + form_rect(20, 110, 40, 130)
                      + states("Yes"))
            << "<< /FT /Btn /Ff 49152 /T (cinsiyet) /V /Off /Kids [" + ref(a + 5) + ' ' + ref(a + 6) + "] >>"
            << widget("/Parent " + ref(a + 4) + " /P 3 0 R " + form_rect(20, 140, 40, 160) + states("E"))
            << widget("/Parent " + ref(a + 4) + " /P 3 0 R " + form_rect(60, 140, 80, 160) + states("K"))
            << widget("/FT /Ch /Ff 131072 /T (il) /Opt [(Ankara) <FEFF0130007A006D00690072>] /V (Ankara) /P 3 0 R "
                      + form_rect(20, 170, 200, 190) + text_da)
            << widget("/Parent " + ref(a) + " /P 4 0 R " + form_rect(20, 20, 200, 40) + text_da)
            << widget("/FT /Ch /T (renk) /Opt [(Mavi) (Sari)] /V (Mavi) /P 3 0 R " + form_rect(20, 200, 200, 240)
                      + text_da)
            << look("0 g 3 3 14 14 re f") << look("");
    return make_raw_pdf(objects);
}

// Takes y from the top of the page and turns it round for PDF, assuming a page 300 points high:
// 20, 20, 200, 40 becomes [20 260 200 280].
QByteArray form_rect(double x0, double y0, double x1, double y1)
{
    return "/Rect [" + QByteArray::number(x0) + ' ' + QByteArray::number(300 - y1) + ' ' + QByteArray::number(x1)
           + ' ' + QByteArray::number(300 - y0) + ']';
}

// Waits at most 60 s. A program that cannot start, runs too long, crashes or returns nonzero sets
// ok to false; the standard output read so far is returned in any case.
QByteArray run_tool(const QString& program, const QStringList& args, bool* ok)
{
    QProcess process;
    process.start(program, args);
    const bool finished = process.waitForFinished(60000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

// Pages count from 1. At 72 dpi one pixel is one point, and -singlefile keeps the page number out
// of the output name. If the tool fails, the image is null.
QImage poppler_render(const QByteArray& pdf, int page)
{
    QTemporaryDir dir;
    const QString in = write_file(dir.filePath("in.pdf"), pdf);
    const QString n = QString::number(page);
    run_tool(QStringLiteral("pdftoppm"), {"-r", "72", "-png", "-singlefile", "-f", n, "-l", n, in, dir.filePath("page")});
    return QImage(dir.filePath("page.png"));
}

bool qpdf_check(const QByteArray& pdf)
{
    QTemporaryDir dir;
    bool ok = false;
    run_tool(QStringLiteral("qpdf"), {"--check", write_file(dir.filePath("in.pdf"), pdf)}, &ok);
    return ok;
}

// Creates missing parent folders and ends the program on failure, so callers can pass the returned
// path straight on.
QString write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// An unreadable file gives the same empty result as an empty one.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString corpus_dir()
{
    const QFileInfo dir(QStringLiteral(KORVANA_CORPUS_DIR));
    return dir.isDir() ? dir.canonicalFilePath() : QString();
}

// An empty result means that the folder or the file is missing; a directory of that name does not
// count.
QString corpus(const QString& name)
{
    const QString dir = corpus_dir();
    if (dir.isEmpty())
        return {};
    const QFileInfo file(dir + QLatin1Char('/') + name);
    return file.isFile() ? file.canonicalFilePath() : QString();
}

QString corpus_missing(const QString& name)
{
    return QStringLiteral("sample %1 not found in %2 (set KORVANA_CORPUS_DIR when configuring)")
        .arg(name, QStringLiteral(KORVANA_CORPUS_DIR));
}

// An odd width gives blue the extra column: 5 pixels are 2 red and 3 blue.
QImage two_colour_image(QSize size, QImage::Format format)
{
    QImage image(size, format);
    image.fill(Qt::blue);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

QByteArray image_bytes(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Only the header lies about the size; the pixel data stays that of a 4 by 4 image.
QByteArray png_claiming_size(int w, int h)
{
    QByteArray png = image_bytes(two_colour_image(QSize(4, 4)));
    // The IHDR chunk: type at 12, width and height at 16, five more fields, its CRC at 29.
    QByteArray ihdr = png.mid(12, 17);
    // PNG stores numbers highest byte first: a width of 100000 becomes 00 01 86 A0.
    for (int i = 0; i < 4; ++i) {
        ihdr[4 + i] = char((quint32(w) >> (24 - 8 * i)) & 0xff);
        ihdr[8 + i] = char((quint32(h) >> (24 - 8 * i)) & 0xff);
    }
    // The CRC covers the chunk type and its 13 data bytes. With the old value a decoder could
    // reject the header as damaged instead of looking at the size.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), uInt(ihdr.size())));
    QByteArray crc_bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        crc_bytes[i] = char((crc >> (24 - 8 * i)) & 0xff);
    png.replace(12, 17, ihdr);
    png.replace(29, 4, crc_bytes);
    return png;
}

// Returns the message of a UserError, or an empty string if the call throws nothing; other
// exceptions pass through to the caller.
QString user_error(const std::function<void()>& call)
{
    try {
        call();
    } catch (const UserError& e) {
        return e.message();
    }
    return {};
}

} // namespace fixtures
