#include "operations/signature_sign.h"

#include "errors.h"

namespace operations {

// Placeholder until documents are signed.
std::vector<EmptySignatureField> empty_signature_fields(const PdfDocument&) { return {}; }

void sign_document(PdfDocument&, signing::Identity&, const SignRequest&, const QString&)
{
    throw UserError(QStringLiteral("Belgeler bu sürümde imzalanamıyor."));
}

} // namespace operations
