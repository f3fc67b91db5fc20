#pragma once
// Branding: who makes the editor and how to reach them. The contact values use reserved
// example addresses and a fictional telephone number.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace company {

inline const QString NAME = QStringLiteral("Korvana Yazılım Teknolojileri");
inline const QString SHORT_NAME = QStringLiteral("Korvana Yazılım");
inline const QString PRODUCT = QStringLiteral("Korvana PDF Editör");
inline const QString WEBSITE = QStringLiteral("https://www.korvana.example");
inline const QString WEBSITE_LABEL = QStringLiteral("www.korvana.example");
inline const QString DOMAIN = QStringLiteral("korvana.example");
inline const QString EMAIL = QStringLiteral("destek@korvana.example");
inline const QString PHONE = QStringLiteral("+1 202 555 0147");
inline const QString PHONE_LINK = QStringLiteral("tel:+12025550147");
inline const QString ADDRESS = QStringLiteral("Örnek Mah. Deneme Cad. No: 1, 00000 Örnekköy");
inline const QString CONTACT_URL = QStringLiteral("https://www.korvana.example/iletisim");
inline const QString COPYRIGHT = QStringLiteral("© 2026 Korvana Yazılım Teknolojileri. Tüm hakları saklıdır.");
inline const QString APP_USER_MODEL_ID = QStringLiteral("Korvana.PdfEditor");
inline const QString VERSION = QStringLiteral("1.1.3");

// The folder holding the icon and logo files: the files compiled into the program, unless the
// environment variable KORVANA_ASSETS_DIR names another folder.
QString assets_dir();
QString asset(const QString& name);

QIcon app_icon();
// The logo for a dark or light background, scaled to `height` pixels when given (> 0).
QPixmap logo_pixmap(bool dark = false, int height = 0);

} // namespace company
