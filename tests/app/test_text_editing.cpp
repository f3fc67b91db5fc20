// Changing page text in the view: adding text where the user clicks, editing a span in the
// document's own font, moving lines and blocks — each through the dialog the user sees, each
// undoable.

#include "dialogs.h"
#include "dialogs/text_dialog.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "mupdf/stext.h"
#include "operations/spans.h"
#include "operations/text_insert.h"
#include "test_main.h"
#include "text_fixtures.h"
#include "view_harness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <set>

using namespace operations;

namespace {

// One page with a three-line block and, far below it, a paragraph of its own; all in Arial
// (Liberation Sans), embedded.
QByteArray text_document(int rotate = 0)
{
    // The page measures 595 by 842 points and starts empty; `rotate` goes into its page entry.
    mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(QList<fixtures::PageSpec>{{595, 842, rotate, QString()}}));
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    // The point is where the first baseline starts: the moving test finds the paragraph inserted
    // at 400 with an origin of 400. The dark blue is used for this block only, so an edit that
    // fell back to black would be noticed.
    insert_text_lines(page.get(), {72, 100}, QStringLiteral("Birinci satır\nİkinci satır\nÜçüncü satır"),
                      QStringLiteral("Arial"), 12, Rgb{0, 0, 0.5}, false, false, 0);
    insert_text_lines(page.get(), {72, 400}, QStringLiteral("Ayrı paragraf"), QStringLiteral("Arial"), 12,
                      Rgb{0, 0, 0}, false, false, 0);
    page.reset();
    return mupdf::write_pdf(doc.get(), mupdf::compacting());
}

// Gives the page's lines trimmed, sorted and joined by "|", so that a whole page can be compared
// with one string.
QString page_words(PdfDocument& model, int pno = 0)
{
    mupdf::Page page = model.page(pno);
    QStringList lines;
    for (const Block& b : page_text(page.get()))
        for (const Line& l : b.lines) {
            QString s;
            for (const Span& sp : l.spans)
                s += sp.text;
            lines << s.trimmed();
        }
    // new text is written after the old: compare what stands on the page, not the order
    lines.sort();
    // Sorting goes by character code, not by the Turkish alphabet: Ü (U+00DC) comes before İ
    // (U+0130). That is why the expected strings list "Üçüncü satır" ahead of "İkinci satır".
    return lines.join(QLatin1Char('|'));
}

// Returns a copy of the first matching span on page 0, which stays usable after the page handle is
// gone and after later edits. Tests keep such copies as the "before" state. Most callers
// dereference the result at once, so the text has to be on the page.
std::optional<Span> span_with(PdfDocument& model, const QString& text)
{
    mupdf::Page page = model.page(0);
    for (const Block& b : page_text(page.get()))
        for (const Line& l : b.lines)
            for (const Span& sp : l.spans)
                if (sp.text.contains(text))
                    return sp;
    return std::nullopt;
}

// Answers the next text dialog: `inspect` sees it as it opened, then the text is typed and OK
// pressed (or Cancel, with `ok` false).
void answer_text(const QString& text, std::function<void(TextDialog*)> inspect = {}, bool ok = true)
{
    // Captured by value, because the dialog opens only after this function has returned.
    dialogs::answer_next([=](QWidget* w) {
        auto* dialog = qobject_cast<TextDialog*>(w);
        QVERIFY(dialog);
        // Runs before the text is replaced, so `inspect` sees what the view put into the dialog.
        if (inspect)
            inspect(dialog);
        // Replaces the whole content whatever is selected, so leading blanks the dialog offered
        // are lost unless `text` brings them along.
        dialog->text_edit->setPlainText(text);
        // On Cancel the new text has been typed already, which shows that rejecting the dialog
        // really discards it.
        ok ? dialog->accept() : dialog->reject();
    });
}

