#pragma once
// The one reader of content streams, and the one editor over it.
//
// parse_content() splits a stream into operators with their operands, each knowing the bytes it
// came from, in plain C++ (no MuPDF call, so nothing here can longjmp). walk_page() runs a
// page's content and every form it draws through a ContentVisitor, keeping the graphics state
// (CTM, clipping, colour spaces, the q/Q stack) and the text state, and, when the visitor asks,
// decoding each shown glyph (code, Unicode, box, position) with the page's fonts.
// ContentEditor drops, replaces, wraps or thins out operators of one parsed stream and writes the
// result; every operator it was not told to touch comes out byte for byte as it went in.
//
// Coordinates handed to a visitor by walk_page are PDF coordinates (unrotated page, y down), as
// elsewhere; walk_page_object and walk_form start from the matrix they are given.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mupdf::content {

// One set of limits for every walk. Content beyond them is not read: the walk stops and says so
// (Walk::cut_short), so that a hostile file costs bounded time and memory.
constexpr int MAX_FORM_DEPTH = 24; // forms drawn inside forms
constexpr int MAX_SAVED_STATES = 256; // q without Q; deeper saves are counted, not kept
constexpr qsizetype MAX_OPERATORS = 4'000'000; // per walk, forms included each time drawn
constexpr qsizetype MAX_BYTES = qsizetype(512) << 20; // content bytes per walk, forms included

struct Operand {
    enum Kind { Number, Name, String, Array, Dict, Bool, Null, Other };
    Kind kind = Other;
    qsizetype start = 0, end = 0; // bytes in the stream
    double number = 0; // Number, and Bool as 0/1
    std::string text; // Name without its slash, #xx decoded; String decoded (literal or hex)
    std::vector<Operand> items; // Array: its elements (Dict: keys and values in turn)
};

// An operator name of up to four bytes packed into a number, so that telling operators apart
// costs one comparison: key("cm"). Longer names (none of PDF's) keep their first four bytes.
constexpr std::uint32_t key(const char* name)
{
    std::uint32_t k = 0;
    for (int i = 0; i < 4 && name[i]; ++i)
        k = k << 8 | static_cast<unsigned char>(name[i]);
    return k;
}

struct Operator {
    std::string name; // "cm", "Tj", "BI" for a whole inline image BI … ID … EI
    std::uint32_t code = 0; // key(name)
    std::vector<Operand> operands; // for BI: the image dictionary's keys and values in turn
    qsizetype start = 0, end = 0; // bytes in the stream, first operand to the operator's end
    qsizetype data_start = 0, data_end = 0; // BI: the image's data between ID and EI
    bool has(int n, Operand::Kind kind) const;
    double num(int i) const; // operand i as a number, 0 when it is none
};

// The operators of one stream in order. Stray delimiters and operands left without an operator at
// the end are skipped; a truncated string, array or inline image, or arrays and dictionaries
// nested more than 32 deep in an operand, end the stream there.
std::vector<Operator> parse_content(const QByteArray& bytes);

struct TextState {
    std::string font; // resource name given to Tf
    int font_xref = 0; // the font object that name resolves to; 0 when none (or a direct one)
    double size = 0, char_spacing = 0, word_spacing = 0, scale = 100, leading = 0, rise = 0;
    int render = 0;
    // The text matrix moves over shown glyphs only in walks that want glyphs: others are spared
    // loading every font.
    fz_matrix tm = fz_identity, tlm = fz_identity;
};

struct GraphicsState {
    fz_matrix ctm = fz_identity; // user space of the stream → PDF coordinates
    int clip_depth = 0; // W / W* applied in this state and those it was saved from
    std::string fill_space = "DeviceGray", stroke_space = "DeviceGray";
    TextState text; // PDF keeps it in the graphics state: q/Q save and restore it too
};

struct Glyph {
    int code = 0; // character code as shown (one or more bytes, per the font's encoding)
    int code_bytes = 1;
    int cid = -1; // the code through the font's encoding; -1 when the font could not be read
    int unicode = 0; // the first character it stands for; 0 when the font does not say
    QString text; // all it stands for: a ligature stands for several
    fz_point origin{0, 0}; // on the baseline, PDF coordinates
    fz_rect box{0, 0, 0, 0}; // advance × ascent/descent, PDF coordinates
    double advance = 0; // in text space, spacing included: what the text matrix moves by
    int item = 0; // operand (Tj ' ") or array element (TJ) holding the glyph's string
    qsizetype offset = 0; // first byte of the code in that string (decoded)
};

