#include "platform/Log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace quarzel::platform {

void InitLogging(const std::filesystem::path& home) {
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
    std::string problem;
    try {
        auto dir = home / "logs";
        std::filesystem::create_directories(dir);
        sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            (dir / "QuarzelSrv.log").string(), 10 * 1024 * 1024, 5));
    } catch (const std::exception& e) {
        problem = e.what();
    }
    auto logger = std::make_shared<spdlog::logger>("QuarzelSrv", sinks.begin(), sinks.end());
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ [%t] %v");
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(logger);
    if (!problem.empty()) spdlog::warn("No log file, logging to the console only: {}", problem);
}

}  // namespace quarzel::platform
