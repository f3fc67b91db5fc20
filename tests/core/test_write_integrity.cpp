// What a write keeps of a damaged file: turned pages and stamps reach the written file, fonts
// that resolved before still resolve, and a save that would lose either fails in Turkish and
// writes nothing. Form fields nobody touched keep their looks byte for byte.

#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/annotation_create.h"
#include "mupdf/annotations.h"
#include "mupdf/document_io.h"
#include "mupdf/objects.h"
#include "mupdf/pages.h"
#include "mupdf/write_check.h"
#include "operations/page_ops.h"
#include "operations/stamps.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

QByteArray stream(const QByteArray& dict, const QByteArray& content)
{
    return "<< " + dict + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

const QByteArray FONT = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

QByteArray page(int content, const QByteArray& font = "5 0 R")
{
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 " + font
           + " >> >> /Contents " + QByteArray::number(content) + " 0 R >>";
}

// One page reading "Hello World": catalog, pages, page, content, font (objects 1 … 5).
QList<QByteArray> hello_objects()
{
    return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page(4),
            stream("", "BT /F1 24 Tf 40 200 Td (Hello World) Tj ET"), FONT};
}

qsizetype offset_of(const QByteArray& pdf, int num)
{
    return pdf.indexOf("\n" + QByteArray::number(num) + " 0 obj") + 1;
}

// The objects 1 … n of `direct` written plainly, `packed` (number, object) inside an object
// stream, and a cross-reference stream whose entry for the object stream is `shift` bytes off.
QByteArray with_object_stream(const QList<QByteArray>& direct, const QList<QPair<int, QByteArray>>& packed, int shift)
{
    QByteArray head;
    QByteArray body;
    for (const auto& [num, obj] : packed) {
        head += QByteArray::number(num) + ' ' + QByteArray::number(body.size()) + ' ';
        body += obj + '\n';
    }
    const int objstm = int(direct.size() + packed.size()) + 1;
    QList<QByteArray> objects = direct;
    for (int i = 0; i < packed.size(); ++i)
        objects << "null"; // placeholders, left out of the file below
    QByteArray pdf = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < direct.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + direct[i] + "\nendobj\n";
    }
    const qsizetype stm_at = pdf.size();
    pdf += QByteArray::number(objstm) + " 0 obj\n"
           + stream("/Type /ObjStm /N " + QByteArray::number(packed.size()) + " /First " + QByteArray::number(head.size()),
                    head + body)
           + "\nendobj\n";
    const int xref = objstm + 1;
    const qsizetype xref_at = pdf.size();
    QByteArray rows;
    auto row = [&rows](int type, qsizetype field2, int field3) {
        rows += char(type);
        rows += char((field2 >> 16) & 0xff);
        rows += char((field2 >> 8) & 0xff);
        rows += char(field2 & 0xff);
        rows += char(field3);
    };
    row(0, 0, 255);
    for (qsizetype offset : offsets)
        row(1, offset, 0);
    for (int i = 0; i < packed.size(); ++i)
        row(2, objstm, i);
    row(1, stm_at + shift, 0);
    row(1, xref_at, 0);
    pdf += QByteArray::number(xref) + " 0 obj\n"
           + stream("/Type /XRef /Size " + QByteArray::number(xref + 1) + " /W [1 3 1] /Root 1 0 R", rows)
           + "\nendobj\nstartxref\n" + QByteArray::number(xref_at) + "\n%%EOF\n";
    return pdf;
}

struct Damaged {
    const char* name;
    QByteArray pdf;
    int pages;
    int turned = 90; // the rotation a turn by 90 gives
};

