/*
 * Splits PDF content streams into operators with their byte ranges, walks them while tracking the
 * graphics and text state, and rebuilds streams from edits. The Lexer turns bytes into operators;
 * the Walker hands them in order to a visitor with the state they run under, decodes shown text
 * into glyphs and descends into form XObjects with a copy of the state. ContentEditor records
 * replacements by operator index and splices them into the original bytes, so untouched operators
 * stay byte for byte. The last functions store a stream in a page or form, or put a page's former
 * /Contents back.
 */
#include "mupdf/page_tree.h"
#include "mupdf/content_walker.h"

#include "mupdf/geometry.h"
#include "mupdf/image_insert.h"
#include "mupdf/page_content.h"

#include <algorithm>
#include <map>
#include <memory>

namespace mupdf::content {

// ---------------------------------------------------------------------------------------------
// Lexing. Plain C++ over the bytes: the operators' byte ranges are what lets the editor keep
// everything it does not touch exactly as it was.

namespace {

// Bounds the recursion between parse_operand and container, so a long run of "[" cannot exhaust
// the stack. Going past it is treated like input that ends too early: lexing stops and the
// operators read so far are kept.
constexpr int MAX_OPERAND_NESTING = 32; // arrays and dictionaries inside an operand

bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_delimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
        || c == '%';
}

bool is_regular(char c)
{
    return !is_space(c) && !is_delimiter(c);
}

// Answers -1 for a byte that is no hex digit, which the callers use to tell digits from the rest.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A number as PDF writes it: sign, digits, at most one point. Anything else is a keyword.
bool parse_number(const char* s, qsizetype n, double* out)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    // Digits after the point are added with a shrinking weight: for "-12.5" `whole` reaches 12,
    // `scale` becomes 0.1, 5 * 0.1 makes it 12.5, and the sign is applied at the end.
    double whole = 0, scale = 1;
    bool digits = false, point = false;
    for (; i < n; ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            digits = true;
            if (point) {
                scale /= 10;
                whole += (s[i] - '0') * scale;
            } else {
                whole = whole * 10 + (s[i] - '0');
            }
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // A lone sign or point has no digits and is no number.
    if (!digits)
        return false;
    *out = negative ? -whole : whole;
    return true;
}

// One forward pass over the bytes with the cursor i_. It keeps a plain pointer to the array's
// data, so the array must outlive it. The parse functions leave the cursor behind what they read,
// and ranges are offsets from the start of the bytes.
class Lexer {
public:
    explicit Lexer(const QByteArray& bytes) : s_(bytes.constData()), n_(bytes.size()) {}

    // Collects operands until a keyword arrives, which becomes the operator that owns them. Its
    // range runs from the first operand to the end of the keyword: "1 0 0 RG" at offset 0 gives
    // start 0 and end 8. Operands left at the end without a keyword are not returned.
    std::vector<Operator> run()
    {
        std::vector<Operator> ops;
        ops.reserve(size_t(n_ / 16)); // about what typical content spends on an operator
        std::vector<Operand> operands;
        // Where the pending operands begin, -1 while there are none.
        qsizetype first = -1;
        while (skip_space()) {
            const qsizetype at = i_;
            Operand operand;
            if (is_regular(s_[i_])) {
                const qsizetype word_end = regular_end(i_);
                const char* w = s_ + i_;
                const qsizetype len = word_end - i_;
                double v = 0;
                if (parse_number(w, len, &v)) {
                    operand = {Operand::Number, at, word_end, v, {}, {}};
                } else if (word(w, len, "true") || word(w, len, "false")) {
                    // The length tells the two words apart: "true" has four letters and gives 1,
                    // "false" gives 0.
                    operand = {Operand::Bool, at, word_end, double(len == 4), {}, {}};
                } else if (word(w, len, "null")) {
                    operand = {Operand::Null, at, word_end, 0, {}, {}};
                } else {
                    i_ = word_end;
                    Operator op;
                    op.name.assign(w, size_t(len));
                    op.code = key(op.name.c_str());
                    op.start = first < 0 ? at : first;
                    op.end = word_end;
                    op.operands = std::move(operands);
                    // A moved-from vector holds an unspecified value, so it is cleared before it
                    // collects the next operator's operands.
                    operands.clear();
                    first = -1;
                    if (op.name == "BI" && !inline_image(op))
                        return ops; // no end to its data: the rest cannot be read
                    ops.push_back(std::move(op));
                    continue;
                }
                i_ = word_end;
            } else if (!parse_operand(&operand, 0)) {
                // A false from parse_operand has two meanings: the input ended inside an operand,
                // or one stray byte was stepped over. truncated_ tells which.
                if (truncated_)
                    return ops;
                continue; // a stray delimiter
            }
            if (first < 0)
                first = at;
            operands.push_back(std::move(operand));
        }
        return ops;
    }

private:
    static bool word(const char* w, qsizetype len, const char* k)
    {
        return qsizetype(qstrlen(k)) == len && memcmp(w, k, size_t(len)) == 0;
    }

    // Past white space and comments; false at the end.
    bool skip_space()
    {
        while (i_ < n_) {
            if (is_space(s_[i_])) {
                ++i_;
            } else if (s_[i_] == '%') {
                // Stops at the line end, which the next turn of the loop takes as white space.
                while (i_ < n_ && s_[i_] != '\n' && s_[i_] != '\r')
                    ++i_;
            } else {
                return true;
            }
        }
        return false;
    }

    qsizetype regular_end(qsizetype i) const
    {
        while (i < n_ && is_regular(s_[i]))
            ++i;
        return i;
    }

    // One operand other than a bare number or keyword, starting at a delimiter.
    bool parse_operand(Operand* out, int nesting)
    {
        const qsizetype at = i_;
        const char c = s_[i_];
        if (c == '/') {
            const qsizetype e = regular_end(i_ + 1);
            std::string name;
            for (qsizetype k = i_ + 1; k < e; ++k) {
                // Undoes #xx escapes when both digits lie inside the name: "/A#20B" gives "A B",
                // while a "#4" at the end is kept as written. The operand's range still covers the
                // raw spelling.
                if (s_[k] == '#' && k + 2 < e + 0 && hex_value(s_[k + 1]) >= 0 && hex_value(s_[k + 2]) >= 0) {
                    name += char(hex_value(s_[k + 1]) * 16 + hex_value(s_[k + 2]));
                    k += 2;
                } else {
                    name += s_[k];
                }
            }
            i_ = e;
            *out = {Operand::Name, at, e, 0, name, {}};
            return true;
        }
        if (c == '(')
            return literal_string(out);
        // Has to be tested before the single "<", or a dictionary would be read as a hex string.
        if (c == '<' && i_ + 1 < n_ && s_[i_ + 1] == '<')
            return container(out, Operand::Dict, ">>", nesting);
        if (c == '<')
            return hex_string(out);
        if (c == '[')
            return container(out, Operand::Array, "]", nesting);
        // Stepping over the byte is what keeps the callers' loops moving.
        ++i_; // ) > ] { } on their own mean nothing here
        return false;
    }

