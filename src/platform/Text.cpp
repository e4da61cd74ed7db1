/*
 * Text helpers that work on bytes and ignore the locale: trimming, ASCII case, integer parsing,
 * UTF-8 counting, cutting and checking, placeholders, and conversion to UTF-8. Counting and
 * cutting rest on one property of UTF-8: bytes of the form 10xxxxxx continue a character, and
 * other bytes start one. Trim and PrimiCaratteri return views into the caller's text, which must
 * outlive them.
 */
#include "platform/Text.h"

#include <iconv.h>

#include <algorithm>

#include <cctype>
#include <stdexcept>

namespace quarzel::text {

namespace {
bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

std::string_view Trim(std::string_view s) noexcept {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

// Only A to Z are folded; accented letters must match byte for byte.
bool SameText(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Accepts blanks around the number, one sign, then decimal digits or hexadecimal ones after "$" or
// "0x". Empty text, a lone sign or any other character gives no value.
std::optional<std::int32_t> StrToInt(std::string_view s) noexcept {
    s = Trim(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    bool hex = false;
    if (!s.empty() && s.front() == '$') {
        hex = true;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        hex = true;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        int d = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
        // Checked after each digit, so the next multiplication by 16 still fits in 64 bits however
        // long the text is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    std::int64_t signed_value;
    if (hex) {
        // Hexadecimal text names the 32 bits themselves: $FFFFFFFF is -1.
        signed_value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    } else {
        // The magnitude 2147483648 exists only as a negative: "-2147483648" passes, "2147483648"
        // does not.
        if (value > 0x80000000ull || (value == 0x80000000ull && !negative)) return std::nullopt;
        signed_value = static_cast<std::int64_t>(value);
    }
    // A sign applies to hexadecimal too: "-$FFFFFFFF" negates -1 and gives 1.
    if (negative) signed_value = -signed_value;
    return static_cast<std::int32_t>(signed_value);
}

std::int32_t StrToIntDef(std::string_view s, std::int32_t def) noexcept {
    auto v = StrToInt(s);
    return v ? *v : def;
}

// Counts the bytes that start a character, so a two-byte "è" counts once. The text is not checked
// for validity.
std::size_t Caratteri(std::string_view s) noexcept {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string_view PrimiCaratteri(std::string_view s, std::size_t n) noexcept {
    std::size_t fine = 0, contati = 0;
    while (fine < s.size()) {
        if ((static_cast<unsigned char>(s[fine]) & 0xC0) != 0x80) {
            // Stops at the start of character n + 1, not right after the start of character n, so
            // the last one keeps all its bytes: "àb" with n = 1 returns the two bytes of "à".
            if (contati == n) break;
            ++contati;
        }
        ++fine;
    }
    return s.substr(0, fine);
}

std::string SuUnaRiga(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            // A CR LF pair gives one blank; two separate line feeds give two.
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Fills "%s" and "%d" alike with the next value, and "%%" gives "%": "%d di %s%%" with "3" and "x"
// becomes "3 di x%". Once the values run out, the placeholders stay as written. Inserted values
// are not scanned again, so a "%" in them is harmless.
std::string Formatta(std::string_view testo, const std::vector<std::string>& valori) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] == '%' && i + 1 < testo.size()) {
            if ((testo[i + 1] == 's' || testo[i + 1] == 'd') && next < valori.size()) {
                out += valori[next++];
                ++i;
                continue;
            }
            if (testo[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += testo[i];
    }
    return out;
}

bool Utf8Valido(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t seguenti = 0;
        unsigned minimo = 0, valore = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // `minimo` is the smallest code point that needs this length; a lower result is an
            // overlong form.
            seguenti = 1, minimo = 0x80, valore = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            seguenti = 2, minimo = 0x800, valore = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            seguenti = 3, minimo = 0x10000, valore = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte must lie inside the text, or the loop below would read past
        // its end.
        if (i + seguenti >= s.size()) return false;
        for (std::size_t k = 1; k <= seguenti; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            valore = (valore << 6) | (d & 0x3F);
        }
        // Example: C0 AF decodes to 0x2F, below 0x80, and is refused. Surrogates and values above
        // 0x10FFFF are refused as well.
        if (valore < minimo || valore > 0x10FFFF || (valore >= 0xD800 && valore <= 0xDFFF)) return false;
        i += seguenti + 1;
    }
    return true;
}

namespace {

// `s` in the encoding `da` as UTF-8; a unit of `passo` bytes that is no
// character there becomes "?". `crescita`: output bytes per input byte at most.
std::string Utf8Da(std::string_view s, const char* da, std::size_t passo, std::size_t crescita) {
    iconv_t cd = iconv_open("UTF-8", da);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("Conversione ") + da + " non disponibile");
    std::string out;
    // `crescita` must be a true upper bound: the loop takes every iconv error for bad input and
    // never enlarges the buffer.
    out.resize(s.size() * crescita + 4);
    char* in = const_cast<char*>(s.data());
    std::size_t inLeft = s.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        // On an error iconv leaves the pointers at the offending unit, with what came before
        // already converted, so the next turn resumes after the skipped bytes.
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1)) break;
        // An odd byte at the end of UTF-16 text is shorter than a unit; the minimum keeps `inLeft`
        // from wrapping.
        const std::size_t salto = std::min(inLeft, passo);
        in += salto, inLeft -= salto;
        *dst++ = '?', --outLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

// The five bytes the code page leaves undefined become "?".
std::string Utf8DaWindows1252(std::string_view s) { return Utf8Da(s, "WINDOWS-1252", 1, 3); }

// A 2-byte unit gives at most 3 bytes, a 4-byte pair 4.
std::string Utf8DaUtf16(std::string_view s, bool littleEndian) {
    return Utf8Da(s, littleEndian ? "UTF-16LE" : "UTF-16BE", 2, 2);
}

}  // namespace quarzel::text
