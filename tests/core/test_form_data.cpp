// Form data as a file: the JSON written from a form, read back into it (also after saving and
// reopening), what a file the form cannot take reports, and clearing the form.

#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "operations/form_data.h"
#include "test_main.h"

#include <QMap>
#include <QTemporaryDir>

namespace {

using operations::FormImport;
using Values = QMap<QString, QString>;

// Entries that share a name fold into one key, the last one winning, and QMap sorts by name.
// Comparing two results therefore says nothing about field order; only the tests on the JSON text
// check that.
Values values_of(pdf_document* doc)
{
    Values out;
    for (const auto& [name, value] : operations::form_values(operations::form_fields(doc)))
        out[name] = value;
    return out;
}

// Sets a field on every widget it has, as one undo step.
void fill(PdfDocument& model, const Values& values)
{
    // The page list is fixed at the first two pages, zero-based, so a field with widgets elsewhere
    // would be changed outside the declared pages. QVERIFY returns from this helper only: after a
    // failure the calling test still runs on.
    QVERIFY(model.edit(QStringLiteral("Form doldur"), DocumentChange::on_pages({0, 1}), [&] {
        for (const operations::FormField& f : operations::form_fields(model.doc())) {
            // Without this check, a name missing from the map would give an empty string and wipe
            // the field.
            if (values.contains(f.name))
                mupdf::set_widget_value(model.page_ref(f.page), f.xref, values[f.name]);
        }
    }));
}

// Reading comes first and changes nothing; it only works out the problems and the affected pages.
// The edit needs those pages before it starts, which is why reading and applying are separate
// steps. The result goes back to the caller for checking in either case.
FormImport import_into(PdfDocument& model, const QByteArray& json)
{
    const FormImport data = operations::read_form_data(operations::form_fields(model.doc()), json);
    // A single problem skips the edit altogether, so a refused import leaves neither a partial
    // change nor an undo step.
    if (data.problems.isEmpty()) {
        model.edit(QStringLiteral("Form verisi içe aktar"), DocumentChange::on_pages(data.pages),
                   [&] { operations::apply_form_data(model.doc(), data); });
    }
    return data;
}

// Every value differs from its counterpart in BLANK, so a field that was never set cannot pass a
// comparison. The address mixes \n and \r\n on purpose, to show that neither is turned into the
// other.
const Values FILLED = {
    {"ad", QStringLiteral("Ayşe Işık")},
    {"adres", QStringLiteral("Gül Sokak 5\n\"Mavi\" ev \\ kat 2\r\nİzmir")},
    {"onay", "Yes"},
    {"cinsiyet", "K"},
    {"il", QStringLiteral("İzmir")},
    {"renk", "Sari"},
};

// The values of the sample form before anything is set. Buttons start at "Off", while the two
// choices already hold an entry instead of being empty.
const Values BLANK = {
    {"ad", ""}, {"adres", ""}, {"onay", "Off"}, {"cinsiyet", "Off"}, {"il", "Ankara"}, {"renk", "Mavi"},
};

} // namespace

class TestFormData : public QObject {
    Q_OBJECT

private slots:
    void written_layout()
    {
        // A document without fields gives a bare pair of braces, with no line break between them.
        PdfDocument empty(QString(), fixtures::make_pdf(2));
        QCOMPARE(operations::form_data_json(operations::form_values(operations::form_fields(empty.doc()))),
                 QByteArray("{}"));

        PdfDocument model(QString(), fixtures::make_sample_form_pdf());
        fill(model, FILLED);
        // Names in the order first met ("ad" leads although its last widget is on page 2),
        // Turkish letters as themselves, quotes, backslashes and line breaks escaped.
        const QByteArray expected = "{\n"
                                    "  \"ad\": \"Ayşe Işık\",\n"
                                    "  \"adres\": \"Gül Sokak 5\\n\\\"Mavi\\\" ev \\\\ kat 2\\r\\nİzmir\",\n"
                                    "  \"onay\": \"Yes\",\n"
                                    "  \"cinsiyet\": \"K\",\n"
                                    "  \"il\": \"İzmir\",\n"
                                    "  \"renk\": \"Sari\"\n"
                                    "}";
        // The comparison is byte for byte, so indentation, member order and the missing line break
        // after the closing brace are all part of the expected format.
        QCOMPARE(operations::form_data_json(operations::form_values(operations::form_fields(model.doc()))), expected);
    }