    // Reads "(...)" into its unescaped bytes. Balanced inner parentheses belong to the text: in
    // "(a(b)c)" the depth goes 1, 2, 1, 0 and the text is "a(b)c". Running out of input sets
    // truncated_.
    bool literal_string(Operand* out)
    {
        const qsizetype at = i_++;
        std::string text;
        int depth = 1;
        while (i_ < n_) {
            const char c = s_[i_++];
            if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                *out = {Operand::String, at, i_, 0, text, {}};
                // The opening parenthesis was counted when `depth` began at 1, so 0 means its
                // partner has been read.
                return true;
            } else if (c == '\\' && i_ < n_) {
                const char e = s_[i_++];
                switch (e) {
                case 'n': text += '\n'; continue;
                case 'r': text += '\r'; continue;
                case 't': text += '\t'; continue;
                case 'b': text += '\b'; continue;
                case 'f': text += '\f'; continue;
                // A backslash before a line end continues the string on the next line and adds
                // nothing; CR LF counts as one line end.
                case '\r':
                    if (i_ < n_ && s_[i_] == '\n')
                        ++i_;
                    continue;
                case '\n': continue;
                default: break;
                }
                if (e >= '0' && e <= '7') {
                    // One to three octal digits: "\101" gives 65, the letter A. The mask keeps the
                    // low byte of larger values, so "\777" (511) becomes 255.
                    int v = e - '0';
                    for (int k = 0; k < 2 && i_ < n_ && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
                        v = v * 8 + (s_[i_++] - '0');
                    text += char(v & 0xff);
                } else {
                    // Before any other character the backslash is dropped, which covers "\(", "\)"
                    // and "\\".
                    text += e;
                }
                continue;
            }
            text += c;
        }
        truncated_ = true;
        return false;
    }

    bool hex_string(Operand* out)
    {
        const qsizetype at = i_++;
        std::string text;
        // The first digit of a pair, -1 between pairs. An odd digit at the end counts as if
        // followed by 0: "<4A5>" gives the bytes 4A and 50.
        int high = -1;
        while (i_ < n_) {
            const char c = s_[i_++];
            if (c == '>') {
                if (high >= 0)
                    text += char(high * 16);
                *out = {Operand::String, at, i_, 0, text, {}};
                return true;
            }
            const int v = hex_value(c);
            if (v < 0)
                continue; // white space, or garbage MuPDF skips as well
            if (high < 0) {
                high = v;
            } else {
                text += char(high * 16 + v);
                high = -1;
            }
        }
        truncated_ = true;
        return false;
    }

    // Reads an array or a dictionary; a dictionary's keys and values end up alternating in one
    // flat list of items.
    bool container(Operand* out, Operand::Kind kind, const char* close, int nesting)
    {
        const qsizetype at = i_;
        const qsizetype close_len = qsizetype(qstrlen(close));
        // The opening mark is as long as the closing one, so one length serves for both.
        i_ += close_len; // "[" or "<<"
        std::vector<Operand> items;
        while (skip_space()) {
            // The comparison is cut to the bytes that are left, and the second test then rejects a
            // partial match, such as a single ">" at the very end when ">>" is wanted.
            if (memcmp(s_ + i_, close, size_t(std::min(close_len, n_ - i_))) == 0 && i_ + close_len <= n_) {
                i_ += close_len;
                *out = {kind, at, i_, 0, {}, std::move(items)};
                return true;
            }
            Operand item;
            const qsizetype item_at = i_;
            if (is_regular(s_[i_])) {
                const qsizetype e = regular_end(i_);
                double v = 0;
                if (parse_number(s_ + i_, e - i_, &v))
                    item = {Operand::Number, item_at, e, v, {}, {}};
                else
                    item = {Operand::Other, item_at, e, 0, std::string(s_ + i_, size_t(e - i_)), {}};
                i_ = e;
            } else if (nesting >= MAX_OPERAND_NESTING || !parse_operand(&item, nesting + 1)) {
                // At the nesting limit truncated_ is set as well, so the enclosing containers give
                // up too instead of taking the failure for a stray delimiter.
                if (truncated_ || nesting >= MAX_OPERAND_NESTING) {
                    truncated_ = true;
                    return false;
                }
                continue;
            }
            items.push_back(std::move(item));
        }
        truncated_ = true;
        return false;
    }

    // The image dictionary up to ID, then the data up to the EI that ends it. False when no EI
    // can be found.
    bool inline_image(Operator& op)
    {
        // Keys and values in turn, as data_length reads them; they become the operands of the BI
        // operator.
        std::vector<Operand> dict;
        while (skip_space()) {
            if (is_regular(s_[i_])) {
                const qsizetype e = regular_end(i_);
                if (word(s_ + i_, e - i_, "ID")) {
                    i_ = e;
                    break;
                }
                double v = 0;
                if (parse_number(s_ + i_, e - i_, &v))
                    dict.push_back({Operand::Number, i_, e, v, {}, {}});
                else
                    dict.push_back({Operand::Other, i_, e, 0, std::string(s_ + i_, size_t(e - i_)), {}});
                i_ = e;
                continue;
            }
            Operand item;
            if (!parse_operand(&item, 0)) {
                if (truncated_)
                    return false;
                continue;
            }
            dict.push_back(std::move(item));
        }
        if (i_ >= n_)
            return false;
        if (is_space(s_[i_]))
            ++i_; // the one white-space byte after ID belongs to neither side
        op.data_start = i_;
        // With a known length the search for EI starts behind the data, so that the letters "EI"
        // occurring among the image bytes are not taken for the end.
        const qsizetype known = data_length(dict);
        qsizetype from = op.data_start;
        if (known >= 0 && op.data_start + known <= n_)
            from = op.data_start + known;
        const qsizetype ei = find_ei(from, op.data_start);
        if (ei < 0)
            return false;
        // The computed length wins over the position of EI, so white space between the two is left
        // out of the data. Without it, one white-space byte before EI is taken as a separator.
        if (known >= 0 && op.data_start + known <= ei)
            op.data_end = op.data_start + known;
        else
            op.data_end = ei > op.data_start && is_space(s_[ei - 1]) ? ei - 1 : ei;
        // The operator's range covers everything from BI through EI, so replacing it replaces the
        // image data too.
        i_ = ei + 2;
        op.end = i_;
        op.operands = std::move(dict);
        return true;
    }

