#pragma once
// JSON strings written by hand, for files whose layout the program decides itself (the form
// data file, the text export): UTF-8 passes as it is, quotes, backslashes and control
// characters are escaped.

#include <string_view>

namespace operations {

// Appends `utf8` to `out` (a QByteArray or a std::string) as a quoted JSON string.
template <typename Out>
void append_json_string(Out& out, std::string_view utf8)
{
    static const char HEX[] = "0123456789abcdef";
    out += '"';
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += HEX[byte >> 4];
                out += HEX[byte & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

} // namespace operations
