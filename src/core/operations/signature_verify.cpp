/*
 * Judges the signatures of a PDF and reports for each who signed, when, whether the signed bytes
 * still match and whether the signer's chain reaches a trusted certificate. verify reads the
 * signature values, builds one certificate store for all of them and runs check on each. check
 * goes from the container's form to the digest, then the signature value and last the chain, and
 * stops at the first that fails. A Broken thrown on the way becomes that report's status and
 * detail, so one bad signature does not keep the others from being judged. A second pass compares
 * the pages of the signed revision with those of the present file, and the reports are then put in
 * signing order.
 */
#include "operations/signature_verify.h"

#include "document/pdf_document.h"
#include "mupdf/document_io.h"
#include "mupdf/signatures.h"
#include "signing/openssl_handles.h"
#include "signing/openssl_support.h"
#include "signing/timestamp.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace operations {

namespace {

// A CMS signature with a long chain is a few tens of kilobytes; anything this large is no
// signature but a trap.
constexpr qsizetype MAX_CONTENTS = 4 << 20;
// Files are hashed in pieces of 1 MiB (1 << 20 bytes), so memory use does not grow with the file.
constexpr qint64 CHUNK = 1 << 20;

using signing::OpensslOwned;
using Cms = OpensslOwned<CMS_ContentInfo, CMS_ContentInfo_free>;
using Store = OpensslOwned<X509_STORE, X509_STORE_free>;
using StoreCtx = OpensslOwned<X509_STORE_CTX, X509_STORE_CTX_free>;
using MdCtx = OpensslOwned<EVP_MD_CTX, EVP_MD_CTX_free>;
using Cert = OpensslOwned<X509, X509_free>;
using Bio = OpensslOwned<BIO, BIO_free_all>;
using Certs = OpensslOwned<STACK_OF(X509), signing::free_x509_stack>;

// OpenSSL's English reasons belong in the log only.
void log_openssl(const char* what) { signing::log_openssl_errors("signature check", what); }

// Thrown by the checks and caught in verify, where `why` becomes the report's detail shown to the
// user. It does not derive from std::exception, so it needs its own catch.
struct Broken {
    QString why;
};

using signing::name_entry;

QDateTime from_tm(const struct tm& t)
{
    // struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January
    // 2024.
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC);
}

// "CN=…, O=…" in the certificate's order, UTF-8 as it is: Turkish names stay readable.
QString name_text(const X509_NAME* name)
{
    // The RFC 2253 flags convert to UTF-8 but would also escape every byte above 127; taking
    // ESC_MSB out keeps those bytes as letters.
    constexpr unsigned long flags = XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN | (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    Bio out(BIO_new(BIO_s_mem()));
    if (!out || X509_NAME_print_ex(out.get(), name, 0, flags) < 0)
        return {};
    // `data` points into the BIO's own buffer, so the text is copied into the QString before `out`
    // frees it.
    char* data = nullptr;
    const long n = BIO_get_mem_data(out.get(), &data);
    return QString::fromUtf8(data, int(n));
}

QDateTime from_asn1_time(const ASN1_TIME* t) { return signing::utc_time(t); }

CertificateSummary summary_of(X509* cert)
{
    CertificateSummary s;
    s.subject = name_text(X509_get_subject_name(cert));
    s.issuer = name_text(X509_get_issuer_name(cert));
    // Both the BIGNUM and its hex string belong to this function, and each has its own way of
    // being freed.
    if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
        if (char* hex = BN_bn2hex(bn)) {
            s.serial = QString::fromLatin1(hex);
            OPENSSL_free(hex);
        }
        BN_free(bn);
    }
    s.not_before = from_asn1_time(X509_get0_notBefore(cert));
    s.not_after = from_asn1_time(X509_get0_notAfter(cert));
    return s;
}

