#pragma once
// What the user set for digital signatures, kept with the other preferences: the certificates
// trusted besides the system's, the PKCS#11 modules that may be loaded, the time-stamping
// server. Never a password or PIN.

#include <QString>
#include <QStringList>

class QSettings;

namespace signature_settings {

QStringList trusted_certificates(const QSettings& settings);
// The modules the user listed; until the list was first stored, the ones found installed.
QStringList pkcs11_modules(const QSettings& settings);
// Empty when no server is set.
QString tsa_url(const QSettings& settings);

void store(QSettings& settings, const QStringList& trusted, const QStringList& modules, const QString& tsa_url);

} // namespace signature_settings
