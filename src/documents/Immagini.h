#pragma once
// Pictures sent as Base64 JPEG, stored in the folder "scan" of the home
// directory under the name given with the extension ".jpg".
#include <optional>
#include <string>
#include <string_view>

#include "documents/DocumentRecords.h"
#include "platform/Settings.h"

namespace quarzel::documents {

// The stored file name for `nome`: its extension replaced by ".jpg", or
// ".jpg" added when it has none. None for a name that is not a plain file
// name: empty, with a directory part ("/" or "\"), beginning with ".", or
// holding control characters (NUL included). Such a name is refused rather
// than trimmed, so a picture is never stored under a name nobody asked for.
std::optional<std::string> NomeFileImmagine(std::string_view nome);

TPictureUploadResponse SalvaImmagine(const platform::ServerEnvironment& env, const TPictureUploadRequest& r);

}  // namespace quarzel::documents