    // Bytes of unfiltered image data the dictionary implies, or -1 when it does not say.
    static qsizetype data_length(const std::vector<Operand>& dict)
    {
        double w = -1, h = -1, bpc = -1;
        int components = -1;
        bool mask = false;
        // Takes two items at a time; a last key without a value is ignored.
        for (size_t k = 0; k + 1 < dict.size(); k += 2) {
            const std::string& key = dict[k].text;
            const Operand& v = dict[k + 1];
            // The length of filtered data does not follow from the image's dimensions.
            if (key == "F" || key == "Filter")
                return -1;
            if (key == "W" || key == "Width")
                w = v.number;
            else if (key == "H" || key == "Height")
                h = v.number;
            else if (key == "BPC" || key == "BitsPerComponent")
                bpc = v.number;
            else if ((key == "IM" || key == "ImageMask") && v.kind == Operand::Bool)
                mask = v.number != 0;
            else if ((key == "CS" || key == "ColorSpace") && v.kind == Operand::Name) {
                const std::string& cs = v.text;
                // Other names, such as one defined in the page's resources, leave the component
                // count unknown, and so the length.
                components = (cs == "G" || cs == "DeviceGray" || cs == "I" || cs == "Indexed") ? 1
                    : (cs == "RGB" || cs == "DeviceRGB")                                        ? 3
                    : (cs == "CMYK" || cs == "DeviceCMYK")                                      ? 4
                                                                                                : -1;
            }
        }
        if (mask) {
            components = 1;
            bpc = 1;
        }
        // Missing values are still -1 and fail here. The upper bounds also keep the product below
        // within 64 bits: at most 16 million bytes a row times a million rows.
        if (w <= 0 || h <= 0 || bpc <= 0 || components <= 0 || w > 1e6 || h > 1e6 || bpc > 32)
            return -1;
        // Rows are padded to whole bytes: 10 gray pixels of 1 bit need (10 + 7) / 8 = 2 bytes, so
        // 4 rows take 8.
        const qsizetype row = (qsizetype(w) * components * qsizetype(bpc) + 7) / 8;
        return row * qsizetype(h);
    }

    // "EI" standing alone (white space before, a delimiter or white space after) and followed by
    // what reads as content rather than binary data. Searched from `from`, white space before it
    // may lie at or after `start`.
    qsizetype find_ei(qsizetype from, qsizetype start) const
    {
        for (qsizetype k = from; k + 1 < n_; ++k) {
            if (s_[k] != 'E' || s_[k + 1] != 'I')
                continue;
            // EI right at `from` needs no white space before it, since it may directly follow data
            // of known length.
            const bool before = k == start || (k > start && is_space(s_[k - 1])) || k == from;
            const bool after = k + 2 == n_ || is_space(s_[k + 2]) || is_delimiter(s_[k + 2]);
            if (before && after && textual_after(k + 2))
                return k;
        }
        return -1;
    }

    bool textual_after(qsizetype k) const
    {
        // Looks at up to 32 bytes; a control character or one above 0x7e marks them as image data,
        // and the search goes on. At the end of the input nothing is left to object to.
        for (qsizetype e = std::min(n_, k + 32); k < e; ++k) {
            const unsigned char c = static_cast<unsigned char>(s_[k]);
            if (c > 0x7e || (c < 0x20 && !is_space(char(c))))
                return false;
        }
        return true;
    }

    const char* s_;
    qsizetype n_;
    qsizetype i_ = 0;
    // Set when the input ends inside an operand or nests too deep. It is not cleared again, and
    // run stops on it.
    bool truncated_ = false;
};

} // namespace

// Tests the last `n` operands, so surplus ones in front do not make it fail.
bool Operator::has(int n, Operand::Kind kind) const
{
    if (int(operands.size()) < n)
        return false;
    for (size_t k = operands.size() - size_t(n); k < operands.size(); ++k) {
        if (operands[k].kind != kind)
            return false;
    }
    return true;
}

// Gives 0 for an index out of range and for an operand that is not a number, so callers that care
// ask has() first.
double Operator::num(int i) const
{
    return i >= 0 && size_t(i) < operands.size() && operands[size_t(i)].kind == Operand::Number
        ? operands[size_t(i)].number
        : 0;
}

// The ranges in the result are offsets into `bytes` and fit no other version of the stream.
std::vector<Operator> parse_content(const QByteArray& bytes)
{
    return Lexer(bytes).run();
}

// Fixed notation, since PDF numbers have no exponent form; the decimal point does not depend on
// the locale.
QByteArray number(double v, int decimals)
{
    return QByteArray::number(v, 'f', decimals);
}

// ---------------------------------------------------------------------------------------------
// Walking: the states, fonts and forms.

namespace {

using FontDesc = Handle<pdf_font_desc, pdf_drop_font>;

struct Font {
    FontDesc desc; // null when the page names no loadable font
    float ascent = 0.8f, descent = -0.2f; // in text space units per unit of font size
};

// One decoded code, as MuPDF's font tables give it.
struct RawGlyph {
    int code, bytes, cid, width;
    int unicode[4];
    int count; // of unicode
};

// Reads the first six operands; one that is missing or no number counts as 0.
fz_matrix matrix_of(const Operator& op)
{
    return make_matrix(float(op.num(0)), float(op.num(1)), float(op.num(2)), float(op.num(3)), float(op.num(4)),
                       float(op.num(5)));
}

// One walk over a page or a form with everything nested in it. The totals, the font caches and the
// list of open forms belong to the whole walk, so limits apply to the sum of all streams, and a
// font used in several strings is loaded once.
class Walker {
public:
    Walker(pdf_document* doc, ContentVisitor& visitor) : doc_(doc), visitor_(visitor) {}

    Walk run(pdf_obj* page, const fz_matrix& base)
    {
        GraphicsState state;
        state.ctm = base;
        pdf_obj* resources = nullptr;
        // /Resources may stand on a parent node of the page tree instead of the page itself.
        guarded([&](fz_context* c) { resources = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources)); });
        run_stream(page_object_stream(page), resources, state, 0, 0);
        return result_;
    }

    // Starts at depth 1 as if a page had drawn the form; `base` plays the part of the matrix in
    // force at that Do.
    Walk run_form_alone(pdf_obj* form, pdf_obj* parent_resources, const fz_matrix& base)
    {
        GraphicsState state;
        state.ctm = base;
        int xref = 0;
        guarded([&](fz_context* c) { xref = pdf_is_indirect(c, form) ? pdf_to_num(c, form) : 0; });
        run_form(form, xref, parent_resources, state, 1);
        return result_;
    }

