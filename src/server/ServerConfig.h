#pragma once
// The server INI file "ParametriQuarzelFerrant.ini" in the home directory.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quarzel::server {

inline constexpr std::string_view kVersionText = "20/10/2025 - 1";
inline constexpr std::string_view kServerIniName = "ParametriQuarzelFerrant.ini";

// [CONFIG] Porta: 8080 when the file, the key or a number is missing; the
// low 16 bits of the value otherwise.
std::uint16_t ReadServerPort(const std::filesystem::path& home);

}  // namespace quarzel::server
