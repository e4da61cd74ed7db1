/*
 * Yields a given path made absolute and normalized, else the folder behind /proc/self/exe, else
 * the current directory when that link cannot be read.
 */
#include "platform/Home.h"

namespace quarzel::platform {

std::filesystem::path ResolveHome(const std::optional<std::filesystem::path>& given) {
    if (given) return std::filesystem::absolute(*given).lexically_normal();
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

}  // namespace quarzel::platform
