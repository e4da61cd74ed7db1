#pragma once
// The process log: spdlog's default logger, writing to the console and to
// logs/QuarzelSrv.log in the home directory. No secret is ever passed to it.
#include <filesystem>

namespace quarzel::platform {

void InitLogging(const std::filesystem::path& home);

}  // namespace quarzel::platform