QList<Damaged> damaged_files()
{
    const QByteArray hello = fixtures::make_raw_pdf(hello_objects());
    QList<QByteArray> beyond = hello_objects();
    beyond[2] = page(4, "6 0 R");
    beyond[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    beyond << FONT;
    QList<QByteArray> twice = hello_objects();
    twice[1] = "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>";
    QList<QByteArray> inherited = hello_objects();
    inherited[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 >>";
    const QList<QByteArray> unpacked = hello_objects().mid(0, 4);
    return {
        // MuPDF finds the wrong object there, repairs the table when it first reads the font,
        // and the repair took back every edit made before it
        {"font entry points at another object", fixtures::with_xref_offset(hello, 5, offset_of(hello, 4)), 1},
        {"font entry points into the header", fixtures::with_xref_offset(hello, 5, 3), 1},
        // the font read as null, and the first object the stamp added took its number
        {"font past the end of the table", fixtures::without_last_xref_entry(fixtures::make_raw_pdf(beyond)), 1},
        // both places turned by the same object, twice
        {"two places in the tree hold one page", fixtures::make_raw_pdf(twice), 2},
        // the font is packed in an object stream the table misplaces
        {"object stream entry points elsewhere", with_object_stream(unpacked, {{5, FONT}}, 40), 1},
        {"turn inherited from the tree", fixtures::make_raw_pdf(inherited), 1, 180},
    };
}

QString pdftotext(const QString& file)
{
    return QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}));
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<int> rotations(pdf_document* doc)
{
    std::vector<int> out;
    for (int i = 0, n = mupdf::count_pages(doc); i < n; ++i) {
        out.push_back(int(mupdf::value_number(doc, mupdf::from_page(i, true), "Rotate").value_or(0)));
    }
    return out;
}

// The base font of the page's font resource `name`.
QByteArray font_name(pdf_document* doc, int index, const char* name)
{
    const std::optional<QString> base =
        mupdf::value_string(doc, mupdf::from_page(index, true), "Resources/Font/" + QByteArray(name) + "/BaseFont");
    return base ? base->toLatin1() : QByteArray();
}

// The decoded normal appearance of field `name` in state `state` (empty: the only one).
QByteArray appearance(pdf_document* doc, const char* name, const char* state)
{
    QByteArray out;
    const mupdf::PathStart trailer = mupdf::from_trailer();
    for (int i = 0; i < mupdf::value_length(doc, trailer, "Root/AcroForm/Fields"); ++i) {
        const QByteArray field = "Root/AcroForm/Fields/" + QByteArray::number(i);
        if (mupdf::value_string(doc, trailer, field + "/T") != QString::fromUtf8(name))
            continue;
        const QByteArray normal = field + "/AP/N" + (*state ? "/" + QByteArray(state) : QByteArray());
        if (const std::optional<QByteArray> stream = mupdf::value_stream(doc, trailer, normal))
            out = *stream;
    }
    return out;
}

// A text field whose format script shows /V 232324 as "232,324.00", and a check box whose
// on look is a blue Dingbats tick with a red stroke of its own (its off look left out when
// `off_look` is false; its Dingbats font declared with a text encoding when `encoded`); a
// second, empty page.
QByteArray form_pdf(bool need_appearances, bool off_look = true, bool encoded = false)
{
    const QByteArray amount = "/Tx BMC q BT /Helv 12 Tf 0 g 2 6 Td (232,324.00) Tj ET Q EMC";
    const QByteArray tick = "q 0 0 1 rg BT /ZaDb 14 Tf 3 3 Td (4) Tj ET Q 1 0 0 RG 2 w 2 2 m 16 16 l S";
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R] /NeedAppearances "
            + QByteArray(need_appearances ? "true" : "false")
            + " /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 10 0 R /ZaDb 11 0 R >> >> >> >>", // 1
        "<< /Type /Pages /Kids [3 0 R 12 0 R] /Count 2 >>",                                   // 2
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R >> >>"
        " /Contents 4 0 R /Annots [6 0 R 7 0 R] >>",                                          // 3
        stream("", "BT /F1 12 Tf 20 250 Td (Form) Tj ET"), FONT,                              // 4, 5
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /V (232324) /Rect [20 180 200 200] /P 3 0 R"
        " /DA (/Helv 12 Tf 0 g) /AA << /F 13 0 R /K 14 0 R >> /AP << /N 8 0 R >> /F 4 >>",   // 6
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (ok) /V /Yes /AS /Yes /Rect [20 120 40 140] /P 3 0 R"
        " /MK << /CA (4) >> /AP << /N << /Yes 9 0 R /Off " + QByteArray(off_look ? "15" : "99") + " 0 R >> >> /F 4 >>", // 7
        stream("/Type /XObject /Subtype /Form /BBox [0 0 180 20] /Resources << /Font << /Helv 10 0 R >> >>", amount), // 8
        stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << /Font << /ZaDb 11 0 R >> >>", tick), // 9
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",  // 10
        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats" + QByteArray(encoded ? " /Encoding /WinAnsiEncoding" : "")
            + " >>",                                                                          // 11
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",                            // 12
        "<< /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >>",            // 13
        "<< /S /JavaScript /JS (AFNumber_Keystroke\\(2, 0, 0, 0, \"\", true\\);) >>",         // 14
        stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", ""),                        // 15
    });
}

