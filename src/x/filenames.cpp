#include "x/filenames.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/escapebytes.h"

namespace {

// Whether the user's locale encodes names in UTF-8; looked up once. The
// program itself runs in the C locale, so the user's one is asked for by
// name without being made current.
bool utf8_names()
{
    static const bool utf8 = [] {
        locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
        if (loc == locale_t(nullptr))
            return false;
        const char *codeset = nl_langinfo_l(CODESET, loc);
        const bool is_utf8 = codeset != nullptr && (strcmp(codeset, "UTF-8") == 0 ||
                                                    strcmp(codeset, "utf8") == 0);
        freelocale(loc);
        return is_utf8;
    }();
    return utf8;
}

// Bytes of a name that the list cannot show as letters.
void escape_into(std::string *out, const unsigned char *bytes, size_t n)
{
    *out += escape_bytes(std::string_view(reinterpret_cast<const char *>(bytes), n));
}

// The length of the UTF-8 sequence at s (n bytes left) and its code point;
// 0 when it is no well-formed sequence (overlong forms and surrogates
// included).
size_t utf8_sequence(const unsigned char *s, size_t n, unsigned *code)
{
    const unsigned c = s[0];
    size_t len = 0;
    unsigned value = 0, least = 0;
    if (c < 0x80) {
        *code = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, value = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, value = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, value = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (len > n)
        return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (s[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return len;
}

} // namespace

std::string name_for_file(const std::string &text)
{
    if (!utf8_names())
        return text;
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const unsigned c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string name_for_display(const std::string &file_name)
{
    const auto *s = reinterpret_cast<const unsigned char *>(file_name.data());
    const size_t n = file_name.size();
    const bool utf8 = utf8_names();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        unsigned code = s[i];
        size_t len = 1;
        if (utf8) {
            len = utf8_sequence(s + i, n - i, &code);
            if (len == 0) {
                escape_into(&out, s + i, 1);
                i += 1;
                continue;
            }
        }
        if (code == '\\') {
            // The escape's own letter, doubled: no two files show alike.
            out += "\\\\";
        } else if (code < 0x20 || code == 0x7f || code > 0xFF || (code >= 0x80 && code < 0xA0)) {
            // A control character, or no letter of the Latin-1 fonts: its
            // bytes, escaped.
            escape_into(&out, s + i, len);
        } else {
            out += char(code);
        }
        i += len;
    }
    return out;
}

const char *control_character_in(const std::string &name)
{
    static char shown[8];
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            snprintf(shown, sizeof shown, "\\x%02x", c);
            return shown;
        }
    }
    return nullptr;
}