    // Written from a filled form, read into a blank one, saved and reopened: every value as it
    // was, drawn in Turkish for other readers; undo takes the whole import back.
    void round_trip_through_file_and_save()
    {
        PdfDocument source(QString(), fixtures::make_sample_form_pdf());
        fill(source, FILLED);
        const QByteArray json = operations::form_data_json(operations::form_values(operations::form_fields(source.doc())));

        PdfDocument model(QString(), fixtures::make_sample_form_pdf());
        const FormImport data = import_into(model, json);
        QVERIFY2(data.problems.isEmpty(), qPrintable(data.problems.join('\n')));
        // Pages count from zero and each is listed once, although page 0 has several changed
        // fields. Page 1 is there because of "ad".
        QCOMPARE(data.pages, (QList<int>{0, 1}));
        QCOMPARE(values_of(model.doc()), FILLED);
        QCOMPARE(model.undo_label(), QStringLiteral("Form verisi içe aktar"));
        // One undo must restore every field, which holds only if the import was a single edit.
        model.undo();
        QCOMPARE(values_of(model.doc()), BLANK);
        // The filled state has to be back before the bytes are built, or the saved file would hold
        // the blank values.
        model.redo();

        const QByteArray saved = model.build_bytes();
        QVERIFY(fixtures::qpdf_check(saved));
        PdfDocument reopened(QString(), saved);
        QCOMPARE(values_of(reopened.doc()), FILLED);
        // Equal bytes also show that saving and reopening kept the order of the fields.
        QCOMPARE(operations::form_data_json(operations::form_values(operations::form_fields(reopened.doc()))), json);
        QTemporaryDir dir;
        const QString file = fixtures::write_file(dir.filePath("saved.pdf"), saved);
        // pdftotext counts pages from 1, so these are pages 0 and 1 of the model. Giving the same
        // number to -f and -l limits the text to that page, so the name on one page cannot stand
        // in for the other.
        for (int page : {1, 2}) {
            const QString text = QString::fromUtf8(fixtures::run_tool(
                QStringLiteral("pdftotext"), {"-enc", "UTF-8", "-f", QString::number(page), "-l", QString::number(page), file, "-"}));
            QVERIFY2(text.contains(QStringLiteral("Ayşe Işık")), qPrintable(text));
            if (page == 1)
                QVERIFY2(text.contains(QStringLiteral("İzmir")), qPrintable(text));
        }
        // The ticked box and the chosen radio button show in poppler, the others stay empty
        // (page 1: check box at 20–40 × 110–130, radio buttons at x 20 and 60, y 140–160).
        const QImage shown = fixtures::poppler_render(saved);
        // Share of pixels in the rectangle darker than mid grey. QRect's right and bottom are the
        // last pixels inside it, hence the <= in the loops: a 12 × 12 rectangle gives 144 samples.
        auto ink = [&](const QRect& r) {
            int dark = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    dark += qGray(shown.pixel(x, y)) < 128;
            return double(dark) / (r.width() * r.height());
        };
        // Each rectangle starts 4 pixels inside its button, keeping the border out of the count.
        // Of 144 pixels, the tick needs at least 8 dark ones, the unchosen radio button may have 1
        // at most, and the chosen one needs at least 73.
        QVERIFY(ink(QRect(24, 114, 12, 12)) > 0.05);
        QVERIFY(ink(QRect(24, 144, 12, 12)) < 0.01);
        QVERIFY(ink(QRect(64, 144, 12, 12)) > 0.5);
    }

    void values_the_fields_take_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Holds only what differs from BLANK after the import; the test fills in the rest.
        QTest::addColumn<Values>("changed");
        QTest::addColumn<QList<int>>("pages");

