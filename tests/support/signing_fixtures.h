#pragma once
// PKCS#12 identities for signing tests, issued with the openssl command line by the test CA of
// signed_fixtures (the same CA for every call with the same `dir`).

#include <QString>

namespace fixtures {

enum class TestIdentity {
    GOOD, // "Deneme İmzacı", digital signature and non-repudiation, valid for ten years
    TURKISH, // the same, named "Şükrü Çağlayan Işık"
    EXPIRED, // valid through 2021 only
    NOT_YET_VALID, // valid from 2090
    NO_SIGNING_USAGE, // key usage: key encipherment only
};

// The password every identity file is protected with.
QString identity_password();

// The .p12 file of `kind` in `dir`, made on first use; empty when openssl failed.
QString make_identity(const QString& dir, TestIdentity kind);

} // namespace fixtures
