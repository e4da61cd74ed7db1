// The health probe behind "GET /system/health": each reason the user
// database cannot be reached, that it never creates a database, that its
// answer is kept for a moment, and that it reuses a pooled attachment.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/Pool.h"
#include "support/ServerProcess.h"
#include "support/UserHome.h"
#include "users/LumbIni22.h"
#include "users/SaluteDatabaseUtenti.h"

namespace quarzel::users {
namespace {

using namespace std::chrono_literals;

struct Salute : ::testing::Test {
    Salute() {
        env.home = home.Path();
        env.database.password = test::TestDbPassword();
    }
    void IniTerminali(const std::string& chiavi) const { home.Write(kIniTerminali, "[CONFIG]\r\n" + chiavi); }

    test::TempDir home;
    platform::ServerEnvironment env;
};

TEST_F(Salute, ReasonsWhyTheUserDatabaseCannotBeReached) {
    const auto manca = home.Path() / "manca.fdb";
    const auto testo = home.Path() / "testo.fdb";
    home.Write("testo.fdb", std::string(8192, 'x'));
    struct Caso {
        const char* nome;
        std::string ini;  // empty: no terminal INI file
        const char* motivo;
    } casi[] = {
        {"no INI", "", "no terminal INI file: "},
        {"no name", "Alias=\r\n", "the terminal INI file names no user database"},
        {"missing file", "PercorsoDatabase=" + manca.string() + "\r\n", "user database file missing: "},
        {"not a database", "PercorsoDatabase=" + testo.string() + "\r\n", "not a database: "},
        {"server unreachable",
         "Nome Server=127.0.0.1/" + std::to_string(test::FreePort()) + "\r\nPercorsoDatabase=/dati/utenti.fdb\r\n",
         "database server unreachable: "},
    };
    for (const auto& c : casi) {
        std::filesystem::remove(home.Path() / kIniTerminali);
        if (!c.ini.empty()) IniTerminali(c.ini);
        TSaluteDatabaseUtenti sonda(env, 0ms);
        auto esito = sonda.Verifica();
        EXPECT_FALSE(esito.raggiungibile) << c.nome;
        EXPECT_TRUE(esito.motivo.starts_with(c.motivo)) << c.nome << ": " << esito.motivo;
    }
    // The connection routines of the logins create a database that fails
    // to attach; the probe never does.
    EXPECT_FALSE(std::filesystem::exists(manca));
}

TEST_F(Salute, ReachableThenRemovedAndTheAnswerKeptForAMoment) {
    test::UserHome utenti(home);
    TSaluteDatabaseUtenti subito(env, 0ms), conservata(env, 1h);
    auto ok = subito.Verifica();
    EXPECT_TRUE(ok.raggiungibile) << ok.motivo;
    EXPECT_EQ(ok.database, utenti.Users().Name());
    EXPECT_TRUE(conservata.Verifica().raggiungibile);

    std::filesystem::remove(utenti.Users().Path());
    auto dopo = subito.Verifica();
    EXPECT_FALSE(dopo.raggiungibile);
    if (!utenti.Users().Name().starts_with("localhost:")) {
        EXPECT_TRUE(dopo.motivo.starts_with("user database file missing: ")) << dopo.motivo;
    }
    EXPECT_TRUE(conservata.Verifica().raggiungibile);  // within its moment
}

TEST_F(Salute, ProbesReuseOnePooledAttachment) {
    test::UserHome utenti(home);
    db::ConfigurePool({.enabled = true, .maxIdlePerDatabase = 4, .idleTimeout = 60s});
    TSaluteDatabaseUtenti sonda(env, 0ms);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(sonda.Verifica().raggiungibile);
    auto stats = db::PoolStats();
    EXPECT_EQ(stats.attached, 1u);
    EXPECT_EQ(stats.reused, 4u);
    db::DrainPool();
}

}  // namespace
}  // namespace quarzel::users
