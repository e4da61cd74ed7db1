/*
 * Checks, without opening a database, two translations of the db layer: named parameters into
 * question marks with a list of names, and transaction option numbers into a block of bytes. Each
 * test compares the complete result with the expected one.
 */
#include <gtest/gtest.h>

#include "db/NamedParams.h"
#include "db/Transaction.h"

namespace quarzel::db {
namespace {

TEST(NamedParams, BecomePositionalOutsideLiteralsIdentifiersAndComments) {
    // `names` holds one entry per question mark, in order, so a repeated :V is listed twice. A
    // doubled quote does not end a literal, and an unterminated one runs to the end of the text. A
    // digit cannot start a name, so :1 stays, though :B_2 is replaced.
    struct Case {
        const char* sql;
        const char* positional;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT * FROM T WHERE A=:A AND B=:B_2", "SELECT * FROM T WHERE A=? AND B=?", {"A", "B_2"}},
        {"UPDATE T SET X=:V WHERE Y=:V", "UPDATE T SET X=? WHERE Y=?", {"V", "V"}},
        {"SELECT ':NOT' , 'it''s :no' FROM T WHERE A=:YES", "SELECT ':NOT' , 'it''s :no' FROM T WHERE A=?", {"YES"}},
        {"SELECT \"A:B\" FROM T -- :comment\nWHERE A=:X /* :c2 */", "SELECT \"A:B\" FROM T -- :comment\nWHERE A=? /* :c2 */", {"X"}},
        {"SELECT CAST(:NOME AS VARCHAR(64)) FROM RDB$DATABASE", "SELECT CAST(? AS VARCHAR(64)) FROM RDB$DATABASE", {"NOME"}},
        {"SELECT 1 FROM T WHERE A = :1", "SELECT 1 FROM T WHERE A = :1", {}},
        {"SELECT 'unterminated :X", "SELECT 'unterminated :X", {}},
    };
    for (const auto& c : cases) {
        auto p = ToPositional(c.sql);
        EXPECT_EQ(p.sql, c.positional) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}

TEST(TransactionOptions, EachNumberIsItsParameterInAscendingOrder) {
    EXPECT_TRUE(TransactionParameterBlock({}).empty());
    EXPECT_EQ(TransactionParameterBlock({7, 2}), (std::vector<unsigned char>{3, 2, 7}));
    EXPECT_EQ(TransactionParameterBlock({17, 15}), (std::vector<unsigned char>{3, 15, 17}));
    // Here 21, 0 and -3 are dropped and only 9 is kept. When nothing is left, even the leading 3
    // is omitted.
    EXPECT_EQ(TransactionParameterBlock({21, 0, -3, 9}), (std::vector<unsigned char>{3, 9}));
    EXPECT_TRUE(TransactionParameterBlock({21}).empty());
    // A lock time-out: its tag, length 4 and the seconds, least significant byte first.
    EXPECT_EQ(TransactionParameterBlock({15, 6}, 300), (std::vector<unsigned char>{3, 6, 15, 21, 4, 44, 1, 0, 0}));
    EXPECT_EQ(TransactionParameterBlock({}, 5), (std::vector<unsigned char>{3, 21, 4, 5, 0, 0, 0}));
}

}  // namespace
}  // namespace quarzel::db
