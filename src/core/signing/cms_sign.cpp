#include "signing/cms_sign.h"

#include "errors.h"

namespace signing {

// Placeholder until signatures are made.
QByteArray make_cms(Identity&, const QByteArray&, const CmsOptions&)
{
    throw UserError(QStringLiteral("İmza bu sürümde oluşturulamıyor."));
}

qsizetype cms_size_bound(Identity&, const CmsOptions&) { return 0; }

} // namespace signing
