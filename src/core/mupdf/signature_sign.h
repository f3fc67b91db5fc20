#pragma once
// Putting a signature into a document: the signature field, its value waiting for the digest
// the write fills in, and its appearance.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mupdf {

// A signature field without a value.
struct EmptySignatureField {
    QString name; // full name
    int page = -1; // the page showing its widget; -1 when none does
    QRectF rect; // the widget's /Rect, PDF user space of that page
    bool read_only = false; // the field may not be filled, so not signed either
};
std::vector<EmptySignatureField> empty_signature_fields(pdf_document* doc);

// The page's media box in its PDF user space (y upwards), where a signature's rect is given.
QRectF page_user_box(pdf_document* doc, int index);

struct SignaturePlan {
    // An existing empty signature field by full name, or else a new field `new_name` on `page`
    // in `rect` (PDF user space); an empty rect makes it invisible.
    std::optional<QString> field;
    QString new_name;
    int page = 0;
    QRectF rect;
    QString signer; // /Name
    QString reason; // /Reason, /Location: left out when empty
    QString location;
    qint64 time = 0; // /M, seconds since 1970 (UTC)
    QStringList lines; // the appearance's text, top to bottom
    QByteArray image; // an image file's bytes drawn on the appearance's left, or none
    // The DER CMS signature of the digest (SHA-256) of the signed bytes; throws to fail the
    // write. Its result may not exceed `max_cms` bytes.
    std::function<QByteArray(const QByteArray& sha256)> make_cms;
    size_t max_cms = 0;
};

// What became of a signature when its document was written: whether the CMS went in, and the
// failure of make_cms (a UserError, say) when it did not.
struct SigningOutcome {
    bool signed_ = false;
    std::exception_ptr failure;
};

// Fills the field with a signature value (SubFilter ETSI.CAdES.detached) whose /Contents and
// /ByteRange the next write of `doc` completes, calling make_cms with the digest of the bytes
// written; sets the appearance drawn with an embedded font that covers Turkish. Throws
// mupdf::Error for a field that is missing, signed already or read-only, or a page outside the
// document.
std::shared_ptr<SigningOutcome> add_signature(pdf_document* doc, const SignaturePlan& plan);

} // namespace mupdf