// Answers the next text dialog by typing over what it selected, then OK.
void type_over(const QString& text)
{
    dialogs::answer_next([=](QWidget* w) {
        auto* dialog = qobject_cast<TextDialog*>(w);
        QVERIFY(dialog);
        // Replaces only the current selection. Anything the dialog left unselected, such as a gap
        // before the word, stays in the text.
        dialog->text_edit->insertPlainText(text);
        dialog->accept();
    });
}

} // namespace

// Each test builds its own ShownView, with its own model, settings and view, and shares no state
// with the others. The answer to a dialog is queued before the click that opens it, and the result
// is read back from the page text, the undo history and the view's message signal.
class TestTextEditing : public QObject {
    Q_OBJECT

private slots:
    // ---- what can be edited, and how the rest of the line follows ---------------------------

    void field_text_is_not_offered_for_editing()
    {
        // The page has one line of its own plus a button field. The field's Rect counts y upwards
        // from the bottom while clicks count down from the top: on an 842-point page 600 to 630
        // becomes 212 to 242, so a click at 228 hits the caption.
        ShownView s(fixtures::make_content_pdf(
            "BT /F1 12 Tf 72 700 Td (Sayfa metni) Tj ET\n",
            {"<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (gonder) /Rect [72 600 272 630] /F 4 "
             "/MK << /CA (Gonder) >> /AP << /N APPEARANCE{BT /Helv 12 Tf 20 10 Td (Gonder) Tj ET} >> >>"}));
        s.view.set_tool(Tool::TEXT_EDIT);
        // A spy records only what is emitted after it is made, so it has to exist before the
        // click.
        QSignalSpy messages(&s.view, &PdfView::message);
        // the button's caption, drawn by its appearance, not by the page
        s.click(s.at_pdf(0, {110, 228}));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Burada düzenlenebilir metin bulunamadı."));
        QVERIFY(!s.model.can_undo());
    }

    void right_to_left_text_is_refused_and_kept()
    {
        ShownView s(fixtures::make_mixed_direction_pdf());
        s.view.set_tool(Tool::TEXT_EDIT);
        QSignalSpy messages(&s.view, &PdfView::message);
        // A copy taken before any edit; its box says where to click.
        const Span arabic = *span_with(s.model, fixtures::ARABIC_WORD);
        s.click(s.at_pdf(0, arabic.bbox.center()));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Sağdan sola yazılan metin henüz düzenlenemiyor."));
        QVERIFY(!s.model.can_undo());

        // the Latin word beside it opens alone, and the Arabic word stays as it was
        const Span latin = *span_with(s.model, QStringLiteral("dünya"));
        // Filled by the inspect callback while the click below runs, so it must be declared
        // outside the lambda.
        QString opened_with;
        // The span begins with the blank that parts it from the Arabic word. The replacement has
        // to repeat that blank, or the two words would run together.
        answer_text(QStringLiteral(" dünyalar"), [&](TextDialog* d) { opened_with = d->text_edit->toPlainText(); });
        // Index 0 of " dünya" is the blank, so index 3 is the "n", well inside the word.
        s.click(s.at_pdf(0, latin.chars[3].box.center()));
        QCOMPARE(opened_with, QStringLiteral(" dünya"));
        // All three words are on one line, so there is no "|" and their order on the page is
        // compared as well.
        QCOMPARE(page_words(s.model), QStringLiteral("Merhaba ") + fixtures::ARABIC_WORD + QStringLiteral(" dünyalar"));
        QVERIFY(span_with(s.model, fixtures::ARABIC_WORD)->rtl);
    }

