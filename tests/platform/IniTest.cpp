/*
 * Checks how integers and INI text are read, with inputs written inline. StrToInt is tried alone
 * on a table, where an empty optional means the text is no 32-bit integer. The ini tests parse a
 * text once and then question the result about names, order, merging and defaults.
 */
#include <gtest/gtest.h>

#include "platform/Ini.h"
#include "platform/Text.h"

namespace quarzel::platform {
namespace {

TEST(StrToInt, ReadsNumbersAsTheConfigurationFilesWriteThem) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"8081", 8081},         {" 8081 ", 8081},       {"+12", 12},          {"-1", -1},
        {"$1F91", 8081},        {"0x1f91", 8081},       {"$FFFFFFFF", -1},    {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},  {"abc", std::nullopt}, {"80a", std::nullopt}, {"", std::nullopt},
        {"8 080", std::nullopt},       {"-", std::nullopt},   {"$", std::nullopt},   {"0x", std::nullopt},
        {"1.5", std::nullopt},
    };
    // $FFFFFFFF is taken as a 32-bit pattern and gives -1, whereas decimal 2147483648 is one past
    // the maximum and gives nothing. Blanks around a number are allowed, blanks inside it are not.
    for (const auto& c : cases) EXPECT_EQ(text::StrToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(IniFile, NamesWithoutRegardToCaseAndValuesTrimmed) {
    // The text opens with a UTF-8 byte order mark and mixes CR LF with bare LF; neither may leak
    // into names or values.
    auto ini = IniFile::FromText(
        "\xEF\xBB\xBF; comment\r\n"
        "[Config]\r\n"
        "  Porta = 8081  \r\n"
        "Nome Server=\"srv01\"\r\n"
        "Alias='x\r\n"
        "Porta=9999\r\n"
        "no equals sign here\r\n"
        "[OTHER]\n"
        "Key=Value=WithEquals\n");
    EXPECT_EQ(ini.ReadInteger("CONFIG", "porta", 0), 8081);  // the first of two equal keys wins
    EXPECT_EQ(ini.ReadString("config", "NOME SERVER", ""), "srv01");
    EXPECT_EQ(ini.ReadString("config", "Alias", ""), "'x");  // quotes only when they enclose the value
    EXPECT_EQ(ini.ReadString("other", "key", ""), "Value=WithEquals");
    EXPECT_EQ(ini.ReadString("other", "missing", "def"), "def");
    EXPECT_EQ(ini.ReadString("missing", "key", "def"), "def");
    EXPECT_TRUE(ini.ValueExists("OTHER", "KEY"));
    EXPECT_FALSE(ini.SectionExists("none"));
}

TEST(IniFile, SectionsKeepTheirOrderAndRepeatedSectionsMerge) {
    // [b] continues [B]: z joins the keys after x, while the second x changes neither the list nor
    // the value 1. A section keeps the spelling and place of its first appearance, and [C] is
    // listed without keys.
    auto ini = IniFile::FromText("[B]\nx=1\n[a]\ny=2\n[b]\nz=3\nx=4\n[C]\n");
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"B", "a", "C"}));
    EXPECT_EQ(ini.SectionKeys("b"), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(ini.ReadString("B", "x", ""), "1");
}

TEST(IniFile, IntegersAndBooleansFallBackToTheDefault) {
    auto ini = IniFile::FromText("[S]\nn=abc\nh=0x10\nt=1\nf=0\nweird=yes\n");
    EXPECT_EQ(ini.ReadInteger("S", "n", 7), 7);
    EXPECT_EQ(ini.ReadInteger("S", "h", 7), 16);
    EXPECT_TRUE(ini.ReadBool("S", "t", false));
    EXPECT_FALSE(ini.ReadBool("S", "f", true));
    EXPECT_TRUE(ini.ReadBool("S", "weird", true));
    EXPECT_FALSE(ini.ReadBool("S", "missing", false));
}

TEST(IniFile, AMissingFileReadsEmpty) {
    // Loading raises no error here; reads on the empty result give their defaults.
    auto ini = IniFile::Load("/nonexistent/dir/file.ini");
    EXPECT_TRUE(ini.Sections().empty());
    EXPECT_EQ(ini.ReadInteger("CONFIG", "Porta", 8080), 8080);
}

}  // namespace
}  // namespace quarzel::platform
