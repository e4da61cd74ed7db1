// The db layer against the embedded engine: types, parameters, NULLs,
// transactions and what closing a connection does, errors with their codes.
#include <gtest/gtest.h>

#include <cmath>

#include "db/Connection.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "support/ServerProcess.h"

namespace quarzel::db {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;

// GoogleTest builds a new fixture for each test, so each one starts with an empty table T and a
// generator at zero. That is why several tests can insert ID 1 without a clash.
struct DbTest : ::testing::Test {
    DbTest() {
        params.database = (dir.Path() / "prova.fdb").string();
        params.user = "SYSDBA";
        params.password = "masterkey";
        conn.Create(params);
        // Exec commits each statement by itself, because Firebird lets other transactions use a
        // new table only once its creation is committed.
        Exec("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S SMALLINT, B BIGINT, N NUMERIC(15,2), "
             "D DECIMAL(9,3), F FLOAT, DP DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, C CHAR(6), "
             "V VARCHAR(6), M BLOB SUB_TYPE TEXT)");
        Exec("CREATE GENERATOR G");
    }
    void Exec(const std::string& sql) {
        Transaction t(conn);
        Query q(t, sql);
        q.ExecSQL();
        t.Commit();
    }
    // `where` is pasted into the SQL as it stands, so it must be a complete condition; the default
    // matches every row. COUNT(*) returns one row even when nothing matches, so field 0 is read
    // without testing Eof. On another connection's rows it sees committed work only.
    std::int64_t Count(Connection& c, const std::string& where = "1=1") {
        Transaction t(c, {15, 17});
        Query q(t, "SELECT COUNT(*) FROM T WHERE " + where);
        q.Open();
        return q.Field(0).AsInt64();
    }

    // Members are destroyed in reverse order: `conn` goes before `dir`, so the connection ends
    // while the directory of its database file still exists.
    test::TempDir dir;
    ConnectParams params;
    Connection conn;
};

TEST_F(DbTest, EveryColumnTypeRoundTripsThroughParameters) {
    TDateTime day = *EncodeDate(2024, 2, 29);
    TDateTime time = EncodeTime(13, 45, 30, 250);
    {
        Transaction t(conn);
        Query q(t, "INSERT INTO T (ID, S, B, N, D, F, DP, DT, TM, TS, C, V, M) "
                   "VALUES (:ID, :S, :B, :N, :D, :F, :DP, :DT, :TM, :TS, :C, :V, :M)");
        // The value for B is 2^53 + 1, the first positive integer a double cannot hold. Passing
        // through a double anywhere would bring it back ending in 992.
        q.SetInteger("ID", 1).SetInteger("S", -7).SetInteger("B", 9007199254740993LL);
        // Value::Integer(1250, 2) is 1250 with two decimals, that is 12.50. The values for D and F
        // are exact in binary, so even the single-precision F can be compared closely.
        q.SetParam("N", Value::Integer(1250, 2)).SetDouble("D", 3.125).SetDouble("F", 1.5).SetDouble("DP", 2.0 / 3);
        q.SetDate("DT", day).SetParam("TM", Value::Time(time)).SetTimestamp("TS", day + time);
        // Column lengths count characters, not bytes: "perché" is six characters but seven bytes
        // in UTF-8. The blob is 100000 bytes plus two for "ù", hence the 100002 expected below.
        q.SetString("C", "àè").SetString("V", "perché").SetString("M", std::string(100000, 'x') + "ù");
        q.ExecSQL();
        EXPECT_EQ(q.RowsAffected(), 1);
        t.Commit();
    }
    Transaction t(conn);
    Query q(t, "SELECT * FROM T WHERE ID = :ID");
    // The lower-case name finds :ID, and "c" below finds column C: parameter and field names are
    // matched without regard to case.
    q.SetInteger("id", 1);
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("S").AsInteger(), -7);
    EXPECT_EQ(q.FieldByName("B").AsInt64(), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(q.FieldByName("N").AsDouble(), 12.5);
    EXPECT_EQ(q.FieldByName("N").AsString(), "12.5");
    EXPECT_DOUBLE_EQ(q.FieldByName("D").AsDouble(), 3.125);
    EXPECT_DOUBLE_EQ(q.FieldByName("F").AsDouble(), 1.5);
    EXPECT_DOUBLE_EQ(q.FieldByName("DP").AsDouble(), 2.0 / 3);
    EXPECT_DOUBLE_EQ(q.FieldByName("DT").AsDateTime(), day);
    EXPECT_EQ(q.FieldByName("DT").AsString(), "29/02/2024");
    // Dates count in days, so 1e-8 is a little under a millisecond; it leaves room for the
    // engine's coarser time of day.
    EXPECT_NEAR(q.FieldByName("TM").AsDateTime(), time, 1e-8);
    EXPECT_NEAR(q.FieldByName("TS").AsDateTime(), day + time, 1e-8);
    EXPECT_EQ(q.FieldByName("c").AsString(), "àè");  // CHAR comes back without its padding
    EXPECT_EQ(q.FieldByName("V").AsString(), "perché");  // six characters fit a VARCHAR(6)
    EXPECT_EQ(q.FieldByName("M").AsString().size(), 100002u);
    q.Next();
    EXPECT_TRUE(q.Eof());
}

TEST_F(DbTest, NullsAndRepeatedNames) {
    Transaction t(conn);
    Query ins(t, "INSERT INTO T (ID, S, V) VALUES (:ID, :X, :X)");
    // One call fills both places where :X stands, so S and V become NULL together. In the next
    // insert the integer 5 reaches V as the text "5".
    ins.SetInteger("ID", 2).SetNull("X").ExecSQL();
    ins.SetInteger("ID", 3).SetInteger("X", 5).ExecSQL();
    // IS NOT DISTINCT FROM treats two NULLs as equal. With a plain "=" the NULL parameter would
    // match no row.
    Query q(t, "SELECT ID, S, V, DT, M FROM T WHERE S IS NOT DISTINCT FROM :S ORDER BY ID");
    q.SetNull("S").Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), 2);
    for (const char* f : {"S", "V", "DT", "M"}) EXPECT_TRUE(q.FieldByName(f).IsNull()) << f;
    // A NULL reads as an empty string or as zero, so only IsNull tells it from a stored one.
    EXPECT_EQ(q.FieldByName("V").AsString(), "");
    EXPECT_EQ(q.FieldByName("S").AsInteger(), 0);
    // Opening again runs the query with the new value; no close is needed in between.
    q.SetInteger("S", 5).Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("V").AsString(), "5");
    EXPECT_THROW(q.FieldByName("NOPE"), EDatabaseError);
    EXPECT_THROW(q.SetInteger("NOPE", 1), EDatabaseError);
}