// From the signer up through the issuers among `certs`; a self-signed certificate or one whose
// issuer is not there ends it, and no certificate comes twice.
std::vector<CertificateSummary> chain_of(X509* signer, STACK_OF(X509) * certs)
{
    // Holds the chain in order, signer first, and doubles as the guard against loops: two
    // certificates naming each other as issuer would otherwise never end. X509_check_issued
    // compares names and key identifiers, not signatures, so this chain is for display; the
    // verdict on trust comes from check_chain.
    std::vector<X509*> seen{signer};
    for (X509* at = signer; X509_check_issued(at, at) != X509_V_OK;) {
        X509* issuer = nullptr;
        for (int i = 0; !issuer && i < sk_X509_num(certs); ++i) {
            X509* candidate = sk_X509_value(certs, i);
            if (std::find(seen.begin(), seen.end(), candidate) == seen.end()
                && X509_check_issued(candidate, at) == X509_V_OK)
                issuer = candidate;
        }
        if (!issuer)
            break;
        seen.push_back(issuer);
        at = issuer;
    }
    // The candidates that did not fit may leave errors in OpenSSL's queue, which would show up in
    // a later log entry.
    ERR_clear_error();
    std::vector<CertificateSummary> chain;
    for (X509* cert : seen)
        chain.push_back(summary_of(cert));
    return chain;
}

