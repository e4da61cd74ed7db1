#pragma once
// Base64 (RFC 4648 alphabet, "=" padding). Decoding skips line breaks and
// blanks, as in MIME text of 76-character lines.
#include <string>
#include <string_view>

namespace quarzel::platform {

std::string Base64Encode(std::string_view bytes);
// The same in MIME lines: CR LF after every 76 characters (none after the last line).
std::string Base64EncodeMime(std::string_view bytes);
// Throws quarzel::Exception on a character outside the alphabet or a
// length that does not close a group.
std::string Base64Decode(std::string_view text);

}  // namespace quarzel::platform