// Where an operator lives: the page's joined content or a form, and how deep.
struct Stream {
    int form = 0; // the form's object number; 0 for the page's content
    int depth = 0; // 0 for the page, 1 for a form the page draws …
    const QByteArray* bytes = nullptr;
};

struct Step {
    const Operator& op;
    int index; // among the operators of its stream
    const Stream& stream;
    const GraphicsState& state; // before the operator; for show-text, before its first glyph
    const std::vector<Glyph>& glyphs; // show-text operators, when the visitor wants glyphs
    int xobject = 0; // Do: the object number its name resolves to (0 when it names none)
    enum Target { None, Image, Form, Other } target = None; // Do: what the name resolves to
    pdf_obj* resources = nullptr; // the stream's resources, borrowed for the call
};

class ContentVisitor {
public:
    virtual ~ContentVisitor() = default;
    virtual bool wants_glyphs() const { return false; }
    virtual void on_operator(const Step& step) = 0;
    // Before the form of `step` (a Do) is run; false leaves it out.
    virtual bool enter_form(const Step&) { return true; }
};

struct Walk {
    qsizetype operators = 0;
    qsizetype bytes = 0;
    bool cut_short = false; // a limit was reached: what came after (or a form too deep) was not read
    int unbalanced = 0; // Q without q, plus q left open at the end of a stream
};

// The page's content streams joined by one newline, as a reader runs them. Names and operators
// are std::string: short ones need no allocation, which large pages feel.
QByteArray page_stream(fz_page* page);
QByteArray page_object_stream(pdf_obj* page);

// Runs the page's content, forms included, through `visitor`, in drawing order.
Walk walk_page(fz_page* page, ContentVisitor& visitor);

// The same for page `index` of `doc` without loading it (nothing is brought up to date on the
// way), in the page's user space (y up) rather than PDF coordinates.
Walk walk_page_object(pdf_document* doc, int index, ContentVisitor& visitor);

// Runs one form (an annotation's appearance, say) as if drawn at `base`, with
// `parent_resources` where it has none of its own.
Walk walk_form(pdf_document* doc, pdf_obj* form, pdf_obj* parent_resources, const fz_matrix& base,
               ContentVisitor& visitor);

// The same with a visitor made of a function, for the usual case.
Walk walk_page(fz_page* page, const std::function<void(const Step&)>& on_operator, bool glyphs = false);

// Drops, replaces and wraps operators of one stream. Edits are keyed by operator index; the last
// edit of an operator wins. Untouched bytes, comments and white space included, stay as they are.
class ContentEditor {
public:
    explicit ContentEditor(QByteArray bytes);
    const QByteArray& bytes() const { return bytes_; }
    const std::vector<Operator>& operators() const { return ops_; }

    void drop(int index);
    void replace(int index, const QByteArray& operators);
    // Operators first … last (and what lies between them) become `operators`.
    void replace(int first, int last, const QByteArray& operators);
    // Places the operator as if `m` (its user space → the new one) were applied after the CTM it
    // runs under: wraps it in q … cm … Q. For operators outside text objects.
    void shift(int index, const fz_matrix& m);
    // Rewrites a show-text operator without the glyphs whose `drop` entry is true (indexed as
    // `glyphs`, that operator's glyphs from a walk); the kept ones stay where they were drawn.
    void drop_glyphs(int index, const std::vector<Glyph>& glyphs, const std::vector<bool>& drop,
                     const TextState& state);
    bool changed() const { return !edits_.empty(); }
    QByteArray result() const;

private:
    QByteArray bytes_;
    std::vector<Operator> ops_;
    struct Edit {
        int first, last;
        QByteArray text;
    };
    std::vector<Edit> edits_; // never overlapping; a later edit takes the place of those it overlaps
    int last_edited_ = -1; // no edit reaches past this operator
};

// A number as content operators write it: fixed point, no exponent, locale-free.
QByteArray number(double v, int decimals = 8);

// Makes `bytes` the page's one content stream (deflated), and answers the reference it had before
// so that a caller can put it back with restore_page_stream.
Obj set_page_stream(fz_page* page, const QByteArray& bytes);
void restore_page_stream(fz_page* page, const Obj& old);
// Replaces the content of form `xref`, keeping the rest of its dictionary; stored unfiltered.
void set_form_stream(pdf_document* doc, int xref, const QByteArray& bytes);

// The names under which the page's own resources refer to XObject `xref`, sorted.
std::vector<QByteArray> xobject_names(fz_page* page, int xref);

} // namespace mupdf::content