// "D:YYYYMMDDHHmmSS" with an optional "Z" or "+HH'mm'"; missing parts default as PDF says.
QDateTime from_pdf_date(const QByteArray& text)
{
    // Groups 1 to 6 are year to second, 7 the sign or Z, 8 and 9 the offset's hours and minutes.
    // The pattern has no end anchor, so trailing text is ignored.
    static const QRegularExpression form(QStringLiteral(
        "^(?:D:)?(\\d{4})(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(?:([Zz+-])(\\d{2})?'?(\\d{2})?'?)?"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(text.trimmed()));
    if (!m.hasMatch())
        return {};
    // An absent group has length 0 and takes the fallback: "D:2024" reads as 1 January 2024,
    // 00:00:00.
    auto part = [&](int i, int fallback) { return m.capturedLength(i) ? m.captured(i).toInt() : fallback; };
    QDateTime when(QDate(part(1, 1), part(2, 1), part(3, 1)), QTime(part(4, 0), part(5, 0), part(6, 0)), Qt::UTC);
    // The pattern checks digits only, so a month of 13 gets this far and is refused here.
    if (!when.isValid())
        return {};
    const QString sign = m.captured(7);
    if (sign == QLatin1String("+") || sign == QLatin1String("-")) {
        const int offset = part(8, 0) * 3600 + part(9, 0) * 60;
        // Local time ahead of UTC is brought back by its offset: 12:00:00+03'00' gives an offset
        // of 10800 seconds and becomes 09:00:00 UTC. With Z or no sign the time is taken as UTC.
        when = when.addSecs(sign == QLatin1String("+") ? -offset : offset);
    }
    return when;
}

// read_at may give fewer bytes than asked.
bool read_fully(mupdf::ByteSource& file, qint64 at, char* data, qint64 length)
{
    for (qint64 done = 0; done < length;) {
        const qint64 n = file.read_at(at + done, data + done, length - done);
        // A count of zero has to end the loop as a failure, or it would go round forever at the
        // end of the file.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Turns the flat list of offsets and lengths into pairs: 0, 100, 300, 50 in a file of 350 bytes
// gives (0, 100) and (300, 50). The result is never empty, and its pairs ascend without
// overlapping; verify and check rely on both.
std::vector<std::pair<qint64, qint64>> checked_ranges(const std::vector<qint64>& numbers, qint64 file_size)
{
    if (numbers.size() < 2 || numbers.size() % 2 != 0)
        throw Broken{QStringLiteral("İmzalanan bölümler (/ByteRange) eksik ya da bozuk.")};
    std::vector<std::pair<qint64, qint64>> ranges;
    qint64 end = 0;
    for (size_t i = 0; i < numbers.size(); i += 2) {
        const qint64 at = numbers[i], length = numbers[i + 1];
        // Since `end` starts at 0, the first test also refuses a negative offset. The length is
        // compared with what is left after `at` rather than adding the two, because a huge length
        // could overflow the sum.
        if (at < end || length < 0 || at > file_size || length > file_size - at)
            throw Broken{QStringLiteral("İmzalanan bölümler (/ByteRange) dosyanın dışını ya da iç içe yerleri gösteriyor.")};
        ranges.emplace_back(at, length);
        end = at + length;
    }
    return ranges;
}

QByteArray digest_of(const EVP_MD* md, mupdf::ByteSource& file, const std::vector<std::pair<qint64, qint64>>& ranges)
{
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        throw Broken{QStringLiteral("Özet algoritması kullanılamıyor.")};
    QByteArray buffer(int(CHUNK), '\0');
    // All ranges feed one digest in file order, as if the bytes between them were not there.
    for (const auto& [at, length] : ranges) {
        for (qint64 done = 0; done < length;) {
            const qint64 n = file.read_at(at + done, buffer.data(), std::min(CHUNK, length - done));
            if (n <= 0)
                throw Broken{QStringLiteral("İmzalanan baytlar dosyadan okunamadı.")};
            EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(n));
            done += n;
        }
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &size);
    return QByteArray(reinterpret_cast<const char*>(out), int(size));
}

QByteArray bytes_of(const ASN1_STRING* s) { return signing::asn1_bytes(s); }

// The time a time-stamp token among the unsigned attributes vouches for: the token must stamp
// this signature's value, else it says nothing of when this signature was made.
QDateTime timestamp_token_time(CMS_SignerInfo* si)
{
    // The search starts at -1, before the first attribute. An unsigned attribute is not covered by
    // the signer's signature, so the token has to prove by itself that it belongs here.
    const int at = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
    if (at < 0)
        return {};
    const ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(si, at), 0);
    // The type must be known before the union's sequence member is read.
    if (!t || t->type != V_ASN1_SEQUENCE)
        return {};
    const QDateTime when = signing::timestamp_time(bytes_of(t->value.sequence), bytes_of(CMS_SignerInfo_get0_signature(si)));
    if (!when.isValid())
        qWarning("signature check: the time-stamp token does not stamp this signature");
    return when;
}

void add_trusted_file(X509_STORE* store, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("signature check: trusted certificate %s not read", qPrintable(path));
        return;
    }
    const QByteArray data = f.readAll();
    Bio bio(BIO_new_mem_buf(data.constData(), int(data.size())));
    int added = 0;
    // A PEM file may hold several certificates, one read per round until none is left. The store
    // takes its own reference, so `cert` may release this one.
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        Cert cert(x);
        added += X509_STORE_add_cert(store, cert.get()) == 1;
    }
    // Nothing found as PEM: the same bytes are tried as a single DER certificate.
    if (added == 0) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(data.constData());
        Cert cert(d2i_X509(nullptr, &p, long(data.size())));
        if (cert)
            added += X509_STORE_add_cert(store, cert.get()) == 1;
    }
    // The PEM loop ends by failing to find another block, which leaves an error in the queue even
    // when all went well.
    ERR_clear_error();
    if (added == 0)
        qWarning("signature check: no certificate in %s", qPrintable(path));
}

// The system's CA store, where OpenSSL looks by default or SSL_CERT_DIR / SSL_CERT_FILE say.
// The bundle file takes longer to parse than checking a whole signed file, so where a hashed
// folder exists (Debian keeps both with the same certificates) only the folder is used: it
// reads just the issuers asked for.
QByteArray system_path(const char* env, const char* fallback)
{
    const QByteArray given = qgetenv(env);
    return given.isEmpty() ? QByteArray(fallback) : given;
}

