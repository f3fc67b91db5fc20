/*
 * Builds small PDF forms and has the openssl command line sign them, then asks pdfsig whether the
 * signatures hold. A file is first written whole with a placeholder signature of fixed width;
 * sign_placeholder then fills in the byte ranges, signs the bytes around /Contents and puts the
 * result into the hole. Keys, certificates and the NSS database are kept in the caller's `dir` and
 * reused by later calls with the same folder. The intermediate files there have fixed names as
 * well, so calls that run at the same time need folders of their own.
 */
#include "signed_fixtures.h"

#include "fixtures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>

namespace fixtures {

namespace {

// Counted in hex digits: 8192 digits hold 4096 bytes of DER. sign_placeholder gives up on a larger
// signature.
constexpr int CONTENTS_HEX = 8192; // room for a CMS signature with its certificate

// False when the program cannot be started, crashes, takes longer than a minute or exits with a
// code other than 0; its error output goes to the test log.
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

// sign_placeholder searches for these exact bytes: the four numbers of ten zeros, and after them a
// /Contents string of CONTENTS_HEX zeros. Changing the spacing, the widths or the order of the two
// keys here means changing the search there too.
QByteArray signature_placeholder()
{
    return "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
           "/ByteRange [0000000000 0000000000 0000000000 0000000000] /Contents <"
        + QByteArray(CONTENTS_HEX, '0') + "> /M (D:"
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1()
        + "Z) /Reason (Onay) >>"; // made now, within the certificate's life
}

QByteArray sign_placeholder(QByteArray pdf, const QString& dir, const QByteArray& sub_filter, bool attributes)
{
    // The other kinds' names take the place of the placeholder's, byte for byte, so that no
    // offset in the file moves.
    const QByteArray placeholder_kind = "/adbe.pkcs7.detached /ByteRange";
    if (sub_filter == "ETSI.CAdES.detached")
        pdf.replace(placeholder_kind, "/ETSI.CAdES.detached/ByteRange");
    else if (sub_filter == "adbe.pkcs7.sha1")
        pdf.replace(placeholder_kind, "/adbe.pkcs7.sha1     /ByteRange");
    // Matches only a placeholder not yet signed, because signing overwrites the zeros. In a file
    // with an earlier signature the search therefore passes over that one and finds the new one.
    const QByteArray range_mark = "[0000000000 0000000000 0000000000 0000000000]";
    const qsizetype range_at = pdf.indexOf(range_mark);
    const qsizetype contents_at = pdf.indexOf("/Contents <" + QByteArray(CONTENTS_HEX, '0') + '>', range_at);
    if (range_at < 0 || contents_at < 0)
        return {};
    // The hole takes in the angle brackets as well as the digits. With '<' at byte 1000 it ends at
    // 1000 + 8192 + 2 = 9194, and the ranges read 0, 1000, 9194 and the file size less 9194, each
    // padded to ten digits.
    const qint64 hole_start = contents_at + 10; // at '<'
    const qint64 hole_end = hole_start + CONTENTS_HEX + 2; // past '>'
    const QByteArray ranges = QByteArray("[%1 %2 %3 %4]")
                                  .replace("%1", QByteArray::number(0).rightJustified(10, '0'))
                                  .replace("%2", QByteArray::number(hole_start).rightJustified(10, '0'))
                                  .replace("%3", QByteArray::number(hole_end).rightJustified(10, '0'))
                                  .replace("%4", QByteArray::number(pdf.size() - hole_end).rightJustified(10, '0'));
    // Has to come before the signing, since /ByteRange is itself among the signed bytes.
    pdf.replace(range_at, ranges.size(), ranges);

    const QDir d(dir);
    const QString key = d.filePath(QStringLiteral("key.pem"));
    const QString cert = d.filePath(QStringLiteral("cert.pem"));
    const QString ca = test_ca(dir);
    const QString ca_key = test_ca_key(dir);
    const QString request = d.filePath(QStringLiteral("request.pem"));
    auto o = [](const char* s) { return QString::fromLatin1(s); };
    // The certificate is made once for each folder, and its presence stands for the key as well.
    // The CA comes first, because it issues the certificate from the request.
    if (!QFile::exists(cert)
        && !(make_test_ca(dir)
             && run(o("openssl"), {o("req"), o("-newkey"), o("rsa:2048"), o("-nodes"), o("-keyout"), key, o("-out"),
                                    request, o("-subj"), o("/CN=Deneme Imzaci/O=Korvana Test")})
             && run(o("openssl"), {o("x509"), o("-req"), o("-in"), request, o("-CA"), ca, o("-CAkey"), ca_key,
                                    o("-CAcreateserial"), o("-days"), o("3650"), o("-out"), cert})))
        return {};
    const QString data = d.filePath(QStringLiteral("signed-bytes.bin"));
    const QString sig = d.filePath(QStringLiteral("signature.der"));
    QFile out(data);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(pdf.left(hole_start) + pdf.mid(hole_end));
    out.close();
    // adbe.pkcs7.sha1 signs the SHA-1 digest of the bytes, carried inside the signature, with
    // SHA-1 as its own digest too, as the signers of its time did.
    const bool sha1 = sub_filter == "adbe.pkcs7.sha1";
    // Opening for writing empties the file, so openssl now gets the 20 bytes of the digest in
    // place of the document's bytes.
    if (sha1) {
        out.open(QIODevice::WriteOnly);
        out.write(QCryptographicHash::hash(pdf.left(hole_start) + pdf.mid(hole_end), QCryptographicHash::Sha1));
        out.close();
    }
    // -binary keeps openssl from converting line ends, which would change the signed bytes.
    // -certfile puts the CA's certificate into the signature beside the signer's.
    QStringList cms{QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"),
                    QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-in"), data,
                    QStringLiteral("-signer"), cert, QStringLiteral("-inkey"), key, QStringLiteral("-certfile"), ca,
                    QStringLiteral("-md"), sha1 ? QStringLiteral("sha1") : QStringLiteral("sha256"),
                    QStringLiteral("-out"), sig};
    // Without -nodetach the digest would be left out of the signature, and this kind has to carry
    // it.
    if (sha1)
        cms << QStringLiteral("-nodetach");
    if (!attributes)
        cms << QStringLiteral("-noattr");
    if (!run(QStringLiteral("openssl"), cms))
        return {};
    QFile signature(sig);
    if (!signature.open(QIODevice::ReadOnly))
        return {};
    const QByteArray hex = signature.readAll().toHex();
    if (hex.size() > CONTENTS_HEX)
        return {};
    // Written just after '<'. The digits left over stay zero and pad the string, so the file keeps
    // its length and the ranges stay true.
    pdf.replace(hole_start + 1, hex.size(), hex);
    return pdf;
}

QString test_ca(const QString& dir)
{
    return QDir(dir).filePath(QStringLiteral("ca.pem"));
}

QString test_ca_key(const QString& dir)
{
    return QDir(dir).filePath(QStringLiteral("ca-key.pem"));
}

// Both files must be there, otherwise a new pair is made. -nodes leaves the key without a
// passphrase, so that later signing runs ask for nothing.
bool make_test_ca(const QString& dir)
{
    if (QFile::exists(test_ca(dir)) && QFile::exists(test_ca_key(dir)))
        return true;
    auto o = [](const char* s) { return QString::fromLatin1(s); };
    return run(o("openssl"), {o("req"), o("-x509"), o("-newkey"), o("rsa:2048"), o("-nodes"), o("-keyout"),
                              test_ca_key(dir), o("-out"), test_ca(dir), o("-days"), o("3650"), o("-subj"),
                              o("/CN=Korvana Deneme Kok/O=Korvana Test")});
}

QString trust_store(const QString& dir)
{
    if (!make_test_ca(dir))
        return {};
    return trust_store_of(dir, {test_ca(dir)});
}

// A database already in `dir` is returned as it is, without looking at `authorities`; another list
// of authorities needs another folder.
QString trust_store_of(const QString& dir, const QStringList& authorities)
{
    const QString store = QDir(dir).filePath(QStringLiteral("nss"));
    if (QFile::exists(QDir(store).filePath(QStringLiteral("cert9.db"))))
        return store;
    auto o = [](const char* s) { return QString::fromLatin1(s); };
    if (!QDir().mkpath(store) || !run(o("certutil"), {o("-N"), o("-d"), QStringLiteral("sql:") + store, o("--empty-password")}))
        return {};
    // Each authority gets a nickname of its own, numbered from 1. "CT,C,C" trusts it as an issuer
    // in all three of NSS's fields: TLS, e-mail and object signing.
    for (int i = 0; i < authorities.size(); ++i)
        if (!run(o("certutil"), {o("-A"), o("-d"), QStringLiteral("sql:") + store, o("-n"),
                                 QStringLiteral("Korvana Deneme Kok %1").arg(i + 1), o("-t"), o("CT,C,C"), o("-i"),
                                 authorities[i]}))
            return {};
    return store;
}

QByteArray make_signed_form_pdf(const QString& dir, const QByteArray& sub_filter, bool attributes)
{
    const QByteArray content = "BT /F1 14 Tf 20 100 Td (Sozlesme metni) Tj ET";
    // Object 4 is the signature field and its /V points to the placeholder, object 6. The empty
    // /Rect makes the field invisible; /F 132 is Print (4) plus Locked (128), and /SigFlags 3 says
    // that signatures exist and that the file may only be appended to.
    const QByteArray pdf = make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /DA (/Helv 10 Tf 0 g) /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R] /Contents 7 0 R "
        "/Resources << /Font << /F1 8 0 R >> >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (imza) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 6 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) /Rect [20 200 200 230] /P 3 0 R /DA (/Helv 10 Tf 0 g) >>",
        signature_placeholder(),
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
    return sign_placeholder(pdf, dir, sub_filter, attributes);
}

// Expects the file of make_signed_form_pdf, whose object numbers 1 to 8 are relied on here. The
// old bytes are left as they are and everything new goes after them, so the first signature still
// covers what it signed.
QByteArray sign_form_again(QByteArray pdf, const QString& dir)
{
    // The offset of the earlier cross-reference table, which becomes /Prev and keeps the objects
    // not rewritten here reachable.
    const qint64 prev = pdf.mid(pdf.lastIndexOf("startxref") + 9).trimmed().split('\n').first().toLongLong();
    QList<QPair<int, qint64>> entries;
    auto object = [&](int num, const QByteArray& body) {
        entries.append({num, pdf.size()});
        pdf += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
    };
    // The new field comes first in the form, though it signs last.
    object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R 4 0 R 5 0 R] /DA (/Helv 10 Tf 0 g) "
              "/SigFlags 3 >> >>");
    // Repeats the whole page with the new widget added, since a later version of an object
    // replaces the earlier one entirely.
    object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R 9 0 R] /Contents 7 0 R "
              "/Resources << /Font << /F1 8 0 R >> >> >>");
    object(9, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (ikinci) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 10 0 R >>");
    object(10, signature_placeholder());
    const qint64 xref = pdf.size();
    pdf += "xref\n0 1\n0000000000 65535 f \n";
    std::sort(entries.begin(), entries.end());
    // Each object forms a subsection of its own, as the numbers 1, 3, 9 and 10 have gaps. An entry
    // is exactly 20 bytes, hence the space before the line break.
    for (const auto& [num, offset] : entries)
        pdf += QByteArray::number(num) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // /Size is one more than the highest object number, 10.
    pdf += "trailer\n<< /Size 11 /Root 1 0 R /Prev " + QByteArray::number(prev) + " >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return sign_placeholder(pdf, dir);
}

QString pdfsig(const QString& path, const QString& store)
{
    QProcess p;
    QStringList args{path};
    if (!store.isEmpty())
        args = QStringList{QStringLiteral("-nssdir"), QStringLiteral("sql:") + store, path};
    // The exit code is not looked at: the caller judges by the text, which is empty when pdfsig
    // cannot be started.
    p.start(QStringLiteral("pdfsig"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

bool signatures_intact(const QString& path, int count, const QString& store)
{
    const QString said = pdfsig(path, store);
    const int valid = int(said.count(QStringLiteral("Signature Validation: Signature is Valid.")));
    const bool trusted =
        store.isEmpty() || said.count(QStringLiteral("Certificate Validation: Certificate is Trusted.")) == count;
    // Compares the valid signatures and all reported ones with `count`. One broken signature out
    // of two gives 1 valid and 2 reported, which fails for a count of 2; two valid ones fail for a
    // count of 1.
    const bool intact = valid == count && said.count(QStringLiteral("Signature Validation:")) == count && trusted;
    if (!intact)
        qWarning("pdfsig: %s", qPrintable(said));
    return intact;
}

} // namespace fixtures