private:
    // cut_short stays set once it is set, so the enclosing streams stop at their next operator
    // too. That also holds when a form nested too deep has set it.
    bool limits_hit()
    {
        if (result_.operators > MAX_OPERATORS || result_.bytes > MAX_BYTES)
            result_.cut_short = true;
        return result_.cut_short;
    }

    // The state comes by value, so nothing a form changes reaches the stream that draws it.
    void run_stream(const QByteArray& bytes, pdf_obj* resources, GraphicsState state, int form, int depth)
    {
        // Counted before lexing, so a stream that goes over the limit is not parsed. A form drawn
        // twice counts twice.
        result_.bytes += bytes.size();
        if (limits_hit())
            return;
        const std::vector<Operator> ops = parse_content(bytes);
        // Points at the caller's bytes, which live until this call returns; a visitor has to copy
        // what it wants to keep longer.
        const Stream stream{form, depth, &bytes};
        std::vector<GraphicsState> saved;
        int lost_saves = 0; // q beyond MAX_SAVED_STATES
        std::vector<Glyph> glyphs;
        for (size_t i = 0; i < ops.size(); ++i) {
            if (++result_.operators, limits_hit())
                return;
            const Operator& op = ops[i];
            const bool shows = op.code == key("Tj") || op.code == key("TJ") || op.code == key("'") || op.code == key("\"");
            if (shows) {
                // The line move and spacings of ' and " come first: the glyphs are drawn under them.
                if (op.code == key("\"") && op.operands.size() >= 3) {
                    state.text.word_spacing = op.num(0);
                    state.text.char_spacing = op.num(1);
                }
                // ' and " move to the next line before they show their string; Tj and TJ go on
                // where the text matrix stands.
                if (op.code != key("Tj") && op.code != key("TJ"))
                    next_line(state.text);
                glyphs.clear();
                // Skips loading fonts and decoding. The text matrix is then not advanced by shown
                // strings, so a visitor that needs exact positions within a line has to ask for
                // glyphs.
                if (!visitor_.wants_glyphs()) {
                    Step step{op, int(i), stream, state, glyphs};
                    step.resources = resources;
                    visitor_.on_operator(step);
                    continue;
                }
                // show moves the text matrix to the end of the text, so a copy preserves the
                // position where the glyphs begin.
                const GraphicsState before = state;
                show(op, resources, state, &glyphs);
                Step step{op, int(i), stream, before, glyphs};
                step.resources = resources;
                visitor_.on_operator(step);
                continue;
            }
            Step step{op, int(i), stream, state, no_glyphs_};
            step.resources = resources;
            pdf_obj* form_obj = nullptr;
            // Resolved ahead of the visitor call, so that the step already tells an image from a
            // form and carries its object number.
            if (op.code == key("Do") && op.has(1, Operand::Name))
                form_obj = resolve_xobject(resources, op.operands.back().text, &step);
            visitor_.on_operator(step);
            // The visitor hears of the Do first and then decides whether to enter. The form's
            // operators are reported before the operator that follows the Do.
            if (form_obj && step.target == Step::Form && visitor_.enter_form(step)) {
                if (depth < MAX_FORM_DEPTH)
                    run_form(form_obj, step.xobject, resources, state, depth + 1);
                else
                    result_.cut_short = true;
            }
            // Applied last: a step shows the state an operator starts from, not the one it leaves
            // behind.
            apply(op, state, saved, lost_saves, resources);
        }
        // What is still open at the end are q operators without a Q; apply counts the opposite
        // case.
        result_.unbalanced += int(saved.size()) + lost_saves;
    }

    // Carries out the operators that change the tracked state. One whose operands do not pass its
    // test leaves the state as it was, and operators not listed are ignored.
    void apply(const Operator& op, GraphicsState& state, std::vector<GraphicsState>& saved, int& lost_saves,
               pdf_obj* resources)
    {
        const std::uint32_t n = op.code;
        const std::string& name = op.name;
        TextState& t = state.text;
        if (n == key("q")) {
            if (saved.size() < size_t(MAX_SAVED_STATES))
                saved.push_back(state);
            else
                ++lost_saves;
        } else if (n == key("Q")) {
            // Saves beyond the limit were only counted, and they are the innermost ones, so the
            // first Qs belong to them. With two too many, two Qs just lower the count and the
            // third restores the last saved state.
            if (lost_saves > 0) {
                --lost_saves;
            } else if (!saved.empty()) {
                state = saved.back();
                saved.pop_back();
            } else {
                ++result_.unbalanced;
            }
        } else if (n == key("cm") && op.has(6, Operand::Number)) {
            // The new matrix goes on the left because it acts on coordinates before the matrix
            // already in force.
            state.ctm = concat(matrix_of(op), state.ctm);
        } else if (n == key("W") || n == key("W*")) {
            // Part of the saved state, so a Q takes the count back along with everything else.
            ++state.clip_depth;
        } else if ((n == key("cs") || n == key("CS")) && op.has(1, Operand::Name)) {
            (n == key("cs") ? state.fill_space : state.stroke_space) = op.operands.back().text;
        } else if (n == key("g") || n == key("G") || n == key("rg") || n == key("RG") || n == key("k") || n == key("K")) {
            // One letter g or G means gray, two letters mean RGB, and what remains is k or K.
            // Lower case sets the fill, upper case the stroke; lower-case letters come later in
            // ASCII.
            const char* space = name.size() == 1 && (name[0] == 'g' || name[0] == 'G') ? "DeviceGray"
                : name.size() == 2                                                 ? "DeviceRGB"
                                                                                   : "DeviceCMYK";
            (name[0] >= 'a' ? state.fill_space : state.stroke_space) = space;
        } else if (n == key("BT")) {
            // Text and line matrices start afresh in a text object; font, size and spacings carry
            // over from the state before it.
            t.tm = t.tlm = fz_identity;
        } else if (n == key("Tc") && op.has(1, Operand::Number)) {
            t.char_spacing = op.num(0);
        } else if (n == key("Tw") && op.has(1, Operand::Number)) {
            t.word_spacing = op.num(0);
        } else if (n == key("Tz") && op.has(1, Operand::Number)) {
            t.scale = op.num(0);
        } else if (n == key("TL") && op.has(1, Operand::Number)) {
            t.leading = op.num(0);
        } else if (n == key("Ts") && op.has(1, Operand::Number)) {
            t.rise = op.num(0);
        } else if (n == key("Tr") && op.has(1, Operand::Number)) {
            t.render = int(op.num(0));
        } else if (n == key("Tf") && op.operands.size() >= 2 && op.operands[op.operands.size() - 2].kind == Operand::Name) {
            // The name and the size are the last two operands.
            t.font = op.operands[op.operands.size() - 2].text;
            t.size = op.operands.back().number;
            // Hides the function key() for the rest of this branch.
            const char* key = t.font.c_str();
            int xref = 0;
            guarded([&](fz_context* c) {
                pdf_obj* font = pdf_dict_gets(c, pdf_dict_get(c, resources, PDF_NAME(Font)), key);
                xref = pdf_is_indirect(c, font) ? pdf_to_num(c, font) : 0;
            });
            // Stays 0 when the font is missing from the resources or written directly into them.
            t.font_xref = xref;
        } else if ((n == key("Td") || n == key("TD")) && op.has(2, Operand::Number)) {
            const double tx = op.num(int(op.operands.size()) - 2), ty = op.num(int(op.operands.size()) - 1);
            // "0 -14 TD" sets the leading to 14, so that a later T* moves down by the same 14
            // units.
            if (n == key("TD"))
                t.leading = -ty;
            // Counted from the start of the line, not from where the last string ended, which is
            // why the line matrix is kept apart from the text matrix.
            t.tlm = t.tm = concat(translate(float(tx), float(ty)), t.tlm);
        } else if (n == key("Tm") && op.has(6, Operand::Number)) {
            t.tlm = t.tm = matrix_of(op);
        } else if (n == key("T*")) {
            next_line(t);
        }
    }

    static void next_line(TextState& t)
    {
        t.tlm = t.tm = concat(translate(0, float(-t.leading)), t.tlm);
    }

    // Moves the text matrix over what the operator shows and, when `out` is given, notes each
    // glyph. Text without a loadable font advances by nothing.
    void show(const Operator& op, pdf_obj* resources, GraphicsState& state, std::vector<Glyph>* out)
    {
        TextState& t = state.text;
        const Font* font = font_for(resources, t.font);
        // Tz is a percentage: 100 gives a factor of 1. It scales horizontal distances, spacings
        // included, but not the height of the glyphs.
        const double th = t.scale / 100.0;
        auto show_string = [&](const Operand& s, int item) {
            const std::vector<RawGlyph> raw = decode(font, s.text);
            qsizetype offset = 0;
            for (const RawGlyph& g : raw) {
                const double w0 = g.width / 1000.0;
                // Word spacing belongs to the one-byte code 32 alone; a two-byte code with the
                // value 32 does not get it.
                const double spacing = t.char_spacing + (g.bytes == 1 && g.code == 32 ? t.word_spacing : 0);
                // A width of 500 at size 12 with no spacing gives 0.5 * 12 = 6 units, or 3 when Tz
                // is 50.
                const double advance = (w0 * t.size + spacing) * th;
                if (out) {
                    // From glyph units through size, horizontal scale and rise into text space,
                    // then through the text matrix and the current one. Lengths before it are
                    // fractions of the font size.
                    const fz_matrix trm = concat(make_matrix(float(t.size * th), 0, 0, float(t.size), 0, float(t.rise)),
                                                 concat(t.tm, state.ctm));
                    Glyph glyph;
                    glyph.code = g.code;
                    glyph.code_bytes = g.bytes;
                    glyph.cid = g.cid;
                    // The first character stands for the glyph here, 0 when none is known; the
                    // text below takes all of them, as a ligature needs.
                    glyph.unicode = g.count ? g.unicode[0] : 0;
                    for (int k = 0; k < g.count; ++k)
                        glyph.text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&g.unicode[k]), 1);
                    glyph.origin = transform(0, 0, trm);
                    // Spans the glyph's own width without the spacing, which is counted in the
                    // advance alone.
                    glyph.box = transform(make_rect(0, font ? font->descent : -0.2f, float(w0), font ? font->ascent : 0.8f), trm);
                    glyph.advance = advance;
                    glyph.item = item;
                    // Offset in the decoded string, not in the stream. With `item` it lets
                    // drop_glyphs find the glyph's bytes again.
                    glyph.offset = offset;
                    out->push_back(glyph);
                }
                offset += g.bytes;
                // On the left of the text matrix, so that the move follows the direction of the
                // text even when it is rotated.
                t.tm = concat(translate(float(advance), 0), t.tm);
            }
        };
        if (op.code == key("TJ")) {
            if (op.operands.empty() || op.operands.back().kind != Operand::Array)
                return;
            const std::vector<Operand>& items = op.operands.back().items;
            for (size_t k = 0; k < items.size(); ++k) {
                // A number moves against its sign: -250 at size 12 moves forward by 250 / 1000 *
                // 12 = 3 units. The item index goes along with the string, so glyphs can be traced
                // to it.
                if (items[k].kind == Operand::String)
                    show_string(items[k], int(k));
                else if (items[k].kind == Operand::Number)
                    t.tm = concat(translate(float(-items[k].number / 1000.0 * t.size * th), 0), t.tm);
            }
            return;
        }
        // The string comes third after the two spacings of ", and first otherwise.
        const int item = op.code == key("\"") ? 2 : 0;
        if (int(op.operands.size()) > item && op.operands[size_t(item)].kind == Operand::String)
            show_string(op.operands[size_t(item)], item);
    }

    // Finds a font by resources and name before going to the dictionaries. Failed lookups are
    // remembered as null. The keys are borrowed pointers, so those objects must stay alive during
    // the walk.
    const Font* font_for(pdf_obj* resources, const std::string& name)
    {
        if (name.empty())
            return nullptr;
        const auto named = by_name_.find({resources, name});
        if (named != by_name_.end())
            return named->second;
        const Font* font = load_font(resources, name);
        by_name_.emplace(std::make_pair(resources, name), font);
        return font;
    }

    const Font* load_font(pdf_obj* resources, const std::string& name)
    {
        pdf_obj* dict = nullptr;
        const char* key = name.c_str();
        guarded([&](fz_context* c) {
            dict = pdf_dict_gets(c, pdf_dict_get(c, resources, PDF_NAME(Font)), key);
        });
        if (!dict)
            return nullptr;
        // A second name for the same font object gets the Font already loaded.
        auto found = fonts_.find(dict);
        if (found != fonts_.end())
            return found->second.get();
        // Stored even when loading fails below, with a null `desc`, so that a broken font is not
        // tried again at the next string.
        auto font = std::make_unique<Font>();
        pdf_font_desc* desc = nullptr;
        pdf_document* doc = doc_;
        try {
            guarded([&](fz_context* c) { desc = pdf_load_font(c, doc, resources, dict); });
        } catch (const Error&) {
            desc = nullptr; // a broken font: its text still moves nothing, and the walk goes on
        }
        font->desc.reset(desc);
        if (desc) {
            // The font program's own figures, as MuPDF's text extraction boxes its characters;
            // the descriptor's where the program gives none.
            fz_context* c = ctx();
            float ascent = fz_font_ascender(c, desc->font), descent = fz_font_descender(c, desc->font);
            // Figures that do not span a positive height are passed over. The descriptor counts in
            // thousandths, so 750 becomes 0.75; if it fails as well, the defaults of 0.8 and -0.2
            // remain.
            if (ascent <= descent) {
                ascent = desc->ascent / 1000.0f;
                descent = desc->descent / 1000.0f;
            }
            if (ascent > descent) {
                font->ascent = ascent;
                font->descent = descent;
            }
        }
        // Taken before the move; the Font itself stays where it is on the heap, so pointers in
        // by_name_ hold as long as fonts_ does.
        const Font* kept = font.get();
        fonts_.emplace(dict, std::move(font));
        return kept;
    }

    // The codes of `bytes` as the font's encoding splits them, with widths and Unicode.
    static std::vector<RawGlyph> decode(const Font* font, const std::string& bytes)
    {
        // One entry a byte is the most that can come out. The space is made here so that nothing
        // has to be allocated inside the guarded block, where an error would skip destructors.
        std::vector<RawGlyph> raw(bytes.size());
        // Without a font, each byte counts as a code of its own with no width and no Unicode
        // value.
        if (!font || !font->desc) {
            for (size_t k = 0; k < bytes.size(); ++k)
                raw[k] = {static_cast<unsigned char>(bytes[k]), 1, -1, 0, {0, 0, 0, 0}, 0};
            return raw;
        }
        pdf_font_desc* desc = font->desc.get();
        const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
        const unsigned char* end = s + bytes.size();
        RawGlyph* into = raw.data();
        size_t count = 0;
        guarded([&](fz_context* c) {
            while (s < end) {
                unsigned int code = 0;
                // Codes may take several bytes, as the encoding says; a length below 1 is raised
                // to 1 so that the loop moves on.
                int len = pdf_decode_cmap(desc->encoding, const_cast<unsigned char*>(s), const_cast<unsigned char*>(end), &code);
                if (len <= 0)
                    len = 1;
                const int cid = pdf_lookup_cmap(desc->encoding, code);
                RawGlyph& g = into[count++];
                // A code the encoding does not map has a negative cid and gets the width 0.
                g = {int(code), len, cid, cid >= 0 ? pdf_lookup_hmtx(c, desc, cid).w : 0, {0, 0, 0, 0}, 0};
                int ucs[8];
                int n = 0;
                // The font's ToUnicode table comes first, looked up by cid like the widths; the
                // table MuPDF built for the font serves when there is none.
                if (desc->to_unicode) {
                    n = pdf_lookup_cmap_full(desc->to_unicode, cid, ucs);
                } else if (cid >= 0 && size_t(cid) < desc->cid_to_ucs_len) {
                    ucs[0] = desc->cid_to_ucs[cid];
                    n = 1;
                }
                // Values of 0 or less and U+FFFD say nothing about the character and are left out,
                // so the count may stay 0. Four values at most are looked at, the size of the
                // array.
                for (int k = 0; k < n && k < 4; ++k)
                    if (ucs[k] > 0 && ucs[k] != 0xfffd)
                        g.unicode[g.count++] = ucs[k];
                s += len;
            }
        });
        // Cuts off the unused entries: six bytes of two-byte codes leave three glyphs.
        raw.resize(count);
        return raw;
    }

    // Fills in what a Do names; answers the form object to run, borrowed, when it is one.
    pdf_obj* resolve_xobject(pdf_obj* resources, const std::string& name, Step* step)
    {
        const char* key = name.c_str();
        int xref = 0;
        int kind = 0; // 0 none, 1 image, 2 form, 3 other
        pdf_obj* form = nullptr;
        guarded([&](fz_context* c) {
            pdf_obj* ref = pdf_dict_gets(c, pdf_dict_get(c, resources, PDF_NAME(XObject)), key);
            if (!ref)
                return;
            // The number 0 means the object has none, because it is written directly into the
            // resources.
            xref = pdf_is_indirect(c, ref) ? pdf_to_num(c, ref) : 0;
            pdf_obj* subtype = pdf_dict_get(c, ref, PDF_NAME(Subtype));
            if (pdf_name_eq(c, subtype, PDF_NAME(Image))) {
                kind = 1;
            } else if (pdf_name_eq(c, subtype, PDF_NAME(Form)) && pdf_is_stream(c, ref)) {
                kind = 2;
                form = ref;
            } else {
                kind = 3;
            }
        });
        step->xobject = xref;
        // A /Form that is no stream has nothing to run and was put down as Other; `form` is null
        // for all but real forms.
        step->target = kind == 1 ? Step::Image : kind == 2 ? Step::Form : kind == 3 ? Step::Other : Step::None;
        return form;
    }

    // Runs a form's stream under its own matrix and resources. The caller checks the depth; here a
    // form that is already open further up is refused, which ends cycles such as A drawing B
    // drawing A.
    void run_form(pdf_obj* form, int xref, pdf_obj* parent_resources, GraphicsState state, int depth)
    {
        // The number 0 identifies no form, so it is left out of the comparison.
        if (xref && std::find(open_forms_.begin(), open_forms_.end(), xref) != open_forms_.end())
            return; // a form drawing itself
        fz_buffer* raw = nullptr;
        fz_matrix matrix = fz_identity;
        pdf_obj* resources = nullptr;
        guarded([&](fz_context* c) {
            matrix = pdf_xobject_matrix(c, form);
            resources = pdf_xobject_resources(c, form);
            raw = pdf_load_stream(c, form);
        });
        const Buffer buf(raw);
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(ctx(), buf.get(), &data);
        const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        // The form's matrix acts first, taking form space into the space of the stream that draws
        // it.
        state.ctm = concat(matrix, state.ctm);
        open_forms_.push_back(xref);
        // A form without resources of its own looks up names in those of the stream that draws it.
        run_stream(bytes, resources ? resources : parent_resources, state, xref, depth);
        open_forms_.pop_back();
    }

    pdf_document* doc_;
    ContentVisitor& visitor_;
    Walk result_;
    std::vector<int> open_forms_;
    const std::vector<Glyph> no_glyphs_;
    std::map<pdf_obj*, std::unique_ptr<Font>> fonts_; // by font dictionary
    // Borrows the Fonts that fonts_ owns; null for names that led to no font dictionary.
    std::map<std::pair<pdf_obj*, std::string>, const Font*> by_name_; // by resources and name
};

} // namespace

