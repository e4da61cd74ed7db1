/*
 * Converts bytes to Base64 text and back. Encoding takes three bytes at a time into four
 * characters, and the MIME form cuts that flat text into lines. Decoding collects six bits per
 * character, writes three bytes for each full group and handles a shorter last group after the
 * loop.
 */
#include "platform/Base64.h"

#include <array>
#include <cstdint>

#include "platform/Errors.h"

namespace quarzel::platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time: each alphabet character maps to its value 0 to 63 and every other byte to
// -1, which the decoder refuses.
constexpr std::array<std::int8_t, 256> DecodeTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kDecode = DecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The unsigned casts matter where char is signed: a byte above 127 would otherwise set the
        // higher bits as well.
        std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over: "A" becomes "QQ==" and "AB" becomes "QUI=".
    if (std::size_t rest = bytes.size() - i) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (rest == 2) v |= std::uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64EncodeMime(std::string_view bytes) {
    std::string piatto = Base64Encode(bytes), out;
    out.reserve(piatto.size() + piatto.size() / 76 * 2);
    for (std::size_t at = 0; at < piatto.size(); at += 76) {
        // The break goes before each line but the first, so 100 characters give 76, CR LF, 24.
        if (at) out += "\r\n";
        out.append(piatto, at, 76);
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int count = 0;    // characters of the current group
    int padding = 0;  // "=" seen
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            // Padding needs at least two characters in the group and may not take it past four.
            if (count < 2 || count + padding >= 4) throw Exception("Base64 non valido: \"=\" fuori posto");
            ++padding;
            continue;
        }
        std::int8_t v = kDecode[static_cast<unsigned char>(c)];
        if (v < 0) throw Exception("Base64 non valido: carattere non ammesso");
        if (padding) throw Exception("Base64 non valido: dati dopo \"=\"");
        group = (group << 6) | std::uint32_t(v);
        if (++count == 4) {
            out += char(group >> 16);
            out += char((group >> 8) & 0xFF);
            out += char(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    // Padding may be left out, but if present it must be complete: "QQ" and "QQ==" both give "A",
    // while "QQ=" is refused.
    if (padding && count + padding != 4) throw Exception("Base64 non valido: gruppo incompleto");
    if (count == 1) throw Exception("Base64 non valido: gruppo incompleto");
    // Two characters carry 12 bits, of which the low 4 are filler; three carry 18, with 2 of
    // filler.
    if (count == 2) out += char(group >> 4);
    if (count == 3) {
        out += char(group >> 10);
        out += char((group >> 2) & 0xFF);
    }
    return out;
}

}  // namespace quarzel::platform