    void a_replacement_moves_the_rest_of_its_line()
    {
        // "Ad:", a gap, "Ali" in bold, " Veli bey"; a longer line below is the column's edge
        ShownView s(fixtures::make_content_pdf(
            "BT /F1 12 Tf 72 700 Td (Ad:) Tj 24 0 Td /F2 12 Tf (Ali) Tj /F1 12 Tf ( Veli bey) Tj ET\n"
            "BT /F1 12 Tf 72 685 Td (Bu ikinci satir ilkinden biraz daha uzun bir satir) Tj ET\n"));
        s.view.set_tool(Tool::TEXT_EDIT);
        QSignalSpy messages(&s.view, &PdfView::message);
        // Both spans are copied before the edit, because the positions after it are measured
        // against them.
        const Span ali = *span_with(s.model, QStringLiteral("Ali"));
        const Span veli = *span_with(s.model, QStringLiteral("Veli"));
        // typing replaces the word and keeps the gap before it
        type_over(QStringLiteral("Mehmet Ali"));
        // In this span index 0 is the gap and index 1 the "A", so the click lands on the "l".
        s.click(s.at_pdf(0, ali.chars[2].box.center()));
        const Span written = *span_with(s.model, QStringLiteral("Mehmet"));
        // The new word starts exactly where the "A" stood, not where the gap began, so the space
        // after "Ad:" is kept.
        QVERIFY(std::abs(written.origin.x() - ali.chars[1].origin.x()) < 0.01);
        const Span moved = *span_with(s.model, QStringLiteral("Veli"));
        // What follows must begin where the replacement ends. The 0.05 allows for rounding in the
        // boxes.
        QVERIFY2(moved.bbox.left() >= written.bbox.right() - 0.05,
                 qPrintable(QStringLiteral("%1 < %2").arg(moved.bbox.left()).arg(written.bbox.right())));
        // "Mehmet Ali" is seven characters longer than "Ali", so at 12 points the rest has to move
        // by well over 40 points.
        QVERIFY(moved.origin.x() > veli.origin.x() + 40);
        QCOMPARE(moved.font, veli.font);
        // The second line of the page is longer and sets the column's right edge. The widened
        // first line still ends before it, so no warning is due.
        QCOMPARE(messages.count(), 0); // still inside the column

        // far past the column's edge: the user is told
        type_over(QStringLiteral("Mehmet Ali Ahmet Can Yılmaz Öztürk"));
        // `written` was read after the first edit, so its boxes match the page as it now stands.
        // The copies made earlier would point to old positions.
        s.click(s.at_pdf(0, written.chars[1].box.center()));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Yeni metin satırın sütun kenarını aşıyor."));

        s.model.undo();
        s.model.undo();
        // Undoing both edits restores the position exactly, so no tolerance is needed.
        QCOMPARE(span_with(s.model, QStringLiteral("Veli"))->origin, veli.origin);
    }

    void moving_a_tex_paragraph_keeps_its_font()
    {
        CORPUS_FILE(file, QStringLiteral("minimal-document.pdf"));
        ShownView s(file);
        s.view.set_tool(Tool::TEXT_MOVE);
        // Base font names, held as a set: neither the order nor repeated entries matter in the
        // comparison after the move.
        std::set<QString> fonts_before;
        {
            mupdf::Page page = s.model.page(0);
            for (const PageFont& f : page_fonts(page.get()))
                fonts_before.insert(f.basefont);
        }
        // Takes the very first span of the page, whatever its text, so the test does not depend on
        // the wording of the file.
        const Span first = [&] {
            mupdf::Page page = s.model.page(0);
            return page_text(page.get()).front().lines.front().spans.front();
        }();
        // The drag is in view pixels while origins are in points. The check below therefore only
        // asks for a clear move downwards, more than 10 points, and no exact distance.
        const QPoint from = s.at_pdf(0, first.bbox.center());
        s.drag(from, from + QPoint(0, 60));
        QCOMPARE(s.model.undo_label(), QStringLiteral("Metni taşı"));
        // Loaded only after the drag, so that it shows the changed content.
        mupdf::Page page = s.model.page(0);
        std::set<QString> fonts_after;
        for (const PageFont& f : page_fonts(page.get()))
            fonts_after.insert(f.basefont);
        // Equality works both ways: the move may neither bring in a substitute font nor lose one
        // the page had.
        QCOMPARE(fonts_after, fonts_before);
        // Searched by its complete text, so the move must also keep the characters readable and in
        // one span.
        const Span moved = *span_with(s.model, first.text);
        QCOMPARE(moved.font, first.font);
        QVERIFY(moved.origin.y() > first.origin.y() + 10);
    }