QByteArray page_stream(fz_page* page)
{
    return page_object_stream(require_pdf_page(page)->obj);
}

// Joins the streams of /Contents, which may be one stream or an array of them, into one run of
// bytes. Operator ranges therefore count from the start of the joined text, not of a single part.
QByteArray page_object_stream(pdf_obj* page)
{
    QByteArray joined;
    int n = 0;
    guarded([&](fz_context* c) {
        pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
        // Anything but an array counts as one part; if that is missing or no stream, the result is
        // empty.
        n = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1;
    });
    for (int i = 0; i < n; ++i) {
        fz_buffer* raw = nullptr;
        guarded([&](fz_context* c) {
            pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
            pdf_obj* stream = pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents;
            if (pdf_is_stream(c, stream))
                raw = pdf_load_stream(c, stream);
        });
        const Buffer buf(raw);
        // Keeps the last token of one part from running into the first of the next: "Q" and "q"
        // would otherwise read as "Qq". A part that is no stream still leaves its line end.
        if (i > 0)
            joined += '\n';
        if (buf) {
            unsigned char* data = nullptr;
            const size_t size = fz_buffer_storage(ctx(), buf.get(), &data);
            joined.append(reinterpret_cast<const char*>(data), qsizetype(size));
        }
    }
    return joined;
}

