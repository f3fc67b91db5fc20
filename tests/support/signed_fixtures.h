#pragma once
// Digitally signed documents for the tests, signed by the openssl command line with a
// certificate made on the spot and issued by a test CA made with it.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fixtures {

// A signature value waiting to be signed: its /ByteRange and /Contents are filled in place by
// sign_placeholder, so it may sit anywhere in a file written by hand.
QByteArray signature_placeholder();

// `pdf` with the placeholder it holds signed as a detached CMS signature over everything but
// the /Contents string, by a certificate made in `dir` (the same one for every call with that
// `dir`). `sub_filter` names the kind of signature: adbe.pkcs7.detached, ETSI.CAdES.detached
// or adbe.pkcs7.sha1; without `attributes` the signature signs the content itself, with no
// signed time or digest attribute. Empty when openssl failed.
QByteArray sign_placeholder(QByteArray pdf, const QString& dir, const QByteArray& sub_filter = "adbe.pkcs7.detached",
                            bool attributes = true);
// The test CA that issued the signing certificate in `dir`, a PEM file; trusted by nobody but
// trust_store.
QString test_ca(const QString& dir);
// Its private key, a PEM file.
QString test_ca_key(const QString& dir);
// Makes the test CA in `dir` unless it is there. False when openssl failed.
bool make_test_ca(const QString& dir);
// An NSS certificate database in `dir` trusting the test CA for pdfsig; empty when certutil
// failed.
QString trust_store(const QString& dir);
// An NSS certificate database in `dir` trusting the given authorities (PEM files) for pdfsig;
// empty when certutil failed.
QString trust_store_of(const QString& dir, const QStringList& authorities);

// One page of 300 × 300 points reading "Sozlesme metni", holding an invisible signature field
// "imza", signed over the whole file, and an empty text field "ad". Empty when openssl failed.
QByteArray make_signed_form_pdf(const QString& dir, const QByteArray& sub_filter = "adbe.pkcs7.detached",
                                bool attributes = true);

// make_signed_form_pdf's file with a revision appended holding a second signed signature field
// "ikinci", listed first in the form. Empty when openssl failed.
QByteArray sign_form_again(QByteArray pdf, const QString& dir);

// What poppler's pdfsig says of the file, whole, with the certificates of `store` (trust_store)
// trusted when given.
QString pdfsig(const QString& path, const QString& store = QString());
// Whether pdfsig finds every signature of the file intact for the bytes it signed; `count`
// signatures must be there. With a `store`, every signer's certificate must be trusted too.
bool signatures_intact(const QString& path, int count = 1, const QString& store = QString());

} // namespace fixtures
