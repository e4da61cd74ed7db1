/*
 * Runs the Base64 encoder and decoder against each other on prefixes of one byte pattern, then
 * feeds the decoder malformed texts, each of which must throw.
 */
#include <gtest/gtest.h>

#include "platform/Base64.h"
#include "platform/Errors.h"

namespace quarzel::platform {
namespace {

TEST(Base64, RoundTripsEveryTailLengthAndReadsMimeLines) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += char(i * 37 + 11);
    // Lengths 0 to 5 cover each remainder modulo 3, hence zero, one or two '=' signs; 57 bytes
    // fill exactly 76 characters.
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 57, 300}) {
        auto text = Base64Encode(bytes.substr(0, n));
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(Base64Decode(text), bytes.substr(0, n)) << n;
    }
    EXPECT_EQ(Base64Encode("Ma"), "TWE=");
    // Lines of 76 characters with CR LF, as MIME writes them.
    std::string text = Base64Encode(bytes), mime;
    for (std::size_t i = 0; i < text.size(); i += 76) mime += text.substr(i, 76) + "\r\n";
    EXPECT_EQ(Base64Decode(mime), bytes);
}

TEST(Base64, RefusesWhatIsNotBase64) {
    for (const char* text : {"TW!=", "T", "TWE=A", "=TWE", "TW=E", "TWFu\x80", "TWE==="})
        EXPECT_THROW(Base64Decode(text), Exception) << text;
}

}  // namespace
}  // namespace quarzel::platform