Walk walk_page(fz_page* page, ContentVisitor& visitor)
{
    pdf_page* p = require_pdf_page(page);
    // The inverse of the view-to-user matrix takes the content's coordinates to the view, so glyph
    // origins and boxes come out in view coordinates.
    return Walker(p->doc, visitor).run(p->obj, invert(mupdf::view_to_user_matrix(page)));
}

Walk walk_form(pdf_document* doc, pdf_obj* form, pdf_obj* parent_resources, const fz_matrix& base,
               ContentVisitor& visitor)
{
    return Walker(doc, visitor).run_form_alone(form, parent_resources, base);
}

Walk walk_page_object(pdf_document* doc, int index, ContentVisitor& visitor)
{
    pdf_obj* page = nullptr;
    guarded([&](fz_context* c) { page = lookup_page(c, doc, index); });
    // Without a view there is nothing to convert: the identity leaves positions in the page's own
    // coordinates.
    return Walker(doc, visitor).run(page, fz_identity);
}

Walk walk_page(fz_page* page, const std::function<void(const Step&)>& on_operator, bool glyphs)
{
    struct Adapter : ContentVisitor {
        // Refers to the caller's function, which lives until the walk returns.
        const std::function<void(const Step&)>& f;
        bool glyphs;
        Adapter(const std::function<void(const Step&)>& f, bool glyphs) : f(f), glyphs(glyphs) {}
        bool wants_glyphs() const override { return glyphs; }
        void on_operator(const Step& step) override { f(step); }
    } adapter(on_operator, glyphs);
    return walk_page(page, adapter);
}

