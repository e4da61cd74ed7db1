/*
 * Builds the process logger from a console sink and, where possible, a rotating file sink, and
 * installs it as spdlog's default. Both sinks get a pattern formatter with two custom flags, one
 * for the syslog priority and one that keeps a message on a single line. The console pattern
 * depends on whether standard output is the journal. InitLogging ties these together, and a log
 * file that cannot be opened reduces logging to the console instead of stopping the program.
 */
#include "platform/Log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/Text.h"

namespace quarzel::platform {

namespace {

// %* : the syslog priority of the event's level, as journald reads it.
class PrioritySyslog : public spdlog::custom_flag_formatter {
public:
    // Writes three characters, for instance "<4>" for a warning and "<3>" for an error; a level
    // outside the cases keeps "<6>".
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        char p = '6';
        switch (msg.level) {
            case spdlog::level::trace:
            case spdlog::level::debug: p = '7'; break;
            case spdlog::level::info: p = '6'; break;
            case spdlog::level::warn: p = '4'; break;
            case spdlog::level::err: p = '3'; break;
            case spdlog::level::critical: p = '2'; break;
            default: break;
        }
        const char text[3] = {'<', p, '>'};
        dest.append(text, text + 3);
    }
    // spdlog copies a pattern formatter by cloning its custom flags, so each copy owns its own
    // instance.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<PrioritySyslog>(); }
};

// %& : the message on one line: CR and LF written as "\r" and "\n", so a
// multi-line error from a database or a peer stays one event.
class MessaggioSuUnaRiga : public spdlog::custom_flag_formatter {
public:
    // Appends piece by piece, so a message "a", line feed, "b" comes out as the four characters
    // a\nb. Backslashes already in the message are not doubled, so the result cannot be reversed
    // with certainty.
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        for (char c : msg.payload) {
            if (c == '\n') dest.append(std::string_view("\\n"));
            else if (c == '\r') dest.append(std::string_view("\\r"));
            else dest.push_back(c);
        }
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<MessaggioSuUnaRiga>(); }
};

// The flags have to be added before set_pattern, which compiles the pattern with the handlers
// known at that moment.
std::unique_ptr<spdlog::formatter> Formatter(const std::string& pattern) {
    auto f = std::make_unique<spdlog::pattern_formatter>();
    f->add_flag<PrioritySyslog>('*');
    f->add_flag<MessaggioSuUnaRiga>('&');
    f->set_pattern(pattern);
    return f;
}

const char* const kFilePattern = "%Y-%m-%d %H:%M:%S.%e %l [%t] %&";

}  // namespace

spdlog::level::level_enum LogLevelFromText(std::string_view text, spdlog::level::level_enum def) {
    std::string t = text::ToLowerAscii(text);
    // Accepted next to spdlog's own level names, which the loop below compares.
    if (t == "warning" || t == "warn") return spdlog::level::warn;
    if (t == "error") return spdlog::level::err;
    for (auto l : {spdlog::level::trace, spdlog::level::debug, spdlog::level::info, spdlog::level::warn,
                   spdlog::level::err, spdlog::level::critical, spdlog::level::off})
        if (t == spdlog::level::to_string_view(l)) return l;
    return def;
}

// The variable is inherited by child processes even when their output is redirected, so its
// presence alone proves nothing. The "device:inode" pair must match what fstat reports for
// standard output; a malformed value or a failed fstat counts as no journal.
bool StdoutIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long dev = 0, ino = 0;
    if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2) return false;
    struct stat st {};
    if (fstat(fileno(stdout), &st) != 0) return false;
    return static_cast<unsigned long long>(st.st_dev) == dev && static_cast<unsigned long long>(st.st_ino) == ino;
}

std::unique_ptr<spdlog::formatter> FormatoConsole(bool journal) {
    // A warning reads "<4>warning [thread] text" in the journal form, without a time.
    return Formatter(journal ? "%*%l [%t] %&" : "%Y-%m-%d %H:%M:%S.%e %l [%t] %&");
}

void InitLogging(const std::filesystem::path& home, const LogSettings& settings) {
    auto console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    console->set_formatter(FormatoConsole(StdoutIsJournal()));
    std::vector<spdlog::sink_ptr> sinks{console};
    // The failure is kept as text and logged only at the end, once the new default logger is in
    // place to carry it.
    std::string problem;
    try {
        auto dir = home / "logs";
        std::filesystem::create_directories(dir);
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            (dir / "QuarzelSrv.log").string(), std::max<std::size_t>(settings.maxFileBytes, 1024), settings.keptFiles);
        file->set_formatter(Formatter(kFilePattern));
        sinks.push_back(std::move(file));
    } catch (const std::exception& e) {
        problem = e.what();
    }
    auto logger = std::make_shared<spdlog::logger>("QuarzelSrv", sinks.begin(), sinks.end());
    logger->set_level(settings.level);
    // Events from info upwards are flushed at once; trace and debug lines may wait in the buffer
    // until a later flush.
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(logger);
    if (!problem.empty()) spdlog::warn("No log file, logging to the console only: {}", problem);
}

}  // namespace quarzel::platform
