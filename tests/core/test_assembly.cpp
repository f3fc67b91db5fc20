// Building documents out of others: page order, sizes and rotations of extracted, merged, split
// and duplicated pages; the annotations, links, form fields and outline entries they carry;
// pages drawn onto sheets (N-up, images, new paper sizes); blank pages. Every written result
// must satisfy qpdf and poppler as well as MuPDF.

#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/geometry.h"
#include "mupdf/links.h"
#include "mupdf/objects.h"
#include "mupdf/outline.h"
#include "mupdf/page_copy.h"
#include "mupdf/page_tree.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"
#include "mupdf/text_export.h"
#include "operations/assembly.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

using operations::PageList;

namespace {

// Most results are checked in this compacted form. A test that counts objects must choose its own
// options, as shared_resources_are_copied_once does, because compacting can hide duplicates.
QByteArray saved(pdf_document* doc)
{
    return mupdf::write_pdf(doc, mupdf::compacting());
}

// The text poppler reads on each page, trimmed.
QStringList page_texts(const QByteArray& pdf)
{
    // The directory and the file in it are deleted when the function returns, so the tool's output
    // has to be collected before that.
    QTemporaryDir dir;
    const QString path = fixtures::write_file(dir.filePath(QStringLiteral("in.pdf")), pdf);
    const QString all = QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"),
                                                             {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                              QStringLiteral("-layout"), path, QStringLiteral("-")}));
    // pdftotext ends each page with a form feed, so "Alfa\fBeta\f" splits into three parts, the
    // last one empty. Only that one part is removed: a blank last page leaves its own empty string
    // and still counts as a page.
    QStringList pages = all.split(QChar('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    // -layout pads the text with spaces and line breaks to imitate the page. Collapsing them lets
    // the tests compare with plain words.
    for (QString& p : pages)
        p = p.simplified();
    return pages;
}

// What every written result must pass: qpdf finds nothing wrong, poppler draws every page.
void check_with_other_readers(const QByteArray& pdf, int pages)
{
    // Setting KEEP_PDF to a path writes the checked PDF there for inspection. All checks of a run
    // use that one path, so it suits running a single test.
    if (qEnvironmentVariableIsSet("KEEP_PDF"))
        fixtures::write_file(qEnvironmentVariable("KEEP_PDF"), pdf);
    // The QVERIFYs here return from this helper only. The failure is recorded, but the calling
    // test carries on with its next line.
    QVERIFY(fixtures::qpdf_check(pdf));
    for (int p = 1; p <= pages; ++p)
        QVERIFY2(!fixtures::poppler_render(pdf, p).isNull(), qPrintable(QStringLiteral("page %1").arg(p)));
    // The loop above finds missing pages, and this count also finds surplus ones.
    QCOMPARE(page_texts(pdf).size(), pages);
}

// Each page differs from the others in size, rotation and word, so a swapped or wrongly turned
// page shows up in whichever of these a test compares.
QList<fixtures::PageSpec> four_pages()
{
    return {{595, 842, 0, "Alfa"}, {842, 595, 90, "Beta"}, {300, 500, 180, "Gamma"}, {612, 792, 270, "Delta"}};
}

// The text MuPDF reads on a loaded page, white space simplified.
QString text_of(fz_page* page)
{
    return mupdf::page_plain_text(page).simplified();
}

// The box round the lines of the page's text as displayed, and the direction of the last one.
fz_rect text_lines_box(fz_page* page, fz_point* dir)
{
    // Uniting with the empty rectangle gives the other one, so the first line sets the box. On a
    // page without text the box stays empty and *dir is not written, so callers initialise it.
    fz_rect box = fz_empty_rect;
    for (const mupdf::Block& block : mupdf::extract_displayed_text(page))
        for (const mupdf::Line& line : block.lines) {
            box = mupdf::unite(box, mupdf::make_rect(line.bbox));
            *dir = mupdf::make_point(line.dir);
        }
    return box;
}

// The outline in the terms the tests use: pages and depths both count from 0, whereas
// mupdf::OutlineEntry counts both from 1.
struct Target {
    int page; // zero-based page a link or outline entry leads to, -1 for none
    QString title;
    int depth;
};

// The outline as MuPDF reads it: title, target page and depth of every entry in order.
QList<Target> outline_of(pdf_document* doc)
{
    QList<Target> entries;
    // An entry with page 3 and level 2 becomes page 2 and depth 1. A page of 0 or less means that
    // the entry leads to no page of the document and becomes -1.
    for (const mupdf::OutlineEntry& e : mupdf::read_outline(doc))
        entries.append({e.page > 0 ? e.page - 1 : -1, e.title, e.level - 1});
    return entries;
}

// The pages the internal links of a page lead to.
QList<int> link_targets(pdf_document* doc, int index)
{
    // The page object has to outlive the loop, since its links are read from the raw pointer.
    // Links of other kinds, such as web addresses, are left out, and the targets count from 0.
    const mupdf::Page page = mupdf::load_page(doc, index);
    QList<int> targets;
    for (const mupdf::Link& link : mupdf::page_links(page.get()))
        if (link.kind == mupdf::LinkKind::GOTO)
            targets.append(link.page);
    return targets;
}

// An annotation as far as the copying tests compare it. points_to_own_page tells whether its /P
// names the very page object that lists it, which a copy still referring to the source's page
// would not satisfy.
struct AnnotInfo {
    QString type;
    QString contents;
    bool points_to_own_page;
};

// Reads the entries straight from the page's /Annots array, in its order, so pop-ups and form
// widgets are listed too. A missing /Subtype or /Contents gives an empty string.
QList<AnnotInfo> annotations_of(pdf_document* doc, int index)
{
    QList<AnnotInfo> list;
    const mupdf::Page page = mupdf::load_page(doc, index); // as the editor loads it
    const mupdf::PathStart at = mupdf::from_page(index);
    // Object numbers are compared rather than page contents, because two copies of one page look
    // alike and differ only in their numbers.
    const int own_page = mupdf::page_objects(doc)[size_t(index)];
    for (int i = 0; i < mupdf::value_length(doc, at, "Annots"); ++i) {
        const QByteArray a = "Annots/" + QByteArray::number(i);
        list.append({mupdf::value_string(doc, at, a + "/Subtype").value_or(QString()),
                     mupdf::value_string(doc, at, a + "/Contents").value_or(QString()),
                     mupdf::value_object(doc, at, a + "/P") == own_page});
    }
    return list;
}

// Form fields as qpdf reads them: full name → page (1-based).
QMultiMap<QString, int> fields_by_qpdf(const QByteArray& pdf)
{
    // Each widget gives one entry, so a field with two buttons on page 1 appears twice under its
    // name. This is why the result is a multi-map, and why its size counts widgets rather than
    // fields.
    QTemporaryDir dir;
    const QString path = fixtures::write_file(dir.filePath(QStringLiteral("f.pdf")), pdf);
    const QByteArray json = fixtures::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--json"),
                                                                       QStringLiteral("--json-key=acroform"), path});
    QMultiMap<QString, int> fields;
    for (const QJsonValue f : QJsonDocument::fromJson(json)["acroform"]["fields"].toArray())
        fields.insert(f["fullname"].toString(), f["pageposfrom1"].toInt());
    return fields;
}

