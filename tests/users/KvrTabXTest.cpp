// The parameter table and the SQL helpers on a real archive.
#include <gtest/gtest.h>

#include "db/Query.h"
#include "db/Transaction.h"
#include "support/TestDatabases.h"
#include "users/KvrDBUtility.h"
#include "users/KvrTabX.h"

namespace quarzel::users {
namespace {

// The archive takes the mode of the test run, so the connection opens with its Params() and not
// with a bare path. It must be declared after dir, which its constructor uses.
struct ArchiveTest : ::testing::Test {
    ArchiveTest() : archive(dir, "archivio.fdb", {"tabx.sql", "warehouse.sql"}) { connection.Open(archive.Params()); }
    // Reads past TKvrTabX and through another connection, so it shows the raw committed text. The
    // name goes into the SQL unescaped and must hold no apostrophe.
    std::string Stored(const std::string& name) {
        return archive.Scalar("SELECT TESTO FROM TABX WHERE NOME = '" + name + "'");
    }
    test::TempDir dir;
    test::TestDatabase archive;
    db::Connection connection;
};

// The last argument is the user code, 0 standing for every user. TKvrTabX looks up exactly the
// code it is given: a row of user 5 is not found under 0.
TEST_F(ArchiveTest, ParametersForEveryUserAndForOneUser) {
    TKvrTabX tabx(connection);
    tabx.SetParametroTesto("StampanteEtichette", "ZEBRA1", 5);
    EXPECT_EQ(tabx.GetParametroTesto("StampanteEtichette", 5), "ZEBRA1");
    EXPECT_EQ(tabx.GetParametroTesto("StampanteEtichette", 0), "");
    tabx.SetParametroTesto("StampanteEtichette", "ZEBRA0", 0);
    tabx.SetParametroTesto("StampanteEtichette", "ZEBRA2", 5);  // replaces, no second row
    EXPECT_EQ(tabx.GetParametroTesto("StampanteEtichette", 0), "ZEBRA0");
    EXPECT_EQ(tabx.GetParametroTesto("StampanteEtichette", 5), "ZEBRA2");
    EXPECT_EQ(ValoreTabXDb(connection, "StampanteEtichette", 0), "ZEBRA0");
    // A negative user code reads the row for every user.
    EXPECT_EQ(ValoreTabXDb(connection, "StampanteEtichette", -3), "ZEBRA0");
    EXPECT_EQ(ValoreTabXDb(connection, "StampanteEtichette", 5), "ZEBRA2");
    EXPECT_EQ(ValoreTabXDb(connection, "Nessuno", 0), "");

    // 5000 characters and an accented letter check that a long text comes back whole and in its
    // encoding.
    std::string memo(5000, 'm');
    tabx.SetParametroMemo("Note", memo + "è", 0);
    EXPECT_EQ(tabx.GetParametroMemo("Note", 0), memo + "è");
    // A memo is kept apart from the short text, so the text getter finds nothing under the same
    // name.
    EXPECT_EQ(tabx.GetParametroTesto("Note", 0), "");
    // A step of 0 reads the generator without moving it. The replacement of ZEBRA1 drew no number:
    // only the two printer rows and the memo did.
    EXPECT_EQ(IncrementaGeneratore("CODICETABXCOUNTER", connection, 0), 3);  // three rows were added
}

// The doubling is not undone on reading, so a caller gets back l''uno for l'uno.
TEST_F(ArchiveTest, ApostrophesAreStoredDoubled) {
    TKvrTabX tabx(connection);
    tabx.SetParametroTesto("Frase", "l'uno", 0);
    EXPECT_EQ(Stored("Frase"), "l''uno");
    EXPECT_EQ(tabx.GetParametroTesto("Frase", 0), "l''uno");
}

// The second connection sees committed rows only, which tells a pending update from a finished
// one.
TEST_F(ArchiveTest, AnUpdateCommitsOnceAtItsEnd) {
    db::Connection reader;
    reader.Open(archive.Params());
    {
        TKvrTabX tabx(connection);
        tabx.BeginUpdate();
        tabx.SetParametroTesto("A", "1", 0);
        tabx.SetParametroTesto("B", "2", 0);
        EXPECT_EQ(tabx.GetParametroTesto("A", 0), "1");  // seen inside the update
        EXPECT_EQ(ValoreTabXDb(reader, "A", 0), "");     // not yet outside it
    }  // freed while updating: the update ends and commits
    EXPECT_EQ(ValoreTabXDb(reader, "A", 0), "1");
    EXPECT_EQ(ValoreTabXDb(reader, "B", 0), "2");
}

TEST_F(ArchiveTest, AFailedWriteStillCommitsWhatCameBefore) {
    TKvrTabX tabx(connection);
    tabx.SetParametroTesto("Prima", "ok", 0);
    // The 70-character name exceeds the 64 of the NOME column, so the database rejects the row.
    // The earlier write must be visible to another connection while tabx still exists.
    EXPECT_THROW(tabx.SetParametroTesto(std::string(70, 'N'), "troppo lungo il nome", 0), db::EIBInterBaseError);
    db::Connection reader;
    reader.Open(archive.Params());
    EXPECT_EQ(ValoreTabXDb(reader, "Prima", 0), "ok");
}

TEST_F(ArchiveTest, GeneratorsStepAndReadAsText) {
    EXPECT_EQ(IncrementaGeneratore("CODICETABXCOUNTER", connection, 10), 10);
    // This read steps the generator itself: it stood at 10 and gives "11", and the next line finds
    // it still at 11.
    EXPECT_EQ(ValoreGeneratoreDb(connection, "CODICETABXCOUNTER"), "11");
    EXPECT_EQ(IncrementaGeneratore("CODICETABXCOUNTER", connection, 0), 11);
    // A name that is more than an identifier is refused with an exception.
    EXPECT_THROW(IncrementaGeneratore("X,1) FROM RDB$DATABASE; --", connection, 1), Exception);
}

TEST_F(ArchiveTest, TablesAndTheirColumns) {
    EXPECT_TRUE(EsisteTabella(connection, "TABX"));
    EXPECT_FALSE(EsisteTabella(connection, "TABY"));
    EXPECT_FALSE(EsisteTabella(connection, "TABX' OR '1'='1"));

    TCampoSQLList columns;
    ASSERT_TRUE(CampiTabella("TABX", connection, columns));
    // The size is asserted first because the lines below index into the list.
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(columns[0].Nome, "CODICE");
    EXPECT_EQ(columns[0].TipoDatoSQL, TTipoDatoSQL::tqlInteger);
    EXPECT_TRUE(columns[0].Chiave);
    EXPECT_EQ(columns[1].Nome, "NOME");
    EXPECT_EQ(columns[1].TipoDatoSQL, TTipoDatoSQL::tqlVarChar);
    EXPECT_EQ(columns[1].Dimensione, 64);
    EXPECT_FALSE(columns[1].Chiave);
    EXPECT_EQ(columns[3].TipoDatoSQL, TTipoDatoSQL::tqlBlob);

    TCampoSQLList keys;
    EXPECT_TRUE(CampiChiaveTabella("TABX", connection, keys));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].Nome, "CODICE");

