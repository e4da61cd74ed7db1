// The log's forms: the journal's priority prefix, one line per event, the
// level setting, and when standard output counts as the journal.
#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Log.h"

namespace quarzel::platform {
namespace {

// Runs a hand-made message through the formatter alone, so the exact text can be compared without
// a logger or sink. The string is built from pointer and size because the buffer is not
// null-terminated.
std::string Riga(bool journal, spdlog::level::level_enum level, std::string_view text) {
    spdlog::details::log_msg msg(spdlog::source_loc{}, "QuarzelSrv", level, text);
    spdlog::memory_buf_t out;
    FormatoConsole(journal)->format(msg, out);
    return std::string(out.data(), out.size());
}

TEST(Log, JournalLinesStartWithTheSyslogPriorityAndStayOnOneLine) {
    struct Caso {
        spdlog::level::level_enum level;
        const char* prefisso;
    } casi[] = {{spdlog::level::debug, "<7>debug ["},   {spdlog::level::info, "<6>info ["},
                {spdlog::level::warn, "<4>warning ["},  {spdlog::level::err, "<3>error ["},
                {spdlog::level::critical, "<2>critical ["}};
    for (const auto& c : casi) {
        // CR and LF inside the message must come out as visible escapes. A real line feed would
        // make the journal start a new entry, and that entry would lack the priority prefix.
        std::string riga = Riga(true, c.level, "prima\r\nseconda\nterza");
        EXPECT_TRUE(riga.starts_with(c.prefisso)) << riga;
        EXPECT_TRUE(riga.ends_with("] prima\\r\\nseconda\\nterza\n")) << riga;
    }
    // Away from the journal: date and time first, no priority, still one line.
    std::string riga = Riga(false, spdlog::level::warn, "a\nb");
    EXPECT_EQ(riga.find('<'), std::string::npos) << riga;
    EXPECT_EQ(riga.find('\n'), riga.size() - 1) << riga;
    // Index 4 is the dash after a four-digit year.
    EXPECT_EQ(riga.substr(4, 1), "-");
}

TEST(Log, LevelSetting) {
    struct Caso {
        const char* testo;
        spdlog::level::level_enum atteso;
    } casi[] = {{"debug", spdlog::level::debug}, {"INFO", spdlog::level::info},      {"Warning", spdlog::level::warn},
                {"warn", spdlog::level::warn},   {"error", spdlog::level::err},      {"critical", spdlog::level::critical},
                {"off", spdlog::level::off},     {"trace", spdlog::level::trace},    {"", spdlog::level::info},
                {"verbose", spdlog::level::info}};
    // Case is ignored, and both warn and warning are accepted. Empty or unknown text, such as
    // verbose, gives the fallback passed as second argument, here info.
    for (const auto& c : casi) EXPECT_EQ(LogLevelFromText(c.testo, spdlog::level::info), c.atteso) << c.testo;
}

TEST(Log, StandardOutputIsTheJournalOnlyWhenJournalStreamNamesIt) {
    struct stat st {};
    ASSERT_EQ(fstat(fileno(stdout), &st), 0);
    // systemd writes JOURNAL_STREAM as device and inode joined by a colon. Taking both from this
    // process's own stdout gives a match; the inode plus one gives a mismatch.
    const std::string proprio = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::string altro = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
    unsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(StdoutIsJournal());
    setenv("JOURNAL_STREAM", proprio.c_str(), 1);
    EXPECT_TRUE(StdoutIsJournal());
    // Inherited by a process whose output went elsewhere: not the journal.
    setenv("JOURNAL_STREAM", altro.c_str(), 1);
    EXPECT_FALSE(StdoutIsJournal());
    setenv("JOURNAL_STREAM", "rubbish", 1);
    EXPECT_FALSE(StdoutIsJournal());
    // The environment is shared by the whole process, so the variable must not stay set for later
    // tests.
    unsetenv("JOURNAL_STREAM");
}

}  // namespace
}  // namespace quarzel::platform
