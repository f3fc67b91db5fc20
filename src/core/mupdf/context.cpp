#include "mupdf/context.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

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

// The mutexes MuPDF takes around its shared state (allocator, store, glyph cache, freetype).
// Without them a cloned context would be refused; with only the GUI thread they cost an
// uncontended lock each.
std::mutex lock_table[FZ_LOCK_MAX];

void lock(void*, int n)
{
    lock_table[n].lock();
}

void unlock(void*, int n)
{
    lock_table[n].unlock();
}

const fz_locks_context locks = {nullptr, lock, unlock};

void set_callbacks(fz_context* c)
{
    fz_set_error_callback(c, on_error, nullptr);
    fz_set_warning_callback(c, on_warning, nullptr);
}

// Whether the calling thread made the process context, and so uses it.
thread_local bool process_thread = false;

fz_context* process_context()
{
    static fz_context* context = [] {
        process_thread = true;
        fz_context* c = fz_new_context(nullptr, &locks, FZ_STORE_DEFAULT);
        if (!c) {
            std::fprintf(stderr, "Cannot create the MuPDF context\n");
            std::abort();
        }
        set_callbacks(c);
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

// The calling thread's own clone, if it attached. A plain pointer, so that ctx(), called around
// every MuPDF call, reads it without the guard a thread-local object with a destructor needs.
thread_local fz_context* own_context = nullptr;

// Drops the clone when its thread ends. The process context is never dropped, so a clone can
// never outlive what it shares.
struct ThreadContextOwner {
    ~ThreadContextOwner()
    {
        if (own_context)
            fz_drop_context(own_context);
        own_context = nullptr;
    }
};

} // namespace

fz_context* ctx()
{
    if (own_context)
        return own_context;
    fz_context* shared = process_context();
    if (process_thread)
        return shared;
    // A thread that did not attach (one Qt runs a drop on, say) would otherwise share the
    // process context's error stack with the thread that owns it: a failure on one would unwind
    // the other.
    attach_worker_thread();
    return own_context;
}

void empty_caches()
{
    guarded([](fz_context* c) {
        fz_purge_glyph_cache(c);
        fz_empty_store(c);
    });
}

void attach_worker_thread()
{
    if (own_context)
        return;
    thread_local ThreadContextOwner owner;
    fz_context* c = fz_clone_context(process_context());
    if (!c) {
        std::fprintf(stderr, "Cannot clone the MuPDF context\n");
        std::abort();
    }
    set_callbacks(c);
    own_context = c;
}

namespace detail {
void raise(int code, const char* message)
{
    throw Error(code, message && *message ? message : "MuPDF error");
}
} // namespace detail

} // namespace mupdf