    // The list still holds the five columns of TABX here; a table that is not found must empty it.
    EXPECT_FALSE(CampiTabella("TABY", connection, columns));
    EXPECT_TRUE(columns.empty());
    EXPECT_FALSE(CampiTabella("", connection, columns));
}

// The subtype decides only for type 16, where 2 gives a decimal and both 0 and 1 a big integer. A
// code outside the mapping, such as 23, gives tqlSconosciuto instead of an error.
TEST(SqlTypes, FromTheSystemTableFieldType) {
    struct Case {
        int type, subType;
        TTipoDatoSQL expected;
    } cases[] = {{7, 0, TTipoDatoSQL::tqlSmallint},   {8, 0, TTipoDatoSQL::tqlInteger},
                 {10, 0, TTipoDatoSQL::tqlFloat},     {12, 0, TTipoDatoSQL::tqlDate},
                 {13, 0, TTipoDatoSQL::tqlTime},      {14, 0, TTipoDatoSQL::tqlChar},
                 {16, 2, TTipoDatoSQL::tqlDecimal},   {16, 1, TTipoDatoSQL::tqlBigInt},
                 {16, 0, TTipoDatoSQL::tqlBigInt},    {27, 0, TTipoDatoSQL::tqlDoublePrecision},
                 {35, 0, TTipoDatoSQL::tqlTimeStamp}, {37, 0, TTipoDatoSQL::tqlVarChar},
                 {261, 1, TTipoDatoSQL::tqlBlob},     {23, 0, TTipoDatoSQL::tqlSconosciuto}};
    for (const auto& c : cases) EXPECT_EQ(TipoDatoSQLDaTipoCampo(c.type, c.subType), c.expected) << c.type;
}

TEST(LeggiDataCampo, NullIsZeroAndTextThatIsNoDateIsMinusOne) {
    // Starts at a value no case expects, so an output left unwritten would show. Callers need the
    // return value as well as the date: NULL succeeds with 0, bad text fails with -1.
    TDateTime d = 5;
    EXPECT_TRUE(LeggiDataCampo(db::Value::Null(), d));
    EXPECT_EQ(d, 0);
    EXPECT_TRUE(LeggiDataCampo(db::Value::Date(45351), d));
    EXPECT_EQ(d, 45351);
    EXPECT_FALSE(LeggiDataCampo(db::Value::Text("ieri"), d));
    EXPECT_EQ(d, -1);
}

}  // namespace
}  // namespace quarzel::users
