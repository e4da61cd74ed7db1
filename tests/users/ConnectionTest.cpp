// How a configured database is named and opened: the connection-info rules,
// network paths, "dati.ini" beside an archive, create-on-failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/LogCapture.h"
#include "support/TestDatabases.h"
#include "users/KvrDBUtility.h"
#include "users/Lumbin2.h"

namespace quarzel::users {
namespace {

using test::LogCapture;
using test::TempDir;

// No server listens on 127.0.0.9: a connection there is refused at once, so
// the log shows every name that was tried.
const platform::DatabaseSettings kSettings{"SYSDBA", "masterkey", "UTF8"};

// The cases fix the precedence: an alias wins over every path, PercorsoDatabase wins over
// FileName, and without a server a local path stays as it is. A path that is only a directory gets
// the file name from FileName: "D:\\DATI\\" and "C:\\x\\archivio.fdb" give
// "D:\\DATI\\archivio.fdb" on the server. A given drive letter replaces the one in the path, as
// with E in the sixth case. A drive written as a share, "\\D\\", becomes "\\D:\\", and one that
// already has its colon is left alone.
TEST(StringaConnessione, ComposesTheDatabaseName) {
    struct Case {
        TDBConnectionInfo info;  // FileName, NomeServer, LetteraDiscoServer, PercorsoDatabase, Alias
        const char* name;
    } cases[] = {
        {{"C:\\x\\archivio.fdb", "SRV", "D", "D:\\DATI\\", "ARCH"}, "SRV:ARCH"},
        {{"\\\\SRV\\D\\DATI\\archivio.fdb", "SRV", "D", "", ""}, "\\\\SRV\\D:\\DATI\\archivio.fdb"},
        {{"D:\\DATI\\SUB\\archivio.fdb", "SRV", "D", "", ""}, "\\\\SRV\\D:\\DATI\\SUB\\archivio.fdb"},
        {{"C:\\x\\archivio.fdb", "SRV", "", "D:\\DATI\\archivio.fdb", ""}, "\\\\SRV\\D:\\DATI\\archivio.fdb"},
        {{"C:\\x\\archivio.fdb", "SRV", "", "D:\\DATI\\", ""}, "\\\\SRV\\D:\\DATI\\archivio.fdb"},
        {{"C:\\x\\archivio.fdb", "SRV", "E", "D:\\DATI", ""}, "\\\\SRV\\E:\\DATI\\archivio.fdb"},
        {{"/var/db/archivio.fdb", "", "", "", ""}, "/var/db/archivio.fdb"},
        {{"x", "", "", "/var/db/altro.fdb", ""}, "/var/db/altro.fdb"},
        {{"D:\\DATI\\archivio.fdb", "", "", "", ""}, "D:\\DATI\\archivio.fdb"},
        {{"\\\\HOST\\D\\DATI\\archivio.fdb", "", "", "", ""}, "\\\\HOST\\D:\\DATI\\archivio.fdb"},
        {{"\\\\HOST\\D:\\DATI\\archivio.fdb", "", "", "", ""}, "\\\\HOST\\D:\\DATI\\archivio.fdb"},
    };
    for (const auto& c : cases) EXPECT_EQ(StringaConnessione(c.info), c.name) << c.info.FileName << " " << c.info.PercorsoDatabase;

    try {
        // With a server but no alias, letter or path there is nothing to locate the file by there;
        // the C: of FileName is not taken in their place.
        StringaConnessione({"C:\\x\\archivio.fdb", "SRV", "", "", ""});
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "Riferimenti file .ini incompleti (specificare \"Lettera Disco Server\" o \"PercorsoDatabase\")");
    }
}

// A one-letter share is read as a drive, so "\\\\SRV\\D\\DATI\\" becomes "SRV:D:\\DATI\\". A
// longer share name says nothing about the disk, so the second argument must give the path on the
// server; without it the conversion ends with interrotta set.
TEST(ConvertiPercorsoUNC, DriveSharesNamedSharesAndThePathOnTheServer) {
    auto drive = ConvertiPercorsoUNC("\\\\SRV\\D\\DATI\\", "");
    EXPECT_EQ(drive.percorso, "SRV:D:\\DATI\\");
    EXPECT_FALSE(drive.interrotta);
    EXPECT_FALSE(drive.condivisoConNome);

    auto named = ConvertiPercorsoUNC("\\\\SRV\\ARCHIVI\\DATI\\", "E:\\ARCHIVI\\DATI\\");
    EXPECT_EQ(named.percorso, "SRV:E:\\ARCHIVI\\DATI\\");
    EXPECT_TRUE(named.condivisoConNome);
    EXPECT_FALSE(named.interrotta);

    LogCapture log;
    auto stopped = ConvertiPercorsoUNC("\\\\SRV\\ARCHIVI\\DATI\\", "");
    EXPECT_TRUE(stopped.interrotta);
    EXPECT_TRUE(log.Contains("Attenzione: il disco con gli archivi è stato condiviso in rete con un nome - ARCHIVI - "
                             "e non con la lettera che lo identifica."));
}

// The archive is embedded whatever the test mode, because these tests open it by its path on this
// machine. Members are destroyed in reverse order, so the connection goes before the directory
// that holds its file.
struct ApriDatabaseTest : ::testing::Test {
    ApriDatabaseTest() {
        archive = std::make_unique<test::TestDatabase>(dir, "archivio.fdb", std::vector<std::string>{"tabx.sql", "warehouse.sql"},
                                                       test::DbMode::Embedded);
    }
    // Ends in a slash because callers append the file name directly.
    std::string Dir() const { return dir.Path().string() + "/"; }
    TempDir dir;
    std::unique_ptr<test::TestDatabase> archive;
    db::Connection connection;
    LogCapture log;
};

TEST_F(ApriDatabaseTest, OpensALocalArchiveFromItsDirectory) {
    EXPECT_TRUE(ApriDatabase(connection, Dir(), "archivio.fdb", "", "", kSettings));
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.DatabaseName(), Dir() + "archivio.fdb");
}

