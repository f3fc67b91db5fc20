// signed-sign: what signing a long document with a certificate costs. The document is --pages N
// generated pages (2000); the identity a PKCS#12 file made by the openssl command line with a
// throw-away certificate. Each case opens the file, signs it (visibly on page 1, or invisibly)
// into a new file and reports the signing's wall time, best of 3, for a file read whole and one
// read from disk as used, and for a second signature over the first; the signed file must start
// with the bytes it was signed from (appended, no rewrite) and pdfsig must find every signature
// valid.

#include "bench_modes.h"

#include "document/pdf_document.h"
#include "operations/signature_sign.h"
#include "signing/identity.h"
#include "signing/secret.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool openssl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString make_identity(const QString& dir)
{
    const QDir d(dir);
    const QString key = d.filePath(QStringLiteral("k.pem")), cert = d.filePath(QStringLiteral("c.pem"));
    const QString p12 = d.filePath(QStringLiteral("kimlik.p12"));
    if (!openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "30", "-subj",
                  "/CN=Bench İmzacı"})
        || !openssl({"pkcs12", "-export", "-inkey", key, "-in", cert, "-passout", "pass:bench", "-out", p12}))
        return {};
    return p12;
}

int run(const QStringList& args)
{
    const int pages = option(args, QStringLiteral("--pages")).value_or(QStringLiteral("2000")).toInt();
    QTemporaryDir dir;
    const QByteArray original = make_pages(pages);
    const QString in = dir.filePath(QStringLiteral("girdi.pdf"));
    const QString out = dir.filePath(QStringLiteral("imzali.pdf"));
    QFile f(in);
    const QString p12 = make_identity(dir.path());
    if (p12.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(original) != original.size()) {
        std::fprintf(stderr, "signed-sign: the file or the identity was not made\n");
        return 1;
    }
    f.close();
    QString password = QStringLiteral("bench");
    const signing::Secret secret = signing::Secret::take(password);
    const std::unique_ptr<signing::Identity> identity = signing::open_pkcs12(p12, secret);

    struct Case {
        const char* name;
        qint64 whole_limit;
        bool visible;
        bool second; // over the signed file of the case before
    };
    bool all_good = true;
    const QString once = dir.filePath(QStringLiteral("bir-imza.pdf"));
    for (const Case& c : {Case{"visible, read whole", READ_WHOLE_LIMIT, true, false},
                          Case{"visible, read as used", 0, true, false},
                          Case{"invisible, read whole", READ_WHOLE_LIMIT, false, false},
                          Case{"second signature, read as used", 0, true, true}}) {
        const QString from = c.second ? once : in;
        QByteArray original_bytes = original;
        if (c.second) {
            QFile::remove(once);
            QFile::copy(out, once);
            QFile o(once);
            o.open(QIODevice::ReadOnly);
            original_bytes = o.readAll();
        }
        double best = 1e9;
        bool kept = true;
        qint64 size = 0;
        for (int run = 0; run < 3; ++run) {
            QFile::remove(out);
            PdfDocument::set_read_whole_limit(c.whole_limit);
            PdfDocument model(from);
            operations::SignRequest request;
            if (c.visible)
                request.rect = QRectF(300, 40, 250, 70);
            request.reason = QStringLiteral("Ölçüm");
            QElapsedTimer timer;
            timer.start();
            operations::sign_document(model, *identity, request, out);
            best = std::min(best, ms_since(timer));
            kept = file_starts_with(out, original_bytes, &size) && kept;
        }
        PdfDocument::set_read_whole_limit(READ_WHOLE_LIMIT);
        const bool valid = pdfsig_valid(out);
        print_appended("signed-sign", pages, c.name, best, original_bytes.size(), size, "original bytes kept", kept, valid);
        all_good = all_good && kept && valid;
    }
    return all_good ? 0 : 1;
}

const RegisterBench reg("signed-sign", "signed-sign [--pages N]", &run);

} // namespace