TEST_F(DbTest, SqlLookingValuesAreOnlyValues) {
    Transaction t(conn);
    Query ins(t, "INSERT INTO T (ID, V) VALUES (1, :V)");
    ins.SetString("V", "x'--").ExecSQL();
    Query q(t, "SELECT COUNT(*) FROM T WHERE V = :V");
    // Pasted into the statement, this text would make the condition true for the stored row and
    // count 1. As a parameter it is compared whole and counts 0.
    q.SetString("V", "x' OR '1'='1").Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 0);
    q.SetString("V", "x'--").Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 1);
    q.SetString("V", "èèèèèèè").Open();  // longer than the column: no match, as a literal
    EXPECT_EQ(q.Field(0).AsInteger(), 0);
    // Stored values still may not exceed their column.
    Query tooLong(t, "INSERT INTO T (ID, V) VALUES (2, :V)");
    // FAIL returns from the test rather than throwing, so the handler cannot hide a missing error.
    try {
        tooLong.SetString("V", "1234567").ExecSQL();
        FAIL();
    } catch (const EIBInterBaseError& e) {
        EXPECT_EQ(e.IBErrorCode(), 335544321) << e.what();  // arithmetic exception, string truncation
    }
}

TEST_F(DbTest, GeneratorsAdvanceOutsideTransactions) {
    Transaction t(conn);
    // GEN_ID adds the step and returns the new value, so the first call gives 1. RDB$DATABASE has
    // a single row, so each opening makes one step.
    Query q(t, "SELECT GEN_ID(G, 1) FROM RDB$DATABASE");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInt64(), 1);
    t.Rollback();
    q.Open();
    EXPECT_EQ(q.Field(0).AsInt64(), 2);  // a rollback does not undo a step
}

