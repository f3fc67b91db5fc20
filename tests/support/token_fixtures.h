#pragma once
// Signing identities on a software token: SoftHSM2 holding a key and its certificate, issued
// by a test authority made with the openssl command line. Everything lives in a folder the
// test gives; the user's own SoftHSM2 state is never read or written.

#include <QByteArray>
#include <QString>

namespace fixtures {

// SoftHSM2's PKCS#11 module.
QString softhsm_module();

// The test authority of `dir` (made on first use): its certificate, a PEM file. Trusted by
// nobody; separate from signed_fixtures' authority.
QString token_authority(const QString& dir);
// A key and certificate for `subject` ("/CN=…/O=…") issued by token_authority(dir), with the
// openssl x509 extension lines `extensions`, as `dir`/`stem`-key.pem and `stem`-cert.pem.
// `ec` makes a P-256 key instead of RSA 2048. False when openssl failed.
bool issue_certificate(const QString& dir, const QString& stem, const QString& subject, const QByteArray& extensions,
                       bool ec = false);

struct SoftToken {
    QString module; // empty when the token could not be made
    QString label;
    QByteArray pin;
    QByteArray id; // CKA_ID of the signing key and its certificate
    QString certificate; // the signing certificate, PEM
    QString authority; // its issuer, PEM; also on the token, without a key
};

// A SoftHSM2 token labelled `label` made in `dir`, holding the key of "Kart Sahibi" (key
// usage digital signature and non-repudiation), its certificate and public key under id 0x4b01,
// and the authority's certificate without a key. Points this process's SOFTHSM2_CONF at a
// configuration in `dir`: call it before the module is first loaded by the test. Called again
// with the same `dir` and another label, it adds a second token holding the same objects;
// a module loaded meanwhile does not see it.
SoftToken make_soft_token(const QString& dir, const QString& label = QStringLiteral("Korvana Kart"));

enum class PinMark {
    FINAL_TRY, // one more wrong PIN locks it
    LOCKED, // too many wrong PINs
};
// Marks the user PIN of the token(s) in `dir` so in their stored state, as a card marks it
// after wrong PINs (SoftHSM2 itself only ever says "count low"). False when no token state
// was found.
bool mark_soft_token_pin(const QString& dir, PinMark mark);

// Whether `signature` over `data` (SHA-256) verifies with the public key of the DER
// certificate `certificate`.
bool verifies(const QByteArray& certificate, const QByteArray& data, const QByteArray& signature);
// `data` signed (SHA-256) with the OpenSSL key `key` (an EVP_PKEY*); empty when signing failed.
QByteArray sign_with(void* key, const QByteArray& data);

} // namespace fixtures
