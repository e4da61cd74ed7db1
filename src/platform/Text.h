#pragma once
// Small text helpers with the semantics the configuration files were written for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarzel::text {

std::string_view Trim(std::string_view s) noexcept;
std::string ToLowerAscii(std::string_view s);
bool SameText(std::string_view a, std::string_view b) noexcept;  // ASCII, without case

// Integer conversion as the configuration files expect it: blanks around the
// number, an optional sign, decimal digits or a "$"/"0x" hexadecimal form;
// anything else, or a value outside 32 bits, is no number.
std::optional<std::int32_t> StrToInt(std::string_view s) noexcept;
std::int32_t StrToIntDef(std::string_view s, std::int32_t def) noexcept;

// Characters of a UTF-8 text, and its first `n` characters (never half of one):
// stored texts are bounded in characters, not bytes.
std::size_t Caratteri(std::string_view s) noexcept;
std::string_view PrimiCaratteri(std::string_view s, std::size_t n) noexcept;
// The text on one line: every CR LF, CR or LF becomes one space (carriers'
// address lines take no line breaks).
std::string SuUnaRiga(std::string_view s);

// A message with "%s" (or "%d") replaced by the values in order and "%%"
// by "%"; a place without a value is kept as written.
std::string Formatta(std::string_view testo, const std::vector<std::string>& valori);

// Whether the bytes are well-formed UTF-8.
bool Utf8Valido(std::string_view s) noexcept;
// A text written in the Windows Western code page (1252, the one label
// templates from Windows installations use) as UTF-8.
std::string Utf8DaWindows1252(std::string_view s);
// A UTF-16 text without its byte-order mark (little or big endian) as
// UTF-8; a unit that is no character (a lone surrogate, an odd last byte)
// becomes "?", so a damaged file still gives a text. Both raise when the
// system has no such conversion.
std::string Utf8DaUtf16(std::string_view s, bool littleEndian);

}  // namespace quarzel::text
