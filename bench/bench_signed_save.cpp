// signed-save: what saving a digitally signed long document costs after one annotation. The
// document is --pages N generated pages (2000), signed by an appended revision that adds an
// invisible signature field to page 1, the signature a detached CMS made by the openssl
// command line with a throw-away certificate. The save appends (no rewrite): the figure is the
// save's wall time, for a file read whole and one read from disk as used, next to a full
// rewrite of the same edit for comparison; pdfsig checks the signature afterwards.
//
// signed-verify: checking the signature of the same kind of document (--pages N, 1000), in
// process (open and verify, best of 3) and as `korvana-pdf verify`, next to `pdfsig` on the file;
// signed whole, then again after a note was appended.

#include "bench_modes.h"

#include "document/pdf_document.h"
#include "mupdf/annotation_create.h"
#include "operations/signature_verify.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int HOLE = 8192; // hex digits kept for the signature

bool openssl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// `pdf` (a make_pages document: catalog 1, first page 4 with content 5) with a revision
// appended that holds a signed signature field over everything before its /Contents.
QByteArray signed_pages(QByteArray pdf, int objects, const QString& dir)
{
    const qint64 prev = pdf.mid(pdf.lastIndexOf("startxref") + 9).trimmed().split('\n').first().toLongLong();
    const int widget = objects + 1;
    const int value = objects + 2;
    QList<QPair<int, qint64>> entries;
    auto object = [&](int num, const QByteArray& body) {
        entries.append({num, pdf.size()});
        pdf += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
    };
    const QByteArray w = QByteArray::number(widget) + " 0 R";
    object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + w + "] /SigFlags 3 >> >>");
    object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
              "/Contents 5 0 R /Annots [" + w + "] >>");
    object(widget, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (imza) /Rect [0 0 0 0] /F 132 /P 4 0 R /V "
                       + QByteArray::number(value) + " 0 R >>");
    const QByteArray range_mark(43, ' ');
    object(value, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange ["
                      + range_mark + "] /Contents <" + QByteArray(HOLE, '0') + "> /M (D:20270101120000Z) >>");
    const qint64 xref = pdf.size();
    pdf += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& [num, offset] : entries)
        pdf += QByteArray::number(num) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(value + 1) + " /Root 1 0 R /Prev " + QByteArray::number(prev)
        + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";

    const qint64 start = pdf.lastIndexOf("/Contents <") + 10;
    const qint64 end = start + HOLE + 2;
    const QByteArray ranges = QByteArray::number(0) + ' ' + QByteArray::number(start) + ' ' + QByteArray::number(end)
        + ' ' + QByteArray::number(pdf.size() - end);
    pdf.replace(pdf.lastIndexOf("/ByteRange [") + 12, ranges.size(), ranges);

    const QDir d(dir);
    const QString key = d.filePath(QStringLiteral("k.pem")), cert = d.filePath(QStringLiteral("c.pem"));
    const QString data = d.filePath(QStringLiteral("d.bin")), sig = d.filePath(QStringLiteral("s.der"));
    QFile out(data);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf.left(start) + pdf.mid(end)) < 0)
        return {};
    out.close();
    if (!openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "30", "-subj",
                  "/CN=Bench"})
        || !openssl({"cms", "-sign", "-binary", "-outform", "DER", "-in", data, "-signer", cert, "-inkey", key, "-out", sig}))
        return {};
    QFile der(sig);
    if (!der.open(QIODevice::ReadOnly))
        return {};
    const QByteArray hex = der.readAll().toHex();
    pdf.replace(start + 1, hex.size(), hex);
    return pdf;
}

// Opens `path`, adds one note on page 1 and saves it in place; the save's wall time.
double save_after_note(const QString& path, bool rewrite)
{
    PdfDocument model(path);
    model.edit(QStringLiteral("Not"), DocumentChange::on_pages({0}), [&] {
        mupdf::add_note(model.page_ref(0), QPointF(50, 50), mupdf::AnnotStyle{});
    });
    if (rewrite) {
        model.require_rewrite();
        model.allow_breaking_signatures();
    }
    QElapsedTimer timer;
    timer.start();
    model.save();
    return ms_since(timer);
}

int run(const QStringList& args)
{
    const int pages = option(args, QStringLiteral("--pages")).value_or(QStringLiteral("2000")).toInt();
    QTemporaryDir dir;
    const QByteArray signed_file = signed_pages(make_pages(pages), 3 + 2 * pages, dir.path());
    if (signed_file.isEmpty()) {
        std::fprintf(stderr, "signed-save: openssl failed\n");
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("imzali.pdf"));
    auto fresh = [&] {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(signed_file);
    };
    struct Case {
        const char* name;
        qint64 whole_limit;
        bool rewrite;
    };
    for (const Case& c : {Case{"append, read whole", READ_WHOLE_LIMIT, false}, Case{"append, read as used", 0, false},
                          Case{"full rewrite", READ_WHOLE_LIMIT, true}}) {
        double best = 1e9;
        bool kept = true;
        qint64 size = 0;
        for (int run = 0; run < 3; ++run) {
            fresh();
            PdfDocument::set_read_whole_limit(c.whole_limit);
            best = std::min(best, save_after_note(path, c.rewrite));
            kept = file_starts_with(path, signed_file, &size) && kept;
        }
        PdfDocument::set_read_whole_limit(READ_WHOLE_LIMIT);
        print_appended("signed-save", pages, c.name, best, signed_file.size(), size, "signed bytes kept", kept,
                       pdfsig_valid(path));
    }
    return 0;
}

int run_verify(const QStringList& args)
{
    const int pages = option(args, QStringLiteral("--pages")).value_or(QStringLiteral("1000")).toInt();
    QTemporaryDir dir;
    const QByteArray signed_file = signed_pages(make_pages(pages), 3 + 2 * pages, dir.path());
    const QString path = dir.filePath(QStringLiteral("imzali.pdf"));
    QFile f(path);
    if (signed_file.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(signed_file) != signed_file.size()) {
        std::fprintf(stderr, "signed-verify: the signed file was not made\n");
        return 1;
    }
    f.close();
    const QString cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("korvana-pdf"));
    bool all_intact = true;
    // Signed whole, then with a note appended: the signature then also has its revision
    // compared with the file's pages.
    for (const char* kind : {"whole file signed", "a revision appended"}) {
        if (kind[0] == 'a')
            save_after_note(path, false);
        double best = 1e9;
        bool intact = false;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            PdfDocument model(path);
            const auto reports = operations::verify_signatures(model);
            best = std::min(best, ms_since(timer));
            intact = reports.size() == 1 && operations::signature_intact(reports[0].status);
        }
        double ours = 1e9, theirs = 1e9;
        for (int run = 0; run < 3; ++run) {
            ours = std::min(ours, tool_ms(cli, {QStringLiteral("verify"), path}));
            theirs = std::min(theirs, tool_ms(QStringLiteral("pdfsig"), {path}));
        }
        std::printf("signed-verify %d pages, %s: in process %.1f ms, korvana-pdf verify %.1f ms, pdfsig %.1f ms "
                    "(best of 3), ratio %.2f, signature intact: %s\n",
                    pages, kind, best, ours, theirs, ours / theirs, intact ? "yes" : "no");
        all_intact = all_intact && intact;
    }
    return all_intact ? 0 : 1;
}

const RegisterBench reg("signed-save", "signed-save [--pages N]", &run);
const RegisterBench reg_verify("signed-verify", "signed-verify [--pages N]", &run_verify);

} // namespace
