/*
 * Supplies start values for the drawing and text settings: the stamp presets, the author from the
 * login name and the text family.
 */
#include "settings/tool_settings.h"

#include "fonts/font_catalogue.h"

// The constructor takes the default stamp's text and colour from the first entry, so the order
// matters and the list must not be empty.
const std::vector<Stamp> STAMPS = {
    {QStringLiteral("ONAYLANDI"), {0.0, 0.55, 0.15}},
    {QStringLiteral("ONAYLANDI\n{date}"), {0.0, 0.55, 0.15}},
    {QStringLiteral("REDDEDİLDİ"), {0.8, 0.0, 0.0}},
    {QStringLiteral("GİZLİ"), {0.8, 0.0, 0.0}},
    {QStringLiteral("ÇOK GİZLİ"), {0.8, 0.0, 0.0}},
    {QStringLiteral("TASLAK"), {0.2, 0.3, 0.8}},
    {QStringLiteral("ASLI GİBİDİR"), {0.2, 0.3, 0.8}},
    {QStringLiteral("İNCELENDİ\n{date}"), {0.2, 0.3, 0.8}},
    {QStringLiteral("ÖDENDİ"), {0.0, 0.55, 0.15}},
    {QStringLiteral("İPTAL"), {0.8, 0.0, 0.0}},
    {QStringLiteral("KOPYA"), {0.4, 0.4, 0.4}},
    {QStringLiteral("ACİL"), {0.85, 0.35, 0.0}},
    {QStringLiteral("SON HALİ"), {0.0, 0.55, 0.15}},
    {QStringLiteral("YORUM İÇİN"), {0.85, 0.35, 0.0}},
};

QString login_name()
{
    // USERNAME wins on every platform; USER is asked only outside Windows.
    const QString windows = qEnvironmentVariable("USERNAME");
    if (!windows.isEmpty())
        return windows;
#ifdef Q_OS_WIN
    return QString();
#else
    return qEnvironmentVariable("USER");
#endif
}

ToolSettings::ToolSettings(QObject* parent, FontDefault when) : QObject(parent)
{
    // The font list is fetched only for NOW; with LATER the owner sets the family afterwards.
    font_family = when == FontDefault::NOW ? default_family(fonts::available_families()) : PROVISIONAL_FAMILY;
    stamp = STAMPS.front().text;
    stamp_color = STAMPS.front().color;
    author = login_name();
}

QString ToolSettings::default_family(const QStringList& available)
{
    // Without Arial the first family wins; an empty list gives Helvetica.
    return available.contains(QStringLiteral("Arial")) ? QStringLiteral("Arial")
                                                       : available.value(0, QStringLiteral("Helvetica"));
}
