/*
 * Looks up the server's port in the INI file under the home directory.
 */
#include "server/ServerConfig.h"

#include "platform/Ini.h"

namespace quarzel::server {

std::uint16_t ReadServerPort(const std::filesystem::path& home) {
    auto ini = platform::IniFile::Load(home / kServerIniName);
    // The cast wraps: 70000 gives 4464.
    return static_cast<std::uint16_t>(ini.ReadInteger("CONFIG", "Porta", 8080));
}

}  // namespace quarzel::server
