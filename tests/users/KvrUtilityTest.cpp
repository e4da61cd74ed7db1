/*
 * Checks the small text and date helpers, which need no database. Tables of inputs and expected
 * results pin the edge cases: empty text, mixed line breaks, impossible dates and text in another
 * regional format.
 */
#include <gtest/gtest.h>

#include "platform/Dates.h"
#include "users/KvrUtility.h"

namespace quarzel::users {
namespace {

TEST(TextHelpers, PadQuoteReplaceAndCheck) {
    // Padding never shortens: text longer than the width comes back whole.
    EXPECT_EQ(RiempiSinistra("12345", 3, '0'), "12345");
    EXPECT_EQ(RiempiSinistra("12", 5, '*'), "***12");
    EXPECT_EQ(ZeriASinistra("7", 3), "007");
    EXPECT_EQ(ZeriASinistra("", 2), "00");
    EXPECT_TRUE(TutteCifre("0123456789"));
    // Empty text does not count as digits, though it contains no other character.
    EXPECT_FALSE(TutteCifre(""));
    EXPECT_FALSE(TutteCifre("12a"));
    EXPECT_FALSE(TutteCifre("-1"));
    EXPECT_EQ(SostituisciApice("l'uno e l'altro", "''"), "l''uno e l''altro");
    EXPECT_EQ(ElencoQuotato({"A", "B"}), "'A', 'B'");
    EXPECT_EQ(ElencoQuotato({}), "");
    EXPECT_EQ(ListaDaArray({"x", "y"}), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(InteroABool(1));
    // Only 1 is true, unlike the C++ conversion from int.
    EXPECT_FALSE(InteroABool(2));
    EXPECT_FALSE(InteroABool(0));
    EXPECT_EQ(BoolAIntero(true), 1);
    EXPECT_EQ(BoolAIntero(false), 0);
}

// A CR LF pair counts as one break, while two lone CRs count as two. dropLast removes just the
// final break: "a\n\n" gives "a-", not "a".
TEST(TextHelpers, LineBreaksBecomeTheReplacement) {
    struct Case {
        const char* text;
        const char* replacement;
        bool dropLast;
        const char* result;
    } cases[] = {
        {"riga 1\r\nriga 2\r\n", " ", true, "riga 1 riga 2"},
        {"riga 1\r\nriga 2\r\n", " ", false, "riga 1 riga 2 "},
        {"a\rb\nc\r\n", "|", true, "a|b|c"},
        {"a\n\n", "-", true, "a-"},
        {"a\r\r", "-", true, "a-"},
        {"senza", "-", true, "senza"},
        {"", "-", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SostituisciACapo(c.text, c.replacement, c.dropLast), c.result) << c.text;
}

// Dates are day counts from 30/12/1899, so that day and empty text both give 0; unreadable text
// gives -1. The two-digit year 24 is read as 2024: 45292 is 1 January, and 59 days later 45351 is
// 29 February.
TEST(DateHelpers, ReadDatesInTheRegionalFormat) {
    platform::RegionalSettings dmy;  // dd/mm/yyyy
    platform::RegionalSettings mdy{"mm/dd/yyyy"};
    platform::RegionalSettings iso{"yyyy-mm-dd"};
    struct Case {
        const char* text;
        const platform::RegionalSettings* regional;
        double date;
    } cases[] = {
        {"", &dmy, 0},
        {"31/12/1899", &dmy, 1},
        {"30/12/1899", &dmy, 0},
        {"29/02/2024", &dmy, 45351},
        {"1/3/2024", &dmy, 45352},
        {"31/02/2024", &dmy, -1},
        {"29/02/2023", &dmy, -1},
        {"2024-02-29", &dmy, -1},
        {"12/31/2024", &dmy, -1},
        {"12/31/2024", &mdy, 45657},
        {"2024-12-31", &iso, 45657},
        {"domani", &dmy, -1},
        {"01/01/24", &dmy, 45292},
    };
    for (const auto& c : cases) EXPECT_EQ(DataDaTesto(c.text, *c.regional), c.date) << c.text;
    // Neither the empty date nor the error value counts as valid.
    EXPECT_FALSE(DataValida(0));
    EXPECT_FALSE(DataValida(-1));
    EXPECT_TRUE(DataValida(45351));
    EXPECT_EQ(platform::DateToStr(45351, dmy), "29/02/2024");
    // The fraction is the time of day, so .5 is noon.
    EXPECT_EQ(platform::DateTimeToStr(45351.5, dmy), "29/02/2024 12:00:00");
}

}  // namespace
}  // namespace quarzel::users
