#pragma once
// The interaction tools of the page view and the groups the view dispatches by.

#include <QString>

#include <array>

enum class Tool {
    SELECT, HAND, ZOOM,
    TEXT_ADD, TEXT_EDIT, TEXT_MOVE,
    HIGHLIGHT, UNDERLINE, STRIKEOUT, SQUIGGLY,
    NOTE, FREETEXT, INK, RECT, ELLIPSE, LINE, ARROW, POLYGON,
    IMAGE, SIGNATURE, STAMP, REDACT, WHITEOUT, LINK,
    FIELD_TEXT, FIELD_CHECK, FIELD_COMBO, CROP,
    IMAGE_EDIT, IMAGE_MOVE, ERASER, MEASURE,
};

inline constexpr std::array<Tool, 4> MARKUP_TOOLS = {Tool::HIGHLIGHT, Tool::UNDERLINE, Tool::STRIKEOUT, Tool::SQUIGGLY};
inline constexpr std::array<Tool, 14> RECT_TOOLS = {
    Tool::RECT, Tool::ELLIPSE, Tool::REDACT, Tool::WHITEOUT, Tool::LINK, Tool::FIELD_TEXT, Tool::FIELD_CHECK,
    Tool::FIELD_COMBO, Tool::CROP, Tool::ZOOM, Tool::IMAGE, Tool::SIGNATURE, Tool::STAMP, Tool::FREETEXT};
inline constexpr std::array<Tool, 3> LINE_TOOLS = {Tool::LINE, Tool::ARROW, Tool::MEASURE};

template <std::size_t N>
constexpr bool in_group(const std::array<Tool, N>& group, Tool tool)
{
    for (Tool t : group)
        if (t == tool)
            return true;
    return false;
}

// Annotation subtypes (MuPDF's PDF_ANNOT_*) that may be moved or resized in the view.
bool is_movable_annot(int annot_type);