void add_system_store(X509_STORE* store)
{
    bool hashed = false;
    const QByteArray folders = system_path(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    for (const QByteArray& folder : folders.split(':')) {
        // OpenSSL looks certificates up in such a folder by file names made of a hash of the
        // subject and a number, so a "*.0" entry shows that the folder has been prepared for it.
        const QDir d(QString::fromLocal8Bit(folder));
        if (!folder.isEmpty() && !d.entryList({QStringLiteral("*.0")}, QDir::Files).isEmpty()
            && X509_STORE_load_path(store, folder.constData()) == 1)
            hashed = true;
    }
    const QByteArray file = system_path(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    if (!hashed && QFile::exists(QString::fromLocal8Bit(file)))
        X509_STORE_load_file(store, file.constData());
    ERR_clear_error();
}

// The errors that mean the chain does not end at a trusted certificate, as opposed to a wrong date
// or another fault. They only choose the wording in check_chain; the status is the same.
bool untrusted_error(int e)
{
    return e == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || e == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN
        || e == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || e == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
        || e == X509_V_ERR_CERT_UNTRUSTED || e == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE;
}

// The chain's verdict at `when`: 0 when it holds, else OpenSSL's error.
int chain_error(X509_STORE* store, X509* signer, STACK_OF(X509) * others, const QDateTime& when)
{
    StoreCtx ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store, signer, others) != 1)
        return X509_V_ERR_UNSPECIFIED;
    // Without this OpenSSL would judge by the present clock, and check_chain could not ask about
    // the time of signing.
    X509_STORE_CTX_set_time(ctx.get(), 0, time_t(when.toSecsSinceEpoch()));
    const int ok = X509_verify_cert(ctx.get());
    const int error = ok == 1 ? 0 : X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    return error;
}

// Runs once the signature itself has held, so each status set here speaks of the signer's
// certificate and not of the document. A certificate valid from 2020 to 2023, used in 2022 and
// checked in 2024, fails the first run as expired, holds in the second at the signing time and
// gives EXPIRED.
void check_chain(SignatureReport& report, X509_STORE* store, X509* signer, STACK_OF(X509) * others,
                 const VerifyOptions& options)
{
    const QDateTime now = options.at.value_or(QDateTime::currentDateTimeUtc());
    const int error = chain_error(store, signer, others, now);
    if (error == 0) {
        report.status = SignatureStatus::VALID;
        return;
    }
    if (error == X509_V_ERR_CERT_HAS_EXPIRED && report.signing_time.isValid()) {
        const int then = chain_error(store, signer, others, report.signing_time);
        if (then == 0) {
            report.status = SignatureStatus::EXPIRED;
            report.detail = QStringLiteral("İmzacının sertifikasının süresi dolmuş; imza anında geçerliydi.");
            return;
        }
    }
    // Whatever is left, a certificate not yet valid included, counts as intact but untrusted; the
    // detail tells the cases apart.
    report.status = SignatureStatus::VALID_UNTRUSTED;
    if (untrusted_error(error))
        report.detail = QStringLiteral("İmzacının sertifika zinciri güvenilir bir sertifikaya ulaşmıyor.");
    else if (error == X509_V_ERR_CERT_HAS_EXPIRED)
        report.detail = QStringLiteral("İmzacının sertifikasının süresi dolmuş.");
    else if (error == X509_V_ERR_CERT_NOT_YET_VALID)
        report.detail = QStringLiteral("İmzacının sertifikası henüz geçerli değil.");
    else
        report.detail = QStringLiteral("İmzacının sertifika zinciri doğrulanamadı.");
}

