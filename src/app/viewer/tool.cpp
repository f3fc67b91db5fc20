/*
 * Decides from a fixed list whether an annotation subtype can be moved; a subtype not listed,
 * unknown values included, is refused.
 */
#include "viewer/tool.h"

#include "mupdf/context.h"

bool is_movable_annot(int annot_type)
{
    switch (annot_type) {
    case PDF_ANNOT_TEXT:
    case PDF_ANNOT_FREE_TEXT:
    case PDF_ANNOT_SQUARE:
    case PDF_ANNOT_CIRCLE:
    case PDF_ANNOT_STAMP:
    case PDF_ANNOT_REDACT:
    case PDF_ANNOT_FILE_ATTACHMENT:
    case PDF_ANNOT_CARET:
        return true;
    default:
        return false;
    }
}
