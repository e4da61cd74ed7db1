// The special label of an "SA" parcel: a warehouse archive, a CRM and a
// Dispenser database, a private CUPS scheduler and a fake label printer
// that keeps the bytes of each job.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/PrivateCups.h"
#include "support/TestDatabases.h"
#include "warehouse/inbound/ColloSpeciale.h"

namespace quarzel::warehouse {
namespace {

using namespace std::chrono_literals;

// Prints the special label of one parcel through real databases and a real print queue, then
// compares the check-in message, the bytes that reached the printer and the Dispenser row. The
// fixture prepares a state in which the print succeeds; a test changes a row, a file or a queue,
// calls Stampa and looks at what came of it. An unchanged message can mean a good print or no
// print at all, so the jobs or the row have to be checked too. Jobs add up during a test, so the
// number passed to WaitJobs is the total so far.
const std::string kRegistrato = "Collo registrato";
const std::string kCrmInesistente = "/nonexistent/quarzel/crm.fdb";
// Texts given when no user database is at hand. The language test replaces 62, 63 and 64 with the
// rows #MSG062, #MSG063 and #MSG064.
const std::string kMessaggio62 = "La stampa SA non è possibile perché manca la configurazione della stampante BRT";
const std::string kMessaggio63 = "La stampa SA non è possibile perché la stampante BRT non supporta i comandi Escape";
const std::string kMessaggio64 = "Impossibile modificare lo status dell'etichetta SA";
const std::string kSenzaModello = "La stampa SA non è possibile perché manca il modello dell'etichetta";

// Depositor DEP1 uses special labels; parcel K1 of shipment file PRATICA7 is
// of type SA and has its Dispenser row, never printed. The operator is 9; the
// label printer of location 1 is the queue BRT1.
struct ColloSpecialeTest : ::testing::Test {
    // The three databases are always embedded, whatever mode the rest of the suite runs in.
    ColloSpecialeTest()
        : warehouse(dir, "archivio.fdb", {"tabx.sql", "warehouse.sql"}, test::DbMode::Embedded),
          crm(dir, "crm.fdb", {"crm.sql"}, test::DbMode::Embedded),
          dispenser(dir, "dispenser.fdb", {"dispenser.sql"}, test::DbMode::Embedded) {
        cups.AddRawQueue("BRT1", label.Port());
        stampante = platform::CreaStampanteCups();
        warehouse.Run("INSERT INTO CLIENTIDEP (CODICE, ST_ETICH_SA) VALUES ('DEP1', 1);");
        Parametro("ArchivioCRM", crm.Path());
        Parametro("ArchivioDispenser", dispenser.Path());
        Parametro("BinDir", (dir.Path() / "bin").string());
        Parametro("StampanteBRT", "BRT1");
        // K1 is in two shipment files, both of type SA. When a case changes or removes the data of
        // PRATICA7, PRATICA8 still matches, so a lookup by parcel code alone would print where
        // nothing may be printed.
        crm.Run(
            "INSERT INTO BRENNIX (ID, BRENNIX_NAME, SHIPM_TYPE) VALUES (1, 'PRATICA7', 'SA');\n"
            "INSERT INTO BRENNIX (ID, BRENNIX_NAME, SHIPM_TYPE) VALUES (2, 'PRATICA8', 'SA');\n"
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, CODICE10_KESTRO) VALUES (1, 'K1');\n"
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, CODICE10_KESTRO) VALUES (2, 'K1');\n");
        // The accents and the curved apostrophe exercise the conversion to the printer's
        // characters. PLT_CLI and QUALIFICACARTONE differ, so the label shows which of the two was
        // used.
        dispenser.Run(
            "INSERT INTO COLLISPECIALI (ID, CODICECARTONE, QUALIFICACARTONE, PLT_CLI, DESTINATARIO, LOCALITA) "
            "VALUES (1, 'K1', 'Q1', 'PLT9', 'Società d’Arte', 'Forlì');\n");
        Modello("^XA<QUALIFICACARTONE>^XZ\n");
        // The CRM and Dispenser paths come from TABX, while the user, password and charset to open
        // them are these, taken from the warehouse.
        auto p = warehouse.Params();
        settings = {p.user, p.password, p.charset};
        archivio.Open(p);
    }