void check(SignatureReport& report, const mupdf::SignatureValue& value, mupdf::ByteSource& file,
           X509_STORE* store, const VerifyOptions& options)
{
    if (value.contents.isEmpty() || value.contents.size() > MAX_CONTENTS)
        throw Broken{QStringLiteral("İmza verisi (/Contents) boş ya da akla yatmayacak kadar büyük.")};
    // With two ranges the gap between them holds /Contents as a hex string: two digits a byte and
    // the two angle brackets. Ranges (0, 1000) and (9194, 500) leave 8194 bytes, room for at most
    // 4096 bytes of signature, as 4096 * 2 + 2 = 8194.
    if (report.ranges.size() == 2) {
        const qint64 hole = report.ranges[1].first - (report.ranges[0].first + report.ranges[0].second);
        if (qint64(value.contents.size()) * 2 + 2 > hole)
            throw Broken{QStringLiteral("İmza verisi (/Contents) imzalanmayan boşluğa sığmıyor.")};
    }
    // d2i_CMS_ContentInfo moves the pointer it is given, hence a pointer of its own.
    const auto* p = reinterpret_cast<const unsigned char*>(value.contents.constData());
    Cms cms(d2i_CMS_ContentInfo(nullptr, &p, long(value.contents.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        log_openssl("CMS");
        throw Broken{QStringLiteral("İmza verisi bir CMS imzası olarak okunamadı.")};
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(signers) < 1)
        throw Broken{QStringLiteral("İmzada imzacı bilgisi yok.")};
    // Only the first signer is judged, even if the container lists more.
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
    // This stack is owned here, while `signer` merely points into it, so `certs` must live until
    // the chain has been checked. A container without certificates gives null, skips the loop and
    // ends as Broken below.
    Certs certs(CMS_get1_certs(cms.get()));
    X509* signer = nullptr;
    for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i)
        if (CMS_SignerInfo_cert_cmp(si, sk_X509_value(certs.get(), i)) == 0)
            signer = sk_X509_value(certs.get(), i);
    if (!signer)
        throw Broken{QStringLiteral("İmzacının sertifikası imzanın içinde yok.")};
    // Filled in before the cryptographic checks, so that a report that ends as modified or broken
    // can still name its signer.
    report.signer = name_entry(X509_get_subject_name(signer), NID_commonName);
    report.organisation = name_entry(X509_get_subject_name(signer), NID_organizationName);
    report.issuer = name_entry(X509_get_issuer_name(signer), NID_commonName);
    report.chain = chain_of(signer, certs.get());

    // When present and readable, the signed time replaces the /M time that verify has already put
    // into the report.
    const int time_at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    if (time_at >= 0) {
        const ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, time_at), 0);
        struct tm parts = {};
        if (t && (t->type == V_ASN1_UTCTIME || t->type == V_ASN1_GENERALIZEDTIME)
            && ASN1_TIME_to_tm(t->value.asn1_string, &parts) == 1) {
            report.signing_time = from_tm(parts);
            report.time_source = TimeSource::SIGNED_ATTRIBUTE;
        }
    }
    // A time-stamping authority's word outweighs the signer's own clock, the expiry judgement
    // included.
    const QDateTime stamped = timestamp_token_time(si);
    if (stamped.isValid()) {
        report.signing_time = stamped;
        report.time_source = TimeSource::TIMESTAMP;
    }

    X509_ALGOR* digest_algorithm = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest_algorithm, nullptr);
    const EVP_MD* md = digest_algorithm ? EVP_get_digestbyobj(digest_algorithm->algorithm) : nullptr;
    if (!md)
        throw Broken{QStringLiteral("İmzanın özet algoritması tanınmıyor.")};
    report.digest_algorithm = QString::fromLatin1(EVP_MD_get0_name(md));
    X509_ALGOR* signature_algorithm = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &signature_algorithm);
    if (signature_algorithm) {
        char name[128];
        const int nid = OBJ_obj2nid(signature_algorithm->algorithm);
        // An algorithm without a known name is given by its dotted number.
        if (nid != NID_undef)
            report.signature_algorithm = QString::fromLatin1(OBJ_nid2sn(nid));
        else if (OBJ_obj2txt(name, sizeof name, signature_algorithm->algorithm, 1) > 0)
            report.signature_algorithm = QString::fromLatin1(name);
    }

    const bool sha1_content = value.sub_filter == "adbe.pkcs7.sha1";
    // What the signature's messageDigest must be over: the signed bytes themselves, or for
    // adbe.pkcs7.sha1 the SHA-1 of them, carried inside the signature.
    QByteArray signed_content;
    if (sha1_content) {
        ASN1_OCTET_STRING** inner = CMS_get0_content(cms.get());
        signed_content = inner ? bytes_of(*inner) : QByteArray();
        // First link for adbe.pkcs7.sha1: the carried SHA-1 must equal that of the file's ranges.
        // The checks further down then concern only the carried value and no longer read the file.
        if (signed_content != digest_of(EVP_sha1(), file, report.ranges)) {
            report.status = SignatureStatus::MODIFIED;
            return;
        }
    }
    if (CMS_signed_get_attr_count(si) <= 0) {
        // Signed without attributes: the signature is over the content directly, which OpenSSL
        // checks only as a whole.
        QByteArray content = signed_content;
        if (!sha1_content) {
            for (const auto& [at, length] : report.ranges) {
                QByteArray part(int(length), '\0');
                if (!read_fully(file, at, part.data(), length))
                    throw Broken{QStringLiteral("İmzalanan baytlar dosyadan okunamadı.")};
                content += part;
            }
        }
        Bio data(BIO_new_mem_buf(content.constData(), int(content.size())));
        // For adbe.pkcs7.sha1 the content lies inside the container, so no outside data is passed.
        // CMS_NO_SIGNER_CERT_VERIFY leaves trust to check_chain, and CMS_BINARY stops OpenSSL from
        // converting line ends, which would change the signed bytes.
        if (CMS_verify(cms.get(), certs.get(), nullptr, sha1_content ? nullptr : data.get(), nullptr,
                       CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
            log_openssl("CMS_verify");
            report.status = SignatureStatus::MODIFIED;
            return;
        }
    } else {
        // The -3 makes OpenSSL refuse an attribute that occurs twice or holds several values, so
        // there is no choice between two digests.
        const QByteArray expected = bytes_of(static_cast<const ASN1_STRING*>(CMS_signed_get0_data_by_OBJ(
            si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING)));
        if (expected.isEmpty())
            throw Broken{QStringLiteral("İmzada belgenin özeti yok.")};
        QByteArray actual;
        if (sha1_content) {
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            EVP_Digest(signed_content.constData(), size_t(signed_content.size()), out, &size, md, nullptr);
            actual = QByteArray(reinterpret_cast<const char*>(out), int(size));
        } else {
            actual = digest_of(md, file, report.ranges);
        }
        if (actual != expected) {
            // For adbe.pkcs7.sha1 the file has already matched the carried SHA-1, so a mismatch
            // here is a contradiction within the signature; otherwise it means the file's bytes
            // differ from the signed ones.
            report.status = sha1_content ? SignatureStatus::BROKEN : SignatureStatus::MODIFIED;
            if (sha1_content)
                report.detail = QStringLiteral("İmzanın taşıdığı özet kendi içeriğine uymuyor.");
            return;
        }
        // CMS_SignerInfo_verify takes the key from the certificate set here. It checks the
        // signature over the attributes, among them the digest just compared, and so ties the
        // document to the signer's key.
        CMS_SignerInfo_set1_signer_cert(si, signer);
        if (CMS_SignerInfo_verify(si) != 1) {
            log_openssl("CMS_SignerInfo_verify");
            throw Broken{QStringLiteral("İmza değeri imzacının anahtarıyla doğrulanamadı.")};
        }
    }
    check_chain(report, store, signer, certs.get(), options);
}