TEST_F(ApriDatabaseTest, ServerAndAliasInDatiIniComeFirst) {
    dir.Write("dati.ini", "[CONFIG]\r\nNome Server=127.0.0.9\r\nAlias=ARCH\r\nPercorso Nel Server=X:\\\r\n");
    EXPECT_TRUE(ApriDatabase(connection, Dir(), "archivio.fdb", "", "", kSettings));
    auto text = log.Text();
    // Had another name been tried first, the short prefix would be found earlier than the full
    // message and the positions would differ.
    EXPECT_EQ(text.find("Connessione a "), text.find("Connessione a 127.0.0.9:ARCH non riuscita")) << text;
    // Refused there, the archive is opened from its directory.
    EXPECT_EQ(connection.DatabaseName(), Dir() + "archivio.fdb");
}

// The configured directory has no closing backslash, and one is added before the file name. The
// archive does exist in Dir(), yet the call fails: unlike the alias case, there is no return to
// the local file.
TEST_F(ApriDatabaseTest, APathInDatiIniIsTakenOnItsServer) {
    dir.Write("dati.ini", "[CONFIG]\r\nNome Server=127.0.0.9\r\nPercorsoDatabase=D:\\DATI\r\n");
    EXPECT_FALSE(ApriDatabase(connection, Dir(), "archivio.fdb", "", "", kSettings));
    EXPECT_TRUE(log.Contains("Connessione a \\\\127.0.0.9\\D:\\DATI\\archivio.fdb non riuscita")) << log.Text();
}

TEST_F(ApriDatabaseTest, ANetworkDirectoryWithoutDatiIniIsADriveOfItsServer) {
    EXPECT_FALSE(ApriDatabase(connection, "\\\\127.0.0.9\\D\\DATI\\", "archivio.fdb", "", "", kSettings));
    EXPECT_TRUE(log.Contains("Connessione a 127.0.0.9:D:\\DATI\\archivio.fdb non riuscita")) << log.Text();
    EXPECT_TRUE(log.Contains("Non trovato dati.ini"));
    EXPECT_TRUE(log.Contains("Apertura / creazione del database non riuscita!"));
    EXPECT_FALSE(connection.Connected());
}

// The conversion is interrupted before a name can be built, so the log must hold no connection
// attempt at all.
TEST_F(ApriDatabaseTest, ANamedShareWithoutThePathOnTheServerStops) {
    EXPECT_FALSE(ApriDatabase(connection, "\\\\127.0.0.9\\ARCHIVI\\DATI\\", "archivio.fdb", "", "", kSettings));
    EXPECT_TRUE(log.Contains("Attenzione: il disco con gli archivi"));
    EXPECT_FALSE(log.Contains("Connessione a"));
}

// With no server, alias or letter the name is used as it is, and the failed connection leads to
// creation of the file.
TEST_F(ApriDatabaseTest, AMissingDatabaseIsCreated) {
    std::string name = Dir() + "nuovo.fdb";
    EXPECT_TRUE(ConnettiOCreaDatabase(connection, name, "", "", "", "", kSettings));
    EXPECT_TRUE(log.Contains("Effettuata creazione data base"));
    EXPECT_TRUE(std::filesystem::exists(name));
}

TEST_F(ApriDatabaseTest, ADiskLetterReplacesTheFirstCharacterOnTheServer) {
    EXPECT_FALSE(ConnettiOCreaDatabase(connection, "C:\\DATI\\utenti.fdb", "127.0.0.9", "", "", "E", kSettings));
    EXPECT_TRUE(log.Contains("Connessione a 127.0.0.9:E:\\DATI\\utenti.fdb non riuscita")) << log.Text();
}

// The same path is opened twice, and only the dati.ini written in between changes the outcome. The
// second call goes to the refused server and throws, where ApriDatabase would have returned to the
// local file.
TEST_F(ApriDatabaseTest, OpensFromAPathWithDatiIniBesideIt) {
    ApriDatabaseDaPercorso(connection, Dir() + "archivio.fdb", kSettings);
    EXPECT_TRUE(connection.Connected());
    dir.Write("dati.ini", "[CONFIG]\r\nNome Server=127.0.0.9\r\nAlias=ARCH\r\n");
    db::Connection other;
    EXPECT_THROW(ApriDatabaseDaPercorso(other, Dir() + "archivio.fdb", kSettings), db::EIBInterBaseError);
}

}  // namespace
}  // namespace quarzel::users
