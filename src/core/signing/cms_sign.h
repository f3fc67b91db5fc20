#pragma once
// The CMS signature a signed PDF carries: detached, over the digest of the signed byte ranges.

#include "signing/identity.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace signing {

struct CmsOptions {
    // A time-stamping server (signing/timestamp.h): the signature value gets its time stamp as
    // an unsigned attribute.
    std::optional<QString> tsa_url;
};

// A baseline electronic signature: SignedData without content, SHA-256, the signed attributes
// content-type, message-digest (`sha256`, the digest of the signed bytes) and
// signing-certificate-v2, the signer's chain included. Throws UserError in Turkish.
QByteArray make_cms(Identity& identity, const QByteArray& sha256, const CmsOptions& options = {});

// Bytes make_cms's result cannot exceed for this identity and these options: what the file
// leaves free for it.
qsizetype cms_size_bound(Identity& identity, const CmsOptions& options = {});

} // namespace signing
