// The shipment data module: creation and its failures, the system
// parameters' read and write rules, the Dispenser database.
#include <gtest/gtest.h>

#include "DataModuleHome.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "platform/Errors.h"
#include "shipments/data/DMFerrant.h"
#include "shipments/data/SpedizioniDB.h"
#include "support/TestDatabases.h"

namespace quarzel::shipments {
namespace {

// The user's own row names company ALTRA, so a module that took the company from there would find
// no archive setting.
TEST_F(DataModuleTest, ConnectsTheConfiguredUserAndShipmentDatabase) {
    auto dm = CreaDataModuleFerrant(env);
    EXPECT_EQ(dm->GetNumUser(), 3);
    EXPECT_EQ(dm->GetNomeUser(), "ufficio");
    EXPECT_EQ(dm->NomeProgetto(), "SPEDIZIONI");  // the INI's company, not the user's current one
    EXPECT_TRUE(dm->DatabaseFerrant.Connected());
    EXPECT_EQ(dm->Archivio(), shipments.Path());
    // The "Directory bin" setting already ends with a backslash; "report\" and the file name are
    // appended to it.
    EXPECT_EQ(dm->GetFileReport("etichetta.prn"), "C:\\QUARZEL\\BIN\\report\\etichetta.prn");
}

TEST_F(DataModuleTest, CreationFailuresSayWhatIsWrong) {
    std::string users_db = users.Path();
    // The cases follow the order of creation: INI file present, its values usable, user found,
    // archive configured, archive opened. User 7 is a valid number and so gets past the INI check,
    // while "0", "tre" and an empty company stop there. The user database that cannot be opened
    // comes last.
    struct Case {
        std::function<void()> setup;
        std::string message;  // the beginning of the message
    } cases[] = {
        {[&] { std::filesystem::remove(dir.Path() / "ParametriQuarzelFerrant.ini"); },
         "File \"" + (dir.Path() / "ParametriQuarzelFerrant.ini").string() + "\" non trovato"},
        {[&] { Ini("3", ""); }, "Configurazione di \"ParametriQuarzelFerrant.ini\" errata o incompleta"},
        {[&] { Ini("0", "SPEDIZIONI"); }, "Configurazione di \"ParametriQuarzelFerrant.ini\" errata o incompleta"},
        {[&] { Ini("tre", "SPEDIZIONI"); }, "Configurazione di \"ParametriQuarzelFerrant.ini\" errata o incompleta"},
        {[&] { Ini("7", "SPEDIZIONI"); }, "Utente 7 non trovato nello USER.FDB (\"" + users_db + "\")"},
        {[&] { Ini("3", "SENZA ARCHIVIO"); },
         "Fallita connessione Archivio Ferrant\rPosizione Archivio Ferrant non configurata"},
        {[&] { Ini("3", "ARCHIVIO SBAGLIATO"); },
         "Fallita connessione Archivio Ferrant\rFallita connessione Archivio Ferrant\r"},
        {[&] {
             // Written by hand because Ini always puts in the path of the real user database.
             dir.Write("ParametriQuarzelFerrant.ini", "[CONFIG]\r\nUtente=3\r\nDitta=SPEDIZIONI\r\nPercorsoDatabase=" +
                                                          dir.Path().string() + "/nessuno.fdb\r\n");
         },
         "Fallita connessione USER.FDB\r"},
    };
    // The cases share one folder and nothing is restored between them. That works because each
    // later setup writes the whole INI again, including after the first case has removed it.
    for (auto& c : cases) {
        c.setup();
        std::string message = Creazione();
        // Only the beginning is compared, since some messages go on with text from the failed
        // connection. Creazione gives "" when creation succeeds, so an unexpected success fails
        // here too.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
        EXPECT_FALSE(message.empty());
    }
}

TEST_F(DataModuleTest, ParametersFollowTheirReadRules) {
    // The third argument is the owner: "3" is the module's own user, and without it the row is
    // global. Text that is not a number, a missing row and another user's row all lead to the
    // parameter's default, such as -1 or 0.
    Parametro("UltimaLineaDovrel", "abc", "3");
    Parametro("RestTravont_Offline", "true");
    Parametro("SpedizSoloTarvel", "1");
    Parametro("MostraOrdDovrelDaEvadere", "01");
    Parametro("ModoGenIDSpediz", "5");
    Parametro("ModoContaSpediz2", "1");
    Parametro("StEticLDV_TipoEtichettaTarvel", "uno");
    Parametro("RestGLSNL_VersioneAPI", "2");
    Parametro("Riepil_TerminalCorrente", "GLOBALE");  // a per-user parameter ignores the global row
    Parametro("Riepil_TerminalCorrente", "MIO", "3");
    Parametro("StEticQYV_Stampante", "ZEBRA_1");
    Parametro("RestDPDNL_AuthTokenExpiring", "31/12/2025 23:59:58");
    Parametro("Spediz_OrdinamentoRicerche", "4", "5");  // another user's
    auto dm = CreaDataModuleFerrant(env);
    EXPECT_EQ(dm->GetUltimaLineaDovrel(), -1);
    EXPECT_EQ(dm->GetSpediz_OrdinamentoRicerche(), -1);
    EXPECT_EQ(dm->GetRestAPIStLDVTipoStampa(), 0);
    EXPECT_FALSE(dm->GetRestTravont_Offline());
    EXPECT_TRUE(dm->GetSpedizSoloTarvel());
    // "01" counts as true here because this parameter is read as a whole number equal to 1; one
    // read as text, such as RestTravont_Offline, accepts "1" alone.
    EXPECT_TRUE(dm->GetMostraOrdDovrelDaEvadere());
    // 5 is no known mode, so the default generator is used.
    EXPECT_EQ(dm->GetModoGenIDSpediz(), TModoGenIDSpedizione::mgsGeneratoreFerrant);
    EXPECT_EQ(dm->GetModoContaSpediz2(), TModoContaSpediz2::mcsGeneratoreMalvora);
    EXPECT_EQ(dm->GetStEticLDV_TipoEtichettaTarvel(), TStEticLDV_TipoEtichettaTarvel::tepStandard);
    EXPECT_EQ(dm->GetRestGLSNL_VersioneAPI(), 2);
    EXPECT_EQ(dm->GetRiepil_TerminalCorrente(), "MIO");
    EXPECT_EQ(dm->GetStEticQYV_Stampante(), "ZEBRA_1");
    EXPECT_EQ(dm->GetArchivioZembra(), "");
    EXPECT_DOUBLE_EQ(dm->GetRestDPDNL_AuthTokenExpiring(),
                     *platform::EncodeDate(2025, 12, 31) + platform::EncodeTime(23, 59, 58, 0));
}

// These rules are plain functions, so the test needs no fixture and no database.
TEST(ParameterRules, ReadRulesOfTheTypedParameters) {
    EXPECT_EQ(InteroOppure("", -1), -1);
    EXPECT_EQ(InteroOppure("12", -1), 12);
    // The whole text must be a number; the leading 12 is not kept.
    EXPECT_EQ(InteroOppure("12a", 0), 0);
    EXPECT_TRUE(BooleanoDaIntero("1"));
    EXPECT_FALSE(BooleanoDaIntero("2"));
    EXPECT_FALSE(BooleanoDaIntero("si"));
    EXPECT_TRUE(BooleanoDaTesto("1"));
    EXPECT_FALSE(BooleanoDaTesto("01"));
    EXPECT_FALSE(BooleanoDaTesto("true"));
    platform::RegionalSettings dmy;
    // 0 stands for "no date". An impossible day or hour rejects the whole value: 31/12/2025
    // 25:00:00 does not keep its valid date. A date without a time is accepted as midnight.
    EXPECT_EQ(DataOraDaTesto("garbage", dmy), 0);
    EXPECT_EQ(DataOraDaTesto("31/02/2025 10:00:00", dmy), 0);
    EXPECT_EQ(DataOraDaTesto("31/12/2025 25:00:00", dmy), 0);
    EXPECT_DOUBLE_EQ(DataOraDaTesto("01/01/2025", dmy), *platform::EncodeDate(2025, 1, 1));
    EXPECT_EQ(TestoDaDataOra(*platform::EncodeDate(2025, 3, 4) + platform::EncodeTime(5, 6, 7, 0), dmy),
              "04/03/2025 05:06:07");
}

TEST_F(DataModuleTest, ParametersAreStoredByType) {
    {
        // The module lives in an inner block, so it is gone before the rows are read back.
        auto dm = CreaDataModuleFerrant(env);
        std::string errore;
        EXPECT_TRUE(dm->SetUltimaLineaDovrel(7, errore)) << errore;
        dm->SetSpediz_OrdinamentoRicerche(2);
        EXPECT_TRUE(dm->SetMostraOrdDovrelDaEvadere(true, errore));
        EXPECT_TRUE(dm->SetModoGenIDSpediz(TModoGenIDSpedizione::mgsGeneratoreMalvora, errore));
        EXPECT_TRUE(dm->SetRestTravont_Offline(false, errore));
        EXPECT_TRUE(dm->SetRestDPDNL_AuthTokenExpiring(
            *platform::EncodeDate(2026, 1, 2) + platform::EncodeTime(3, 4, 5, 0), errore));
        // A text this long is not kept in TESTO: the listing below shows that column blank for
        // this name, while the getter still returns all 3000 characters.
        EXPECT_TRUE(dm->SetNuovoDaGriglia_TerminalsTariffa(std::string(3000, 'T'), errore));
        EXPECT_TRUE(dm->SetStEticLDV_Stampante("ZEBRA_LDV", errore));
        EXPECT_EQ(dm->GetUltimaLineaDovrel(), 7);
        EXPECT_EQ(dm->GetNuovoDaGriglia_TerminalsTariffa().size(), 3000u);

        dm->DatabaseFerrant.Close();  // a write that fails reports, never raises
        // The name is also absent from the listing below, so the failed write left no row.
        EXPECT_FALSE(dm->SetArchivioZembra("x", errore));
        EXPECT_FALSE(errore.empty());
    }
    // A separate connection sees committed rows only, which proves that each setter commits its
    // own write.
    db::Connection c;
    c.Open(shipments.Params());
    db::Transaction t(c);
    // Each row reads name=value@user, with 0 for a global one: "UltimaLineaDovrel=7@3" belongs to
    // user 3 and "RestTravont_Offline=0@0" to everybody. The inner ORDER BY keeps the joined text
    // in a fixed order.
    db::Query q(t, "SELECT LIST(NOME || '=' || COALESCE(TESTO, '') || '@' || COALESCE(UTENTE, 0), ';') FROM "
                   "(SELECT * FROM TABX ORDER BY NOME)");
    q.Open();
    EXPECT_EQ(q.Field(0).AsString(),
              "ModoGenIDSpediz=1@0;MostraOrdDovrelDaEvadere=1@0;NuovoDaGriglia_TerminalsTariffa=@0;"
              "RestDPDNL_AuthTokenExpiring=02/01/2026 03:04:05@0;RestTravont_Offline=0@0;Spediz_OrdinamentoRicerche=2@3;"
              "StEticLDV_Stampante=ZEBRA_LDV@3;UltimaLineaDovrel=7@3");
}

TEST_F(DataModuleTest, MalvoraAndDispenserDatabases) {
    auto dm = CreaDataModuleFerrant(env);
    try {
        dm->CheckDatabaseMalvora();
        // FAIL leaves the test at once if nothing was thrown.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Posizione Archivio Malvora non configurata");
    }
    std::string errore;
    // The shipment database stands in for the partner's, since the check only has to open it. The
    // same module then connects, so the path is read at the time of the check and not at creation.
    ASSERT_TRUE(dm->SetArchivioMalvora(shipments.Path(), errore));
    dm->CheckDatabaseMalvora();
    EXPECT_TRUE(dm->DatabaseMalvora.Connected());

    // This connection plays the warehouse archive whose TABX should name the Dispenser database.
    db::Connection archivio;
    archivio.Open(shipments.Params());
    try {
        ApriDatabaseDispenser(archivio, env.database);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "Parametro \"ArchivioDispenser\" non trovato o non valorizzato nel TABX dell'archivio Dovrel");
    }
    // The folder does not exist, so the parameter is found but the opening fails. The connection
    // stays open across this insert, and the second call still has to see the new row.
    Parametro("ArchivioDispenser", dir.Path().string() + "/nessuna/dispenser.fdb");
    try {
        ApriDatabaseDispenser(archivio, env.database);
        FAIL();
    } catch (const Exception& e) {
        // rfind with position 0 tests for the prefix only; the rest of the message is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Fallita connessione DB Dispenser: ", 0), 0u) << e.what();
    }
}

TEST_F(DataModuleTest, ANewShipmentTakesItsIdFromTheConfiguredGenerator) {
    // The local generator would give 42 next. The refusal and the id of 0 expected below show that
    // Salva does not fall back to it when the partner database is missing.
    shipments.Run("SET GENERATOR SPEDIZ_IDSPEDIZIONE_COUNTER TO 41;\n");
    Parametro("ModoGenIDSpediz", "1");  // the partner database's generator, with no partner database set
    auto dm = CreaDataModuleFerrant(env);
    db::Transaction t(dm->DatabaseFerrant);
    TSpedizDB spediz(TComponentDB(t, dm.get()));
    TSpedizRecord r;
    std::string errore;
    // The text is the one CheckDatabaseMalvora throws, but Salva returns it in errore instead of
    // raising.
    EXPECT_FALSE(spediz.Salva(r, errore));
    EXPECT_EQ(errore, "Posizione Archivio Malvora non configurata");
    EXPECT_EQ(r.IdSpedizione, 0);
}

}  // namespace
}  // namespace quarzel::shipments
