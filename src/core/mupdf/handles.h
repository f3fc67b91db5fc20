#pragma once
// Owning handles for MuPDF objects. new/open/load/keep hand out a reference that the handle
// drops; lookups borrow and are never wrapped. Drops never throw.

#include "mupdf/context.h"

#include <memory>

namespace mupdf {

template <class T, void (*Drop)(fz_context*, T*)>
struct Dropper {
    void operator()(T* p) const noexcept
    {
        if (p)
            Drop(ctx(), p);
    }
};

template <class T, void (*Drop)(fz_context*, T*)>
using Handle = std::unique_ptr<T, Dropper<T, Drop>>;

using Document = Handle<pdf_document, pdf_drop_document>;
using AnyDocument = Handle<fz_document, fz_drop_document>;
using Page = Handle<fz_page, fz_drop_page>;
using Pixmap = Handle<fz_pixmap, fz_drop_pixmap>;
using Buffer = Handle<fz_buffer, fz_drop_buffer>;
using Stream = Handle<fz_stream, fz_drop_stream>;
using Output = Handle<fz_output, fz_drop_output>;
using Device = Handle<fz_device, fz_drop_device>;
using Obj = Handle<pdf_obj, pdf_drop_obj>;
using DisplayList = Handle<fz_display_list, fz_drop_display_list>;

// The PDF page behind a loaded page, or null for pages of other document types.
inline pdf_page* pdf_page_of(fz_page* page) { return pdf_page_from_fz_page(ctx(), page); }

// The same, for work that only PDF pages allow: throws for any other page.
inline pdf_page* require_pdf_page(fz_page* page)
{
    pdf_page* p = pdf_page_of(page);
    if (!p)
        throw Error(FZ_ERROR_GENERIC, "not a PDF page");
    return p;
}

} // namespace mupdf
