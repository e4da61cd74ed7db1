#pragma once
// The home directory: where the files that belong beside the executable
// (INI files, qpdf/, scan/, logs/) are looked up.
#include <filesystem>
#include <optional>

namespace quarzel::platform {

// The directory given on the command line, or else the executable's own.
std::filesystem::path ResolveHome(const std::optional<std::filesystem::path>& given);

}  // namespace quarzel::platform