// Saves `model` as `out`: empty, or the reason the save was refused.
QString save_failure(PdfDocument& model, const QString& out)
{
    try {
        model.save(out, mupdf::saving());
    } catch (const UserError& e) {
        return e.message();
    }
    return QString();
}

// Two pages reading "Hello World" and "Page Two"; the second page's font is object 8, the
// last one.
QList<QByteArray> two_page_objects()
{
    return {"<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
            page(4),
            stream("", "BT /F1 24 Tf 40 200 Td (Hello World) Tj ET"),
            FONT,
            page(7, "8 0 R"),
            stream("", "BT /F1 24 Tf 40 200 Td (Page Two) Tj ET"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"};
}

} // namespace

class TestWriteIntegrity : public QObject {
    Q_OBJECT
private slots:
    void damaged_files_keep_turns_and_stamps_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("stamp");
        QTest::addColumn<int>("rotation");
        for (const Damaged& d : damaged_files()) {
            QTest::newRow((QByteArray(d.name) + ", turned").constData()) << d.pdf << d.pages << false << d.turned;
            QTest::newRow((QByteArray(d.name) + ", stamped").constData()) << d.pdf << d.pages << true << d.turned - 90;
        }
    }

    void damaged_files_keep_turns_and_stamps()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, pages);
        QFETCH(bool, stamp);
        QFETCH(int, rotation);
        QTemporaryDir dir;
        const QString in = fixtures::write_file(dir.filePath(QStringLiteral("in.pdf")), pdf);
        const QString out = dir.filePath(QStringLiteral("out.pdf"));
        PdfDocument model(in);
        QCOMPARE(model.page_count(), pages);
        mupdf::WriteExpectation expected;
        const std::vector<int> all = pages == 1 ? std::vector<int>{0} : std::vector<int>{0, 1};
        const bool done = model.edit(QStringLiteral("x"), DocumentChange::structure(), [&] {
            if (stamp)
                operations::watermark(model.doc(), pages == 1 ? operations::PageList{0} : operations::PageList{0, 1},
                                      QStringLiteral("WMARK"), QStringLiteral("Arial"), 30, Rgb{0, 0, 0}, 1, 0, false,
                                      true, &expected);
            else
                operations::rotate_pages(model.doc(), all, 90, &expected);
        });
        QVERIFY(done);
        model.expect_written(expected);
        const QString refused = save_failure(model, out);
        QVERIFY2(refused.isEmpty(), qPrintable(refused));

        const QByteArray written = read(out);
        QVERIFY(fixtures::qpdf_check(written));
        const QString text = pdftotext(out);
        QCOMPARE(text.count(QStringLiteral("Hello World")), pages);
        if (stamp)
            QCOMPARE(text.count(QStringLiteral("WMARK")), pages);
        const mupdf::Document reopened = mupdf::open_pdf(written);
        QCOMPARE(rotations(reopened.get()), std::vector<int>(size_t(pages), rotation));
        // The page's font is the one it had, not an object added later under its number.
        for (int i = 0; i < pages; ++i)
            QCOMPARE(font_name(reopened.get(), i, "F1"), QByteArray("Helvetica"));
    }

    void edits_outlive_a_repair_in_the_window_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("late"); // MuPDF repairs the file after the edit, in a way no check foresees
        const QList<QByteArray> objects = two_page_objects();
        const QByteArray pdf = fixtures::make_raw_pdf(objects);
        // found from the table's headers at opening and repaired before the first edit
        QTest::newRow("font entry points at another object") << fixtures::with_xref_offset(pdf, 8, offset_of(pdf, 7)) << false;
        QTest::newRow("font past the end of the table") << fixtures::without_last_xref_entry(pdf) << false;
        QTest::newRow("object stream entry points elsewhere")
            << with_object_stream(objects.mid(0, 7), {{8, objects[7]}}, 40) << false;
        // the edits go back into the file read again
        QTest::newRow("repaired after the edit") << pdf << true;
    }

    void edits_outlive_a_repair_in_the_window()
    {
        // a note added on page 1, then page 2 drawn as the view would, reading its broken font
        QFETCH(QByteArray, pdf);
        QFETCH(bool, late);
        QTemporaryDir dir;
        const QString in = fixtures::write_file(dir.filePath(QStringLiteral("in.pdf")), pdf);
        const QString out = dir.filePath(QStringLiteral("out.pdf"));
        PdfDocument model(in);
        QCOMPARE(model.page_count(), 2);
        QStringList failures;
        connect(&model, &PdfDocument::editFailed, this, [&](const QString& m) { failures << m; });
        QVERIFY(model.edit(QStringLiteral("Not"), DocumentChange::on_pages({0}), [&] {
            mupdf::AnnotStyle style;
            style.contents = QStringLiteral("not");
            mupdf::add_note(model.page_ref(0), QPointF(50, 50), style);
        }));
        if (late)
            mupdf::rebuild_table(model.doc());
        mupdf::render_page(model.page(1).get(), 0.5f);
        QCoreApplication::processEvents(); // the view's pass over its pages ends
        QCOMPARE(int(mupdf::page_annots(model.page_ref(0)).size()), 1);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        const QString refused = save_failure(model, out);
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        const QByteArray written = read(out);
        QVERIFY(fixtures::qpdf_check(written));
        const QString text = pdftotext(out);
        QVERIFY(text.contains(QStringLiteral("Hello World")));
        QVERIFY(text.contains(QStringLiteral("Page Two")));
        const mupdf::Document reopened = mupdf::open_pdf(written);
        const mupdf::Page first = mupdf::load_page(reopened.get(), 0);
        QCOMPARE(int(mupdf::page_annots(first.get()).size()), 1);
        QCOMPARE(font_name(reopened.get(), 1, "F1"), QByteArray("Courier"));
    }

    void edits_a_repair_took_for_good_are_never_saved()
    {
        // read as a large file is, from disk; another program writes into it, then MuPDF repairs
        // the document: the edits cannot be read back in, which the user hears at once, and
        // no save writes the document without them
        QTemporaryDir dir;
        const QString in = fixtures::write_file(dir.filePath(QStringLiteral("in.pdf")), fixtures::make_raw_pdf(two_page_objects()));
        PdfDocument::set_read_whole_limit(0);
        PdfDocument model(in);
        PdfDocument::set_read_whole_limit(READ_WHOLE_LIMIT);
        QStringList failures;
        connect(&model, &PdfDocument::editFailed, this, [&](const QString& m) { failures << m; });
        QVERIFY(model.edit(QStringLiteral("Not"), DocumentChange::on_pages({0}),
                           [&] { mupdf::add_note(model.page_ref(0), QPointF(50, 50), mupdf::AnnotStyle{}); }));
        {
            QFile file(in); // in place: the file the document reads from
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(file.size());
            file.write("% appended by another program\n");
        }
        mupdf::rebuild_table(model.doc());
        model.page_ref(1);
        QCoreApplication::processEvents();
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].startsWith(QStringLiteral("Dosya bozuk")), qPrintable(failures[0]));
        QVERIFY(model.edits_lost());
        const QString out = dir.filePath(QStringLiteral("out.pdf"));
        QVERIFY_THROWS_EXCEPTION(UserError, model.save(out, mupdf::saving()));
        QVERIFY(!QFile::exists(out));
    }

    void save_refuses_a_file_without_the_promised_change()
    {
        // A turn promised but never made (as when a repair during the write took the edit
        // back) may not be reported as saved, and leaves no file behind.
        QTemporaryDir dir;
        const QString in = fixtures::write_file(dir.filePath(QStringLiteral("in.pdf")), fixtures::make_raw_pdf(hello_objects()));
        const QString out = dir.filePath(QStringLiteral("out.pdf"));
        PdfDocument model(in);
        QVERIFY(model.edit(QStringLiteral("x"), DocumentChange::structure(), [] {}));
        mupdf::WriteExpectation expected;
        expected.rotations[0] = 90;
        model.expect_written(expected);
        try {
            model.save(out, mupdf::saving());
            QFAIL("saved");
        } catch (const UserError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Kaydedilmedi: 1. sayfa döndürülemedi")), qPrintable(e.message()));
        }
        QVERIFY(!QFile::exists(out));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void written_problem_names_what_was_lost()
    {
        const mupdf::Document before = mupdf::open_pdf(fixtures::make_raw_pdf(hello_objects()));
        const mupdf::WriteRecord record = mupdf::record_pages(before.get());
        QVERIFY(!mupdf::written_problem(record, before.get()));
        QList<QByteArray> objects = hello_objects();
        objects[2] = page(4, "null");
        const mupdf::Document lost_font = mupdf::open_pdf(fixtures::make_raw_pdf(objects));
        const std::optional<QString> problem = mupdf::written_problem(record, lost_font.get());
        QVERIFY(problem && problem->contains(QStringLiteral("Font/F1")));
        // A write that rewrites the content may drop a name, but never leave it null.
        objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << >> >> /Contents 4 0 R >>";
        const mupdf::Document pruned = mupdf::open_pdf(fixtures::make_raw_pdf(objects));
        mupdf::WriteExpectation cleaned;
        cleaned.cleaned = true;
        QVERIFY(mupdf::written_problem(record, pruned.get()));
        QVERIFY(!mupdf::written_problem(record, pruned.get(), cleaned));
        QVERIFY(mupdf::written_problem(record, lost_font.get(), cleaned));

        mupdf::WriteExpectation expected;
        expected.contents[0].push_back("(Hello World) Tj");
        QVERIFY(!mupdf::written_problem(record, before.get(), expected));
        expected.contents[0].push_back("(Watermark) Tj");
        QVERIFY(mupdf::written_problem(record, before.get(), expected));
    }

    void untouched_fields_keep_their_looks_data()
    {
        QTest::addColumn<bool>("need_appearances");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("off_look");
        QTest::addColumn<bool>("encoded");
        for (const bool need : {true, false}) {
            const QByteArray asked = need ? ", readers asked to redraw" : "";
            for (const char* op : {"save", "rotate", "watermark", "move pages"})
                QTest::newRow((QByteArray(op) + asked).constData()) << need << QString::fromLatin1(op) << true << false;
            QTest::newRow(("save, check box without an off look" + asked).constData())
                << need << QStringLiteral("save") << false << false;
            QTest::newRow(("save, tick in a Dingbats font with a text encoding" + asked).constData())
                << need << QStringLiteral("save") << true << true;
        }
    }

    void untouched_fields_keep_their_looks()
    {
        QFETCH(bool, need_appearances);
        QFETCH(QString, operation);
        QFETCH(bool, off_look);
        QFETCH(bool, encoded);
        const QByteArray pdf = form_pdf(need_appearances, off_look, encoded);
        const mupdf::Document original = mupdf::open_pdf(pdf);
        const QByteArray amount = appearance(original.get(), "amount", "");
        const QByteArray tick = appearance(original.get(), "ok", "Yes");
        QVERIFY(amount.contains("232,324.00"));

        QTemporaryDir dir;
        const QString in = fixtures::write_file(dir.filePath(QStringLiteral("in.pdf")), pdf);
        const QString out = dir.filePath(QStringLiteral("out.pdf"));
        PdfDocument model(in);
        if (operation != QLatin1String("save")) {
            QVERIFY(model.edit(QStringLiteral("x"), DocumentChange::structure(), [&] {
                if (operation == QLatin1String("rotate"))
                    operations::rotate_pages(model.doc(), {0, 1}, 90);
                else if (operation == QLatin1String("watermark"))
                    operations::watermark(model.doc(), {0, 1}, QStringLiteral("WM"));
                else
                    operations::reorder_pages(model.doc(), {1, 0});
            }));
        }
        model.save(out, mupdf::saving());
        const QByteArray written = read(out);
        const mupdf::Document saved = mupdf::open_pdf(written);
        QCOMPARE(appearance(saved.get(), "amount", ""), amount);
        QCOMPARE(appearance(saved.get(), "ok", "Yes"), tick);
        // Poppler draws what the file holds: the formatted number, not the bare value.
        const QString text = pdftotext(out);
        QVERIFY2(text.contains(QStringLiteral("232,324.00")), qPrintable(text));
        if (operation == QLatin1String("save") && !need_appearances) {
            const QImage before = fixtures::poppler_render(pdf);
            const QImage after = fixtures::poppler_render(written);
            QCOMPARE(after, before);
        }
    }
};

KORVANA_TEST_MAIN(TestWriteIntegrity)
#include "test_write_integrity.moc"