    // Inserts and never replaces: a parameter that already exists has to be changed with an UPDATE
    // or deleted first. With utente 0 the row gets a NULL user and belongs to no single operator.
    // Both texts go between quotes as they are, so they must contain no apostrophe.
    void Parametro(const std::string& nome, const std::string& testo, int utente = 0) {
        warehouse.Run("INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (GEN_ID(CODICETABXCOUNTER, 1), '" + nome +
                      "', '" + testo + "', " + (utente ? std::to_string(utente) : "NULL") + ");");
    }
    void Modello(const std::string& testo) { dir.Write("bin/report/ColliSpeciali.txt", testo); }

    // The check-in answer's message after the special print of parcel K1.
    std::string Stampa(const TTestiMessaggi& testi) {
        // The message is passed in and out: the print leaves it alone or replaces it, and the
        // caller gets the result.
        std::string messaggio = kRegistrato;
        TContestoMagazzino contesto{9, testi, regional};
        StampaColloSpeciale(archivio, contesto, settings, *stampante, {"DEP1", "K1", "PRATICA7"}, messaggio);
        return messaggio;
    }
    std::string Stampa() { return Stampa(testiPredefiniti); }

    // STAMPATO/OPERATORESTAMPA/ULTIMOOPRISTAMPA of K1, "-" for NULL.
    std::string Stato() const {
        // In SQL one NULL makes the whole concatenation NULL, so every column needs its own
        // COALESCE. A first print by operator 9 reads "1/9/-".
        return dispenser.Scalar(
            "SELECT COALESCE(CAST(STAMPATO AS VARCHAR(6)), '-') || '/' || "
            "COALESCE(CAST(OPERATORESTAMPA AS VARCHAR(11)), '-') || '/' || "
            "COALESCE(CAST(ULTIMOOPRISTAMPA AS VARCHAR(11)), '-') FROM COLLISPECIALI WHERE ID=1");
    }
    // Shows that nothing was printed by waiting 300 ms for one job, so a passing check costs that
    // time.
    std::vector<std::string> NessunLavoro(test::FakeLabelPrinter& printer) { return printer.WaitJobs(1, 300ms); }

