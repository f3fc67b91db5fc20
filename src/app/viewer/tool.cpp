/*
 * Maps tools to their text values and decides which annotation subtypes the view may move. Both
 * are plain switches without state, so they can be called in any order. MuPDF is included here and
 * not in the header, which is why the annotation type travels as an int.
 */
#include "viewer/tool.h"

extern "C" {
#include <mupdf/pdf.h>
}

QString tool_value(Tool tool)
{
    // There is no default case, so compilers that check enum switches can report a tool added
    // without a value here.
    switch (tool) {
    case Tool::SELECT: return QStringLiteral("select");
    case Tool::HAND: return QStringLiteral("hand");
    case Tool::ZOOM: return QStringLiteral("zoom");
    case Tool::TEXT_ADD: return QStringLiteral("text_add");
    case Tool::TEXT_EDIT: return QStringLiteral("text_edit");
    case Tool::TEXT_MOVE: return QStringLiteral("text_move");
    case Tool::HIGHLIGHT: return QStringLiteral("highlight");
    case Tool::UNDERLINE: return QStringLiteral("underline");
    case Tool::STRIKEOUT: return QStringLiteral("strikeout");
    case Tool::SQUIGGLY: return QStringLiteral("squiggly");
    case Tool::NOTE: return QStringLiteral("note");
    case Tool::FREETEXT: return QStringLiteral("freetext");
    case Tool::INK: return QStringLiteral("ink");
    case Tool::RECT: return QStringLiteral("rect");
    case Tool::ELLIPSE: return QStringLiteral("ellipse");
    case Tool::LINE: return QStringLiteral("line");
    case Tool::ARROW: return QStringLiteral("arrow");
    case Tool::POLYGON: return QStringLiteral("polygon");
    case Tool::IMAGE: return QStringLiteral("image");
    case Tool::SIGNATURE: return QStringLiteral("signature");
    case Tool::STAMP: return QStringLiteral("stamp");
    case Tool::REDACT: return QStringLiteral("redact");
    case Tool::WHITEOUT: return QStringLiteral("whiteout");
    case Tool::LINK: return QStringLiteral("link");
    case Tool::FIELD_TEXT: return QStringLiteral("field_text");
    case Tool::FIELD_CHECK: return QStringLiteral("field_check");
    case Tool::FIELD_COMBO: return QStringLiteral("field_combo");
    case Tool::CROP: return QStringLiteral("crop");
    case Tool::IMAGE_EDIT: return QStringLiteral("image_edit");
    case Tool::IMAGE_MOVE: return QStringLiteral("image_move");
    case Tool::ERASER: return QStringLiteral("eraser");
    case Tool::MEASURE: return QStringLiteral("measure");
    }
    // Reached only for a number that is none of the enumerators; callers then get a null string.
    return QString();
}

bool is_movable_annot(int annot_type)
{
    // An allow list: subtypes not named here, such as highlight, ink, line and polygon, are
    // refused, and so is any unknown number.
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
