#pragma once
// The one gateway to MuPDF's C error model. MuPDF reports failures with setjmp/longjmp
// (fz_try/fz_catch); a longjmp across a C++ destructor is undefined behaviour, so every call
// that can throw runs inside `guarded`, whose body may hold only raw pointers and plain values.

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <stdexcept>
#include <string>

namespace mupdf {

// A failure reported by MuPDF, carrying its (English) message. A write that the system refused
// also carries the system's error number (errno), taken where the write failed.
class Error : public std::runtime_error {
public:
    Error(int code, const std::string& message, int system_error = 0)
        : std::runtime_error(message), code_(code), system_error_(system_error)
    {
    }
    int code() const noexcept { return code_; }
    int system_error() const noexcept { return system_error_; }

private:
    int code_;
    int system_error_;
};

// The calling thread's context. The thread that first asks (the GUI thread) gets the
// process-wide context, created then; every other thread gets a clone of its own, made by
// attach_worker_thread() or on its first call here. Guarded calls and the handles' drops go
// through here, so the same code runs unchanged on either side.
fz_context* ctx();

// Gives the calling thread a context of its own, cloned from the process context: it shares
// the allocator, the resource store, fonts and colour spaces (behind MuPDF's locks) but has its
// own error stack, so a failure on one thread never unwinds another. Kept until the thread
// ends; calling it again does nothing. Never call it on the GUI thread.
void attach_worker_thread();

// Empties MuPDF's resource store and glyph cache, so that what follows starts cold, as with a
// newly opened file: for measurements.
void empty_caches();

namespace detail {
[[noreturn]] void raise(int code, const char* message);
}

// Runs `body(ctx)` inside fz_try and turns a MuPDF error into mupdf::Error. The body must not
// construct objects with destructors, must not throw, and must leave only by returning.
// Acquire at most one owned MuPDF object per call and wrap it in a handle right after.
template <class F>
void guarded(F&& body)
{
    fz_context* c = ctx();
    volatile int failed = 0;
    int code = 0;
    char message[256];
    message[0] = '\0';
    fz_try(c) { body(c); }
    fz_catch(c)
    {
        failed = 1;
        code = fz_caught(c);
        const char* m = fz_caught_message(c);
        size_t i = 0;
        for (; m && m[i] && i + 1 < sizeof message; ++i)
            message[i] = m[i];
        message[i] = '\0';
    }
    if (failed)
        detail::raise(code, message);
}

} // namespace mupdf
