// The warehouse line's archives as the label engine reaches them: each
// proxy's state against real files (reused, retried, missing), the older
// archive found beside the line's one under either extension, and the
// depositor customers, orders with their consignee and CRM shipment files
// read from real archives, also from older ones that lack some columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DataModuleHome.h"
#include "db/Firebird.h"
#include "db/Transaction.h"
#include "shipments/service/ConnessioniLinea.h"
#include "shipments/service/Dovrel.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {
namespace {

// A connection to an archive with the read and the write transaction the
// table classes are built on.
struct Sessione {
    // The connection is opened first because both transactions are created on it.
    Sessione(const std::string& file, const platform::DatabaseSettings& settings) {
        users::ApriDatabaseDaPercorso(connessione, file, settings);
        lettura = users::CreaTransazioneReadCommitted(connessione);
        scrittura = users::CreaTransazioneReadCommitted(connessione);
    }
    // Declared before the transactions, so it is destroyed after them: they never outlive the
    // connection they belong to.
    db::Connection connessione;
    std::unique_ptr<db::Transaction> lettura, scrittura;
};

// The attachment a connection is on: a new attempt gives a new one.
std::int64_t Attacco(db::Connection& c) {
    // RDB$DATABASE has exactly one row, so the query returns one value. The connection must be
    // open.
    auto q = users::CreaQueryLettura(c);
    q->SetSQL("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    q->Open();
    return q->Field(0).AsInt64();
}

// "NAME TYPE" column definitions joined into a CREATE TABLE, without the
// columns named in `senza`.
std::string CreaTabella(const std::string& tabella, const std::vector<std::string>& colonne,
                        const std::vector<std::string>& senza) {
    // Builds the statement for an archive that lacks some columns. With columns "A INTEGER" and "B
    // SMALLINT" and `senza` holding "A", only B is left in the parentheses.
    std::string sql = "CREATE TABLE " + tabella + " (";
    bool prima = true;
    for (const auto& c : colonne) {
        // The name ends at the first space, so a type of several words does no harm: "COD DOUBLE
        // PRECISION" gives "COD".
        const std::string nome = c.substr(0, c.find(' '));
        // Names are compared whole: leaving out SERVICE does not leave out SERVICE_TARIFF.
        if (std::find(senza.begin(), senza.end(), nome) != senza.end()) continue;
        // The separator goes before a column and depends on what has been written so far, not on
        // the position in the list, so dropping the first or the last column leaves no stray
        // comma.
        sql += (prima ? "\n  " : ",\n  ") + c;
        prima = false;
    }
    return sql + "\n);\n";
}

// Each entry must start with the column name followed by a space, as CreaTabella relies on it to
// recognise the columns to leave out.
const std::vector<std::string> kColonneClientiDep = {
    "CODICE VARCHAR(20)",           "RAGSOC VARCHAR(80)",           "SIGLASEGNACARTONE VARCHAR(10)",
    "CODICEMITTMALVOR VARCHAR(20)", "CODICECOMMITTENTEMALVOR VARCHAR(20)", "STANDARDBRENNIX VARCHAR(10)",
    "ABILITA_CONTROLLI_EXIT SMALLINT", "ABILITAREQUESTEDPAIRS SMALLINT", "ESPLOSIONE_ORVIK SMALLINT",
    "PESO_VOL_QCOLLI_DA_CRM SMALLINT", "MODOACQRIFMITT SMALLINT",    "BRENNIXCOLSPECIFICA VARCHAR(31)",
    "RIFMITTDASHIPMNUMCLICRM SMALLINT", "MODONOTEFERRANT VARCHAR(10)", "REGOLERESAMALVORA SMALLINT",
    "MODOGESTIONEMITTENTE SMALLINT", "PRIORITAMAILSMSAVVISOSPED SMALLINT",
};

// The full set of columns for the hand-made CRM archives, in the same "NAME TYPE" form. The cases
// remove from it what an older archive lacks.
const std::vector<std::string> kColonneBrennix = {
    "ID INTEGER",          "BRENNIX_NAME VARCHAR(60)",     "PROG_NR INTEGER",          "TOT_QTY_SHIPMENT INTEGER",
    "TOT_WEIGHT_SHIPM DOUBLE PRECISION", "TOT_VOL_SHIPM DOUBLE PRECISION", "SENDER VARCHAR(80)",
    "SHIPMENTNUMBERCLI VARCHAR(64)",     "TIPOINCASSO VARCHAR(6)",         "COD DOUBLE PRECISION",
    "INSTAL1 DOUBLE PRECISION", "INSTAL2 DOUBLE PRECISION", "INSTAL3 DOUBLE PRECISION", "DATE1 VARCHAR(20)",
    "DATE2 VARCHAR(20)",   "DATE3 VARCHAR(20)",            "RESA VARCHAR(30)",         "CURRENCY VARCHAR(10)",
    "SENDER_CODE VARCHAR(10)", "DELIV_APPOINT SMALLINT",   "NOTEDDT BLOB SUB_TYPE TEXT", "NOTEAGG BLOB SUB_TYPE TEXT",
    "NUMLISTAREPLICA VARCHAR(255)", "SERVICE VARCHAR(10)", "CODVETTORE VARCHAR(12)",   "SERVICE_TARIFF VARCHAR(32)",
};
// The columns an archive may lack and still be read: the ones from SENDER_CODE to the end of the
// list above. The names must match that list exactly, or CreaTabella would leave the column in.
const std::vector<std::string> kOpzionaliBrennix = {"SENDER_CODE", "DELIV_APPOINT", "NOTEDDT",   "NOTEAGG",
                                                    "NUMLISTAREPLICA", "SERVICE",  "CODVETTORE", "SERVICE_TARIFF"};

// Dereferences the result without a check, so it is only for dates that exist.
TDateTime Giorno(int anno, int mese, int giorno) { return *platform::EncodeDate(anno, mese, giorno); }

// Holds only the data module; the archives are created by each test in the fixture's folder, since
// which files exist is part of what is tested.
struct DovrelTest : DataModuleTest {
    DovrelTest() { dm = CreaDataModuleFerrant(env); }
    // Builds a path and creates nothing, so it can also name files that must be missing.
    std::string Percorso(const std::string& relativo) const { return (dir.Path() / relativo).string(); }

    std::unique_ptr<TDataModuleFerrant> dm;
};

// ---------------------------------------------------------------------------
// Proxies and the line's three archives

TEST_F(DovrelTest, TheProxyReportsEachOpeningTruthfullyAndReusesAnOpenConnection) {
    // The steps share one proxy and depend on their order, as each one starts from the state the
    // previous one left.
    TConnessioneProxy proxy(dm.get());
    EXPECT_EQ(proxy.Stato, TStatoConnessione::scNonAvviata);
    EXPECT_EQ(proxy.AvviaConnessione(""), TStatoConnessione::scFileNonSpecificato);
    EXPECT_EQ(proxy.Stato, TStatoConnessione::scFileNonSpecificato);

    // A file that is no database, then a missing one: failures, never exceptions.
    dir.Write("testo.fdb", "non sono un archivio");
    // The file exists but its content is no database, a different failure from the missing file
    // below with the same state as result.
    EXPECT_EQ(proxy.AvviaConnessione(Percorso("testo.fdb")), TStatoConnessione::scFallita);
    const std::string archivio = Percorso("archivio.fdb");
    EXPECT_EQ(proxy.AvviaConnessione(archivio), TStatoConnessione::scFallita);
    EXPECT_EQ(proxy.Stato, TStatoConnessione::scFallita);
    // The requested path is kept even when the opening fails.
    EXPECT_EQ(proxy.FileArchivio, archivio);
    EXPECT_FALSE(proxy.Database.Connected());

    // The file that failed is tried again when asked for again: once it is
    // there, the connection is up.
    test::TestDatabase creato(dir, "archivio.fdb", {"tabx.sql", "warehouse.sql"}, test::DbMode::Embedded);
    EXPECT_EQ(proxy.AvviaConnessione(archivio), TStatoConnessione::scAvviata);
    // Stops the test here if the connection is down, because Attacco runs a query on it.
    ASSERT_TRUE(proxy.Database.Connected());
    // Kept to tell a reused connection from a new one, which the state alone cannot show: both are
    // scAvviata.
    const auto primo = Attacco(proxy.Database);

    // The same file again: the open connection, no new attempt.
    EXPECT_EQ(proxy.AvviaConnessione(archivio), TStatoConnessione::scAvviata);
    // An equal attachment number proves that the file was not closed and opened again.
    EXPECT_EQ(Attacco(proxy.Database), primo);

    // Another file that fails drops the connection; back to the first, a new one.
    EXPECT_EQ(proxy.AvviaConnessione(Percorso("manca.fdb")), TStatoConnessione::scFallita);
    EXPECT_FALSE(proxy.Database.Connected());
    // Asking again for the file that just failed must fail again, not be taken for a file already
    // open.
    EXPECT_EQ(proxy.AvviaConnessione(Percorso("manca.fdb")), TStatoConnessione::scFallita);
    EXPECT_EQ(proxy.AvviaConnessione(archivio), TStatoConnessione::scAvviata);
    // The first archive was dropped when the other file failed, so coming back to it needs a new
    // attachment.
    EXPECT_NE(Attacco(proxy.Database), primo);
}

TEST_F(DovrelTest, TheLineOpensItsArchiveTheOlderOneBesideItAndItsCrm) {
    struct Caso {
        std::string nome;
        std::vector<std::string> vecchi;  // the older archives present beside the line's one
        std::string atteso;               // the file the older-archive proxy is asked for
        TStatoConnessione stato;
    };
    // With both files present the .GDB one wins. With neither, the .FDB name is still asked for,
    // and the failed state then says that the older archive is missing.
    const std::vector<Caso> casi = {
        {"both", {"QUENBY.GDB", "QUENBY.FDB"}, "QUENBY.GDB", TStatoConnessione::scAvviata},
        {"gdb", {"QUENBY.GDB"}, "QUENBY.GDB", TStatoConnessione::scAvviata},
        {"fdb", {"QUENBY.FDB"}, "QUENBY.FDB", TStatoConnessione::scAvviata},
        {"none", {}, "QUENBY.FDB", TStatoConnessione::scFallita},
    };
    // One CRM archive serves all the cases, as it is named by its own path and not looked for
    // beside the line's archive.
    test::TestDatabase crm(dir, "crm.fdb", {"crm.sql"}, test::DbMode::Embedded);
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // A folder for each case keeps the older archives of one case from being found by the
        // next. It has to exist before the databases are created in it.
        std::filesystem::create_directories(dir.Path() / c.nome);
        test::TestDatabase magazzino(dir, c.nome + "/archivio.fdb", {"tabx.sql", "warehouse.sql"},
                                     test::DbMode::Embedded);
        // Holds the older archives until the end of the iteration, so they are still there while
        // the connections are tried.
        std::vector<std::unique_ptr<test::TestDatabase>> vecchi;
        for (const auto& v : c.vecchi)
            vecchi.push_back(std::make_unique<test::TestDatabase>(dir, c.nome + "/" + v,
                                                                  std::vector<std::string>{"documents.sql"},
                                                                  test::DbMode::Embedded));
        TLineeDovrelRecord linea;
        linea.Id = 4;
        linea.FileArchivio = magazzino.Path();
        linea.Archivio_CRM = crm.Path();

        // Created after the databases of the case, and therefore destroyed before them.
        TConnessioniLinea connessioni(dm.get());
        connessioni.AvviaConnessioni(linea);
        // The line itself is kept along with the connections made for it.
        EXPECT_EQ(connessioni.Linea.Id, 4);
        EXPECT_EQ(connessioni.ConnessioneDovrel.Stato, TStatoConnessione::scAvviata);
        // The path is checked apart from the state, so the case without older archives also shows
        // which file was tried.
        EXPECT_EQ(connessioni.ConnessioneQuenby.FileArchivio, Percorso(c.nome + "/" + c.atteso));
        EXPECT_EQ(connessioni.ConnessioneQuenby.Stato, c.stato);
        EXPECT_EQ(connessioni.ConnessioneCRM.Stato, TStatoConnessione::scAvviata);
    }

    // The warehouse's machines name the archive with backslashes: the older
    // archive is still looked for in the same folder here.
    std::filesystem::create_directories(dir.Path() / "win");
    // Only the .GDB file is created. Since .FDB is the name used when nothing is found, getting
    // .GDB back proves that the folder was really searched.
    test::TestDatabase gdb(dir, "win/QUENBY.GDB", {"documents.sql"}, test::DbMode::Embedded);
    std::string cartella = Percorso("win/");
    // Turns the whole folder path into backslash form, including its last separator, so the file
    // names can be appended directly.
    std::replace(cartella.begin(), cartella.end(), '/', '\\');
    TLineeDovrelRecord windows;
    // This file does not exist in the folder; the search for the older archive needs only the
    // folder part of the path.
    windows.FileArchivio = cartella + "ARCHIVIO.FDB";
    TConnessioniLinea connessioni(dm.get());
    connessioni.AvviaConnessioni(windows);
    // The search copes with the backslashes, but the path it gives keeps them as the line wrote
    // them.
    EXPECT_EQ(connessioni.ConnessioneQuenby.FileArchivio, cartella + "QUENBY.GDB");
    // The line names no CRM archive: that is a state of its own, not a failure.
    EXPECT_EQ(connessioni.ConnessioneCRM.Stato, TStatoConnessione::scFileNonSpecificato);

    // A line without archives asks for nothing.
    connessioni.AvviaConnessioni(TLineeDovrelRecord{});
    // The same object was used for the previous line, so these states also prove that nothing of
    // that line is carried over.
    EXPECT_EQ(connessioni.ConnessioneDovrel.Stato, TStatoConnessione::scFileNonSpecificato);
    EXPECT_EQ(connessioni.ConnessioneQuenby.Stato, TStatoConnessione::scFileNonSpecificato);
    EXPECT_EQ(connessioni.ConnessioneCRM.Stato, TStatoConnessione::scFileNonSpecificato);
}

// ---------------------------------------------------------------------------
// Depositor customers

struct DovrelClientiDepTest : DovrelTest {
    // Members are initialised in the order of their declaration, and each needs the one before:
    // the archive file, the session opened on it, the table class built on the session's
    // transactions. The writing transaction is passed first.
    DovrelClientiDepTest()
        : magazzino(dir, "archivio.fdb", {"tabx.sql", "warehouse.sql"}, test::DbMode::Embedded),
          sessione(magazzino.Path(), env.database),
          clienti(*sessione.scrittura, *sessione.lettura, dm.get()) {}
    test::TestDatabase magazzino;
    Sessione sessione;
    TClientiDepDovrelDB clienti;
};

// The same record is filled again and again, so each load also has to clear what the previous one
// left.
TEST_F(DovrelClientiDepTest, ARowReadsWithItsTextsCutAndItsFlags) {
    // Three texts are longer than what the record keeps: 70 characters of name are cut to 64, QYVX
    // to three characters and MITT-MODA-12 to ten. The second row leaves most columns null and
    // stores 2 in a flag.
    magazzino.Run(
        "INSERT INTO CLIENTIDEP (CODICE, RAGSOC, SIGLASEGNACARTONE, CODICEMITTMALVOR, CODICECOMMITTENTEMALVOR, "
        "PESO_VOL_QCOLLI_DA_CRM, MODOACQRIFMITT, BRENNIXCOLSPECIFICA, RIFMITTDASHIPMNUMCLICRM, REGOLERESAMALVORA, "
        "MODOGESTIONEMITTENTE, PRIORITAMAILSMSAVVISOSPED) VALUES ('MODA', '" + std::string(70, 'R') +
        "', 'QYVX', 'MITT-MODA-12', 'COMM7', 1, 3, 'COLONNA', 1, 1, 2, 1);\n"
        "INSERT INTO CLIENTIDEP (CODICE, CODICECOMMITTENTEMALVOR, RIFMITTDASHIPMNUMCLICRM, REGOLERESAMALVORA) "
        "VALUES ('ALTRO', 'COMM8', 2, 0);\n");
    TClientiDepDovrelRecord r;
    ASSERT_TRUE(clienti.Carica("MODA", r));
    EXPECT_EQ(r.Codice, "MODA");
    EXPECT_EQ(r.RagSoc, std::string(64, 'R'));
    EXPECT_EQ(r.SiglaSegnaCartone, "QYV");
    EXPECT_EQ(r.CodiceMittMalvor, "MITT-MODA-");
    EXPECT_EQ(r.CodiceCommittenteMalvor, "COMM7");
    EXPECT_TRUE(r.Peso_Vol_QColli_Da_CRM);
    EXPECT_EQ(r.ModoAcqRifMitt, 3);
    EXPECT_EQ(r.BrennixColSpecifica, "COLONNA");
    EXPECT_TRUE(r.RifMittDaShipmNumCliCRM);
    // Comes from REGOLERESAMALVORA, whose name differs from the field's.
    EXPECT_TRUE(r.ResaDaCRM);
    EXPECT_EQ(r.ModoGestioneMittente, 2);
    EXPECT_EQ(r.PrioritaMailSMSAvvisoSped, 1);

    // By principal code; a load that finds nothing leaves no trace of the last row.
    ASSERT_TRUE(clienti.TrovaDaCodiceCommittente("COMM8", r));
    EXPECT_EQ(r.Codice, "ALTRO");
    // Null in this row, and it replaces the 64 characters read from the previous one.
    EXPECT_EQ(r.RagSoc, "");
    EXPECT_FALSE(r.RifMittDaShipmNumCliCRM);  // 2 is not "on"
    EXPECT_FALSE(r.ResaDaCRM);
    // The earlier row had 2 here; a null column is read as 0.
    EXPECT_EQ(r.ModoGestioneMittente, 0);
    ASSERT_TRUE(clienti.TrovaDaCodiceCommittente("COMM7", r));
    EXPECT_EQ(r.Codice, "MODA");
    // MODA is a customer code and no row has it as principal code, so the search fails even though
    // that customer exists.
    EXPECT_FALSE(clienti.TrovaDaCodiceCommittente("MODA", r));
    EXPECT_EQ(r.Codice, "");
    EXPECT_EQ(r.PrioritaMailSMSAvvisoSped, 0);
    // Fills the record again, so that the failing load after it has something to clear.
    ASSERT_TRUE(clienti.Carica("MODA", r));
    EXPECT_FALSE(clienti.Carica("NESSUNO", r));
    EXPECT_EQ(r.Codice, "");
    EXPECT_FALSE(r.ResaDaCRM);
}

TEST_F(DovrelClientiDepTest, EnumerationsFromTheirStoredForms) {
    struct Caso {
        // Holds SQL literals in the order of the INSERT below, pasted into it as they are; this
        // allows NULL as well as quoted texts.
        std::string valori;  // STANDARDBRENNIX, ABILITAREQUESTEDPAIRS, ABILITA_CONTROLLI_EXIT,
                             // ESPLOSIONE_ORVIK, MODONOTEFERRANT, PRIORITAMAILSMSAVVISOSPED
        TStandardBrennix standard;
        // True for the stored value 1 only: 2, 0 and NULL all give false.
        bool coppie;
        TAbilitaControlliExit exit;
        TEsplosioneOrvik esplosione;
        TModoNoteFerrant note;
        TPrioritaMailSMSAvvisoSped avviso;
    };
    using SB = TStandardBrennix;
    using ACE = TAbilitaControlliExit;
    using EO = TEsplosioneOrvik;
    using MN = TModoNoteFerrant;
    using AS = TPrioritaMailSMSAvvisoSped;
    // The stored texts are matched with their exact case: 'post2020' and 'CRM' are recognised,
    // while 'POST2020' and 'crm' fall back to the first value. Numbers one step outside the range,
    // such as -1 and 4 for ESPLOSIONE_ORVIK, do the same.
    const std::vector<Caso> casi = {
        {"'post2020', 2, 1, 1, 'CRM', 1", SB::siPost2020, false, ACE::aceExit, EO::eaEsplosioneOrvik, MN::mnsCRM,
         AS::asMailConCell},
        {"NULL, 1, 2, 3, 'Dovrel', 2", SB::siPre2020, true, ACE::aceTrune, EO::eaEsplosioneAlbaranUnivoco,
         MN::mnsDovrel, AS::asCellSuMail},
        {"'pre2020', 0, 0, 2, 'Default', 3", SB::siPre2020, false, ACE::aceStandard,
         EO::eaEsplosioneAlbaranGenerico, MN::mnsDefault, AS::asMailSuCell},
        // Empty, unknown or out of range: the first value.
        {"'', NULL, 3, -1, 'crm', 0", SB::siPre2020, false, ACE::aceStandard, EO::eaNessunAlbaran, MN::mnsDefault,
         AS::asNessuno},
        {"'POST2020', NULL, -1, 4, NULL, 4", SB::siPre2020, false, ACE::aceStandard, EO::eaNessunAlbaran,
         MN::mnsDefault, AS::asNessuno},
    };
    // Shared by all the cases, so a fallback value has to be written over what the case before
    // left.
    TClientiDepDovrelRecord r;
    for (std::size_t i = 0; i < casi.size(); ++i) {
        const auto& c = casi[i];
        SCOPED_TRACE(c.valori);
        // The rows stay in the table from one case to the next, so each needs its own code, C0, C1
        // and so on.
        const std::string codice = "C" + std::to_string(i);
        magazzino.Run("INSERT INTO CLIENTIDEP (CODICE, STANDARDBRENNIX, ABILITAREQUESTEDPAIRS, ABILITA_CONTROLLI_EXIT, "
                      "ESPLOSIONE_ORVIK, MODONOTEFERRANT, PRIORITAMAILSMSAVVISOSPED) VALUES ('" + codice + "', " +
                      c.valori + ");\n");
        ASSERT_TRUE(clienti.Carica(codice, r));
        EXPECT_EQ(r.StandardBrennix, c.standard);
        EXPECT_EQ(r.AbilitaRequestedPairs, c.coppie);
        EXPECT_EQ(r.Abilita_Controlli_Exit, c.exit);
        EXPECT_EQ(r.Esplosione_Orvik, c.esplosione);
        // The yes or no form of the enumeration: true for each kind of explosion, false for
        // eaNessunAlbaran only.
        EXPECT_EQ(r.Esplosione(), c.esplosione != EO::eaNessunAlbaran);
        EXPECT_EQ(r.ModoNoteFerrant, c.note);
        // The record keeps the stored number, and PrioritaAvviso turns it into the enumeration: a
        // stored 4 becomes asNessuno.
        EXPECT_EQ(r.PrioritaAvviso(), c.avviso);
    }
}

// Of the columns tried here, only the two modes may be missing. Another missing column is an
// error, not a default.
TEST_F(DovrelTest, OlderDepositorTablesLackOnlyTheNotesAndSenderModes) {
    struct Caso {
        std::string nome;
        std::vector<std::string> senza;  // columns the archive lacks
        bool legge;
    };
    // The last case lacks an optional column together with a required one: tolerating the first
    // must not hide the second.
    const std::vector<Caso> casi = {
        {"without-modes", {"MODONOTEFERRANT", "MODOGESTIONEMITTENTE"}, true},
        {"without-notes-mode", {"MODONOTEFERRANT"}, true},
        {"without-returns-rule", {"REGOLERESAMALVORA"}, false},
        {"without-name", {"MODONOTEFERRANT", "RAGSOC"}, false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // With no scripts the database starts without tables, so CLIENTIDEP can be created with
        // just the columns of the case.
        test::TestDatabase vecchio(dir, c.nome + ".fdb", {}, test::DbMode::Embedded);
        vecchio.Run(CreaTabella("CLIENTIDEP", kColonneClientiDep, c.senza));
        vecchio.Run("INSERT INTO CLIENTIDEP (CODICE, STANDARDBRENNIX, PRIORITAMAILSMSAVVISOSPED) "
                    "VALUES ('MODA', 'post2020', 3);\n");
        // Opened once the table and its row are there, so its transactions see both.
        Sessione sessione(vecchio.Path(), env.database);
        TClientiDepDovrelDB clienti(*sessione.scrittura, *sessione.lettura, dm.get());
        TClientiDepDovrelRecord r;
        // Values other than the defaults, put in before the load: if a missing column were merely
        // skipped, they would survive and the checks at the end would fail.
        r.ModoNoteFerrant = TModoNoteFerrant::mnsDovrel;
        r.ModoGestioneMittente = 9;
        if (!c.legge) {
            // The missing required column comes out as a database error and not as a plain "not
            // found".
            EXPECT_THROW(clienti.Carica("MODA", r), db::EDatabaseError);
            continue;
        }
        ASSERT_TRUE(clienti.Carica("MODA", r));
        // The columns that are present are still read in full when the optional ones are missing.
        EXPECT_EQ(r.StandardBrennix, TStandardBrennix::siPost2020);
        EXPECT_EQ(r.PrioritaAvviso(), TPrioritaMailSMSAvvisoSped::asMailSuCell);
        EXPECT_EQ(r.ModoNoteFerrant, TModoNoteFerrant::mnsDefault);
        EXPECT_EQ(r.ModoGestioneMittente, 0);
    }
}

// ---------------------------------------------------------------------------
// Orders with their consignee

TEST_F(DovrelTest, AnOrderReadsWithItsConsigneeAndOnlyWithIt) {
    // The consignee is matched on its code and on its depositor. NEG2 exists but belongs to ALTRO,
    // which makes order 503 of MODA unreadable.
    test::TestDatabase magazzino(dir, "archivio.fdb", {"tabx.sql", "warehouse.sql"}, test::DbMode::Embedded);
    magazzino.Run(
        "INSERT INTO CLIENTIDES (CODICE, CODICEDEP, RAGSOC, INDIRIZZO, CAP, CITTA, PROVINCIA, NAZIONE, TELEFONO1, "
        "TELEFONO2, MAIL) VALUES ('NEG1', 'MODA', 'Negozio Uno', 'Corso Vercelli 5', '20144', 'Milano', 'MI', 'ITA', "
        "'0212345678901234567', '333', '" + std::string(60, 'm') + "@esempio.it');\n"
        "INSERT INTO CLIENTIDES (CODICE, CODICEDEP, RAGSOC) VALUES ('NEG2', 'ALTRO', 'Di un altro');\n"
        "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, NUMEROORDINEDEP, DATAORDINEDEP, DATA, "
        "LISTADIPRELIEVO, NUMERO, CONFSPEDNUMEROCARTONI, CONFSPEDPESO, CONFSPEDVOLUME, NOTE) VALUES (501, 'MODA', "
        "'NEG1', '4711-00000000000X', '2025-05-30', '2025-06-03', '7001', 12, 4, 12.5, 0.75, 'Piano terra' || "
        "ASCII_CHAR(10) || 'citofono 3');\n"
        "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, LISTADIPRELIEVO) "
        "VALUES (502, 'MODA', 'NEG1', 'L-12');\n"
        "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO) VALUES (503, 'MODA', 'NEG2');\n");
    Sessione sessione(magazzino.Path(), env.database);
    TOrdineDovrelDB ordini(*sessione.scrittura, *sessione.lettura, dm.get());

    TOrdineDovrelRecord r;
    // Order 501 has all the columns used here filled, with some texts longer than the record
    // keeps.
    ASSERT_TRUE(ordini.Carica(501, r));
    EXPECT_EQ(r.Codice, 501);
    EXPECT_EQ(r.Data, Giorno(2025, 6, 3));
    // The column holds a text, '7001', which the record keeps as a number.
    EXPECT_EQ(r.ListaDiPrelievo, 7001);
    EXPECT_EQ(r.ClienteDepositante, "MODA");
    // Cut to 15 characters, which drops the final X.
    EXPECT_EQ(r.NumeroOrdineDep, "4711-0000000000");
    EXPECT_EQ(r.DataOrdineDep, Giorno(2025, 5, 30));
    EXPECT_EQ(r.Numero, 12);
    EXPECT_EQ(r.ConfSpedNumeroCartoni, 4);
    EXPECT_DOUBLE_EQ(r.ConfSpedPeso, 12.5);
    EXPECT_DOUBLE_EQ(r.ConfSpedVolume, 0.75);
    EXPECT_EQ(r.Dest_RagSoc, "Negozio Uno");
    EXPECT_EQ(r.Dest_Indirizzo, "Corso Vercelli 5");
    EXPECT_EQ(r.Dest_Citta, "Milano");
    EXPECT_EQ(r.Dest_Cap, "20144");
    EXPECT_EQ(r.Dest_Provincia, "MI");
    // Stored as ITA; the record keeps two letters.
    EXPECT_EQ(r.Dest_Nazione, "IT");
    // The 19 digits stored are cut to 16.
    EXPECT_EQ(r.Dest_Telefono1, "0212345678901234");
    EXPECT_EQ(r.Dest_Telefono2, "333");
    // The line break inside the note is kept.
    EXPECT_EQ(r.Note, "Piano terra\ncitofono 3");
    // The limit is 64 characters, 60 times m and the four of "@ese", so a long address is cut and
    // not refused.
    EXPECT_EQ(r.Dest_EMail, std::string(60, 'm') + "@ese");

    // Read into the record that still holds order 501, so the zeros and the empty note also show
    // that the old values are cleared.
    ASSERT_TRUE(ordini.Carica(502, r));
    EXPECT_EQ(r.ListaDiPrelievo, 0);  // a list number that is no number
    EXPECT_EQ(r.Data, 0);             // no date
    EXPECT_EQ(r.Note, "");
    EXPECT_EQ(r.Dest_Citta, "Milano");

    // Its consignee belongs to another depositor: not found, nothing left over.
    EXPECT_FALSE(ordini.Carica(503, r));
    EXPECT_EQ(r.Codice, 0);
    EXPECT_EQ(r.Dest_RagSoc, "");
    // No order has this code, a plain miss, unlike 503 where the order exists.
    EXPECT_FALSE(ordini.Carica(999, r));
}

// ---------------------------------------------------------------------------
// CRM shipment files

TEST_F(DovrelTest, AShipmentFileReadsWholeWithItsDatesInTheRegionalFormat) {
    // DATE1, DATE2 and DATE3 are texts in the archive, so their reading depends on this format.
    // The data module has already been created by now, and the change still takes effect.
    env.regional.shortDateFormat = "mm/dd/yyyy";
    test::TestDatabase crm(dir, "crm.fdb", {"crm.sql"}, test::DbMode::Embedded);
    // ID and PROG_NR are different on purpose, to show which of the two the load searches. DATE1
    // has 25 in second place, so it is a valid date only with the month first.
    crm.Run(
        "INSERT INTO BRENNIX (ID, BRENNIX_NAME, SHIPM_TYPE, PROG_NR, SHIPMENTNUMBERCLI, TOT_QTY_SHIPMENT, "
        "TOT_WEIGHT_SHIPM, TOT_VOL_SHIPM, SENDER, TIPOINCASSO, COD, INSTAL1, INSTAL2, INSTAL3, DATE1, DATE2, DATE3, "
        "RESA, CURRENCY, SENDER_CODE, DELIV_APPOINT, NOTEDDT, NOTEAGG, NUMLISTAREPLICA, SERVICE, CODVETTORE, "
        "SERVICE_TARIFF) VALUES (7, 'BRX-2025-0001-XYZ-LUNGO', 'SA', 4711, 'CLI-9', 12, 85.5, 1.25, 'Moda Srl', "
        "'CONT', 150.75, 10, 20.5, 0, '12/25/2024', NULL, 'domani', 'DAP', 'EUR', 'S01', 1, 'Consegna al piano', "
        "'Chiamare prima', '7001;7002', 'EXPRESS', 'VET-NORD', 'TARIFFA-B');\n"
        "INSERT INTO BRENNIX (ID, PROG_NR) VALUES (8, 4712);\n");
    Sessione sessione(crm.Path(), env.database);
    TPraticaCRMDB pratiche(*sessione.scrittura, *sessione.lettura, dm.get());

    TPraticaCRMRecord r;
    // The argument is the PROG_NR; the ID, 7, is only read back.
    ASSERT_TRUE(pratiche.Carica(4711, r));
    EXPECT_EQ(r.Id, 7);
    EXPECT_EQ(r.Prog_Nr, 4711);
    // Cut to 20 characters, from 23 stored.
    EXPECT_EQ(r.Brennix_Name, "BRX-2025-0001-XYZ-LU");
    EXPECT_EQ(r.Tot_Qty_Shipment, 12);
    EXPECT_DOUBLE_EQ(r.Tot_Weight_ShipM, 85.5);
    EXPECT_DOUBLE_EQ(r.Tot_Vol_ShipM, 1.25);
    EXPECT_EQ(r.Sender, "Moda Srl");
    EXPECT_EQ(r.ShipmentNumberCli, "CLI-9");
    EXPECT_EQ(r.TipoIncasso, "CONT");
    EXPECT_DOUBLE_EQ(r.Cod, 150.75);
    EXPECT_DOUBLE_EQ(r.Instal1, 10);
    EXPECT_DOUBLE_EQ(r.Instal2, 20.5);
    EXPECT_DOUBLE_EQ(r.Instal3, 0);
    EXPECT_EQ(r.Date1, Giorno(2024, 12, 25));  // the environment's format, month first
    EXPECT_EQ(r.Date2, 0);                     // none
    EXPECT_EQ(r.Date3, -1);                    // not a date
    EXPECT_EQ(r.Resa, "DAP");
    EXPECT_EQ(r.Currency, "EUR");
    EXPECT_EQ(r.Sender_Code, "S01");
    EXPECT_EQ(r.DelivAppoint, 1);
    EXPECT_EQ(r.NoteDDT, "Consegna al piano");
    EXPECT_EQ(r.NoteAgg, "Chiamare prima");
    EXPECT_EQ(r.NumListaReplica, "7001;7002");
    EXPECT_EQ(r.Service, "EXPRESS");
    EXPECT_EQ(r.CodVettore, "VET-NORD");
    EXPECT_EQ(r.Service_Tariff, "TARIFFA-B");

    // This row has only its ID and PROG_NR, so each value checked here must come back empty or 0
    // instead of keeping that of file 4711.
    ASSERT_TRUE(pratiche.Carica(4712, r));
    EXPECT_EQ(r.Id, 8);
    EXPECT_EQ(r.Date1, 0);
    EXPECT_EQ(r.Service_Tariff, "");
    EXPECT_EQ(r.NoteDDT, "");
    // No file has this number: the load answers false and clears the record as well.
    EXPECT_FALSE(pratiche.Carica(1, r));
    EXPECT_EQ(r.Id, 0);
    EXPECT_EQ(r.Brennix_Name, "");
}

TEST_F(DovrelTest, OlderCrmArchivesLackTheColumnsFromTheSenderCodeOn) {
    struct Caso {
        std::string nome;
        std::vector<std::string> senza;  // columns the archive lacks
        bool legge;
    };
    // The columns from SENDER_CODE on may be missing, one alone or all together. CURRENCY and
    // DATE3 come before them and are required, even when an optional column is missing too.
    const std::vector<Caso> casi = {
        {"without-tariff", {"SERVICE_TARIFF"}, true},
        {"without-all-optional", kOpzionaliBrennix, true},
        {"without-currency", {"CURRENCY"}, false},
        {"without-dates", {"SERVICE_TARIFF", "DATE3"}, false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        test::TestDatabase vecchio(dir, c.nome + ".fdb", {}, test::DbMode::Embedded);
        // The table is made from the column list and not from the usual script, since the script
        // would create the optional columns as well.
        vecchio.Run(CreaTabella("BRENNIX", kColonneBrennix, c.senza));
        // Names only columns that all the cases have, so one INSERT serves them all.
        vecchio.Run("INSERT INTO BRENNIX (ID, PROG_NR, BRENNIX_NAME, DATE1) "
                    "VALUES (3, 4711, 'PRATICA', '02/01/2025');\n");
        // Only for the archive that lacks just the tariff: where all the optional columns are
        // missing, SERVICE and CODVETTORE do not exist and the UPDATE would fail.
        if (c.senza.size() == 1 && c.senza[0] == "SERVICE_TARIFF")
            vecchio.Run("UPDATE BRENNIX SET SERVICE = 'EXPRESS', CODVETTORE = 'VET';\n");
        Sessione sessione(vecchio.Path(), env.database);
        TPraticaCRMDB pratiche(*sessione.scrittura, *sessione.lettura, dm.get());
        // Left over from an earlier file: an archive without the column must not keep it.
        TPraticaCRMRecord r;
        r.Service_Tariff = "VECCHIA";
        r.Sender_Code = "VECCHIO";
        r.NoteAgg = "vecchie";
        r.DelivAppoint = 5;
        if (!c.legge) {
            // A required column that is missing makes the load fail, even when the record could be
            // filled in part.
            EXPECT_THROW(pratiche.Carica(4711, r), db::EDatabaseError);
            continue;
        }
        ASSERT_TRUE(pratiche.Carica(4711, r));
        EXPECT_EQ(r.Id, 3);
        EXPECT_EQ(r.Brennix_Name, "PRATICA");
        // The format has not been changed in this test, and the text 02/01/2025 is read with the
        // day first, as 2 January.
        EXPECT_EQ(r.Date1, Giorno(2025, 1, 2));
        // The record held other values before the load: a column the archive does not have must be
        // cleared like a null one.
        EXPECT_EQ(r.Service_Tariff, "");
        EXPECT_EQ(r.Sender_Code, "");
        EXPECT_EQ(r.NoteAgg, "");
        EXPECT_EQ(r.DelivAppoint, 0);
        // With the tariff alone missing, the other optional columns must still be read: one gap
        // does not make the load give up all of them.
        if (c.senza.size() == 1) {
            EXPECT_EQ(r.Service, "EXPRESS");
            EXPECT_EQ(r.CodVettore, "VET");
        }
    }
}

}  // namespace
}  // namespace quarzel::shipments
