#include "fixtures.h"

#include "mupdf/document_io.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

#include <zlib.h>

namespace fixtures {

QByteArray make_pdf(const QList<PageSpec>& pages)
{
    pdf_document* raw = nullptr;
    mupdf::guarded([&](fz_context* c) { raw = pdf_create_document(c); });
    mupdf::Document doc(raw);
    for (const PageSpec& wanted : pages) {
        const QByteArray text = wanted.text.toLatin1();
        const char* t = text.constData();
        const float w = float(wanted.w), h = float(wanted.h);
        const int rotate = wanted.rotate;
        mupdf::guarded([&](fz_context* c) {
            pdf_obj* resources = nullptr;
            pdf_obj* page = nullptr;
            fz_buffer* contents = nullptr;
            fz_var(resources);
            fz_var(page);
            fz_var(contents);
            fz_try(c)
            {
                resources = pdf_new_dict(c, raw, 1);
                pdf_obj* fonts = pdf_dict_put_dict(c, resources, PDF_NAME(Font), 1);
                pdf_obj* f1 = pdf_dict_puts_dict(c, fonts, "F1", 3);
                pdf_dict_put(c, f1, PDF_NAME(Type), PDF_NAME(Font));
                pdf_dict_put(c, f1, PDF_NAME(Subtype), PDF_NAME(Type1));
                pdf_dict_put_name(c, f1, PDF_NAME(BaseFont), "Helvetica");
                contents = fz_new_buffer(c, 128);
                if (*t)
                    fz_append_printf(c, contents, "BT /F1 24 Tf 72 %g Td (%s) Tj ET\n", h - 96.0, t);
                page = pdf_add_page(c, raw, fz_make_rect(0, 0, w, h), rotate, resources, contents);
                pdf_insert_page(c, raw, -1, page);
            }
            fz_always(c)
            {
                pdf_drop_obj(c, page);
                pdf_drop_obj(c, resources);
                fz_drop_buffer(c, contents);
            }
            fz_catch(c) fz_rethrow(c);
        });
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

QByteArray make_encrypted_pdf(int n, const QString& user_pw, const QString& owner_pw, int permissions,
                              mupdf::EncryptionMethod method)
{
    mupdf::Document doc = mupdf::open_pdf(make_pdf(n));
    mupdf::Protection protection;
    protection.encrypt = mupdf::EncryptionRecord{method, user_pw, owner_pw, permissions};
    return mupdf::write_pdf(doc.get(), mupdf::compacting(), protection);
}

QByteArray make_zip(const QList<QPair<QString, QByteArray>>& entries)
{
    fz_buffer* out_buf = nullptr;
    mupdf::guarded([&](fz_context* c) { out_buf = fz_new_buffer(c, 1024); });
    mupdf::Buffer holder(out_buf);
    fz_output* out = nullptr;
    mupdf::guarded([&](fz_context* c) { out = fz_new_output_with_buffer(c, out_buf); });
    mupdf::Output out_holder(out);
    fz_zip_writer* zip = nullptr;
    mupdf::guarded([&](fz_context* c) { zip = fz_new_zip_writer_with_output(c, out); });
    out_holder.release(); // the zip writer owns the output now
    for (const auto& [name, content] : entries) {
        const QByteArray n = name.toUtf8();
        const char* entry = n.constData();
        const auto* data = reinterpret_cast<const unsigned char*>(content.constData());
        const size_t size = size_t(content.size());
        mupdf::guarded([&](fz_context* c) {
            fz_buffer* b = fz_new_buffer_from_copied_data(c, data, size);
            fz_try(c) fz_write_zip_entry(c, zip, entry, b, 1);
            fz_always(c) fz_drop_buffer(c, b);
            fz_catch(c) fz_rethrow(c);
        });
    }
    mupdf::guarded([&](fz_context* c) {
        fz_try(c) fz_close_zip_writer(c, zip);
        fz_always(c) fz_drop_zip_writer(c, zip);
        fz_catch(c) fz_rethrow(c);
    });
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(mupdf::ctx(), out_buf, &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

QByteArray make_raw_pdf(const QList<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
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
    const qsizetype table = pdf.lastIndexOf("\nxref\n") + 6;
    return pdf.indexOf('\n', table) + 1 + 20 * num;
}

} // namespace

QByteArray with_xref_offset(QByteArray pdf, int num, qsizetype offset)
{
    pdf.replace(xref_entry(pdf, num), 10, QByteArray::number(offset).rightJustified(10, '0'));
    return pdf;
}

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

QByteArray make_form_pdf(const QList<QByteArray>& annots, const QList<QByteArray>& extra, int rotate,
                         const QByteArray& acroform)
{
    QByteArray refs;
    QByteArray fields;
    for (int i = 0; i < annots.size(); ++i) {
        const QByteArray ref = QByteArray::number(4 + i) + " 0 R ";
        refs += ref;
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

QByteArray make_layers_pdf(const QStringList& names, const QByteArray& config, int pages)
{
    const int first_page = 4 + int(names.size());
    QByteArray layers;
    QByteArray kids;
    for (int i = 0; i < names.size(); ++i)
        layers += QByteArray::number(4 + i) + " 0 R ";
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(first_page + i) + " 0 R ";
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

QByteArray form_rect(double x0, double y0, double x1, double y1)
{
    return "/Rect [" + QByteArray::number(x0) + ' ' + QByteArray::number(300 - y1) + ' ' + QByteArray::number(x1)
           + ' ' + QByteArray::number(300 - y0) + ']';
}

QByteArray run_tool(const QString& program, const QStringList& args, bool* ok)
{
    QProcess process;
    process.start(program, args);
    const bool finished = process.waitForFinished(60000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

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

QString write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

QString corpus_dir()
{
    const QFileInfo dir(QStringLiteral(KORVANA_CORPUS_DIR));
    return dir.isDir() ? dir.canonicalFilePath() : QString();
}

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

QByteArray png_claiming_size(int w, int h)
{
    QByteArray png = image_bytes(two_colour_image(QSize(4, 4)));
    // The IHDR chunk: type at 12, width and height at 16, five more fields, its CRC at 29.
    QByteArray ihdr = png.mid(12, 17);
    for (int i = 0; i < 4; ++i) {
        ihdr[4 + i] = char((quint32(w) >> (24 - 8 * i)) & 0xff);
        ihdr[8 + i] = char((quint32(h) >> (24 - 8 * i)) & 0xff);
    }
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), uInt(ihdr.size())));
    QByteArray crc_bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        crc_bytes[i] = char((crc >> (24 - 8 * i)) & 0xff);
    png.replace(12, 17, ihdr);
    png.replace(29, 4, crc_bytes);
    return png;
}

} // namespace fixtures