    // Declared first because the database files lie in it: it is created before them and destroyed
    // after them. For the same reason the printer comes before the scheduler that sends to it.
    test::TempDir dir;
    test::TestDatabase warehouse, crm, dispenser;
    test::FakeLabelPrinter label;
    test::PrivateCups cups;
    std::unique_ptr<platform::RawPrinter> stampante;
    platform::DatabaseSettings settings;
    platform::RegionalSettings regional;
    TTestiMessaggi testiPredefiniti{nullptr, 0};
    db::Connection archivio;
};

TEST_F(ColloSpecialeTest, TheFilledTemplateReachesThePrinterAndThePrintIsRecorded) {
    // Mixes both line endings and leaves the last line open; on the printer each line ends in CR
    // LF, the last one too.
    Modello(
        "^XA\r\n"
        "^FD<QUALIFICACARTONE>|<PLT_CLI>^FS\n"
        "^FD<DESTINATARIO> - <LOCALITA> (<LOCALITA>)^FS\n"
        "^FD<ID>|<STAMPATO>|<CODICECARTONE>|<NOTA>|<destinatario>^FS\n"
        "^FDPerché più città è lì però ´ ’ ok^FS\n"
        "^XZ");
    test::LogCapture log;
    EXPECT_EQ(Stampa(), kRegistrato);

    auto jobs = label.WaitJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    // <ID> is a column and yet stays as written, like the unknown <NOTA> and the lower-case
    // <destinatario>. The null STAMPATO becomes empty. Accented letters are single bytes as in the
    // DOS code pages 437 and 850, à being 85 and ì 8D, and both ´ and ’ become a plain apostrophe.
    // In these literals a hex escape must not be followed by a hex digit, which would be read as
    // part of it.
    EXPECT_EQ(jobs[0],
              "^XA\r\n"
              "^FDPLT9|PLT9^FS\r\n"
              "^FDSociet\x85 d'Arte - Forl\x8D (Forl\x8D)^FS\r\n"
              "^FD<ID>||K1|<NOTA>|<destinatario>^FS\r\n"
              "^FDPerch\x82 pi\x97 citt\x85 \x8A l\x8D per\x95 ' ' ok^FS\r\n"
              "^XZ\r\n");
    EXPECT_EQ(Stato(), "1/9/-");
    // The difference is now minus the print time, so -5 tolerates a print time slightly ahead of
    // the database's clock and 60 a slow run.
    EXPECT_EQ(dispenser.Scalar("SELECT DATEDIFF(SECOND FROM DATAORASTAMPA TO CURRENT_TIMESTAMP) BETWEEN -5 AND 60 "
                               "FROM COLLISPECIALI WHERE ID=1"),
              "True");
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ColloSpecialeTest, TheQualificationIsTheCustomerPalletWhenThereIsOne) {
    struct Caso {
        const char* pltCli;
        const char* etichetta;
    };
    std::vector<std::string> attese;
    // An empty PLT_CLI counts like NULL: both fall back to Q1. The first round marks the row as
    // printed, so the other two are reprints, which fill the label in the same way.
    for (const Caso& c : {Caso{"NULL", "^XAQ1^XZ\r\n"}, Caso{"''", "^XAQ1^XZ\r\n"}, Caso{"'PLT9'", "^XAPLT9^XZ\r\n"}}) {
        dispenser.Run(std::string("UPDATE COLLISPECIALI SET PLT_CLI=") + c.pltCli + ";");
        EXPECT_EQ(Stampa(), kRegistrato) << c.pltCli;
        attese.push_back(c.etichetta);
    }
    // Comparing the vectors checks the number and the order of the labels as well as their bytes.
    EXPECT_EQ(label.WaitJobs(attese.size()), attese);
}

TEST_F(ColloSpecialeTest, AReprintRecordsOnlyTheLastOperator) {
    // A row already marked as printed keeps its first operator and time; just ULTIMOOPRISTAMPA is
    // written, so the state goes from "1/4/-" to "1/4/9".
    dispenser.Run(
        "UPDATE COLLISPECIALI SET STAMPATO=1, OPERATORESTAMPA=4, DATAORASTAMPA='2024-05-06 07:08:09' WHERE ID=1;");
    EXPECT_EQ(Stampa(), kRegistrato);
    EXPECT_EQ(label.WaitJobs(1).size(), 1u);
    EXPECT_EQ(Stato(), "1/4/9");
    // The expected time passes through the database too, so both sides are formatted by the same
    // code.
    EXPECT_EQ(dispenser.Scalar("SELECT DATAORASTAMPA FROM COLLISPECIALI WHERE ID=1"),
              dispenser.Scalar("SELECT CAST('2024-05-06 07:08:09' AS TIMESTAMP) FROM RDB$DATABASE"));
}

TEST_F(ColloSpecialeTest, TheTemplateUnderBinDir) {
    const std::string bin = (dir.Path() / "bin").string();
    // The fixture's path has no separator at its end; here it ends in a slash, then in a
    // backslash, and the same template must be found.
    for (const std::string& binDir : {bin + "/", bin + "\\"}) {
        warehouse.Run("UPDATE TABX SET TESTO='" + binDir + "' WHERE NOME='BinDir';");
        EXPECT_EQ(Stampa(), kRegistrato) << binDir;
    }
    EXPECT_EQ(label.WaitJobs(2).size(), 2u);
    // Clears what the two prints recorded, so that "-/-/-" below proves the failed attempt wrote
    // nothing.
    dispenser.Run("UPDATE COLLISPECIALI SET STAMPATO=NULL, OPERATORESTAMPA=NULL, DATAORASTAMPA=NULL, "
                  "ULTIMOOPRISTAMPA=NULL;");

    // Without a template nothing is printed nor recorded.
    warehouse.Run("UPDATE TABX SET TESTO='" + (dir.Path() / "altrove").string() + "' WHERE NOME='BinDir';");
    test::LogCapture log;
    EXPECT_EQ(Stampa(), kSenzaModello);
    // Asks for a third job and expects the wait to end with the two from before.
    EXPECT_EQ(label.WaitJobs(3, 300ms).size(), 2u);
    EXPECT_EQ(Stato(), "-/-/-");
    EXPECT_TRUE(log.Contains("warning")) << log.Text();
}

// The operator's location chooses among StampanteBRT, StampanteBRT2 and
// StampanteBRT3; here the second is not configured.
TEST_F(ColloSpecialeTest, ThePrinterOfTheOperatorsLocation) {
    test::FakeLabelPrinter label3;
    cups.AddRawQueue("BRT3", label3.Port());
    Parametro("StampanteBRT3", "BRT3");
    struct Caso {
        const char* localizzazione;  // the operator's row, nullptr for none
        const char* stampante;       // the queue that prints, nullptr for message 62
    };
    // No row, a text that is no number, zero and a negative number all count as location 1.
    // Locations 2 and 4 have no printer and give message 62; they do not fall back to BRT1.
    const Caso casi[] = {
        {nullptr, "BRT1"}, {"x", "BRT1"}, {"0", "BRT1"}, {"-2", "BRT1"},
        {"3", "BRT3"},     {"2", nullptr}, {"4", nullptr},
    };
    // Must be ignored. If it were read for operator 9, the case without a row would print on BRT3.
    Parametro("Localizzazione", "3", 5);  // another operator's location
    int lavori1 = 0, lavori3 = 0;
    for (const Caso& c : casi) {
        // Removes the previous case's row, since Parametro would add a second one beside it.
        warehouse.Run("DELETE FROM TABX WHERE NOME='Localizzazione' AND UTENTE=9;");
        if (c.localizzazione) Parametro("Localizzazione", c.localizzazione, 9);
        std::string nome = c.localizzazione ? c.localizzazione : "(none)";
        if (!c.stampante) {
            EXPECT_EQ(Stampa(), kMessaggio62) << nome;
            continue;
        }
        EXPECT_EQ(Stampa(), kRegistrato) << nome;
        (std::string(c.stampante) == "BRT1" ? lavori1 : lavori3)++;
    }
    // Four cases print on BRT1 and one on BRT3. Asking BRT1 for a fifth job then shows that no
    // label went there by mistake.
    EXPECT_EQ(label.WaitJobs(lavori1).size(), static_cast<std::size_t>(lavori1));
    EXPECT_EQ(label3.WaitJobs(lavori3).size(), static_cast<std::size_t>(lavori3));
    EXPECT_EQ(label.WaitJobs(lavori1 + 1, 300ms).size(), static_cast<std::size_t>(lavori1));

    warehouse.Run("DELETE FROM TABX WHERE NOME='Localizzazione' AND UTENTE=9;");
    // A parameter with an empty text and one without a row are both "not configured".
    warehouse.Run("UPDATE TABX SET TESTO='' WHERE NOME='StampanteBRT';");
    EXPECT_EQ(Stampa(), kMessaggio62);
    warehouse.Run("DELETE FROM TABX WHERE NOME='StampanteBRT';");
    EXPECT_EQ(Stampa(), kMessaggio62);
    EXPECT_EQ(label.WaitJobs(lavori1 + 1, 300ms).size(), static_cast<std::size_t>(lavori1));
}

TEST_F(ColloSpecialeTest, AQueueThatTakesNoJobGivesMessage63AndNoRecord) {
    test::FakeLabelPrinter other;
    cups.AddRawQueue("FERMA", other.Port());
    cups.AddRawQueue("RIFIUTA", other.Port());
    // A disabled CUPS queue normally still accepts jobs and holds them, so this case is refused
    // although the job could be queued. RIFIUTA turns jobs away and NESSUNA does not exist; all
    // three give the same message, and the log names the queue.
    cups.Disable("FERMA");
    cups.Reject("RIFIUTA");
    for (const char* coda : {"FERMA", "RIFIUTA", "NESSUNA"}) {
        warehouse.Run(std::string("UPDATE TABX SET TESTO='") + coda + "' WHERE NOME='StampanteBRT';");
        test::LogCapture log;
        EXPECT_EQ(Stampa(), kMessaggio63) << coda;
        EXPECT_TRUE(log.Contains(coda)) << log.Text();
    }
    EXPECT_TRUE(NessunLavoro(other).empty());
    EXPECT_TRUE(NessunLavoro(label).empty());
    EXPECT_EQ(Stato(), "-/-/-");
}

TEST_F(ColloSpecialeTest, ARecordThatFailsGivesMessage64AfterThePrint) {
    // The constraint lets the row be read but blocks both ways of recording: a first print sets
    // OPERATORESTAMPA, a reprint ULTIMOOPRISTAMPA. STAMPATO alone can still be set, which the
    // second half uses to reach the reprint.
    dispenser.Run(
        "ALTER TABLE COLLISPECIALI ADD CONSTRAINT SOLA_LETTURA CHECK (OPERATORESTAMPA IS NULL AND ULTIMOOPRISTAMPA IS "
        "NULL);");
    EXPECT_EQ(Stampa(), kMessaggio64);
    EXPECT_EQ(Stato(), "-/-/-");
    dispenser.Run("UPDATE COLLISPECIALI SET STAMPATO=1 WHERE ID=1;");
    EXPECT_EQ(Stampa(), kMessaggio64);  // a reprint
    EXPECT_EQ(Stato(), "1/-/-");
    // Both labels came out although neither was recorded, because the print goes before the
    // update.
    EXPECT_EQ(label.WaitJobs(2).size(), 2u);
}

TEST_F(ColloSpecialeTest, TheMessagesAreInTheOperatorsLanguage) {
    test::TestDatabase users(dir, "utenti.fdb", {"users.sql", "users-languages.sql"}, test::DbMode::Embedded);
    users.Run(
        "INSERT INTO UTENTI (CODICE, NOMEUTENTE, LINGUA1) VALUES (9, 'piero', 2);\n"
        "INSERT INTO LINGUECOMPONENT VALUES (532, 10001, '#MSG062', 2, 'No BRT printer');\n"
        "INSERT INTO LINGUECOMPONENT VALUES (532, 10001, '#MSG063', 2, 'BRT printer takes no raw data');\n"
        "INSERT INTO LINGUECOMPONENT VALUES (532, 10001, '#MSG064', 2, 'SA label status not saved');\n");
    // Declared before testi, which is given its address, so the connection is destroyed last.
    db::Connection userDb;
    userDb.Open(users.Params());
    TTestiMessaggi testi(&userDb, 9);

    // This refused print records nothing, so the next one is still a first print and meets the
    // constraint on OPERATORESTAMPA.
    warehouse.Run("UPDATE TABX SET TESTO='NESSUNA' WHERE NOME='StampanteBRT';");
    EXPECT_EQ(Stampa(testi), "BRT printer takes no raw data");
    warehouse.Run("UPDATE TABX SET TESTO='BRT1' WHERE NOME='StampanteBRT';");
    dispenser.Run("ALTER TABLE COLLISPECIALI ADD CONSTRAINT SOLA_LETTURA CHECK (OPERATORESTAMPA IS NULL);");
    EXPECT_EQ(Stampa(testi), "SA label status not saved");
    warehouse.Run("DELETE FROM TABX WHERE NOME='StampanteBRT';");
    EXPECT_EQ(Stampa(testi), "No BRT printer");
}

// Each case changes one database so that the print no longer applies: the
// answer's message stays, nothing is printed or recorded, and only a
// database that cannot be opened is logged.
struct Interruzione {
    // Becomes part of the gtest name, so it must be unique and made of letters, digits or
    // underscores.
    const char* nome;
    // Says in which of the three databases sql is run.
    enum { Magazzino, Crm, Dispenser } archivio;
    std::string sql;
    bool avviso;
};
// gtest finds this function by the argument's type and uses it to show the parameter; without it a
// failure would show raw bytes.
void PrintTo(const Interruzione& i, std::ostream* os) { *os << i.nome; }

struct ColloSpecialeNonApplicabile : ColloSpecialeTest, ::testing::WithParamInterface<Interruzione> {};

TEST_P(ColloSpecialeNonApplicabile, StopsSilently) {
    const Interruzione& caso = GetParam();
    (caso.archivio == Interruzione::Magazzino ? warehouse : caso.archivio == Interruzione::Crm ? crm : dispenser)
        .Run(caso.sql);
    // Starts after the case's SQL, so the log holds just what the print writes.
    test::LogCapture log;
    EXPECT_EQ(Stampa(), kRegistrato);
    EXPECT_TRUE(NessunLavoro(label).empty());
    // Counts over the whole table and not by parcel code, because one case renames the parcel to
    // K2.
    EXPECT_EQ(dispenser.Scalar("SELECT COUNT(*) FROM COLLISPECIALI WHERE STAMPATO IS NOT NULL OR "
                               "OPERATORESTAMPA IS NOT NULL OR ULTIMOOPRISTAMPA IS NOT NULL"),
              "0");
    if (caso.avviso)
        EXPECT_TRUE(log.Contains("warning")) << log.Text();
    else
        EXPECT_EQ(log.Text(), "");
}

// With a CRM database that cannot be opened, only a depositor with special
// labels gets as far as trying.
const std::string kCrmMancante = "UPDATE TABX SET TESTO='" + kCrmInesistente + "' WHERE NOME='ArchivioCRM';\n";

// A missing path parameter ends the print silently, while a path that cannot be opened also logs a
// warning; the CRM and the Dispenser each have both cases. The first two cases keep the unusable
// CRM path and expect an empty log, which shows that the depositor is checked before the CRM is
// opened.
INSTANTIATE_TEST_SUITE_P(
    Casi, ColloSpecialeNonApplicabile,
    ::testing::Values(
        Interruzione{"DepositorWithoutSpecialLabels", Interruzione::Magazzino,
                     kCrmMancante + "UPDATE CLIENTIDEP SET ST_ETICH_SA=0;", false},
        Interruzione{"UnknownDepositor", Interruzione::Magazzino, kCrmMancante + "DELETE FROM CLIENTIDEP;", false},
        Interruzione{"CrmCannotBeOpened", Interruzione::Magazzino, kCrmMancante, true},
        Interruzione{"NoCrmParameter", Interruzione::Magazzino, "DELETE FROM TABX WHERE NOME='ArchivioCRM';", false},
        Interruzione{"ShipmentTypeNotSA", Interruzione::Crm, "UPDATE BRENNIX SET SHIPM_TYPE='SB' WHERE ID=1;", false},
        Interruzione{"ParcelNotInTheShipmentFile", Interruzione::Crm, "DELETE FROM BRENNIX_COLLI WHERE ID_PRATICA=1;",
                     false},
        Interruzione{"NoDispenserParameter", Interruzione::Magazzino,
                     "DELETE FROM TABX WHERE NOME='ArchivioDispenser';", false},
        Interruzione{"DispenserCannotBeOpened", Interruzione::Magazzino,
                     "UPDATE TABX SET TESTO='/nonexistent/quarzel/dispenser.fdb' WHERE NOME='ArchivioDispenser';",
                     true},
        Interruzione{"NoSpecialParcelRow", Interruzione::Dispenser,
                     "UPDATE COLLISPECIALI SET CODICECARTONE='K2' WHERE ID=1;", false}),
    [](const ::testing::TestParamInfo<Interruzione>& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace quarzel::warehouse