// The pages of the file's first `end` bytes, a revision of it; none when they cannot be read.
// An encrypted file is not compared: its key is not asked for again here.
std::vector<QByteArray> revision_pages(mupdf::ByteSource& file, qint64 end)
{
    // Later revisions are appended to a PDF, so the bytes up to a signature's end are a whole file
    // as it stood then. An empty list stands for every kind of failure, and verify reports it as
    // UNKNOWN.
    try {
        QByteArray revision(qsizetype(end), '\0');
        if (end <= 0 || !read_fully(file, 0, revision.data(), end))
            return {};
        mupdf::Document doc = mupdf::open_pdf_shared(revision);
        if (mupdf::needs_password(doc.get()))
            return {};
        return mupdf::page_fingerprints(doc.get());
    } catch (const std::exception& e) {
        qWarning("signature check: revision not read: %s", e.what());
        return {};
    }
}



} // namespace

QString signer_text(const SignatureReport& r)
{
    if (r.signer.isEmpty() && r.organisation.isEmpty())
        return QStringLiteral("imzacı bilinmiyor");
    if (r.organisation.isEmpty())
        return r.signer;
    return r.signer.isEmpty() ? r.organisation : QStringLiteral("%1 (%2)").arg(r.signer, r.organisation);
}

QString signing_time_text(const SignatureReport& r)
{
    if (!r.signing_time.isValid())
        return QStringLiteral("zamanı yok");
    const QString when = r.signing_time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + QStringLiteral(" UTC");
    // A valid time from neither a time stamp nor a signed attribute leaves the switch and gets the
    // last wording, which says that it is not signed.
    switch (r.time_source) {
    case TimeSource::TIMESTAMP:
        return QStringLiteral("%1 (zaman damgası)").arg(when);
    case TimeSource::SIGNED_ATTRIBUTE:
        return QStringLiteral("%1 (imzalı öznitelik)").arg(when);
    case TimeSource::DICTIONARY:
    case TimeSource::NONE:
        break;
    }
    return QStringLiteral("%1 (imza sözlüğündeki /M, imzalı değil)").arg(when);
}

