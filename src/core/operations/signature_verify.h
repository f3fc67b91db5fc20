#pragma once
// Checking a document's digital signatures: the digest over the signed byte ranges, the CMS
// signature and the signer's certificate chain.

#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class PdfDocument;
struct pdf_document;

namespace mupdf {
class ByteSource;
}

namespace operations {

enum class SignatureStatus {
    VALID, // intact, and the signer's chain ends at a trusted certificate
    VALID_UNTRUSTED, // intact, but the chain reaches no trusted certificate
    MODIFIED, // the signed bytes are not the ones that were signed
    BROKEN, // the signature cannot be read or checked
    EXPIRED, // intact and trusted, the certificate expired after signing
};

// The Turkish words the user reads for the status.
QString status_text(SignatureStatus status);
// Intact, whether or not its signer is trusted.
inline bool signature_intact(SignatureStatus s)
{
    return s == SignatureStatus::VALID || s == SignatureStatus::VALID_UNTRUSTED || s == SignatureStatus::EXPIRED;
}

enum class TimeSource {
    NONE,
    SIGNED_ATTRIBUTE, // the CMS signingTime, under the signature
    DICTIONARY, // the signature dictionary's /M, which anyone could have written
    TIMESTAMP, // an RFC 3161 token over the signature value, from a time-stamping authority
};

// What the revisions appended after a signature changed.
enum class LaterChanges {
    NONE, // the signature covers the whole file
    ANNOTATIONS_OR_FORMS, // annotations or form values only: the pages read as they were signed
    PAGE_CONTENT, // the pages' content, resources, size or count
    UNKNOWN, // the signed revision could not be read to compare
};

QString later_changes_text(LaterChanges changes);

// One certificate as the details of a signature show it.
struct CertificateSummary {
    QString subject; // the whole distinguished name, "CN=…, O=…"
    QString issuer;
    QString serial; // hexadecimal
    QDateTime not_before; // UTC
    QDateTime not_after; // UTC
};

struct SignatureReport {
    QString field;
    int page = -1; // the page showing the signature's widget, -1 when none does
    QRectF rect; // the widget's area on that page, PDF coordinates; empty for an invisible one
    QString signer; // the certificate subject's common name
    QString organisation; // and its organisation
    QString issuer; // the issuer's common name
    QDateTime signing_time; // UTC
    TimeSource time_source = TimeSource::NONE;
    QString reason;
    QString location;
    QString sub_filter;
    QString digest_algorithm; // as OpenSSL names it, "SHA256"
    QString signature_algorithm; // as OpenSSL names it, "rsaEncryption"
    // The signer's certificate first, then each issuer the signature carries, as far as they go.
    std::vector<CertificateSummary> chain;
    std::vector<std::pair<qint64, qint64>> ranges; // offset and length of each signed part
    bool whole_file = false; // the ranges cover the file to its end, all but the /Contents hole
    LaterChanges later = LaterChanges::NONE; // told for intact signatures only
    SignatureStatus status = SignatureStatus::BROKEN;
    QString detail; // why, in Turkish, when the status is not VALID
};

struct VerifyOptions {
    // PEM or DER certificate files trusted besides the system's CA store.
    QStringList trusted_certificates;
    // The time the certificates are checked at; now when none. Times are UTC.
    std::optional<QDateTime> at;
};

// Who signed, as the user reads it: "CN (organisation)", either alone, or that it is unknown.
QString signer_text(const SignatureReport& report);
// When it was signed, in UTC, and whether a time-stamp token, the signer or only the dictionary
// says so.
QString signing_time_text(const SignatureReport& report);

// The document's signatures in signing order (by where their signed ranges end), checked
// against `file`, the bytes the document was read from. Never throws for a damaged signature:
// it is reported BROKEN.
std::vector<SignatureReport> verify_signatures(pdf_document* doc, mupdf::ByteSource& file,
                                               const VerifyOptions& options = {});
// The same for an opened document, against the file it was opened from or last saved as.
std::vector<SignatureReport> verify_signatures(const PdfDocument& model, const VerifyOptions& options = {});

} // namespace operations