mupdf::Document open_corpus(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return mupdf::open_pdf(file.readAll());
}

// Expands to several statements and declares both `var` and `var_path` in the calling scope, so it
// cannot be the body of an if without braces. The path stays usable afterwards, as source_path is
// in shared_resources_are_copied_once.
#define CORPUS(var, name)                                                 \
    CORPUS_FILE(var##_path, QStringLiteral(name));                        \
    mupdf::Document var = open_corpus(var##_path)

// Adds a first-level outline entry leading to `page`, optionally with one child.
void add_bookmark(pdf_document* doc, const char* title, int page, int child_page = -1)
{
    // The outline is read, extended and written back as a whole. It is a flat list in which the
    // level gives the nesting, so the child must directly follow its parent. `page` and
    // `child_page` count from 0 and are stored from 1, and a negative `child_page` means no child.
    QList<mupdf::OutlineEntry> entries = mupdf::read_outline(doc);
    mupdf::OutlineEntry entry;
    entry.title = QString::fromUtf8(title);
    entry.page = page + 1;
    entries.append(entry);
    if (child_page >= 0) {
        mupdf::OutlineEntry child;
        child.level = 2;
        child.title = QStringLiteral("alt");
        child.page = child_page + 1;
        entries.append(child);
    }
    mupdf::write_outline(doc, entries);
}

} // namespace

class TestAssembly : public QObject {
    Q_OBJECT
private slots:
    void extract_keeps_order_sizes_and_rotations()
    {
        const mupdf::Document source = mupdf::open_pdf(fixtures::make_pdf(four_pages()));
        // The order goes backwards and names page 0 twice, so the list has to be followed
        // literally, neither sorted nor rid of repeats.
        const PageList order{3, 0, 0, 2};
        mupdf::Document result = operations::extract_pages(source.get(), order);
        const std::vector<mupdf::PageGeometry> before = mupdf::page_geometries(source.get());
        const std::vector<mupdf::PageGeometry> after = mupdf::page_geometries(result.get());
        QCOMPARE(int(after.size()), 4);
        // Result page i came from source page order[i]: result page 0 is the 612 × 792 page with
        // /Rotate 270. The rotation must be carried over as it is, not worked into the content.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(after[i].width, before[order[i]].width);
            QCOMPARE(after[i].height, before[order[i]].height);
            QCOMPARE(after[i].rotation, before[order[i]].rotation);
        }
        const QByteArray pdf = saved(result.get());
        check_with_other_readers(pdf, 4);
        QCOMPARE(page_texts(pdf), (QStringList{"Delta", "Alfa", "Alfa", "Gamma"}));
        // the source is left as it was
        QCOMPARE(page_texts(saved(source.get())), (QStringList{"Alfa", "Beta", "Gamma", "Delta"}));
    }

    void extract_repoints_links_and_outline()
    {
        CORPUS(source, "pdflatex-outline.pdf");
        // Page 1 holds nine links to pages 2–4, and the outline has three entries per page.
        mupdf::CopyReport report;
        // Of the nine links four lead to index 1, three to index 2 and two to index 3. Only index
        // 2 is extracted with them and becomes page 1 of the result, so three links stay, pointing
        // to 1, and 4 + 2 = 6 are dropped and counted.
        mupdf::Document result = operations::extract_pages(source.get(), {0, 2}, &report);
        QCOMPARE(link_targets(result.get(), 0), (QList<int>{1, 1, 1}));
        QCOMPARE(report.dropped_links, 6);
        // The outline is cut in the same way: what stays are the three entries that led to index
        // 2, now leading to index 1.
        const QList<Target> outline = outline_of(result.get());
        QCOMPARE(outline.size(), 3);
        for (const Target& t : outline)
            QCOMPARE(t.page, 1);
        // what is written keeps it: reopened, the links and entries still lead to page 2
        const QByteArray pdf = saved(result.get());
        check_with_other_readers(pdf, 2);
        const mupdf::Document reopened = mupdf::open_pdf(pdf);
        QCOMPARE(link_targets(reopened.get(), 0), (QList<int>{1, 1, 1}));
        QCOMPARE(outline_of(reopened.get()).size(), 3);
        const QStringList texts = page_texts(saved(source.get()));
        QCOMPARE(page_texts(pdf), (QStringList{texts[0], texts[2]}));
    }

    void outline_keeps_headings_and_outward_entries()
    {
        // Bölüm (a heading) > Bir → page 1, İki → page 2; Web → a web address; Son → page 3.
        const QByteArray pdf = fixtures::make_raw_pdf(
            {"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
             "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
             "<< /Type /Outlines /First 7 0 R /Last 11 0 R /Count 5 >>",
             "<< /Title (Bolum) /Parent 6 0 R /Next 10 0 R /First 8 0 R /Last 9 0 R /Count 2 >>",
             "<< /Title (Bir) /Parent 7 0 R /Next 9 0 R /Dest [3 0 R /Fit] >>",
             "<< /Title (Iki) /Parent 7 0 R /Prev 8 0 R /Dest [4 0 R /XYZ 0 200 0] >>",
             "<< /Title (Web) /Parent 6 0 R /Prev 7 0 R /Next 11 0 R /A << /S /URI /URI (https://example.org/) >> >>",
             "<< /Title (Son) /Parent 6 0 R /Prev 10 0 R /Dest [5 0 R /Fit] >>"});
        // The strings above become objects 1, 2, 3 and so on in their order, which is what the
        // references rely on: 7 0 R is the heading, 8 0 R and 9 0 R are its children. Adding an
        // object in the middle would shift all later numbers.
        const mupdf::Document source = mupdf::open_pdf(pdf);
        // Only page index 1 is taken. Bir and Son lose their page and go, and Iki stays and now
        // leads to page 0. The heading has no target of its own but is kept for its remaining
        // child, and Web is kept because it leads out of the document.
        mupdf::Document result = operations::extract_pages(source.get(), {1});
        const QList<Target> outline = outline_of(result.get());
        QCOMPARE(outline.size(), 3);
        QCOMPARE(outline[0].title, QStringLiteral("Bolum"));
        QCOMPARE(outline[1].title, QStringLiteral("Iki"));
        QCOMPARE(outline[1].page, 0);
        QCOMPARE(outline[1].depth, 1);
        QCOMPARE(outline[2].title, QStringLiteral("Web"));
        QCOMPARE(outline[2].depth, 0);
        check_with_other_readers(saved(result.get()), 1);
    }

    void extract_and_duplicate_carry_annotations()
    {
        CORPUS(source, "annotated_pdf.pdf");
        const QList<AnnotInfo> original = annotations_of(source.get(), 0);
        QCOMPARE(original.size(), 3);
        // The same page twice in one call: each copy needs annotations of its own, with /P naming
        // that copy. Annotations shared between the two could satisfy the check on one page at
        // most.
        mupdf::Document result = operations::extract_pages(source.get(), {0, 0});
        for (int page = 0; page < 2; ++page) {
            const QList<AnnotInfo> copied = annotations_of(result.get(), page);
            QCOMPARE(copied.size(), 3);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(copied[i].type, original[i].type);
                QCOMPARE(copied[i].contents, original[i].contents);
                QVERIFY(copied[i].points_to_own_page);
            }
        }
        check_with_other_readers(saved(result.get()), 2);

        // Unlike extract_pages, this changes the document it is given, so the source itself has
        // two pages from here on and the copy is at index 1.
        operations::duplicate_pages(source.get(), {0});
        QCOMPARE(mupdf::count_pages(source.get()), 2);
        QCOMPARE(annotations_of(source.get(), 1).size(), 3);
        QVERIFY(annotations_of(source.get(), 1)[2].points_to_own_page);
        check_with_other_readers(saved(source.get()), 2);
    }

    void popups_and_replies_follow_their_annotation()
    {
        // A note with its pop-up and a reply to it, on the second of two pages.
        const QByteArray pdf = fixtures::make_raw_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 7 0 R] >>",
             "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Not) /P 4 0 R /Popup 6 0 R >>",
             "<< /Type /Annot /Subtype /Popup /Rect [40 40 140 100] /Parent 5 0 R /P 4 0 R >>",
             "<< /Type /Annot /Subtype /Text /Rect [10 40 30 60] /Contents (Yanit) /P 4 0 R /IRT 5 0 R >>"});
        const mupdf::Document source = mupdf::open_pdf(pdf);
        // The note, its pop-up and the reply refer to each other, and the pop-up's /Parent leads
        // back to the note, so the copying has to cope with a cycle.
        mupdf::Document result = operations::extract_pages(source.get(), {1});
        pdf_document* d = result.get();
        const mupdf::PathStart page = mupdf::from_page(0);
        QCOMPARE(mupdf::value_length(d, page, "Annots"), 3);
        // Object numbers change in the copy, so the references are compared with the numbers found
        // in the result: /Popup, /Parent and /IRT must name the very objects that the new page's
        // /Annots lists. This relies on the array keeping its order of note, pop-up, reply.
        const int note = mupdf::value_object(d, page, "Annots/0");
        const int popup = mupdf::value_object(d, page, "Annots/1");
        QCOMPARE(mupdf::value_object(d, page, "Annots/0/Popup"), popup);
        QCOMPARE(mupdf::value_object(d, page, "Annots/1/Parent"), note);
        QCOMPARE(mupdf::value_object(d, page, "Annots/2/IRT"), note);
        QVERIFY(fixtures::qpdf_check(saved(result.get())));
    }

    void merged_forms_get_unique_field_names()
    {
        CORPUS_FILE(forms, QStringLiteral("pdflatex-forms.pdf"));
        // Merging a file with itself makes every field name collide, because PDF treats fields of
        // the same full name as one field with one value.
        mupdf::Document merged = operations::merge_files({forms, forms});
        const QByteArray pdf = saved(merged.get());
        check_with_other_readers(pdf, 2);
        QFile file(forms);
        file.open(QIODevice::ReadOnly);
        const QMultiMap<QString, int> original = fields_by_qpdf(file.readAll());
        const QMultiMap<QString, int> fields = fields_by_qpdf(pdf);
        // No field may be lost, and the set of names must be as large as the list of fields, which
        // is possible only if no name occurs twice.
        QCOMPARE(fields.size(), 2 * original.size());
        QCOMPARE(QSet<QString>(fields.keyBegin(), fields.keyEnd()).size(), fields.size());
        // The first copy keeps its names on page 1, and each field of the second gets the suffix
        // _2 on page 2.
        for (auto it = original.begin(); it != original.end(); ++it) {
            QCOMPARE(fields.values(it.key()), QList<int>{1});
            QCOMPARE(fields.values(it.key() + QStringLiteral("_2")), QList<int>{2});
        }
        // the form's default resources and appearance came along
        QVERIFY(mupdf::value_length(merged.get(), mupdf::from_trailer(), "Root/AcroForm/DR/Font") > 0);
        // one entry per file, leading to its first page
        const QList<Target> outline = outline_of(merged.get());
        // The titles are the file names without folder and extension, and the pages count from 0.
        QCOMPARE(outline.size(), 2);
        QCOMPARE(outline[0].title, QStringLiteral("pdflatex-forms"));
        QCOMPARE(outline[0].page, 0);
        QCOMPARE(outline[1].page, 1);
    }

    void field_groups_stay_together_and_get_unique_names()
    {
        // Two radio buttons that are widgets of one field: the copy of the field must gather the
        // copies of both, under a name of its own.
        const QByteArray look = "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream";
        const QByteArray pdf = fixtures::make_form_pdf(
            {"<< /Type /Annot /Subtype /Widget /Parent 6 0 R " + fixtures::form_rect(10, 10, 30, 30)
                 + " /AS /Off /AP << /N << /bir 7 0 R /Off 7 0 R >> >> >>",
             "<< /Type /Annot /Subtype /Widget /Parent 6 0 R " + fixtures::form_rect(10, 50, 30, 70)
                 + " /AS /Off /AP << /N << /iki 7 0 R /Off 7 0 R >> >> >>"},
            {"<< /FT /Btn /Ff 49152 /T (secim) /V /Off /Kids [4 0 R 5 0 R] >>", look});
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("radyo.pdf")), pdf);
        // In the source, objects 4 and 5 are the two buttons and object 6 is the field that owns
        // them. Each button reaches the field through /Parent, so a copier that made a new field
        // for every button would split the group.
        mupdf::Document merged = operations::merge_files({path, path});
        const QByteArray out = saved(merged.get());
        check_with_other_readers(out, 2);
        const QMultiMap<QString, int> fields = fields_by_qpdf(out);
        // Two entries on the same page are the two buttons of one field. The whole group of the
        // second copy is renamed once, on the field, since the buttons carry no name of their own.
        QCOMPARE(fields.values(QStringLiteral("secim")), (QList<int>{1, 1}));
        QCOMPARE(fields.values(QStringLiteral("secim_2")), (QList<int>{2, 2}));
        const mupdf::PathStart trailer = mupdf::from_trailer();
        // Four buttons, but only two fields at the top of the form, one for each merged file.
        QCOMPARE(mupdf::value_length(merged.get(), trailer, "Root/AcroForm/Fields"), 2);
        for (int i = 0; i < 2; ++i) {
            const QByteArray field = "Root/AcroForm/Fields/" + QByteArray::number(i);
            QCOMPARE(mupdf::value_length(merged.get(), trailer, field + "/Kids"), 2);
            // The link must hold in both directions: the field lists the button in /Kids, and the
            // button's /Parent is that same field object, not merely an equal one.
            for (int k = 0; k < 2; ++k)
                QCOMPARE(mupdf::value_object(merged.get(), trailer, field + "/Kids/" + QByteArray::number(k) + "/Parent"),
                         mupdf::value_object(merged.get(), trailer, field));
        }
    }

    void shared_resources_are_copied_once()
    {
        CORPUS(source, "pdflatex-4-pages.pdf");
        // Without de-duplication on writing, a font shared by the pages must still be one object.
        mupdf::Document result = operations::extract_pages(source.get(), {0, 1, 2, 3, 0});
        mupdf::WriteOptions plain;
        // This level drops unused objects but does not merge equal ones, so fonts that were copied
        // twice remain visible as two objects.
        plain.garbage = 1;
        const QByteArray pdf = mupdf::write_pdf(result.get(), plain);
        QTemporaryDir dir;
        // pdffonts prints two header lines, which mid(2) skips, then one line per font. The key
        // joins the font's name with the end of its line, where the object number stands, so one
        // font stored as two objects counts as two.
        auto fonts = [&](const QByteArray& bytes) {
            const QString path = fixtures::write_file(dir.filePath(QStringLiteral("f.pdf")), bytes);
            QSet<QString> objects;
            const QStringList lines = QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdffonts"), {path})).split('\n');
            for (const QString& line : lines.mid(2))
                if (!line.trimmed().isEmpty())
                    objects.insert(line.section(QLatin1Char(' '), 0, 0) + line.right(10).simplified());
            return objects.size();
        };
        QFile original(source_path);
        original.open(QIODevice::ReadOnly);
        QCOMPARE(fonts(pdf), fonts(original.readAll()));
        check_with_other_readers(pdf, 5);
    }

    void merge_nests_each_outline_under_its_file()
    {
        CORPUS_FILE(outlined, QStringLiteral("pdflatex-outline.pdf"));
        QTemporaryDir dir;
        const QString plain = fixtures::write_file(dir.filePath(QStringLiteral("düz.pdf")), fixtures::make_pdf(2));
        mupdf::Document merged = operations::merge_files({plain, outlined});
        // The two pages of the plain file come first, so every page of the outlined file moves up
        // by 2.
        QCOMPARE(mupdf::count_pages(merged.get()), 6);
        const QList<Target> outline = outline_of(merged.get());
        // Two entries for the files and the nine of the outlined file make 11. The plain file has
        // no outline and adds only its own entry.
        QCOMPARE(outline.size(), 11);
        QCOMPARE(outline[0].title, QStringLiteral("düz"));
        QCOMPARE(outline[0].page, 0);
        QCOMPARE(outline[1].title, QStringLiteral("pdflatex-outline"));
        QCOMPARE(outline[1].page, 2);
        QList<int> pages;
        for (int i = 2; i < outline.size(); ++i) {
            QCOMPARE(outline[i].depth, 1);
            pages.append(outline[i].page);
        }
        // The entries led to indexes 1, 2 and 3 of their own file (four, three and two of them)
        // and lead to 3, 4 and 5 after the shift by 2.
        QCOMPARE(pages, (QList<int>{3, 3, 3, 3, 4, 4, 4, 5, 5}));
        // All pages of the file are merged, so none of the nine links on its first page loses its
        // target.
        QCOMPARE(link_targets(merged.get(), 2).size(), 9);
        const QByteArray pdf = saved(merged.get());
        check_with_other_readers(pdf, 6);
        QCOMPARE(page_texts(pdf).mid(0, 2), (QStringList{"Sayfa 1", "Sayfa 2"}));
    }

    void merge_asks_for_passwords()
    {
        CORPUS_FILE(locked, QStringLiteral("libreoffice-writer-password.pdf"));
        QStringList asked;
        try {
            // An empty optional means that the user gave up. The merge must then stop with an
            // error naming the file without its folder, though the callback itself is given the
            // full path.
            operations::merge_files({locked}, [&](const QString& path) -> std::optional<QString> {
                asked << path;
                return std::nullopt;
            });
            QFAIL("merged without a password");
        } catch (const UserError& e) {
            QCOMPARE(e.message(), QStringLiteral("Parola gerekli: libreoffice-writer-password.pdf"));
        }
        // Giving up is final: the callback was asked exactly once.
        QCOMPARE(asked, QStringList{locked});
        QVERIFY_THROWS_EXCEPTION(UserError, operations::merge_files({locked}));
        // This callback gives the same wrong password however often it is asked, so the merge must
        // stop asking at some point or the test would never end.
        QVERIFY_THROWS_EXCEPTION(UserError, operations::merge_files({locked}, [](const QString&) {
            return std::optional<QString>(QStringLiteral("yanlış"));
        }));
        mupdf::Document merged = operations::merge_files(
            {locked}, [](const QString&) { return std::optional<QString>(QStringLiteral("openpassword")); });
        const QByteArray pdf = saved(merged.get());
        check_with_other_readers(pdf, 1);
        QVERIFY(!page_texts(pdf).first().isEmpty());
    }

    void merge_refuses_unreadable_inputs()
    {
        QTemporaryDir dir;
        const QString good = fixtures::write_file(dir.filePath(QStringLiteral("iyi.pdf")), fixtures::make_pdf(1));
        const QString broken = fixtures::write_file(dir.filePath(QStringLiteral("bozuk.pdf")), "bu bir PDF değil");
        const QString missing = dir.filePath(QStringLiteral("yok.pdf"));
        // The readable file comes first, so the error must name the input that failed and not
        // simply the first one. Damaged content and a missing file give the same opening words,
        // and the reason after the dash is left unchecked.
        for (const QString& bad : {broken, missing}) {
            try {
                operations::merge_files({good, bad});
                QFAIL("merged an unreadable file");
            } catch (const UserError& e) {
                const QString prefix = QStringLiteral("Dosya açılamadı: %1 — ").arg(QFileInfo(bad).fileName());
                QVERIFY2(e.message().startsWith(prefix), qPrintable(e.message()));
            }
        }
        // another type is converted on the way
        QImage photo(40, 20, QImage::Format_RGB32);
        photo.fill(Qt::red);
        const QString png = dir.filePath(QStringLiteral("foto.png"));
        QVERIFY(photo.save(png));
        mupdf::Document merged = operations::merge_files({good, png});
        QCOMPARE(mupdf::count_pages(merged.get()), 2);
        check_with_other_readers(saved(merged.get()), 2);
    }

    void split_writes_named_files()
    {
        const mupdf::Document source = mupdf::open_pdf(fixtures::make_pdf(10));
        QTemporaryDir dir;
        // Neither of the two nested folders exists yet, so the split has to create both.
        const QString out = dir.filePath(QStringLiteral("alt/klasör"));
        const QList<PageList> groups{{0, 1, 2}, {3}, {4, 3, 2, 1}};
        const QStringList files = operations::split_document(source.get(), groups, out, QStringLiteral("rapor"));
        // A name is made of the base name, a running number of three digits, and the first and
        // last page of the group counted from 1. They are taken in the order of the list, not as
        // smallest and largest: {4, 3, 2, 1} gives s5-2, and the single page {3} gives s4.
        QCOMPARE(files, (QStringList{out + "/rapor_001_s1-3.pdf", out + "/rapor_002_s4.pdf", out + "/rapor_003_s5-2.pdf"}));
        const QList<QStringList> texts{{"Sayfa 1", "Sayfa 2", "Sayfa 3"},
                                       {"Sayfa 4"},
                                       {"Sayfa 5", "Sayfa 4", "Sayfa 3", "Sayfa 2"}};
        for (int i = 0; i < files.size(); ++i) {
            QFile file(files[i]);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray pdf = file.readAll();
            check_with_other_readers(pdf, texts[i].size());
            QCOMPARE(page_texts(pdf), texts[i]);
        }
        // a second run replaces the files without asking
        QVERIFY(!operations::split_document(source.get(), {{9}}, out, QStringLiteral("rapor")).isEmpty());
        // Each call numbers its files from 001 again, and page index 9 is written as s10. Only the
        // page part of the name tells this file from those of the first run.
        QFile again(out + "/rapor_001_s10.pdf");
        QVERIFY(again.exists());
    }

    void split_keeps_each_part_s_links_and_outline()
    {
        CORPUS(source, "pdflatex-outline.pdf");
        QTemporaryDir dir;
        const QStringList files =
            operations::split_document(source.get(), {{0, 1}, {2, 3}}, dir.path(), QStringLiteral("parça"));
        QFile first(files[0]);
        first.open(QIODevice::ReadOnly);
        const QByteArray pdf = first.readAll();
        check_with_other_readers(pdf, 2);
        const mupdf::Document part = mupdf::open_pdf(pdf);
        // The part holds source pages 0 and 1. Of the nine links on page 0 the four to index 1
        // remain, and so do the four outline entries leading there. The others point into the
        // second part and are dropped.
        QCOMPARE(link_targets(part.get(), 0), (QList<int>{1, 1, 1, 1}));
        QCOMPARE(outline_of(part.get()).size(), 4);
    }

    // The last group takes what is left: 10 pages by 4 give 4, 4 and 2. A group size above the
    // page count gives one group, and no pages give no groups rather than one empty group.
    void split_every_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<PageList>>("groups");
        QTest::newRow("10 by 4") << 10 << 4 << QList<PageList>{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9}};
        QTest::newRow("3 by 5") << 3 << 5 << QList<PageList>{{0, 1, 2}};
        QTest::newRow("3 by 1") << 3 << 1 << QList<PageList>{{0}, {1}, {2}};
        QTest::newRow("no pages") << 0 << 3 << QList<PageList>{};
    }
    void split_every()
    {
        QFETCH(int, count);
        QFETCH(int, n);
        QFETCH(QList<PageList>, groups);
        QCOMPARE(operations::split_every(count, n), groups);
    }

    void split_by_bookmarks()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(10));
        // Without an outline there is nothing to split at, and the result is an empty list, not
        // one group with all pages.
        QVERIFY(operations::split_by_bookmarks(doc.get()).isEmpty());
        add_bookmark(doc.get(), "Yedi", 6);
        add_bookmark(doc.get(), "Üç", 2, 4); // the level-2 entry at page 5 opens no group
        add_bookmark(doc.get(), "Yine yedi", 6);
        // The bookmarks name pages 6, 2 and 6, out of order and with a repeat, yet the groups
        // start at 2 and 6 in page order, each once. Pages 0 and 1 lie before the first bookmark
        // and form a group of their own, so no page is lost.
        QCOMPARE(operations::split_by_bookmarks(doc.get()),
                 (QList<PageList>{{0, 1}, {2, 3, 4, 5}, {6, 7, 8, 9}}));
    }

    void duplicate_inserts_independent_copies()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(3));
        // The list works as a set here, unlike in extract_pages: page 2 is named twice but copied
        // once, and the order does not matter. Three pages and two copies make five, with each
        // copy directly behind its original.
        operations::duplicate_pages(doc.get(), {2, 0, 2});
        const QByteArray pdf = saved(doc.get());
        check_with_other_readers(pdf, 5);
        QCOMPARE(page_texts(pdf), (QStringList{"Sayfa 1", "Sayfa 1", "Sayfa 2", "Sayfa 3", "Sayfa 3"}));
        // the copy's content is its own: changing it leaves the original alone
        const int original = mupdf::value_object(doc.get(), mupdf::from_page(0), "Contents");
        const int copy = mupdf::value_object(doc.get(), mupdf::from_page(1), "Contents");
        QVERIFY(original != copy);
    }

    void duplicate_as_an_edit_of_the_open_document()
    {
        PdfDocument model(QString(), fixtures::make_pdf(3));
        for (int i = 0; i < 3; ++i)
            QVERIFY(model.page_ref(i)); // held pages must not come back under their old numbers
        // The duplication has to run inside edit() to be undone as one step, and it is announced
        // as a change of structure because the page after the copy gets a new index: old page 2
        // becomes 3.
        QVERIFY(model.edit(QStringLiteral("Sayfayı çoğalt"), DocumentChange::structure(),
                           [&] { operations::duplicate_pages(model.doc(), {1}); }));
        QCOMPARE(model.page_count(), 4);
        const QStringList expected{"Sayfa 1", "Sayfa 2", "Sayfa 2", "Sayfa 3"};
        // The pages are read twice, here through the open model and below from the saved bytes,
        // because a stale page held by the model would not show in the file.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(text_of(model.page_ref(i)), expected[i]);
        QCOMPARE(page_texts(model.build_bytes()), expected);
        model.undo();
        QCOMPARE(model.page_count(), 3);
        model.redo();
        // The redo is checked by its content as well, since the page count alone would not show a
        // copy in the wrong place.
        QCOMPARE(page_texts(model.build_bytes()), expected);
    }

    void duplicated_form_fields_are_separate()
    {
        CORPUS(doc, "pdflatex-forms.pdf");
        const mupdf::CopyReport report = operations::duplicate_pages(doc.get(), {0});
        // The document has one page with three fields. All three copies need new names, which
        // makes six fields in total.
        QCOMPARE(report.renamed_fields, 3);
        const QByteArray pdf = saved(doc.get());
        check_with_other_readers(pdf, 2);
        const QMultiMap<QString, int> fields = fields_by_qpdf(pdf);
        QCOMPARE(fields.size(), 6);
        QCOMPARE(fields.values(QStringLiteral("Name")), QList<int>{1});
        QCOMPARE(fields.values(QStringLiteral("Name_2")), QList<int>{2});
    }

    void duplicate_keeps_links_to_the_original_pages()
    {
        CORPUS(doc, "pdflatex-outline.pdf");
        const mupdf::CopyReport report = operations::duplicate_pages(doc.get(), {0});
        // All target pages are still in the document, so no link is dropped, unlike in an
        // extraction.
        QCOMPARE(report.dropped_links, 0);
        // The copy goes in at index 1 and moves the targets from 1, 2, 3 to 2, 3, 4. The links on
        // the copy lead to the same original pages as those on the first page.
        const QList<int> expected{2, 2, 2, 2, 3, 3, 3, 4, 4};
        QCOMPARE(link_targets(doc.get(), 0), expected);
        QCOMPARE(link_targets(doc.get(), 1), expected);
        check_with_other_readers(saved(doc.get()), 5);
    }

    void n_up_sheets()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(7));
        // Seven pages at six to a sheet give two sheets, the second with one page. With no paper
        // named the sheet is A4, and for six pages it lies on its side.
        mupdf::Document six = operations::n_up(doc.get(), 6);
        const std::vector<mupdf::PageGeometry> sheets = mupdf::page_geometries(six.get());
        QCOMPARE(int(sheets.size()), 2);
        QCOMPARE(sheets[0].width, 842.f);
        QCOMPARE(sheets[0].height, 595.f);
        const QByteArray pdf = saved(six.get());
        check_with_other_readers(pdf, 2);
        // poppler reads the cells left to right, top to bottom
        const QStringList texts = page_texts(pdf);
        QCOMPARE(texts[1], QStringLiteral("Sayfa 7"));
        // Splitting at the word leaves only the numbers, with the spaces between cells still
        // attached. Once these are removed the list shows the order of the cells.
        const QStringList first = texts[0].split(QStringLiteral("Sayfa "), Qt::SkipEmptyParts);
        QCOMPARE(first.join(QLatin1Char(',')).remove(QLatin1Char(' ')), QStringLiteral("1,2,3,4,5,6"));

        mupdf::Document four = operations::n_up(doc.get(), 4, QStringLiteral("Letter"));
        QCOMPARE(mupdf::page_geometry(four.get(), 0).width, 612.f);
        QCOMPARE(mupdf::page_geometry(four.get(), 0).height, 792.f);
        // The last argument turns landscape off. For the name B5 the sheet comes out 595 points
        // wide, the width of A4, whereas resize_pages throws for the same name.
        mupdf::Document portrait_two = operations::n_up(doc.get(), 2, QStringLiteral("B5"), false);
        QCOMPARE(mupdf::page_geometry(portrait_two.get(), 0).width, 595.f);
        // Only certain counts can be laid out, and 5 is refused with an error instead of being
        // rounded to a neighbouring layout.
        QVERIFY_THROWS_EXCEPTION(UserError, operations::n_up(doc.get(), 5));
    }

    void placed_pages_fit_their_cell_upright()
    {
        // A landscape page stored as portrait and turned, and its cell on a 2-up sheet: the
        // placed content must fill the cell's width and stay upright.
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf({{400, 800, 90, "Dondurulmus"}}));
        // Half of the 842 points is a cell 421 wide, less 6 on each side 409, and 595 less 12 is
        // 583 high. The page is shown as 800 × 400, so the scale is the smaller of 409/800 and
        // 583/400, about 0.51, and the width decides.
        mupdf::Document built = operations::n_up(doc.get(), 2);
        const QByteArray pdf = saved(built.get());
        check_with_other_readers(pdf, 1);
        QCOMPARE(page_texts(pdf), QStringList{QStringLiteral("Dondurulmus")});
        const mupdf::Document sheet = mupdf::open_pdf(pdf); // as the editor opens a result
        const mupdf::Page page = mupdf::load_page(sheet.get(), 0);
        // Directions are in displayed coordinates, where y grows downwards, so (0, 1) is text
        // running down the sheet.
        fz_point dir{0, 0};
        const fz_rect box = text_lines_box(page.get(), &dir);
        // The source shows its text running downwards (turned a quarter clockwise): so must the sheet.
        QCOMPARE(dir.x, 0.f);
        QCOMPARE(dir.y, 1.f);
        // The turned page is 800 × 400 as shown; in a 421 × 595 cell inset by 6 it is scaled to
        // 409 wide and sits in the left half, its text near the cell's top-right (the page's top-left
        // turned).
        QVERIFY2(box.x0 > 300 && box.x1 < 421, qPrintable(QStringLiteral("%1..%2").arg(box.x0).arg(box.x1)));
    }

    void resized_pages_look_as_before_data()
    {
        QTest::addColumn<int>("rotation");
        for (int r : {0, 90, 180, 270})
            QTest::addRow("rotated %d", r) << r;
    }
    void resized_pages_look_as_before()
    {
        // Whatever the page's /Rotate and box origin, the re-sized page shows what the page showed,
        // scaled and centred: the word lands where scaling the displayed page puts it.
        QFETCH(int, rotation);
        // The box starts at (100, 50) instead of the origin, so a placement that forgets to
        // subtract the origin moves the word. Its size of 400 × 800 is not square, so mixing up
        // width and height for a quarter turn shows as well.
        const QByteArray pdf = fixtures::make_raw_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [100 50 500 850] /CropBox [100 50 500 850] /Rotate "
                 + QByteArray::number(rotation)
                 + " /Contents 4 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
             "<< /Length 37 >>\nstream\nBT /F1 20 Tf 130 780 Td (Kose) Tj ET\nendstream"});
        const mupdf::Document source = mupdf::open_pdf(pdf);
        // Looked at as the editor shows a result: written and opened again. (Reading fonts from a
        // document still being built, while the source's fonts are in MuPDF's store, can deadlock
        // MuPDF 1.21: comparing store keys grows the unfinished cross-reference table under the
        // allocation lock.)
        mupdf::Document built = operations::resize_pages(source.get(), {0}, QStringLiteral("A4"));
        const mupdf::Document result = mupdf::open_pdf(saved(built.get()));
        auto word = [](pdf_document* doc, fz_point* dir) {
            const mupdf::Page page = mupdf::load_page(doc, 0);
            return text_lines_box(page.get(), dir);
        };
        fz_point before_dir{}, after_dir{};
        const fz_rect before = word(source.get(), &before_dir);
        const fz_rect after = word(result.get(), &after_dir);
        const mupdf::PageGeometry shown = mupdf::page_geometry(source.get(), 0);
        // The smaller ratio makes the whole page fit, and the rest is shared equally between both
        // sides. Unrotated, 400 × 800 gives min(1.4875, 1.0525) = 1.0525 with 87 points left and
        // right. Turned by 90 it is shown as 800 × 400, which gives 0.74375 with 272.25 points
        // above and below.
        const float s = std::min(595 / shown.width, 842 / shown.height);
        const float ox = (595 - s * shown.width) / 2;
        const float oy = (842 - s * shown.height) / 2;
        const float expected[] = {before.x0 * s + ox, before.y0 * s + oy, before.x1 * s + ox, before.y1 * s + oy};
        const float got[] = {after.x0, after.y0, after.x1, after.y1};
        // All four edges are compared, so a wrong scale fails as well as a wrong position. A point
        // and a half is allowed for rounding in the text boxes.
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::abs(expected[i] - got[i]) < 1.5f,
                     qPrintable(QStringLiteral("edge %1: %2 instead of %3").arg(i).arg(got[i]).arg(expected[i])));
        QCOMPARE(after_dir.x, before_dir.x);
        QCOMPARE(after_dir.y, before_dir.y);
        // The turn has become part of the content: the text runs as it did before, while the new
        // page itself has no /Rotate left.
        QCOMPARE(mupdf::page_geometry(result.get(), 0).rotation, 0);
        check_with_other_readers(saved(built.get()), 1);
    }

    void images_become_pages()
    {
        QTemporaryDir dir;
        QImage wide(300, 200, QImage::Format_RGB32);
        wide.fill(Qt::blue);
        QImage tall(200, 300, QImage::Format_RGB32);
        tall.fill(Qt::green);
        const QString wide_path = dir.filePath(QStringLiteral("yatay.png"));
        const QString tall_path = dir.filePath(QStringLiteral("dikey.jpg"));
        QVERIFY(wide.save(wide_path));
        QVERIFY(tall.save(tall_path));

        // The size is given upright, but each page is turned to suit its image: the wide one gets
        // 842 × 595, the tall one 595 × 842.
        mupdf::Document on_a4 = operations::images_to_pdf({wide_path, tall_path}, QSizeF(595, 842), 20);
        const std::vector<mupdf::PageGeometry> pages = mupdf::page_geometries(on_a4.get());
        QCOMPARE(int(pages.size()), 2);
        QCOMPARE(pages[0].width, 842.f);
        QCOMPARE(pages[0].height, 595.f);
        QCOMPARE(pages[1].width, 595.f);
        QCOMPARE(pages[1].height, 842.f);
        const QByteArray pdf = saved(on_a4.get());
        check_with_other_readers(pdf, 2);
        // fitted inside the margin and centred: blue from x 20 to 822, white margins
        const QImage drawn = fixtures::poppler_render(pdf, 1);
        // A margin of 20 leaves 802 × 555 for the 300 × 200 image. The smaller ratio is 802/300,
        // about 2.67, so the image becomes 802 × 535 with about 30 points free above and below.
        // Row 26 is therefore still white although it lies inside the margin line, and row 40 is
        // blue.
        QCOMPARE(QColor(drawn.pixel(421, 297)).blue(), 255);
        QCOMPARE(QColor(drawn.pixel(421, 297)).red(), 0);
        QCOMPARE(drawn.pixel(10, 297), qRgb(255, 255, 255));
        QCOMPARE(drawn.pixel(421, 26), qRgb(255, 255, 255)); // 535 high: the band starts at 30
        QCOMPARE(QColor(drawn.pixel(421, 40)).blue(), 255);

        // Without a paper size the page takes its shape from the image. Only the proportion is
        // checked, so the test does not depend on the resolution assumed for the image.
        mupdf::Document natural = operations::images_to_pdf({wide_path});
        const mupdf::PageGeometry own = mupdf::page_geometry(natural.get(), 0);
        QVERIFY(own.width > own.height);
        check_with_other_readers(saved(natural.get()), 1);

        QVERIFY_THROWS_EXCEPTION(UserError, operations::images_to_pdf({dir.filePath(QStringLiteral("yok.png"))}));
    }

    void resize_only_listed_pages()
    {
        CORPUS(source, "pdflatex-outline.pdf");
        // The last argument asks for landscape, so the listed pages become 842 × 595. Pages 0 and
        // 3 are not listed but are still part of the result, with their old size.
        mupdf::Document result = operations::resize_pages(source.get(), {1, 2}, QStringLiteral("A4"), true);
        const std::vector<mupdf::PageGeometry> before = mupdf::page_geometries(source.get());
        const std::vector<mupdf::PageGeometry> after = mupdf::page_geometries(result.get());
        QCOMPARE(int(after.size()), 4);
        for (int i : {1, 2}) {
            QCOMPARE(after[i].width, 842.f);
            QCOMPARE(after[i].height, 595.f);
        }
        for (int i : {0, 3}) {
            QCOMPARE(after[i].width, before[i].width);
            QCOMPARE(after[i].height, before[i].height);
        }
        // the other pages keep their links, and links and bookmarks still reach the re-sized pages
        QCOMPARE(link_targets(result.get(), 0), (QList<int>{1, 1, 1, 1, 2, 2, 2, 3, 3}));
        QCOMPARE(outline_of(result.get()).size(), 9);
        const QByteArray pdf = saved(result.get());
        check_with_other_readers(pdf, 4);
        QCOMPARE(page_texts(pdf), page_texts(saved(source.get())));
        // An unknown paper name is an error here and does not fall back to another size.
        QVERIFY_THROWS_EXCEPTION(UserError, operations::resize_pages(source.get(), {0}, QStringLiteral("B5")));
    }

    // The rows mark the border of what counts as blank. Text and images make a page non-blank even
    // when they are white, while painted shapes count by what can be seen of them.
    void blank_pages_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("resources");
        QTest::addColumn<bool>("blank");
        QTest::newRow("nothing") << QByteArray() << QByteArray() << true;
        QTest::newRow("white rectangle") << QByteArray("1 g 0 0 300 300 re f") << QByteArray() << true;
        QTest::newRow("one word") << QByteArray("BT /F1 10 Tf 100 100 Td (kelime) Tj ET")
                                  << QByteArray("/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>")
                                  << false;
        QTest::newRow("white word") << QByteArray("1 g BT /F1 10 Tf 100 100 Td (beyaz) Tj ET")
                                    << QByteArray("/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>")
                                    << false;
        // The one sample 0xff is full white in 8-bit grey, so nothing shows on the page. The space
        // after \xff also ends the hexadecimal escape in the C++ literal.
        QTest::newRow("white image") << QByteArray("q 10 0 0 10 5 5 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \xff EI Q")
                                     << QByteArray() << false;
        // The frame covers about 4 × 290 × 3 = 3480 of the page's 90000 square points, nearly 4 %,
        // and has to be noticed.
        QTest::newRow("thin grey frame") << QByteArray("0.5 G 3 w 5 5 290 290 re S") << QByteArray() << false;
        // One square point in 90000 is treated as dirt on a scan would be, and the page still
        // counts as blank, even though the speck is black.
        QTest::newRow("speck") << QByteArray("0 g 150 150 1 1 re f") << QByteArray() << true;
    }
    void blank_pages()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, resources);
        QFETCH(bool, blank);
        // /Length is computed from the bytes of each row, so a new row needs no counting by hand.
        // For the empty row the page still has a content stream, one of length 0.
        const QByteArray pdf = fixtures::make_raw_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << " + resources
                 + " >> >>",
             "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"});
        const mupdf::Document doc = mupdf::open_pdf(pdf);
        const mupdf::Page page = mupdf::load_page(doc.get(), 0);
        QCOMPARE(operations::is_blank(page.get()), blank);
    }

    void find_blank_pages()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(
            {{595, 842, 0, "Bir"}, {595, 842, 0, ""}, {300, 300, 90, "Uc"}, {200, 200, 0, ""}}));
        // The result lists page indexes from 0 in ascending order. The turned third page has a
        // word and must not be listed, and the differing sizes of the blank pages must not matter.
        QCOMPARE(operations::find_blank_pages(doc.get()), (PageList{1, 3}));
    }
};

KORVANA_TEST_MAIN(TestAssembly)
#include "test_assembly.moc"