    void editing_a_span_in_the_documents_font()
    {
        ShownView s(text_document());
        QVERIFY(s.exposed);
        s.view.set_tool(Tool::TEXT_EDIT);
        // Kept from before the edit to compare baseline and colour afterwards.
        const Span before = *span_with(s.model, QStringLiteral("İkinci"));
        QString opened_with, family_entry;
        // The callback writes to locals by reference. That works because the dialog opens and
        // closes within the click below, while they still exist.
        answer_text(QStringLiteral("Yeni satır"), [&](TextDialog* d) {
            opened_with = d->text_edit->toPlainText();
            family_entry = d->family_box->currentText();
        });
        s.click(s.at_pdf(0, before.bbox.center()));
        QCOMPARE(opened_with, QStringLiteral("İkinci satır"));
        // Only the beginning is compared, since the name of the font follows in the brackets.
        QVERIFY2(family_entry.startsWith(QStringLiteral("Belgedeki font (")), qPrintable(family_entry));
        QCOMPARE(page_words(s.model), QStringLiteral("Ayrı paragraf|Birinci satır|Yeni satır|Üçüncü satır"));
        const Span after = *span_with(s.model, QStringLiteral("Yeni"));
        // The new text must sit on the old baseline, or the line would no longer fit its
        // neighbours.
        QVERIFY(std::abs(after.origin.y() - before.origin.y()) < 0.01);
        // The old colour is the fixture's dark blue, so this fails if the edit writes in default
        // black.
        QCOMPARE(after.color, before.color);
        QCOMPARE(s.model.undo_label(), QStringLiteral("Metni düzenle"));

        s.model.undo();
        // The same four lines as before the edit, in the sorted order that page_words gives.
        QCOMPARE(page_words(s.model), QStringLiteral("Ayrı paragraf|Birinci satır|Üçüncü satır|İkinci satır"));
        s.model.redo();
        QVERIFY(page_words(s.model).contains(QStringLiteral("Yeni satır")));
    }

