#include "platform/Text.h"

#include <cctype>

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

bool SameText(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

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
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    std::int64_t signed_value;
    if (hex) {
        // Hexadecimal text names the 32 bits themselves: $FFFFFFFF is -1.
        signed_value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    } else {
        if (value > 0x80000000ull || (value == 0x80000000ull && !negative)) return std::nullopt;
        signed_value = static_cast<std::int64_t>(value);
    }
    if (negative) signed_value = -signed_value;
    return static_cast<std::int32_t>(signed_value);
}

std::int32_t StrToIntDef(std::string_view s, std::int32_t def) noexcept {
    auto v = StrToInt(s);
    return v ? *v : def;
}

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
            if (contati == n) break;
            ++contati;
        }
        ++fine;
    }
    return s.substr(0, fine);
}

}  // namespace quarzel::text
