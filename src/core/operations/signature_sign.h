#pragma once
// Signing a document: a signature field filled with a CMS signature over the file's bytes,
// written as a revision appended to the file.

#include "signing/cms_sign.h"
#include "signing/identity.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class PdfDocument;

namespace operations {

struct SignatureLook {
    bool show_name = true;
    bool show_date = true; // date and time of signing, local time
    bool show_reason = true; // when there is one
    bool show_location = true;
    std::optional<QImage> image; // the user's handwritten signature, drawn on the left
};

struct SignRequest {
    // Where: an existing empty signature field by its full name, or a new field on `page`
    // (0-based) in `rect` (PDF user space of the page, points); a new field with an empty
    // rect signs invisibly.
    std::optional<QString> field;
    int page = 0;
    QRectF rect;
    QString reason;
    QString location;
    SignatureLook look;
    signing::CmsOptions cms;
};

// The empty signature fields of the document, by full name, with their pages and rects.
struct EmptySignatureField {
    QString name;
    int page = -1; // -1 when no page shows it
    QRectF rect;
    bool read_only = false; // cannot be signed
};
std::vector<EmptySignatureField> empty_signature_fields(const PdfDocument& model);

// Signs the document as it is now (with its unsaved edits) and writes it to `path`: the bytes
// it was read from stay as they were and the edits and the signature follow as a new revision,
// so signatures already there stay valid. The write is atomic and checked; on success the
// document reads the signed file. Throws UserError in Turkish (nothing written): an identity
// that cannot sign, a field that is not an empty signature field, a page or rect outside the
// document, a time-stamping server that failed.
void sign_document(PdfDocument& model, signing::Identity& identity, const SignRequest& request, const QString& path);

} // namespace operations
