/*
 * Shows results in two read-only dialogs that share one Close row. InfoDialog copies its rows into
 * a table as text. TextResultDialog passes its text through diff_html, which escapes and colours
 * it line by line, and shows the outcome in a fixed-width font.
 */
#include "dialogs/info_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The Close button has the reject role, so a click arrives as rejected and not accepted; that
// signal is what must be connected.
QDialogButtonBox* close_row(QDialog* dialog)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

// Consolas where it is installed, otherwise the system's fixed-width font.
QFont result_font()
{
    QFont font(QStringLiteral("Consolas"), 10);
    if (!QFontDatabase::families().contains(font.family())) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The system font comes with its own size, so the 10 points have to be set again.
        font.setPointSize(10);
    }
    return font;
}

QString escaped(const QString& line)
{
    QString out = line.toHtmlEscaped(); // &, <, > and "
    // toHtmlEscaped leaves the apostrophe alone, so it is replaced separately. Doing this after
    // the escaping matters: the other way round, the & of "&#x27;" would itself be escaped.
    out.replace(QLatin1Char('\''), QStringLiteral("&#x27;"));
    return out;
}

} // namespace

InfoDialog::InfoDialog(QWidget* parent, const QString& title, const QVector<QPair<QString, QVariant>>& rows)
    : QDialog(parent), table(new QTableWidget(int(rows.size()), 2, this))
{
    setWindowTitle(title);
    resize(640, 480);
    table->setHorizontalHeaderLabels({QStringLiteral("Özellik"), QStringLiteral("Değer")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(true);
    for (int r = 0; r < rows.size(); ++r) {
        // The table takes ownership of the items.
        table->setItem(r, 0, new QTableWidgetItem(rows[r].first));
        table->setItem(r, 1, new QTableWidgetItem(rows[r].second.toString()));
    }
    // Comes after the cells are filled, because row heights are computed from their contents.
    table->resizeRowsToContents();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(close_row(this));
}

QString diff_html(const QString& text)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString body = escaped(line);
        // The tests look at the raw line, while the output uses the escaped body. "+++" and "---"
        // lines are excluded here and below, so file headers stay uncoloured: "+x" turns green,
        // "+++ b" stays plain.
        if (line.startsWith(QLatin1Char('+')) && !line.startsWith(QStringLiteral("+++")))
            out << QStringLiteral("<span style='background:#d6f5d6;color:#064'>") + body + QStringLiteral("</span>");
        else if (line.startsWith(QLatin1Char('-')) && !line.startsWith(QStringLiteral("---")))
            out << QStringLiteral("<span style='background:#f8d7d7;color:#800'>") + body + QStringLiteral("</span>");
        else if (line.startsWith(QStringLiteral("@@")))
            out << QStringLiteral("<span style='color:#36c'>") + body + QStringLiteral("</span>");
        else
            out << body;
    }
    // The breaks stand only between lines, so text ending in a newline gives an empty last entry
    // and a closing <br>.
    return QStringLiteral("<pre>") + out.join(QStringLiteral("<br>")) + QStringLiteral("</pre>");
}

TextResultDialog::TextResultDialog(QWidget* parent, const QString& title, const QString& text)
    : QDialog(parent), editor(new QTextEdit(this))
{
    setWindowTitle(title);
    resize(780, 560);
    editor->setReadOnly(true);
    editor->setFont(result_font());
    editor->setHtml(diff_html(text));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(editor);
    layout->addWidget(close_row(this));
}