QString later_changes_text(LaterChanges changes)
{
    switch (changes) {
    case LaterChanges::NONE:
        return QStringLiteral("İmzadan sonra değişiklik yok");
    case LaterChanges::ANNOTATIONS_OR_FORMS:
        return QStringLiteral("İmzadan sonra yalnızca not ya da form değerleri eklendi");
    case LaterChanges::PAGE_CONTENT:
        return QStringLiteral("İmzadan sonra sayfa içeriği değiştirildi");
    case LaterChanges::UNKNOWN:
        return QStringLiteral("İmzadan sonraki değişiklikler denetlenemedi");
    }
    return {};
}

QString status_text(SignatureStatus status)
{
    switch (status) {
    case SignatureStatus::VALID:
        return QStringLiteral("Geçerli");
    case SignatureStatus::VALID_UNTRUSTED:
        return QStringLiteral("Geçerli, ancak imzacı güvenilir listede değil");
    case SignatureStatus::MODIFIED:
        return QStringLiteral("Belge imzadan sonra değiştirildi");
    case SignatureStatus::BROKEN:
        return QStringLiteral("İmza bozuk");
    case SignatureStatus::EXPIRED:
        return QStringLiteral("Sertifika süresi dolmuş (imza anında geçerliydi)");
    }
    return {};
}

