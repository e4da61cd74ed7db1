#pragma once
// JPEG pictures through libjpeg-turbo.
#include <string>
#include <string_view>

namespace quarzel::documents {

// Reads `bytes` as a JPEG image and writes the image again as a JPEG (the
// same colour space and chroma subsampling, quality 90). Throws
// quarzel::Exception with the decoder's message when the bytes are no JPEG
// or a damaged one (warnings included), and when the image is larger than
// the server decodes.
std::string RicodificaJpeg(std::string_view bytes);

}  // namespace quarzel::documents
