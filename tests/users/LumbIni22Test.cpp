// The terminal INI class against a real user database: login, companies,
// settings, the company archives, and the user component.
#include <gtest/gtest.h>

#include "db/Query.h"
#include "db/Transaction.h"
#include "support/UserHome.h"
#include "users/KvrUser.h"
#include "users/LumbIni22.h"

namespace quarzel::users {
namespace {

// home is declared before data because UserHome writes the INI file into it during construction.
// The password has to be set in env before Ini() copies or uses it, since a TCP server may have
// its own.
struct LumbIni22Test : ::testing::Test {
    LumbIni22Test() : data(home) {
        env.home = home.Path();
        env.database.password = test::TestDbPassword();
    }
    TLumbIni22 Ini() { return TLumbIni22(env, kIniTerminali, env.home.string()); }
    // Reads the stored company through a separate connection, so it shows what was really
    // committed.
    std::string Ditta(int user) {
        return data.Users().Scalar("SELECT DITTA FROM UTENTI WHERE CODICE = " + std::to_string(user));
    }

    test::TempDir home;
    test::UserHome data;
    platform::ServerEnvironment env;
};

// Name and password are compared as plain values, so quotes and SQL text in them match no user. In
// the "luca" case an Id comes back although Valido is false: callers must test Valido, not the Id.
TEST_F(LumbIni22Test, LoginMatchesTheNameWithoutCaseAndThePasswordExactly) {
    struct Case {
        const char* name;
        const char* password;
        bool valid;
        int id;
        const char* ditta;
    } cases[] = {
        {"mario", "segreto", true, 1, "MAGAZZINO SUD"},
        {"MARIO", "segreto", true, 1, "MAGAZZINO SUD"},
        {"mario", "SEGRETO", false, 0, ""},
        {"mario", "", false, 0, ""},
        {"nessuno", "segreto", false, 0, ""},
        {"luca", "pw", false, 2, "MAGAZZINO SUD"},  // two users match: not valid, the lowest code comes back
        {"x' OR '1'='1", "x' OR '1'='1", false, 0, ""},
        {"mario' --", "segreto", false, 0, ""},
    };
    auto ini = Ini();
    for (const auto& c : cases) {
        auto login = ini.LoginOsvelUser(c.name, c.password);
        EXPECT_EQ(login.Valido, c.valid) << c.name;
        EXPECT_EQ(login.Id, c.id) << c.name;
        EXPECT_EQ(login.Ditta, c.ditta) << c.name;
    }
}

// The order is that of the sections in the user's DEVAZID text, with VECCHIA <INATTIVA> left out.
// A user without settings and a code without a row both give an empty list.
TEST_F(LumbIni22Test, CompaniesInTheirOrderWithoutDisabledOnes) {
    auto ini = Ini();
    EXPECT_EQ(ini.ElencoDitteUtente(1), (std::vector<std::string>{"MAGAZZINO SUD", "Società Nord"}));
    EXPECT_TRUE(ini.ElencoDitteUtente(4).empty());
    EXPECT_TRUE(ini.ElencoDitteUtente(99).empty());
}

// The company is not checked against the user's list, and an apostrophe is stored once, not
// doubled as in TABX. The result is 1 on success and -1 when there is no user database to reach.
TEST_F(LumbIni22Test, ChoosingACompanyStoresItAsGiven) {
    auto ini = Ini();
    EXPECT_EQ(ini.SettaDittaUtente(1, "Società Nord"), 1);
    EXPECT_EQ(Ditta(1), "Società Nord");
    EXPECT_EQ(ini.SettaDittaUtente(1, "NON SUA'; DROP TABLE UTENTI; --"), 1);
    EXPECT_EQ(Ditta(1), "NON SUA'; DROP TABLE UTENTI; --");
}

// Section and key match without regard to case. A missing key, a user without settings and a user
// code that is not a number all give empty text.
TEST_F(LumbIni22Test, SettingsOfAUserForACompany) {
    auto ini = Ini();
    EXPECT_EQ(ini.ValoreOsvelUser("1", "magazzino sud", "ARCHIVIO"), data.ArchiveSetting());
    EXPECT_EQ(ini.ValoreOsvelUser("1", "Società Nord", "Archivioqnb"), "");
    EXPECT_EQ(ini.ValoreOsvelUser("4", "MAGAZZINO SUD", "Archivio"), "");
    EXPECT_EQ(ini.ValoreOsvelUser("1 OR 1=1", "MAGAZZINO SUD", "Archivio"), "");
    home.Write("altro.ini", "[CONFIG]\r\nUtente=2\r\nDitta=Società Nord\r\n");
    // This overload takes user and company from the INI file it is given. The company there
    // counts, not the one in the user's row: user 2 is stored with MAGAZZINO SUD but is read for
    // Società Nord.
    EXPECT_EQ(ini.ValoreOsvelUser((home.Path() / "altro.ini").string(), "Archivio"), data.ArchiveSetting());
}

// Without the file the user database cannot be located, so each call gives its own empty or
// failure value instead of throwing, and the stored company stays as it was.
TEST_F(LumbIni22Test, WithoutTheIniFileNothingIsFound) {
    TLumbIni22 missing(env, "nessuno.ini", env.home.string());
    EXPECT_FALSE(missing.LoginOsvelUser("mario", "segreto").Valido);
    EXPECT_TRUE(missing.ElencoDitteUtente(1).empty());
    EXPECT_EQ(missing.SettaDittaUtente(1, "X"), -1);
    EXPECT_EQ(missing.ValoreOsvelUser("1", "MAGAZZINO SUD", "Archivio"), "");
    EXPECT_EQ(missing.DatabaseOsvelUser(), nullptr);
    EXPECT_EQ(Ditta(1), "MAGAZZINO SUD");
}

TEST_F(LumbIni22Test, OpensTheCompanyArchives) {
    auto archivio = ApriArchivioUtente(env, 1, "MAGAZZINO SUD");
    ASSERT_NE(archivio, nullptr);
    EXPECT_TRUE(archivio->Connected());
    EXPECT_NE(ApriArchivioQnbUtente(env, 1, "MAGAZZINO SUD"), nullptr);
    // The user and company are valid, but that section has no Archivioqnb, so there is nothing to
    // open.
    EXPECT_EQ(ApriArchivioQnbUtente(env, 1, "Società Nord"), nullptr);
    EXPECT_EQ(ApriArchivioUtente(env, 4, "MAGAZZINO SUD"), nullptr);
}

TEST_F(LumbIni22Test, TheUserComponentReadsItsRowAndParameters) {
    TKvrUser user(env.database);
    TDBConnectionInfo info;
    // Name() and not Path(): over TCP it carries the localhost prefix needed to reach the server.
    info.FileName = data.Users().Name();
    user.ConnettiDB(info);
    // Needs the connection made above: setting the code loads the user's row into the public
    // fields.
    user.SetCodiceUtente(1);
    EXPECT_EQ(user.NomeUtente, "mario");
    EXPECT_EQ(user.DittaUtente, "MAGAZZINO SUD");
    EXPECT_EQ(user.Info2, "I2");
    EXPECT_EQ(user.GetParamDevaZid("Directory bin"), "C:\\BIN");
    EXPECT_EQ(user.GetParamDevaZid("Altro"), "");
    try {
        // An unknown code throws with the code in its message, where a missing parameter merely
        // gives empty text.
        user.SetCodiceUtente(77);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Utente 77 non trovato");
    }
}

}  // namespace
}  // namespace quarzel::users