        QTest::newRow("one name, two pages") << QByteArray(R"({"ad": "Mehmet"})")
                                             << Values{{"ad", "Mehmet"}} << QList<int>{0, 1};
        QTest::newRow("number into text") << QByteArray(R"({"ad": 12.5, "il": 34})")
                                          << Values{{"ad", "12.5"}, {"il", "34"}} << QList<int>{0, 1};
        QTest::newRow("check box as truth value") << QByteArray(R"({"onay": true})")
                                                  << Values{{"onay", "Yes"}} << QList<int>{0};
        QTest::newRow("radio by its state") << QByteArray(R"({"cinsiyet": "E"})")
                                            << Values{{"cinsiyet", "E"}} << QList<int>{0};
        // A value equal to the current one touches no page, so the list stays empty. For a radio
        // group, false means "Off".
        QTest::newRow("values already held") << QByteArray(R"({"onay": "Off", "il": "Ankara", "cinsiyet": false})")
                                             << Values{} << QList<int>{};
        QTest::newRow("no members") << QByteArray("{}") << Values{} << QList<int>{};
    }

    void values_the_fields_take()
    {
        QFETCH(QByteArray, json);
        QFETCH(Values, changed);
        QFETCH(QList<int>, pages);
        PdfDocument model(QString(), fixtures::make_sample_form_pdf(3));
        const FormImport data = import_into(model, json);
        QVERIFY2(data.problems.isEmpty(), qPrintable(data.problems.join('\n')));
        QCOMPARE(data.pages, pages);
        // Starting from BLANK also proves that fields the JSON does not mention kept their values.
        Values expected = BLANK;
        for (auto it = changed.begin(); it != changed.end(); ++it)
            expected[it.key()] = it.value();
        QCOMPARE(values_of(model.doc()), expected);
        // Every widget of a field shows the value, the one on page 2 too.
        if (changed.contains("ad")) {
            const mupdf::Page second = model.page(1);
            // Relies on the widget of "ad" being the first on the second page.
            const int xref = mupdf::page_widgets(second.get()).front().xref;
            // Reads the text of the widget's appearance, not the field value, which could be right
            // while the drawing is stale.
            QCOMPARE(mupdf::drawn_text(mupdf::lookup_annot(second.get(), xref)).simplified(), changed["ad"]);
        }
    }

    void files_the_form_cannot_take_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("named"); // the names the problems speak of, in order

        QTest::newRow("unknown names") << QByteArray(R"({"ad": "Ali", "soyad": "Can", "yaş": 3})")
                                       << QStringList{"soyad", "yaş"};
        // A check box takes true but not 1. A radio group refuses true, which would not say which
        // button to choose, though it accepts false.
        QTest::newRow("wrong types") << QByteArray(R"({"ad": true, "onay": 1, "cinsiyet": true, "il": null, "renk": ["Mavi"]})")
                                     << QStringList{"ad", "onay", "cinsiyet", "il", "renk"};
        QTest::newRow("states the buttons lack") << QByteArray(R"({"onay": "Evet", "cinsiyet": "X", "adres": "ok"})")
                                                 << QStringList{"onay", "cinsiyet"};
    }

    // Every problem is reported, and nothing is set, the good members included.
    void files_the_form_cannot_take()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, named);
        PdfDocument model(QString(), fixtures::make_sample_form_pdf());
        const FormImport data = import_into(model, json);
        // Comes before the loop because a shorter problem list would be indexed past its end.
        QCOMPARE(data.problems.size(), named.size());
        for (int i = 0; i < named.size(); ++i)
            QVERIFY2(data.problems[i].startsWith(QStringLiteral("«") + named[i] + QStringLiteral("»:")),
                     qPrintable(data.problems[i]));
        QCOMPARE(values_of(model.doc()), BLANK);
        QVERIFY(!model.can_undo());
    }

    void files_that_are_no_form_data()
    {
        // The document lives only until the end of this statement; reading needs just the list of
        // fields.
        const std::vector<operations::FormField> fields =
            operations::form_fields(PdfDocument(QString(), fixtures::make_sample_form_pdf()).doc());
        // In order: a byte order mark before a valid object, a cut-off object, an array, a bare
        // string and no bytes at all. These throw, unlike a readable object with unsuitable
        // members, which returns a list of problems.
        for (const QByteArray& json : {QByteArray("\xEF\xBB\xBF{\"ad\": \"Ali\"}"), QByteArray("{\"ad\": "),
                                       QByteArray("[\"ad\"]"), QByteArray("\"ad\""), QByteArray()}) {
            try {
                operations::read_form_data(fields, json);
                QFAIL(json.constData());
            } catch (const UserError& e) {
                QVERIFY(e.message().startsWith(QStringLiteral("Form verisi okunamadı")));
            }
        }
    }

    // Text empties and buttons go off on every page; choices keep their values.
    void reset_clears_text_and_buttons()
    {
        PdfDocument model(QString(), fixtures::make_sample_form_pdf(3));
        fill(model, FILLED);
        // Worked out before the edit, which must be told its pages in advance. The comparison with
        // what reset_form returns shows that the forecast matches the pages really changed.
        const QList<int> pages = operations::reset_pages(operations::form_fields(model.doc()));
        QCOMPARE(pages, (QList<int>{0, 1}));
        QList<int> changed;
        QVERIFY(model.edit(QStringLiteral("Formu sıfırla"), DocumentChange::on_pages(pages),
                           [&] { changed = operations::reset_form(model.doc()); }));
        QCOMPARE(changed, pages);
        Values expected = BLANK;
        // The choices stay at "İzmir" and "Sari"; they do not go back to the "Ankara" and "Mavi"
        // of the blank form.
        expected["il"] = FILLED["il"];
        expected["renk"] = FILLED["renk"];
        QCOMPARE(values_of(model.doc()), expected);
        // The appearance on the second page must be empty too, not just the value.
        const mupdf::Page second = model.page(1);
        QCOMPARE(mupdf::drawn_text(mupdf::lookup_annot(second.get(), mupdf::page_widgets(second.get()).front().xref))
                     .simplified(),
                 QString());
    }
};

KORVANA_TEST_MAIN(TestFormData)
#include "test_form_data.moc"
