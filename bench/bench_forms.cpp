// Mode "forms": what the "Formlar" panel costs on a document. Builds the whole field list (the
// panel's first view and every rebuild), reads one page's fields again (what an edit costs the
// panel), and writes and reads back the form data file; the list is compared with mutool
// listing the same form's fields.

#include "bench_modes.h"

#include "document/pdf_document.h"
#include "mupdf/forms.h"
#include "operations/form_data.h"

#include <cstdio>

namespace {

int run(const QStringList& args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: korvana-bench forms FILE\n");
        return 2;
    }
    const QString path = args[1];
    QElapsedTimer t;
    t.start();
    PdfDocument model(path);
    const double open_ms = ms_since(t);

    t.restart();
    const std::vector<operations::FormField> fields = operations::form_fields(model.doc());
    const double list_ms = ms_since(t);

    const std::vector<int> pages = mupdf::pages_with_widgets(model.doc());
    double page_ms = 0;
    if (!pages.empty()) {
        t.restart();
        operations::page_form_fields(model.doc(), pages.back());
        page_ms = ms_since(t);
    }

    t.restart();
    const QByteArray json = operations::form_data_json(operations::form_values(fields));
    const double export_ms = ms_since(t);
    t.restart();
    const operations::FormImport back = operations::read_form_data(fields, json);
    const double import_ms = ms_since(t);

    const double mutool = tool_ms(QStringLiteral("mutool"), {QStringLiteral("show"), path, QStringLiteral("form")});
    std::printf("pages %d, with fields %zu, widgets %zu\n", model.page_count(), pages.size(), fields.size());
    std::printf("open %.1f ms, field list %.1f ms (mutool show form %.1f ms, ratio %.2f)\n", open_ms, list_ms, mutool,
                mutool > 0 ? list_ms / mutool : 0.0);
    std::printf("one page again %.2f ms, export %.2f ms (%lld bytes), read back %.2f ms (%lld problems)\n", page_ms,
                export_ms, static_cast<long long>(json.size()), import_ms, static_cast<long long>(back.problems.size()));
    std::printf("peak rss %.1f MiB\n", peak_rss_mb());
    return 0;
}

const RegisterBench reg("forms", "forms FILE", &run);

} // namespace
