#pragma once
// Smart cards and USB tokens through their PKCS#11 module. A module is code run in this
// process: callers load only a module the user listed in the preferences or named on the
// command line.

#include "signing/identity.h"

#include <QString>

#include <memory>
#include <vector>

namespace signing {

struct TokenInfo {
    QString label;
    QString manufacturer;
    QString model;
    QString serial;
    bool pin_locked = false; // too many wrong PINs: the card refuses until it is unblocked
    bool pin_final_try = false; // one more wrong PIN locks it
};

// The tokens present in the module's slots. Throws UserError in Turkish when the module cannot
// be loaded or initialised.
std::vector<TokenInfo> pkcs11_tokens(const QString& module);

// The certificates on the token labelled `token_label` (the first token when empty) that have
// a private key beside them (same CKA_ID), read without logging in where the token allows it.
std::vector<CertificateInfo> pkcs11_certificates(const QString& module, const QString& token_label = QString());

// Logs in to the token with `pin` and gives the identity of the certificate `certificate_id`
// (CKA_ID; the only usable one when empty). The session stays open while the identity lives.
// Throws UserError in Turkish: a wrong PIN ("PIN yanlış", with the tries left where the token
// tells), a locked PIN ("Kartın PIN'i kilitli …", told before any PIN is tried), no such token
// or certificate, a token another living identity is logged in to ("Bu kartla başka bir imza
// işlemi sürüyor …"). A module is loaded once per process and shared by the calls and
// identities using it.
std::unique_ptr<Identity> open_pkcs11(const QString& module, const QString& token_label,
                                      const QByteArray& certificate_id, const Secret& pin);

// The modules offered before the user lists any: p11-kit's proxy and OpenSC's module, where
// installed.
std::vector<QString> default_pkcs11_modules();

} // namespace signing