// ---------------------------------------------------------------------------------------------
// Editing.

ContentEditor::ContentEditor(QByteArray bytes) : bytes_(std::move(bytes)), ops_(parse_content(bytes_)) {}

void ContentEditor::replace(int index, const QByteArray& operators)
{
    replace(index, index, operators);
}

// Records new text for the operators `first` to `last`, both included; a range outside the list is
// ignored. An earlier edit that overlaps goes away as a whole: after an edit of 3 to 5, replacing
// 5 alone brings back the original 3 and 4.
void ContentEditor::replace(int first, int last, const QByteArray& operators)
{
    if (first < 0 || last < first || size_t(last) >= ops_.size())
        return;
    // Edits made front to back, as walks make them, overlap none before them: no search.
    if (first <= last_edited_)
        edits_.erase(std::remove_if(edits_.begin(), edits_.end(),
                                    [&](const Edit& e) { return e.first <= last && first <= e.last; }),
                     edits_.end());
    edits_.push_back({first, last, operators});
    // Not lowered when edits are removed, so at worst a later call searches without finding
    // anything.
    last_edited_ = std::max(last_edited_, last);
}

void ContentEditor::drop(int index)
{
    // Empty text takes the operator's place; the white space around it stays in the stream.
    replace(index, QByteArray());
}

void ContentEditor::shift(int index, const fz_matrix& m)
{
    if (index < 0 || size_t(index) >= ops_.size())
        return;
    const Operator& op = ops_[size_t(index)];
    // Draws the operator's original text under `m`, between q and Q so that the matrix does not
    // reach what follows. Graphics state the operator itself sets is undone by the Q too.
    replace(index, "q " + number(m.a) + ' ' + number(m.b) + ' ' + number(m.c) + ' ' + number(m.d) + ' '
                       + number(m.e) + ' ' + number(m.f) + " cm " + bytes_.mid(op.start, op.end - op.start) + " Q");
}

// Rewrites a text operator as a TJ without the dropped glyphs, putting a movement of equal length
// in their place so that the rest does not shift. `glyphs` and `state` have to be those of this
// operator, as a walk with glyphs reports them.
void ContentEditor::drop_glyphs(int index, const std::vector<Glyph>& glyphs, const std::vector<bool>& drop,
                                const TextState& state)
{
    if (index < 0 || size_t(index) >= ops_.size())
        return;
    const Operator& op = ops_[size_t(index)];
    const double unit = state.size * state.scale / 100.0; // text space per thousandth of a TJ number, × 1000
    QByteArray out = "[";
    QByteArray run;
    // Writes the collected codes as a hex string, which needs no escaping whatever the bytes are.
    auto flush = [&] {
        if (!run.isEmpty())
            out += '<' + run.toHex() + '>';
        run.clear();
    };
    auto strings = [&](int item) {
        for (size_t g = 0; g < glyphs.size(); ++g) {
            if (glyphs[g].item != item)
                continue;
            const Operand& s = op.name == "TJ" ? op.operands.back().items[size_t(item)] : op.operands[size_t(item)];
            // Glyphs beyond the end of `drop` are kept.
            if (g < drop.size() && drop[g]) {
                flush();
                // Turns the advance into a TJ number: 6 units at size 12 and scale 100 give -6 *
                // 1000 / 12 = -500, which moves forward by 6 again. The advance includes the
                // spacing, so that is made up for too. A unit of 0 cannot be divided by, and no
                // movement is written.
                if (unit != 0)
                    out += ' ' + number(-glyphs[g].advance * 1000.0 / unit, 4) + ' ';
            } else {
                run.append(s.text.data() + glyphs[g].offset, glyphs[g].code_bytes);
            }
        }
        flush();
    };
    QByteArray prefix;
    if (op.name == "TJ" && !op.operands.empty() && op.operands.back().kind == Operand::Array) {
        const std::vector<Operand>& items = op.operands.back().items;
        for (size_t k = 0; k < items.size(); ++k) {
            // Existing movements between the strings are copied as they were spelled; the strings
            // are rebuilt from the glyphs.
            if (items[k].kind == Operand::String)
                strings(int(k));
            else
                out += ' ' + bytes_.mid(items[k].start, items[k].end - items[k].start) + ' ';
        }
    } else if (op.name == "Tj" || op.name == "'") {
        if (op.operands.empty())
            return;
        strings(0);
        // TJ does not start a new line as ' does, so the move is written in front of it.
        if (op.name == "'")
            prefix = "T* ";
    } else if (op.name == "\"" && op.operands.size() >= 3) {
        strings(2);
        const Operand& aw = op.operands[0];
        const Operand& ac = op.operands[1];
        // " also sets both spacings, and they stay in force for later text, so they are written
        // out in their original spelling before the line move.
        prefix = bytes_.mid(aw.start, aw.end - aw.start) + " Tw " + bytes_.mid(ac.start, ac.end - ac.start) + " Tc T* ";
    } else {
        return;
    }
    // Collapsing white space cannot harm the strings, which are hex by now.
    replace(index, prefix + out.simplified() + "] TJ");
}

