#pragma once
// Pages whose text is drawn the way other producers draw it: several fonts on one line with
// gaps for tabs, text in forms and in field appearances, right-to-left words.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace fixtures {

// "سلام", as make_mixed_direction_pdf draws it.
inline const QString ARABIC_WORD = QStringLiteral(u"\u0633\u0644\u0627\u0645");

// One A4 page drawing `content`, with Helvetica as /F1 and Helvetica-Bold as /F2; with
// `form_content`, a form XObject /Fm0 that draws it with the same fonts. `annots` are
// annotation dictionaries put on the page; "APPEARANCE{…}" in one stands for a reference to an
// appearance stream drawing the operators in the braces with Helvetica as /Helv, and the
// page's annotations are its form fields.
QByteArray make_content_pdf(const QByteArray& content, const QList<QByteArray>& annots = {},
                            const QByteArray& form_content = {});

// A4 pages turned by the given angle, each holding the given lines written through the editor's
// own text writer in Arial 14 pt, from (72, 100) PDF coordinates, 40 points apart; a "\n" inside
// an entry breaks it into lines of one paragraph.
QByteArray make_written_pdf(const QList<QPair<int, QStringList>>& pages);

// One A4 page with one line in DejaVu Sans at (72, 142) PDF coordinates, 14 pt: "Merhaba ",
// ARABIC_WORD drawn as PDF producers draw it (last letter first, from the left), " dünya".
QByteArray make_mixed_direction_pdf();

} // namespace fixtures
