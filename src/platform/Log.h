#pragma once
// The process log: spdlog's default logger, writing to standard output and
// to logs/QuarzelSrv.log in the home directory (rotated by size). One line
// per event: line breaks inside a message are written as "\n". Under
// systemd (standard output connected to the journal) each console line
// starts with its syslog priority ("<6>" for information), so journald
// keeps the level and adds its own time stamp. No secret is ever passed to
// the log.
#include <filesystem>
#include <string>

#include <spdlog/common.h>
#include <spdlog/formatter.h>

#include <memory>

namespace quarzel::platform {

// [LOG] of the server INI.
struct LogSettings {
    spdlog::level::level_enum level = spdlog::level::info;  // Livello: trace, debug, info, warning, error, critical, off
    std::size_t maxFileBytes = 10 * 1024 * 1024;             // DimensioneMassimaMB (10)
    std::size_t keptFiles = 5;                               // FileConservati: rotated files kept besides the current one
};

// The level named by a [LOG] Livello value (any case; "warn" and
// "warning"), or `def` for anything else.
spdlog::level::level_enum LogLevelFromText(std::string_view text, spdlog::level::level_enum def);

// Whether standard output goes to the systemd journal (JOURNAL_STREAM names
// the device and inode of standard output).
bool StdoutIsJournal();

void InitLogging(const std::filesystem::path& home, const LogSettings& settings = {});

// How a console line is written: for the journal, "<priority>level [thread]
// message"; otherwise with the date and time first. The log file's lines
// always have the date and time.
std::unique_ptr<spdlog::formatter> FormatoConsole(bool journal);

}  // namespace quarzel::platform