namespace {

// `doc_is_file`: the document holds no edits, so its pages are the file's as it is now.
std::vector<SignatureReport> verify(pdf_document* doc, mupdf::ByteSource& file, const VerifyOptions& options,
                                    bool doc_is_file)
{
    const std::vector<mupdf::SignatureValue> values = mupdf::read_signatures(doc);
    std::vector<SignatureReport> reports;
    if (values.empty())
        return reports;
    // Built once for all signatures and only when there are some, since loading certificates takes
    // time. If it cannot be created, each signature is reported as broken below.
    Store store(X509_STORE_new());
    if (store) {
        add_system_store(store.get());
        for (const QString& path : options.trusted_certificates)
            add_trusted_file(store.get(), path);
    }
    ERR_clear_error();
    const qint64 size = file.size();
    for (const mupdf::SignatureValue& value : values) {
        SignatureReport report;
        report.field = value.field;
        report.page = value.page;
        report.rect = value.rect;
        report.reason = value.reason;
        report.location = value.location;
        report.sub_filter = QString::fromLatin1(value.sub_filter);
        // The signed attribute, when the signature has one, takes the place of /M.
        report.signing_time = from_pdf_date(value.when);
        if (report.signing_time.isValid())
            report.time_source = TimeSource::DICTIONARY;
        try {
            report.ranges = checked_ranges(value.byte_range, size);
            // True when the ranges start at byte 0 and end at the file's last byte. Ranges (0,
            // 1000) and (3000, 2000) cover a file of 5000 bytes to its end; with 700 bytes
            // appended the size is 5700 and this turns false.
            report.whole_file = report.ranges.front().first == 0
                && report.ranges.back().first + report.ranges.back().second == size;
            if (!store)
                throw Broken{QStringLiteral("Sertifika deposu kurulamadı.")};
            check(report, value, file, store.get(), options);
        } catch (const Broken& broken) {
            report.status = SignatureStatus::BROKEN;
            report.detail = broken.why;
        } catch (const std::exception& e) {
            qWarning("signature check: %s", e.what());
            report.status = SignatureStatus::BROKEN;
            report.detail = QStringLiteral("İmza denetlenemedi.");
        }
        // Errors left by one signature must not be logged as the next one's.
        ERR_clear_error();
        reports.push_back(std::move(report));
    }
    // The file as it is now against the revision each signature signed: the file's own state,
    // not the edits held in memory, which nobody signed yet.
    std::optional<std::vector<QByteArray>> now;
    for (SignatureReport& report : reports) {
        // A report whose ranges were refused has none and is BROKEN, so signature_intact must
        // answer false for it: ranges.back() below needs at least one.
        if (report.whole_file || !signature_intact(report.status))
            continue;
        // The present pages are read at most once, for the first report that needs them.
        if (!now) {
            try {
                now = doc_is_file ? mupdf::page_fingerprints(doc) : revision_pages(file, size);
            } catch (const std::exception& e) {
                qWarning("signature check: pages not read: %s", e.what());
                // An empty list records that the reading failed: it is not tried again, and the
                // reports that reach the comparison become UNKNOWN.
                now.emplace();
            }
        }
        const std::vector<QByteArray> then =
            now->empty() ? std::vector<QByteArray>() : revision_pages(file, report.ranges.back().first + report.ranges.back().second);
        // Bytes follow the signature, yet equal page fingerprints mean that the additions lie
        // outside what the fingerprints cover, reported as notes or form values.
        report.later = then.empty() ? LaterChanges::UNKNOWN
            : then == *now          ? LaterChanges::ANNOTATIONS_OR_FORMS
                                    : LaterChanges::PAGE_CONTENT;
    }
    // Signing order: each later signature signs a longer stretch of the file.
    std::stable_sort(reports.begin(), reports.end(), [](const SignatureReport& a, const SignatureReport& b) {
        auto end = [](const SignatureReport& r) {
            // A signature without usable ranges has no place in the order and goes last; the
            // stable sort keeps such reports in the order they were read.
            return r.ranges.empty() ? std::numeric_limits<qint64>::max() : r.ranges.back().first + r.ranges.back().second;
        };
        return end(a) < end(b);
    });
    return reports;
}

} // namespace

std::vector<SignatureReport> verify_signatures(pdf_document* doc, mupdf::ByteSource& file, const VerifyOptions& options)
{
    // Nothing is known here about edits in `doc`, so the present pages are read from the file's
    // own bytes.
    return verify(doc, file, options, false);
}

std::vector<SignatureReport> verify_signatures(const PdfDocument& model, const VerifyOptions& options)
{
    // The shared pointer keeps the bytes alive during the check. A document without opened bytes
    // has nothing to compare and gives an empty list.
    const std::shared_ptr<mupdf::ByteSource> file = model.opened_bytes();
    if (!file)
        return {};
    return verify(model.doc(), *file, options, !model.modified());
}

} // namespace operations