TEST_F(DbTest, ClosingTheConnectionCommitsWhatIsStillActive) {
    {
        Connection c;
        c.Open(params);
        Transaction t(c);
        // Close meets this insert uncommitted, while `t` and `q` still exist; they are destroyed
        // only after the connection has closed.
        Query q(t, "INSERT INTO T (ID) VALUES (10)");
        q.ExecSQL();
        c.Close();
        EXPECT_FALSE(t.Active());
    }
    {
        Connection c;
        c.Open(params);
        Transaction t(c);
        Query q(t, "INSERT INTO T (ID) VALUES (11)");
        q.ExecSQL();
    }  // the transaction ends first, and commits
    {
        Connection c;
        c.Open(params);
        Transaction t(c);
        Query q(t, "INSERT INTO T (ID) VALUES (12)");
        q.ExecSQL();
        // Row 12 is undone here, while `t` stays usable for row 13.
        t.Restart();  // rollback and start again
        Query q2(t, "INSERT INTO T (ID) VALUES (13)");
        q2.ExecSQL();
        t.CommitRetaining();
        EXPECT_TRUE(t.Active());
    }
    // Rows 10, 11 and 13 remain, seen from a connection that inserted none of them.
    EXPECT_EQ(Count(conn), 3);
    EXPECT_EQ(Count(conn, "ID = 12"), 0);
}

TEST_F(DbTest, ErrorsCarryFirebirdsMessageAndCodes) {
    Transaction t(conn);
    Query q(t, "SELECT * FROM NESSUNA");
    try {
        // The missing table is reported by Open; constructing the query, outside the try, must not
        // throw.
        q.Open();
        FAIL();
    } catch (const EIBInterBaseError& e) {
        EXPECT_EQ(e.SQLCode(), -204);
        EXPECT_EQ(e.IBErrorCode(), 335544569);  // dsql_error
        EXPECT_EQ(e.SQLState(), "42S02");
        EXPECT_NE(std::string(e.what()).find("NESSUNA"), std::string::npos) << e.what();
        EXPECT_EQ(e.Kind(), "EIBInterBaseError");
    }
    Connection missing;
    EXPECT_THROW(missing.Open({(dir.Path() / "nessuno.fdb").string(), "SYSDBA", "x"}), EIBInterBaseError);
}

TEST_F(DbTest, NoWaitTransactionsFailAtOnceOnAConflict) {
    // The row is committed first so that both connections can see it.
    Exec("INSERT INTO T (ID, S) VALUES (1, 0)");
    Connection other;
    other.Open(params);
    Transaction holder(conn, {2, 7});
    Query upd(holder, "UPDATE T SET S = 1 WHERE ID = 1");
    // Left uncommitted, this change makes the second update conflict.
    upd.ExecSQL();
    Transaction late(other, {2, 7});
    Query upd2(late, "UPDATE T SET S = 2 WHERE ID = 1");
    try {
        upd2.ExecSQL();
        FAIL();
    } catch (const EIBInterBaseError& e) {
        EXPECT_EQ(e.IBErrorCode(), 335544336);  // deadlock: update conflicts with concurrent update
        EXPECT_EQ(e.SQLState(), "40001");
    }
    // Both are rolled back explicitly, since a transaction that merely goes out of scope commits.
    late.Rollback();
    holder.Rollback();
}

TEST(DatabaseNames, WindowsNetworkNamesBecomeHostColonPath) {
    // A name without a host is embedded and stays as it is. For a network name the two leading
    // backslashes go and the one after the host becomes a colon: \\SRV01\D:\DATI becomes
    // SRV01:D:\DATI.
    struct Case {
        const char* configured;
        const char* attached;
        bool embedded;
    } cases[] = {
        {"/var/db/archivio.fdb", "/var/db/archivio.fdb", true},
        {"archivio.fdb", "archivio.fdb", true},
        {"SRV01:D:\\DATI\\archivio.fdb", "SRV01:D:\\DATI\\archivio.fdb", false},
        {"SRV01:archivio", "SRV01:archivio", false},
        {"localhost:/var/db/a.fdb", "localhost:/var/db/a.fdb", false},
        {"\\\\SRV01\\D:\\DATI\\archivio.fdb", "SRV01:D:\\DATI\\archivio.fdb", false},
    };
    for (const auto& c : cases) {
        auto r = ResolveDatabaseName(c.configured);
        EXPECT_EQ(r.name, c.attached) << c.configured;
        EXPECT_EQ(r.embedded, c.embedded) << c.configured;
    }
}

}  // namespace
}  // namespace quarzel::db
