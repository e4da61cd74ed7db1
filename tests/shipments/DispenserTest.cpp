// The label archive's proxy (central and per-site archives), the labels'
// status read from it, and the terminal pairs.
#include <gtest/gtest.h>

#include "DataModuleHome.h"
#include "db/Transaction.h"
#include "shipments/service/Dispenser.h"

namespace quarzel::shipments {
namespace {

// Runs the label archive classes against an embedded archive and a small set of shipments, each
// written to lead to one outcome. TDispenserProxy opens the archive named by the ArchivioZembra
// parameter, or the one reached from a shipment through its line or its departure terminal, and
// reports failures as EDispenser. TVerificaStatusTarvel reads a shipment's label status from that
// archive and answers false when it cannot be reached. TValidazioneTerminal looks up ordered
// terminal pairs. The fixture creates the archive and its rows first and the data module last; a
// test that changes the mode builds the data module again.
struct DispenserTest : DataModuleTest {
    DispenserTest() : archivio(dir, "zembra.fdb", {"dispenser.sql"}, test::DbMode::Embedded) {
        Parametro("ArchivioZembra", archivio.Path());
        shipments.Run(
            "INSERT INTO TERMINAL (CODICE, ARCHIVIO_DISPENSER) VALUES ('TO', '" + archivio.Path() + "');\n"
            "INSERT INTO TERMINAL (CODICE) VALUES ('NX');\n"
            "INSERT INTO CORRELAZIONITERMINAL VALUES ('TO', 'MI');\n"
            "INSERT INTO LINEEDOVREL (ID, TITOLO, ARCHIVIO_DISPENSER) VALUES (1, 'MODA', '" + archivio.Path() + "');\n"
            "INSERT INTO LINEEDOVREL (ID, TITOLO) VALUES (2, 'SENZA');\n"
            "INSERT INTO SPEDIZ (IDSPEDIZIONE, TERMINALDIPARTENZA, LINEADOVREL) VALUES (10, 'NX', 1);\n"
            "INSERT INTO SPEDIZ (IDSPEDIZIONE, TERMINALDIPARTENZA) VALUES (11, 'TO');\n"
            "INSERT INTO SPEDIZ (IDSPEDIZIONE, TERMINALDIPARTENZA) VALUES (12, 'NX');\n"
            "INSERT INTO SPEDIZ (IDSPEDIZIONE, TERMINALDIPARTENZA) VALUES (13, 'ZZ');\n"
            "INSERT INTO SPEDIZ (IDSPEDIZIONE, LINEADOVREL) VALUES (14, 2);\n"
            "INSERT INTO SPEDIZ (IDSPEDIZIONE, LINEADOVREL) VALUES (15, 9);\n");
        dm = CreaDataModuleFerrant(env);
    }
    // Gives the message of an EDispenser, or an empty string when f throws nothing. An exception
    // of another type is not caught here and fails the test by itself.
    std::string Errore(const std::function<void()>& f) {
        try {
            f();
            return "";
        } catch (const EDispenser& e) {
            return e.what();
        }
    }