    // A heading in URW's Times clone, whose bold is named "Medium" and whose descriptor gives
    // only its stem (no ForceBold), not embedded: the dialog offers bold and the edit is bold.
    void editing_a_medium_heading_keeps_it_bold()
    {
        const QByteArray content = "BT /F1 14 Tf 72 700 Td (Abstract) Tj ET";
        // The objects are numbered by their place in this list, starting at 1. References such as
        // "5 0 R" for the font and "6 0 R" for its descriptor depend on that order.
        ShownView s(fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
            "/Contents 4 0 R >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /XJQKDZ+NimbusRomNo9L-Medi /FontDescriptor 6 0 R "
            "/Encoding /WinAnsiEncoding >>",
            "<< /Type /FontDescriptor /FontName /XJQKDZ+NimbusRomNo9L-Medi /Flags 34 /ItalicAngle 0 "
            "/FontBBox [-168 -341 1000 960] /Ascent 683 /Descent -217 /CapHeight 676 /StemV 140 >>",
        }));
        QVERIFY(s.exposed);
        s.view.set_tool(Tool::TEXT_EDIT);
        const Span before = *span_with(s.model, QStringLiteral("Abstract"));
        bool bold = false;
        QString family;
        // Both values are noted before the new text is typed, so they show what the view worked
        // out from the font name alone.
        answer_text(QStringLiteral("Özet"), [&](TextDialog* d) {
            bold = d->bold_box->isChecked();
            family = d->family_box->currentText();
        });
        s.click(s.at_pdf(0, before.bbox.center()));
        QVERIFY(bold);
        // The clone's own name is of no use to the user, so the dialog has to offer the family it
        // stands for.
        QCOMPARE(family, QStringLiteral("Times New Roman"));
        QVERIFY(span_with(s.model, QStringLiteral("Özet")));
        // pdffonts reads from a path, so the built bytes are first written to a folder that
        // vanishes with the test.
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("b.pdf")), s.model.build_bytes());
        const QString listed = QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdffonts"), {path}));
        // The bold face is accepted with a hyphen or a blank in its name.
        QVERIFY2(listed.contains(QStringLiteral("Serif-Bold")) || listed.contains(QStringLiteral("Serif Bold")),
                 qPrintable(listed));
    }

    void editing_reports_what_it_could_not_do()
    {
        ShownView s(text_document());
        s.view.set_tool(Tool::TEXT_EDIT);
        QSignalSpy messages(&s.view, &PdfView::message);

        // nothing within 3 points: a message, no dialog, no undo step
        s.click(s.at_pdf(0, {400, 250}));
        // takeLast() also removes the message, so a later check cannot be met by this old one.
        QCOMPARE(messages.takeLast().at(0).toString(), QStringLiteral("Burada düzenlenebilir metin bulunamadı."));
        QVERIFY(!s.model.can_undo());

        // cancelling changes nothing
        const Span span = *span_with(s.model, QStringLiteral("Birinci"));
        // Text is typed and then cancelled, so an unchanged history proves that the typed text was
        // dropped.
        answer_text(QStringLiteral("boş ver"), {}, false);
        s.click(s.at_pdf(0, span.bbox.center()));
        QVERIFY(!s.model.can_undo());

        // a character the embedded subset lacks: the fallback family, and the user is told
        // (the Liberation font written by the fixture has no CJK glyph)
        answer_text(QStringLiteral("Birinci 中"));
        // The click can reuse the old position because the cancelled dialog changed nothing on the
        // page.
        s.click(s.at_pdf(0, span.bbox.center()));
        // Only the fixed beginning is compared, so the rest of the message does not matter here.
        QVERIFY2(messages.last().at(0).toString().startsWith(QStringLiteral("Belgedeki font yeni karakterleri içermediği için ")),
                 qPrintable(messages.last().at(0).toString()));

        // an emptied text removes the span
        const Span other = *span_with(s.model, QStringLiteral("Ayrı"));
        // Accepting an empty text counts as a deletion, unlike Cancel, which keeps the span.
        answer_text(QString());
        s.click(s.at_pdf(0, other.bbox.center()));
        QVERIFY(!page_words(s.model).contains(QStringLiteral("Ayrı")));
    }

    void added_text_starts_at_the_click_upright_on_a_turned_page()
    {
        // The page is turned by 90 degrees, so directions in the page's own space differ from
        // those on the screen. Text written without regard to that would appear sideways.
        ShownView s(fixtures::make_pdf(QList<fixtures::PageSpec>{{595, 842, 90, QString()}}));
        s.view.set_tool(Tool::TEXT_ADD);
        // Watches whether the family picked in the dialog is stored in the tool settings. Exactly
        // one change is expected for one insertion.
        QSignalSpy changed(&s.settings, &ToolSettings::changed);
        // Kept as a view position, because it is mapped a second time further down, into displayed
        // coordinates.
        const QPoint click = s.at_pdf(0, {300, 200});
        answer_text(QStringLiteral("Dik duran yazı"), [](TextDialog* d) {
            d->family_box->setCurrentText(QStringLiteral("Times New Roman"));
        });
        s.click(click);
        QCOMPARE(s.model.undo_label(), QStringLiteral("Metin ekle"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(s.settings.font_family, QStringLiteral("Times New Roman"));

        // read as displayed: the text runs left to right, its top near the click
        mupdf::Page page = s.model.page(0);
        // Extracts the page as it is shown, with the rotation applied, so "left to right" means
        // what the user sees.
        const mupdf::StructuredText shown = mupdf::extract_displayed_text(page.get());
        QVERIFY(!shown.empty() && !shown.front().lines.empty());
        const mupdf::Line& line = shown.front().lines.front();
        // The x part of the line's direction is its cosine: 1 is exactly left to right, and
        // sideways text would give about 0.
        QVERIFY(line.dir.x() > 0.99);
        // The same click in the coordinates of the displayed text, which makes the two positions
        // comparable.
        const QPointF top = s.view.scene_to_view_pt(0, s.view.mapToScene(click));
        // The top of the line may differ by up to 4 points, whereas the start of the first letter,
        // checked next, must be within 1 point of the click.
        QVERIFY2(std::abs(line.bbox.top() - top.y()) < 4, qPrintable(QString::number(line.bbox.top() - top.y())));
        QVERIFY(std::abs(line.spans.front().chars.front().origin.x() - top.x()) < 1);
    }

    void moving_a_block_or_one_line()
    {
        ShownView s(text_document());
        s.view.set_tool(Tool::TEXT_MOVE);
        // Converts between the pixels of a drag and the points of the page; the expected distances
        // below are divided by it.
        const double scale = s.view.scale();
        const Span first = *span_with(s.model, QStringLiteral("Birinci"));
        const Span third = *span_with(s.model, QStringLiteral("Üçüncü"));
        // Every drag on text below starts at this point, so each move is undone before the next
        // one, or the line would no longer be there.
        const QPoint from = s.at_pdf(0, first.bbox.center());

        // the whole block, 100 × 50 scene units
        s.drag(from, from + QPoint(100, 50));
        QCOMPARE(s.model.undo_label(), QStringLiteral("Metni taşı"));
        // At a scale of 2, for example, 100 pixels would be 50 points.
        const double dx = 100 / scale, dy = 50 / scale;
        QVERIFY(std::abs(span_with(s.model, QStringLiteral("Birinci"))->origin.x() - first.origin.x() - dx) < 0.2);
        // The third line is checked although the first was grabbed, which shows that the whole
        // block came along.
        QVERIFY(std::abs(span_with(s.model, QStringLiteral("Üçüncü"))->origin.y() - third.origin.y() - dy) < 0.2);
        // The paragraph further down is a block of its own and must stay on its baseline of 400.
        QVERIFY(std::abs(span_with(s.model, QStringLiteral("Ayrı"))->origin.y() - 400) < 0.01);
        s.model.undo();

        // with Ctrl one line only, and Shift keeps it on its row
        s.drag(from, from + QPoint(80, 12), Qt::ControlModifier | Qt::ShiftModifier);
        // Ctrl narrows the move to the grabbed line and Shift to one axis: the 80 pixels across
        // count, the 12 down are dropped.
        QVERIFY(std::abs(span_with(s.model, QStringLiteral("Birinci"))->origin.x() - first.origin.x() - 80 / scale) < 0.2);
        QVERIFY(std::abs(span_with(s.model, QStringLiteral("Birinci"))->origin.y() - first.origin.y()) < 0.01);
        QVERIFY(std::abs(span_with(s.model, QStringLiteral("Üçüncü"))->origin.x() - third.origin.x()) < 0.01);
        s.model.undo();
        // Two moves and two undos leave nothing, so each drag made a single step.
        QVERIFY(!s.model.can_undo());

        // a twitch is no move: no undo step
        s.drag(from, from + QPoint(1, 0));
        // A movement of one pixel counts as a shaky click and must not clutter the history.
        QVERIFY(!s.model.can_undo());

        // nowhere near text
        QSignalSpy messages(&s.view, &PdfView::message);
        // A spot between the block and the lone paragraph, to the right of both, with no text near
        // it.
        const QPoint empty = s.at_pdf(0, {400, 250});
        s.drag(empty, empty + QPoint(50, 50));
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Burada taşınabilir metin bulunamadı."));
        QVERIFY(!s.model.can_undo());
    }

    void deleting_the_selected_text_keeps_pending_marks()
    {
        ShownView s(text_document());
        {
            mupdf::Page page = s.model.page(0);
            // The mark is set on the page directly and not through the model's edit(), so it adds
            // no undo step. Its area, y 600 to 630, is clear of all the text.
            mupdf::add_redaction_mark(page.get(), QRectF(300, 600, 100, 30), Rgb{0, 0, 1}, QStringLiteral("bekliyor"));
        }
        s.view.select_all_page(0);
        // Made after the selection, so that the signals of selecting are not counted.
        QSignalSpy selection(&s.view, &PdfView::selectionChanged);
        s.view.delete_selected_text();
        QCOMPARE(s.model.undo_label(), QStringLiteral("Metni sil"));
        QCOMPARE(page_words(s.model), QString());
        QVERIFY(!s.view.has_text_selection());
        // The selection is gone after the deletion, but without a selectionChanged signal.
        QCOMPARE(selection.count(), 0);
        {
            mupdf::Page page = s.model.page(0);
            const std::vector<mupdf::RedactionMark> marks = mupdf::redaction_marks(page.get());
            // The mark must come through with its note and fill colour: deleting text may neither
            // apply a mark the user has left pending nor drop it.
            QCOMPARE(int(marks.size()), 1);
            QCOMPARE(marks[0].content, QStringLiteral("bekliyor"));
            QCOMPARE(marks[0].fill, Color(Rgb{0, 0, 1}));
        }
        s.model.undo();
        QCOMPARE(page_words(s.model), QStringLiteral("Ayrı paragraf|Birinci satır|Üçüncü satır|İkinci satır"));
        // nothing selected: nothing to do
        s.view.delete_selected_text();
        // The one undo above emptied the history, so any step found here would come from this
        // second call.
        QVERIFY(!s.model.can_undo());
    }

    void editing_a_real_documents_line()
    {
        CORPUS_FILE(file, QStringLiteral("002-trivial-libre-office-writer.pdf"));
        ShownView s(file);
        s.view.set_tool(Tool::TEXT_EDIT);
        const Span span = *span_with(s.model, QStringLiteral("Lorem ipsum"));
        QString info, family_entry;
        answer_text(QStringLiteral("Lorem ipsum dolor"), [&](TextDialog* d) {
            // The label is picked out among the dialog's labels by its grey style sheet; changing
            // that style there would leave `info` empty.
            for (const QLabel* l : d->findChildren<QLabel*>())
                if (l->styleSheet() == QStringLiteral("color: gray"))
                    info = l->text();
            // Reads the first entry of the list rather than the current one, so the document's own
            // font has to stand at the top.
            family_entry = d->family_box->itemText(0);
        });
        s.click(s.at_pdf(0, span.chars[2].box.center()));
        // the font's name as the user knows it, without the subset tag (BAAAAA+)
        QCOMPARE(info, QStringLiteral("Orijinal font: DejaVuSans"));
        QCOMPARE(family_entry, QStringLiteral("Belgedeki font (DejaVuSans)"));
        // Split into lines so that the new text must make up a whole line, not just part of one.
        const QStringList lines = page_words(s.model).split(QLatin1Char('|'));
        QVERIFY(lines.contains(QStringLiteral("Lorem ipsum dolor")));
        QVERIFY(!page_words(s.model).contains(QStringLiteral("sadipscing elitr, sed diam nonumy eirmod tempor|")));
        // written with the document's own font object: no font was added
        mupdf::Page page = s.model.page(0);
        // Font objects are told apart by their number in the file. A fallback font or a second
        // copy of the same one would add another number, so a single one proves that the existing
        // object was used again.
        std::set<int> xrefs;
        for (const PageFont& f : page_fonts(page.get()))
            xrefs.insert(f.xref);
        QCOMPARE(int(xrefs.size()), 1);
    }
};

KORVANA_TEST_MAIN(TestTextEditing)
#include "test_text_editing.moc"
