#include "sistema/win32/testo_win.hpp"

#include "util/utf8.hpp"

namespace lumora::sistema::win32 {

namespace {

void aggiungi_utf8(std::string& uscita, char32_t c) {
    if (c < 0x80) {
        uscita.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        uscita.push_back(static_cast<char>(0xC0 | (c >> 6)));
        uscita.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        uscita.push_back(static_cast<char>(0xE0 | (c >> 12)));
        uscita.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        uscita.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        uscita.push_back(static_cast<char>(0xF0 | (c >> 18)));
        uscita.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        uscita.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        uscita.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool alto(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool basso(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16_a_utf8(std::wstring_view testo) {
    std::string uscita;
    uscita.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const char32_t u = static_cast<char16_t>(testo[i]);
        if (alto(u) && i + 1 < testo.size() && basso(static_cast<char16_t>(testo[i + 1]))) {
            const char32_t v = static_cast<char16_t>(testo[i + 1]);
            aggiungi_utf8(uscita, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
            ++i;
        } else if (alto(u) || basso(u)) {
            aggiungi_utf8(uscita, 0xFFFD);
        } else {
            aggiungi_utf8(uscita, u);
        }
    }
    return uscita;
}

std::wstring utf8_a_utf16(std::string_view testo) {
    const std::string valido = util::rendi_valido_utf8(testo);
    std::wstring uscita;
    uscita.reserve(valido.size());
    const auto* p = reinterpret_cast<const unsigned char*>(valido.data());
    const auto* fine = p + valido.size();
    while (p < fine) {
        char32_t c;
        if (*p < 0x80) {
            c = *p++;
        } else if (*p < 0xE0) {
            c = (static_cast<char32_t>(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (*p < 0xF0) {
            c = (static_cast<char32_t>(p[0] & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            p += 3;
        } else {
            c = (static_cast<char32_t>(p[0] & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3F) << 12) |
                (static_cast<char32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            p += 4;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            uscita.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            uscita.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            uscita.push_back(static_cast<wchar_t>(c));
        }
    }
    return uscita;
}

}  // namespace lumora::sistema::win32