    // Declared before dm, so it is destroyed after the data module that works on it.
    test::TestDatabase archivio;
    std::unique_ptr<TDataModuleFerrant> dm;
};

TEST_F(DispenserTest, TheProxyConnectsTheArchiveOfTheShipment) {
    TDispenserProxy proxy(dm.get());
    // With no ModalitaSede parameter the mode is 0, the central archive.
    EXPECT_EQ(proxy.ModalitaSede, 0);
    EXPECT_EQ(Errore([&] { proxy.CheckDBZembra(); }), "");
    EXPECT_EQ(proxy.FileAperto(), archivio.Path());

    // The same archive again keeps the connection (and the work open on it).
    db::Transaction t(proxy.Database);
    // The open transaction is the probe: a proxy that closed and reopened its database would not
    // leave it active for the check below.
    t.Start();
    EXPECT_EQ(Errore([&] { proxy.CheckDaSpedizione(10); }), "");  // through its line
    EXPECT_EQ(Errore([&] { proxy.CheckDaSpedizione(11); }), "");  // through its departure terminal
    EXPECT_TRUE(t.Active());
    t.Rollback();

    // Terminal and line each have two failures, not found and found without an archive; id 99 has
    // no row in SPEDIZ at all.
    struct Caso {
        std::int32_t id;
        std::string errore;
    } casi[] = {
        {12, "Terminal codice \"NX\" senza Arc. Dispenser configurato"},
        {13, "Terminal codice \"ZZ\" non trovato in archivio"},
        {14, "Linea Dovrel Id 2 senza Arc. Dispenser configurato"},
        {15, "Linea Dovrel Id 9 non trovata in archivio"},
        {99, "Spedizione Id 99 non trovata in archivio"},
    };
    for (const auto& c : casi) EXPECT_EQ(Errore([&] { proxy.CheckDaSpedizione(c.id); }), c.errore) << c.id;

    shipments.Run("UPDATE LINEEDOVREL SET ARCHIVIO_DISPENSER='" + dir.Path().string() + "/nessuno.fdb' WHERE ID=1;\n");
    const auto errore = Errore([&] { proxy.CheckDaLineaDovrel(1); });
    // A result of 0 from rfind with start 0 means the message begins with this text. What follows
    // the carriage return is the cause, whose wording is not fixed here, so only its presence is
    // checked through the length.
    EXPECT_EQ(errore.rfind("Fallita connessione Archivio Zembra\r", 0), 0u) << errore;
    EXPECT_GT(errore.size(), std::string("Fallita connessione Archivio Zembra\r").size());
    // The failed attempt also gives up the archive that was open before: no file is reported as
    // open.
    EXPECT_EQ(proxy.FileAperto(), "");

    // Parameters are rows of TABX found by NOME; without the row the proxy stops before trying to
    // open anything.
    shipments.Run("DELETE FROM TABX WHERE NOME='ArchivioZembra';\n");
    EXPECT_EQ(Errore([&] { TDispenserProxy(dm.get()).CheckDBZembra(); }), "Posizione Archivio Zembra non configurata");
}

TEST_F(DispenserTest, TheLabelsStatus) {
    archivio.Run(
        // 20: on a manifest whatever its rows; 21: a script not printed, then a printed row without one;
        // 22: rows without scripts or prints; 23: one script, not printed; 24: a header without rows.
        "INSERT INTO ZEMBRAT (ID, ID_SPEDIZIONE, MANIFEST) VALUES (1, 20, 7);\n"
        "INSERT INTO ZEMBRAR (TESTATA, RIGA) VALUES (1, 1);\n"
        "INSERT INTO ZEMBRAT (ID, ID_SPEDIZIONE) VALUES (2, 21);\n"
        "INSERT INTO ZEMBRAR (TESTATA, RIGA, REPORT_ETICHETTA) VALUES (2, 1, '^XA^XZ');\n"
        "INSERT INTO ZEMBRAR (TESTATA, RIGA, DATAORASTAMPA) VALUES (2, 2, '2024-06-03 10:00:00');\n"
        "INSERT INTO ZEMBRAT (ID, ID_SPEDIZIONE) VALUES (3, 22);\n"
        "INSERT INTO ZEMBRAR (TESTATA, RIGA) VALUES (3, 1);\n"
        "INSERT INTO ZEMBRAR (TESTATA, RIGA) VALUES (3, 2);\n"
        "INSERT INTO ZEMBRAT (ID, ID_SPEDIZIONE) VALUES (4, 23);\n"
        "INSERT INTO ZEMBRAR (TESTATA, RIGA, REPORT_CUSTOM) VALUES (4, 1, '^XA^XZ');\n"
        "INSERT INTO ZEMBRAT (ID, ID_SPEDIZIONE) VALUES (5, 24);\n");
    // testata is the ZEMBRAT id expected in ZembraT_Id, 0 when the shipment has no header.
    struct Caso {
        std::int32_t id;
        TStatusTarvel status;
        std::int32_t testata;
    } casi[] = {
        {20, TStatusTarvel::splManifest, 1},          {21, TStatusTarvel::splEticStampate, 2},
        {22, TStatusTarvel::splDispenserSenzaEtic, 3}, {23, TStatusTarvel::splEticPronte, 4},
        {24, TStatusTarvel::splDispenserSenzaEtic, 5}, {25, TStatusTarvel::splNessunaStampa, 0},
    };
    // One object serves all the cases, so a value left over would show: shipment 25 comes right
    // after header 5 and must give 0.
    TVerificaStatusTarvel verifica(dm.get());
    for (const auto& c : casi) {
        TStatusTarvel status{};
        // True means the archive could be read, not that labels exist: shipment 25 has no header
        // and still succeeds. None of these ids is in SPEDIZ, which the central mode does not
        // need.
        EXPECT_TRUE(verifica.Get(c.id, status)) << c.id;
        EXPECT_EQ(status, c.status) << c.id;
        EXPECT_EQ(verifica.ZembraT_Id, c.testata) << c.id;
    }

    // Each call sees what was committed since the last.
    archivio.Run("UPDATE ZEMBRAR SET DATAORASTAMPA='2024-06-04 09:00:00' WHERE TESTATA=4;\n");
    TStatusTarvel status{};
    // Shipment 23 had a script and no print; the print date committed on header 4 turns it from
    // ready to printed.
    ASSERT_TRUE(verifica.Get(23, status));
    EXPECT_EQ(status, TStatusTarvel::splEticStampate);
}

TEST_F(DispenserTest, AnArchiveOutOfReachGivesNoStatus) {
    // In this mode the archive depends on the shipment, so shipment 12, whose terminal has none,
    // cannot be read.
    Parametro("ModalitaSede", "1");
    dm = CreaDataModuleFerrant(env);
    TVerificaStatusTarvel verifica(dm.get());
    // Starts from a value other than the expected one, to prove that a failing call resets the
    // status too.
    TStatusTarvel status = TStatusTarvel::splManifest;
    EXPECT_FALSE(verifica.Get(12, status));  // departure terminal without an archive
    EXPECT_EQ(status, TStatusTarvel::splNessunaStampa);
    // The same object recovers after a failure. Shipment 11 reaches the archive through terminal
    // TO.
    EXPECT_TRUE(verifica.Get(11, status));
}

TEST_F(DispenserTest, TerminalPairs) {
    TValidazioneTerminal validazione(dm.get());
    EXPECT_TRUE(validazione.HasCorrelazione("TO", "MI"));
    // A pair has a direction: the stored row is TO to MI, and the reverse is not implied.
    EXPECT_FALSE(validazione.HasCorrelazione("MI", "TO"));
    EXPECT_FALSE(validazione.HasCorrelazione("", "MI"));
    EXPECT_FALSE(validazione.HasCorrelazione("TO", ""));
    // The first pair is asked again, after the misses and the empty codes, to show that they do
    // not affect a later answer.
    EXPECT_TRUE(validazione.HasCorrelazione("TO", "MI"));
}

}  // namespace
}  // namespace quarzel::shipments
