/*
 * Reads and writes the signature preferences under fixed QSettings keys. An absent value reads as
 * an empty list or string, except for the modules, which are then looked up.
 */
#include "settings/signature_settings.h"

#include "signing/pkcs11.h"

#include <QSettings>

namespace signature_settings {

namespace {
const QString TRUSTED = QStringLiteral("signatures/trusted_certificates");
const QString MODULES = QStringLiteral("signatures/pkcs11_modules");
const QString TSA = QStringLiteral("signatures/tsa_url");
} // namespace

QStringList trusted_certificates(const QSettings& settings)
{
    return settings.value(TRUSTED).toStringList();
}

QStringList pkcs11_modules(const QSettings& settings)
{
    // An emptied list stays empty: the user removed the defaults on purpose.
    if (settings.contains(MODULES))
        return settings.value(MODULES).toStringList();
    // Looked up anew on each call until the key is first written.
    QStringList found;
    for (const QString& module : signing::default_pkcs11_modules())
        found << module;
    return found;
}

QString tsa_url(const QSettings& settings)
{
    return settings.value(TSA).toString().trimmed();
}

// Writes all three keys at once, so saving any change also fixes the module list as passed.
void store(QSettings& settings, const QStringList& trusted, const QStringList& modules, const QString& tsa)
{
    settings.setValue(TRUSTED, trusted);
    settings.setValue(MODULES, modules);
    settings.setValue(TSA, tsa.trimmed());
}

} // namespace signature_settings
