#pragma once
// MuPDF buffers into bytes, and bytes written through an fz_output into a new buffer.

#include "mupdf/handles.h"

#include <QByteArray>

namespace mupdf {

// A copy of the buffer's bytes.
inline QByteArray copied_bytes(fz_buffer* buffer)
{
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx(), buffer, &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A new buffer holding what `write(ctx, out)` writes; `write` runs inside the guarded block
// and must keep to its rules.
template <class W>
Buffer written_buffer(size_t initial, W write)
{
    fz_buffer* buffer = nullptr;
    guarded([&](fz_context* c) {
        buffer = fz_new_buffer(c, initial);
        fz_output* out = nullptr;
        fz_var(out);
        fz_try(c)
        {
            out = fz_new_output_with_buffer(c, buffer);
            write(c, out);
            fz_close_output(c, out);
        }
        fz_always(c) fz_drop_output(c, out);
        fz_catch(c)
        {
            fz_drop_buffer(c, buffer);
            buffer = nullptr;
            fz_rethrow(c);
        }
    });
    return Buffer(buffer);
}

} // namespace mupdf