QByteArray ContentEditor::result() const
{
    // Edits may have been made in any order but do not overlap, since replace removes those that
    // would; sorted by their first operator they can be spliced in one pass.
    std::vector<Edit> sorted = edits_;
    std::sort(sorted.begin(), sorted.end(), [](const Edit& a, const Edit& b) { return a.first < b.first; });
    QByteArray out;
    out.reserve(bytes_.size());
    qsizetype pos = 0;
    for (const Edit& e : sorted) {
        // Copies what lies between two edits unchanged, white space and comments included.
        out.append(bytes_.constData() + pos, ops_[size_t(e.first)].start - pos);
        out += e.text;
        pos = ops_[size_t(e.last)].end;
    }
    out.append(bytes_.constData() + pos, bytes_.size() - pos);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Writing back.

Obj set_page_stream(fz_page* page, const QByteArray& bytes)
{
    pdf_page* p = require_pdf_page(page);
    pdf_obj* old_raw = nullptr;
    // Kept first, because putting the new entry makes the dictionary drop its reference to the old
    // one. Null when the page had no /Contents, which restore_page_stream understands.
    guarded([&](fz_context* c) { old_raw = pdf_keep_obj(c, pdf_dict_get(c, p->obj, PDF_NAME(Contents))); });
    Obj old(old_raw);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    guarded([&](fz_context* c) {
        // Borrows the caller's bytes without copying them; this buffer is dropped again before the
        // function returns.
        fz_buffer* plain = fz_new_buffer_from_shared_data(c, data, size);
        fz_buffer* buf = nullptr;
        fz_try(c) buf = new_deflated_buffer(c, plain);
        fz_always(c) fz_drop_buffer(c, plain);
        fz_catch(c) fz_rethrow(c);
        pdf_obj* dict = nullptr;
        pdf_obj* ref = nullptr;
        fz_var(dict);
        fz_var(ref);
        fz_try(c)
        {
            dict = pdf_new_dict(c, p->doc, 1);
            pdf_dict_put(c, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
            // The last argument says that the data is already encoded, matching the /Filter entry
            // set above.
            ref = pdf_add_stream(c, p->doc, buf, dict, 1);
            pdf_dict_put(c, p->obj, PDF_NAME(Contents), ref);
        }
        fz_always(c)
        {
            // Runs after success and failure alike. On success the page holds its own reference to
            // the new stream.
            pdf_drop_obj(c, ref);
            pdf_drop_obj(c, dict);
            fz_drop_buffer(c, buf);
        }
        fz_catch(c) fz_rethrow(c);
    });
    return old;
}

// Takes what set_page_stream returned. A null handle removes /Contents, the state of a page that
// had none; the caller's handle keeps its own reference.
void restore_page_stream(fz_page* page, const Obj& old)
{
    pdf_page* p = require_pdf_page(page);
    pdf_obj* restore = old.get();
    guarded([&](fz_context* c) {
        if (restore)
            pdf_dict_put(c, p->obj, PDF_NAME(Contents), restore);
        else
            pdf_dict_del(c, p->obj, PDF_NAME(Contents));
    });
}

// Changes the form object in place, so the change shows wherever that form is drawn, on other
// pages as well.
void set_form_stream(pdf_document* doc, int xref, const QByteArray& bytes)
{
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    guarded([&](fz_context* c) {
        pdf_obj* ref = pdf_new_indirect(c, doc, xref, 0);
        fz_buffer* buf = nullptr;
        // `buf` is assigned inside the try block and read after a possible jump out of it, so it
        // must not live in a register alone.
        fz_var(buf);
        fz_try(c)
        {
            buf = fz_new_buffer_from_copied_data(c, data, size);
            // The 0 marks the data as not compressed.
            pdf_update_stream(c, doc, ref, buf, 0);
        }
        fz_always(c)
        {
            fz_drop_buffer(c, buf);
            pdf_drop_obj(c, ref);
        }
        fz_catch(c) fz_rethrow(c);
    });
}

// Lists the names under which the page's resources refer to the object `xref`; one object may have
// several. The list is empty when there are none.
std::vector<QByteArray> xobject_names(fz_page* page, int xref)
{
    pdf_page* p = require_pdf_page(page);
    int n = 0;
    guarded([&](fz_context* c) {
        pdf_obj* res = pdf_dict_get_inheritable(c, p->obj, PDF_NAME(Resources));
        n = pdf_dict_len(c, pdf_dict_get(c, res, PDF_NAME(XObject)));
    });
    std::vector<QByteArray> names;
    // One guarded block an entry, so that the list grows outside of it.
    for (int i = 0; i < n; ++i) {
        const char* key = nullptr;
        int num = 0;
        guarded([&](fz_context* c) {
            pdf_obj* xobjects = pdf_dict_get(c, pdf_dict_get_inheritable(c, p->obj, PDF_NAME(Resources)), PDF_NAME(XObject));
            pdf_obj* val = pdf_dict_get_val(c, xobjects, i);
            key = pdf_to_name(c, pdf_dict_get_key(c, xobjects, i));
            num = pdf_is_indirect(c, val) ? pdf_to_num(c, val) : 0;
        });
        // Entries that are direct objects count as 0 and match no real object number; the key is
        // copied into the list.
        if (num == xref && key && *key)
            names.emplace_back(key);
    }
    // Makes the result independent of the order in the dictionary.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace mupdf::content
