// Stamping pages (a text watermark, page numbers) and redacting a searched text for good.

#include "cli.h"
#include "commands.h"

#include "errors.h"
#include "fonts/font_catalogue.h"
#include "mupdf/redactions.h"
#include "operations/redaction.h"
#include "operations/stamps.h"

#include <QColor>
#include <QFileInfo>


namespace cli {

namespace {

// Returns the fallback only when the option is absent; text that is present but unreadable as a
// colour is an error and never falls back silently. Names and hexadecimal forms both go through
// QColor, after surrounding blanks are trimmed.
Rgb color_option(const Args& args, const char* name, Rgb fallback)
{
    const std::optional<QString> text = args.value(name);
    if (!text)
        return fallback;
    const QColor color = QColor::fromString(text->trimmed());
    if (!color.isValid())
        throw UsageError(QStringLiteral("--%1 geçerli bir renk değil (ör. #cc0000 ya da red): \"%2\"")
                             .arg(QLatin1String(name), *text));
    // QColor gives its channels from 0 to 1, the scale Rgb uses: cc is 204, and 204 / 255 = 0.8,
    // so #cc0000 equals the watermark's default colour. An alpha part is not carried over.
    return Rgb{color.redF(), color.greenF(), color.blueF()};
}

// --font: a catalogue family or one installed on the system. Any other name would quietly be
// set in Helvetica, unembedded, so it is refused with the way to see what there is.
QString font_option(const Args& args)
{
    QString family = args.value_or("font", QStringLiteral("Arial")).trimmed();
    for (const fonts::Family& known : fonts::FAMILIES)
        if (family.compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0)
            family = QLatin1String(known.name);
    if (!fonts::family_known(family))
        throw UserError(QStringLiteral("Yazı tipi bulunamadı: \"%1\". Kullanılabilen aileler: %2 ve sistemde kurulu "
                                       "olanlar (listelemek için: fc-list : family)")
                            .arg(family, fonts::available_families().join(QStringLiteral(", "))));
    return family;
}

// A shell passes a typed "\n" as a backslash and an n: it breaks the line, as the help says.
// "\\" stands for one backslash, so that a literal "\n" can still be written.
QString typed_line_breaks(const QString& text)
{
    QString lines;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            if (text[i + 1] == QLatin1Char('n')) {
                lines += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (text[i + 1] == QLatin1Char('\\')) {
                lines += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        lines += text[i];
    }
    return lines;
}

} // namespace

int run_watermark(const Args& args)
{
    const Output output(args);
    const QString text = typed_line_breaks(args.value_or("text", QString()));
    if (text.trimmed().isEmpty())
        throw UsageError(QStringLiteral("filigran metni gerekli: --text METİN"));
    const QString family = font_option(args);
    const double size = args.real("size", 60, 1, 1000);
    const Rgb color = color_option(args, "color", Rgb{0.8, 0, 0});
    const double opacity = args.real("opacity", 0.25, 0, 1);
    const double angle = args.real("angle", 45, -360, 360);
    auto model = open_input(args.inputs().first(), args);
    const operations::PageList pages = args.pages(model->page_count());
    mupdf::WriteExpectation expected;
    edit(*model, QStringLiteral("Filigran"), [&] {
        operations::watermark(model->doc(), pages, text, family, size, color, opacity, angle, !args.flag("no-bold"),
                              !args.flag("under"), &expected);
    });
    model->expect_written(expected);
    save(*model, output);
    out(QStringLiteral("%1 sayfaya filigran eklendi → %2\n").arg(pages.size()).arg(output.path()));
    return EXIT_DONE;
}

int run_page_numbers(const Args& args)
{
    const Output output(args);
    const QString tmpl = args.value_or("template", QStringLiteral("Sayfa {n} / {total}"));
    if (tmpl.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--template boş olamaz"));
    const QString position = args.value_or("position", QStringLiteral("bottom-center"));
    const QStringList parts = position.split(QLatin1Char('-'));
    if (parts.size() != 2 || !QStringList{QStringLiteral("top"), QStringLiteral("bottom")}.contains(parts[0])
        || !QStringList{QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right")}.contains(parts[1]))
        throw UsageError(QStringLiteral("--position top|bottom-left|center|right biçiminde olmalı (ör. bottom-center): \"%1\"")
                             .arg(position));
    const QString family = font_option(args);
    const double size = args.real("size", 10, 1, 500);
    const Rgb color = color_option(args, "color", Rgb{0, 0, 0});
    const double margin = args.real("margin", 28, 0, 1000);
    const int start = args.number("start", 1, -1000000, 1000000);
    const int digits = args.number("digits", 0, 0, 10);
    const QString input = args.inputs().first();
    auto model = open_input(input, args);
    const operations::PageList pages = args.pages(model->page_count());
    mupdf::WriteExpectation expected;
    edit(*model, QStringLiteral("Sayfa numarası"), [&] {
        operations::header_footer(model->doc(), pages, tmpl, position, family, size, color, margin, start, digits,
                                  QFileInfo(input).fileName(), &expected);
    });
    model->expect_written(expected);
    save(*model, output);
    out(QStringLiteral("%1 sayfa numaralandı → %2\n").arg(pages.size()).arg(output.path()));
    return EXIT_DONE;
}

int run_redact(const Args& args)
{
    const Output output(args);
    const QString term = term_option(args);
    const Rgb fill = color_option(args, "fill", Rgb{0, 0, 0});
    auto model = open_input(args.inputs().first(), args);
    // What is blacked out must be gone from the file, not kept in an earlier revision.
    rewrite_signed(*model, args);
    const std::vector<operations::DocumentHit> hits = find_term(*model, args, term);
    operations::RedactionReport report;
    int marks = 0;
    // The marks and their application are one step: a page whose check fails takes all back.
    edit(*model, QStringLiteral("Arama sonuçlarını karart"), [&] {
        // A hit over a line break is one mark over both its lines.
        for (const operations::DocumentHit& hit : hits) {
            mupdf::add_redaction_mark(model->page_ref(hit.page), operations::quad_rects(hit.hit.quads), fill, QString());
            ++marks;
        }
        if (operations::count_redactions(model->doc()) > 0)
            report = operations::apply_all_redactions(model->doc(), !args.flag("keep-images"), !args.flag("keep-graphics"));
    });
    save(*model, output);
    QString pending;
    if (report.marks > marks)
        pending = QStringLiteral(" (belgede bekleyen %1 karartma da uygulandı)").arg(report.marks - marks);
    out(QStringLiteral("%1 sonuç bulundu ve %2 sayfada karartıldı%3 → %4\n")
            .arg(hits.size()).arg(report.pages).arg(pending, output.path()));
    return EXIT_DONE;
}

} // namespace cli
