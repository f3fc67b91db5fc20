#include "mupdf/context.h"

#include <cstdio>
#include <cstdlib>

namespace mupdf {

namespace {

// MuPDF prints every caught error itself; the callers decide what to show, so the library's
// own chatter goes to standard error only when asked for.
bool verbose()
{
    static const bool on = std::getenv("KORVANA_MUPDF_LOG") != nullptr;
    return on;
}

void on_error(void*, const char* message)
{
    if (verbose())
        std::fprintf(stderr, "mupdf error: %s\n", message);
}

void on_warning(void*, const char* message)
{
    if (verbose())
        std::fprintf(stderr, "mupdf warning: %s\n", message);
}

} // namespace

fz_context* ctx()
{
    static fz_context* context = [] {
        fz_context* c = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (!c) {
            std::fprintf(stderr, "Cannot create the MuPDF context\n");
            std::abort();
        }
        fz_set_error_callback(c, on_error, nullptr);
        fz_set_warning_callback(c, on_warning, nullptr);
        fz_try(c) { fz_register_document_handlers(c); }
        fz_catch(c)
        {
            std::fprintf(stderr, "Cannot register MuPDF document handlers\n");
            std::abort();
        }
        return c;
    }();
    return context;
}

namespace detail {
void raise(int code, const char* message)
{
    throw Error(code, message && *message ? message : "MuPDF error");
}
} // namespace detail

} // namespace mupdf
