/*
 * Turns a signing request into a signature plan and has it written as a new revision of the file.
 * sign_document first judges the certificate and the requested place, so that a refusal comes
 * before any write. It then fills the plan with texts, picture, time and a callback that makes the
 * CMS signature once a digest is known. The plan is carried out inside the model's save. An
 * outcome object shared with that save tells afterwards whether the signature was made or which
 * error stopped it.
 */
#include "operations/signature_sign.h"

#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/signature_sign.h"
#include "mupdf/signatures.h"
#include "signing/timestamp.h"

#include <QBuffer>

#include <algorithm>
#include <QDateTime>
#include <QSet>

namespace operations {

namespace {

// A name for a new field that no field of the document has.
QString new_field_name(const PdfDocument& model)
{
    // Both signed and empty signature fields go in, since either kind holds its name.
    QSet<QString> taken;
    for (const mupdf::SignatureValue& s : mupdf::read_signatures(model.doc()))
        taken.insert(s.field);
    for (const mupdf::EmptySignatureField& f : mupdf::empty_signature_fields(model.doc()))
        taken.insert(f.name);
    // Counts up from 1 and takes the first free number, so a gap is filled: with İmza1 and İmza3
    // taken the answer is İmza2. The set is finite, so the loop ends.
    for (int i = 1;; ++i) {
        const QString name = QStringLiteral("İmza%1").arg(i);
        if (!taken.contains(name))
            return name;
    }
}

// The order here is the order of the lines in the appearance. A reason or location that is empty
// gives no line even when its flag is on, and a certificate without a subject name is shown by its
// organisation.
QStringList appearance_lines(const SignRequest& request, const signing::CertificateInfo& signer, const QDateTime& when)
{
    const SignatureLook& look = request.look;
    QStringList lines;
    if (look.show_name)
        lines << QStringLiteral("Dijital olarak imzalayan: %1").arg(signer.subject.isEmpty() ? signer.organisation : signer.subject);
    if (look.show_date)
        lines << QStringLiteral("Tarih: %1").arg(when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss t")));
    if (look.show_reason && !request.reason.isEmpty())
        lines << QStringLiteral("Neden: %1").arg(request.reason);
    if (look.show_location && !request.location.isEmpty())
        lines << QStringLiteral("Yer: %1").arg(request.location);
    return lines;
}

} // namespace

std::vector<EmptySignatureField> empty_signature_fields(const PdfDocument& model)
{
    std::vector<EmptySignatureField> fields;
    for (const mupdf::EmptySignatureField& f : mupdf::empty_signature_fields(model.doc()))
        fields.push_back({f.name, f.page, f.rect, f.read_only});
    return fields;
}

void sign_document(PdfDocument& model, signing::Identity& identity, const SignRequest& request, const QString& path)
{
    // One moment serves the certificate check, the plan's time and the printed date, so the three
    // cannot disagree.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Judged now, not when the identity was opened.
    const signing::CertificateInfo signer = signing::describe_certificate(identity.certificate().der, now);
    if (!signer.unusable.isEmpty())
        throw UserError(QStringLiteral("Bu sertifikayla imzalanamaz: %1").arg(signer.unusable));

    mupdf::SignaturePlan plan;
    if (request.field) {
        const std::vector<EmptySignatureField> fields = empty_signature_fields(model);
        const auto found = std::find_if(fields.begin(), fields.end(),
                                        [&](const EmptySignatureField& f) { return f.name == *request.field; });
        if (found == fields.end())
            throw UserError(QStringLiteral("Belgede \"%1\" adında boş bir imza alanı yok.").arg(*request.field));
        if (found->read_only)
            throw UserError(QStringLiteral("\"%1\" imza alanı salt okunur; imzalanamaz.").arg(*request.field));
        // A page of -1 means that no page shows the field.
        if (found->page < 0)
            throw UserError(QStringLiteral("\"%1\" imza alanı hiçbir sayfada görünmüyor; imzalanamaz.").arg(*request.field));
        plan.field = request.field;
    } else {
        if (request.page < 0 || request.page >= model.page_count())
            throw UserError(QStringLiteral("Belgede %1. sayfa yok (belge %2 sayfa).").arg(request.page + 1).arg(model.page_count()));
        // An empty rect asks for an invisible signature, which has no place to check against the
        // page.
        if (!request.rect.isEmpty()) {
            const QRectF page_box = mupdf::page_user_box(model.doc(), request.page);
            if (!page_box.contains(request.rect))
                throw UserError(QStringLiteral("İmzanın yeri sayfanın dışına taşıyor."));
        }
        plan.new_name = new_field_name(model);
        plan.page = request.page;
        plan.rect = request.rect;
    }
    if (request.cms.tsa_url && !signing::acceptable_tsa_url(*request.cms.tsa_url))
        throw UserError(QStringLiteral("Zaman damgası sunucusunun adresi http ya da https ile başlamalı: %1")
                            .arg(*request.cms.tsa_url));

    plan.signer = signer.subject;
    plan.reason = request.reason;
    plan.location = request.location;
    plan.time = now.toSecsSinceEpoch();
    // An existing field is given lines even when the request has no rect, because its place comes
    // from the field and not from the request.
    if (!request.rect.isEmpty() || request.field)
        plan.lines = appearance_lines(request, signer, now);
    if (request.look.image && !request.look.image->isNull()) {
        QBuffer buffer(&plan.image);
        buffer.open(QIODevice::WriteOnly);
        request.look.image->save(&buffer, "PNG");
    }
    const signing::CmsOptions cms = request.cms;
    // The identity is captured by reference and must outlive the plan's use, which ends with this
    // call; the options are copied.
    plan.make_cms = [&identity, cms](const QByteArray& digest) { return signing::make_cms(identity, digest, cms); };
    // The signature lies inside the file it signs, so the room for it has to be fixed before its
    // real size is known. This bound must not be too small.
    plan.max_cms = size_t(signing::cms_size_bound(identity, cms));

    std::shared_ptr<mupdf::SigningOutcome> outcome;
    try {
        model.save_with_revision(path, [&](pdf_document* doc) { outcome = mupdf::add_signature(doc, plan); });
    } catch (const mupdf::Error& e) {
        // An error kept in the outcome is the cause and the mupdf error its consequence, so the
        // kept one is thrown on.
        if (outcome && outcome->failure)
            std::rethrow_exception(outcome->failure);
        qWarning("signature not added: %s", e.what());
        throw UserError(QStringLiteral("İmza eklenemedi: belgenin imza alanı okunamadı ya da değiştirilemedi."));
    } catch (...) {
        // The signature's own failure (a token, a time-stamping server) says more than the
        // write it stopped.
        if (outcome && outcome->failure)
            std::rethrow_exception(outcome->failure);
        throw;
    }
    // A save that returns without an exception does not prove that a signature was made, so the
    // outcome is asked too.
    if (!outcome || !outcome->signed_)
        throw UserError(QStringLiteral("İmza oluşturulamadı: belge yazılırken imza eklenmedi."));
}

} // namespace operations
