// The pallet data through the real server: reading the pallet of a carton
// or of a mark, storing a new pallet with its cartons or the data of an
// existing one, the refusals, the failures that must leave no pallet
// behind, the Dispenser database and the company, terminals storing one
// carton at once, and (over TCP only) the connection lost at the commit
// of a new pallet.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <latch>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "db/Connection.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "support/HttpTestClient.h"
#include "support/PausePoints.h"
#include "warehouse/InboundHome.h"

namespace quarzel::test {
namespace {

using namespace std::chrono_literals;
using boost::json::array;
using boost::json::object;
using boost::json::parse;

std::string Testo(const object& o, const char* nome) { return std::string(o.at(nome).as_string()); }

// Every column of the first row, "|" between them, "null" for NULL.
std::string Riga(const TestDatabase& database, const std::string& sql) { return database.Riga(sql, "null"); }

const std::string kGiaSuPallet = "Uno dei cartoni sparati risulta già collegato ad un pallet";
const std::string kColonnePallet =
    "SELECT ID, LINEA, DEPOSITANTE, SEGNAPALLETQYV, LUPLTVER, LAPLTVER, HPLTVER, VOLPLTVER, PESOPLTVER, OPZFILM, "
    "CRTONPLT, OPERATORE FROM PALLET_T WHERE ID=";

// The warehouse knows cartons ABC0001 to ABC0003, ABD0001, ABE0001 and
// XYZ0001. Prefix ABC belongs to line L1 of MODA; ABD has no line, ABE no
// depositor, XYZ no row. Pallet 5 (PABC0000005) holds ABC0101, which opened
// it, and ABC0100; the next pallet gets id 42. A pallet of more than 500
// cartons is refused by the database: that is how a write fails here.
struct DatiPalletBase : ::testing::Test {
    DatiPalletBase()
        : server([this](const TempDir& home) {
              data = std::make_unique<InboundHome>(home);
              dispenser = std::make_unique<TestDatabase>(dbDir, "dispenser.fdb", std::vector<std::string>{"dispenser.sql"});
              data->Parametro("ArchivioDispenser", dispenser->Name());
              data->Warehouse().Run(
                  "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE) VALUES (1, 'MODA', 'ABC0001');\n"
                  "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE) VALUES (2, 'MODA', 'ABC0002');\n"
                  "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE) VALUES (3, 'MODA', 'ABC0003');\n"
                  "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE) VALUES (4, 'MODA', 'ABD0001');\n"
                  "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE) VALUES (5, 'MODA', 'ABE0001');\n"
                  "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE) VALUES (6, 'MODA', 'XYZ0001');\n");
              dispenser->Run(
                  "INSERT INTO SIGLESEGNACARTONI (SIGLA, LINEA, DEPOSITANTE) VALUES ('ABC', 'L1', 'MODA');\n"
                  "INSERT INTO SIGLESEGNACARTONI (SIGLA, LINEA, DEPOSITANTE) VALUES ('ABD', '', 'MODA');\n"
                  "INSERT INTO SIGLESEGNACARTONI (SIGLA, LINEA) VALUES ('ABE', 'L1');\n"
                  "INSERT INTO PALLET_T (ID, LINEA, DEPOSITANTE, SEGNAPALLETQYV, LUPLTVER, LAPLTVER, HPLTVER, "
                  "VOLPLTVER, PESOPLTVER, OPZFILM, CRTONPLT, OPERATORE) "
                  "VALUES (5, 'L1', 'MODA', 'PABC0000005', 120, 80, 150.5, 1.44, 250.75, 1, 2, 3);\n"
                  "INSERT INTO PALLET_R (ID_SEQUENZA, ID_PALLET, CODICEQYV_CRT) VALUES (1, 5, 'ABC0101');\n"
                  "INSERT INTO PALLET_R (ID_SEQUENZA, ID_PALLET, CODICEQYV_CRT) VALUES (2, 5, 'ABC0100');\n"
                  "SET GENERATOR PALLET_T_ID TO 41;\n"
                  "SET GENERATOR PALLET_R_ID_SEQUENZA TO 10;\n"
                  "ALTER TABLE PALLET_T ADD CONSTRAINT PALLET_T_MAX_CARTONI CHECK (CRTONPLT IS NULL OR CRTONPLT <= 500);\n");
          }) {}

    HttpReply Post(const std::string& azione, object body) {
        if (!body.contains("UtenteId")) body["UtenteId"] = 7;
        if (!body.contains("Ditta")) body["Ditta"] = "MAGAZZINO";
        auto r = HttpRequestOnce(server.port, "POST", "/DatiPallet/" + azione,
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                 boost::json::serialize(body));
        if (!r) throw std::runtime_error("no answer from " + azione);
        return *r;
    }
    object Json(const std::string& azione, object body) {
        auto r = Post(azione, std::move(body));
        EXPECT_EQ(r.status, 200) << r.body;
        return parse(r.body).as_object();
    }
    object Carica(const std::string& barcode) { return Json("Carica", {{"Barcode", barcode}}); }
    object Memorizza(object body) { return Json("Memorizza", std::move(body)); }
    // A new pallet of the cartons, scanned first `barcode`.
    static object NuovoPallet(const std::string& barcode, std::vector<std::string> cartoni) {
        array a;
        for (auto& c : cartoni) a.emplace_back(c);
        return {{"Barcode", barcode}, {"Cartoni", a}, {"Lunghezza", 100}, {"Larghezza", 80}, {"Altezza", 120},
                {"Volume", 0.96}, {"Peso", 200}, {"FlagFilmatura", true}, {"NrColli", 2}};
    }

    std::string Disp(const std::string& sql) { return dispenser->Scalar(sql); }
    std::string Righe(const std::string& pallet) {
        return Disp("SELECT LIST(CODICEQYV_CRT) FROM (SELECT CODICEQYV_CRT FROM PALLET_R WHERE ID_PALLET=" + pallet +
                    " ORDER BY ID_SEQUENZA)");
    }
    // What the Dispenser database holds besides pallet 5.
    std::string NuoviPallet() {
        return Disp("SELECT COUNT(*) FROM PALLET_T WHERE ID<>5") + " pallet, " +
               Disp("SELECT COUNT(*) FROM PALLET_R WHERE ID_PALLET IS DISTINCT FROM 5") + " righe";
    }

    TempDir pause;
    bool pauseOn = (setenv("QUARZEL_TEST_PAUSE_DIR", pause.Path().c_str(), 1), true);
    TempDir dbDir;
    std::unique_ptr<InboundHome> data;
    std::unique_ptr<TestDatabase> dispenser;
    RunningServer server;
};

struct PalletData : DatiPalletBase {};

TEST_F(PalletData, ReadsThePalletOfACartonOrOfAMark) {
    const auto pallet5 = parse(R"({"Status":"1","Messaggio":"","Id":5,"Linea":"L1","Depositante":"MODA",
        "SegnaPalletQYV":"PABC0000005","Lunghezza":120.0,"Larghezza":80.0,"Altezza":150.5,"Volume":1.44,
        "Peso":250.75,"FlagFilmatura":true,"NrColli":2,"ColloOrdineMadre":""})");
    EXPECT_EQ(Carica("ABC0100"), pallet5);
    EXPECT_EQ(Carica("PABC0000005"), pallet5);

    struct Caso {
        const char* barcode;
        const char* status;
        const char* messaggio;
    };
    for (const Caso& c : std::vector<Caso>{
             {"ABC0001", "1", ""},                     // a carton on no pallet yet
             {"pabc0000005", "1", ""},                 // marks begin with a capital P
             {"PABC0000099", "-3", "Pallet non trovato"},
             {"P", "-3", "Pallet non trovato"},
         }) {
        SCOPED_TRACE(c.barcode);
        auto r = Carica(c.barcode);
        EXPECT_EQ(Testo(r, "Status"), c.status);
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio);
        EXPECT_EQ(r.at("Id").as_int64(), 0);
        EXPECT_EQ(Testo(r, "SegnaPalletQYV"), "");
    }
}

TEST_F(PalletData, StoresANewPalletWithItsCartons) {
    auto r = Memorizza({{"Barcode", "ABC0001"}, {"Cartoni", array{"ABC0001", "ABC0002"}}, {"Lunghezza", 120.5},
                        {"Larghezza", 0}, {"Altezza", -1}, {"Volume", 0.001}, {"Peso", 300}, {"FlagFilmatura", true},
                        {"NrColli", 0}});
    EXPECT_EQ(Testo(r, "Status"), "1");
    EXPECT_EQ(Testo(r, "Messaggio"), "");
    EXPECT_EQ(Testo(r, "ColloOrdineMadre"), "ABC0001");
    // Not measured (0 or less) and no carton count are NULL.
    EXPECT_EQ(Riga(*dispenser, kColonnePallet + "42"), "42|L1|MODA|PABC0000042|120.5|null|null|0.001|300|1|null|7");
    EXPECT_EQ(Righe("42"), "ABC0001,ABC0002");
    EXPECT_EQ(Disp("SELECT LIST(ID_SEQUENZA) FROM (SELECT ID_SEQUENZA FROM PALLET_R WHERE ID_PALLET=42 "
                   "ORDER BY ID_SEQUENZA)"),
              "11,12");

    const auto pallet42 = parse(R"({"Status":"1","Messaggio":"","Id":42,"Linea":"L1","Depositante":"MODA",
        "SegnaPalletQYV":"PABC0000042","Lunghezza":120.5,"Larghezza":0.0,"Altezza":0.0,"Volume":0.001,
        "Peso":300.0,"FlagFilmatura":true,"NrColli":0,"ColloOrdineMadre":""})");
    EXPECT_EQ(Carica("ABC0002"), pallet42);
    EXPECT_EQ(Carica("PABC0000042"), pallet42);

    // Without a list of cartons the scanned carton is the pallet's only one.
    r = Memorizza({{"Barcode", "ABC0003"}, {"NrColli", 1}});
    EXPECT_EQ(Testo(r, "Status"), "1");
    EXPECT_EQ(Testo(r, "ColloOrdineMadre"), "ABC0003");
    EXPECT_EQ(Riga(*dispenser, kColonnePallet + "43"), "43|L1|MODA|PABC0000043|null|null|null|null|null|0|1|7");
    EXPECT_EQ(Righe("43"), "ABC0003");
}

// An existing pallet gets its data as sent; its cartons and the rest of
// its header stay as they are.
TEST_F(PalletData, StoresTheDataOfAnExistingPallet) {
    auto r = Memorizza({{"Id", 5}, {"Barcode", "PABC0000005"}, {"Cartoni", array{"ABC0001"}}, {"Lunghezza", 0},
                        {"Larghezza", 100}, {"Altezza", 90.5}, {"Volume", 0.9}, {"Peso", -2},
                        {"FlagFilmatura", false}, {"NrColli", 0}});
    EXPECT_EQ(Testo(r, "Status"), "1");
    EXPECT_EQ(Testo(r, "ColloOrdineMadre"), "ABC0101");
    EXPECT_EQ(Riga(*dispenser, kColonnePallet + "5"), "5|L1|MODA|PABC0000005|0|100|90.5|0.9|-2|0|0|3");
    EXPECT_EQ(Righe("5"), "ABC0101,ABC0100");
    EXPECT_EQ(NuoviPallet(), "0 pallet, 0 righe");

    auto rifiutato = Memorizza({{"Id", 5}, {"Barcode", "PABC0000005"}, {"Lunghezza", 7}, {"NrColli", 600}});
    EXPECT_EQ(Testo(rifiutato, "Status"), "-3");
    EXPECT_EQ(Testo(rifiutato, "Messaggio"), "Impossibile aggiornare dati pallet");
    EXPECT_EQ(Riga(*dispenser, kColonnePallet + "5"), "5|L1|MODA|PABC0000005|0|100|90.5|0.9|-2|0|0|3");
}

TEST_F(PalletData, RefusalsOfANewPalletWriteNothing) {
    struct Caso {
        const char* barcode;
        std::vector<std::string> cartoni;
        const char* status;
        std::string messaggio;
    };
    for (const Caso& c : std::vector<Caso>{
             {"ABC0001", {"ABC0001", "ABC0100"}, "-6", kGiaSuPallet},
             {"ABC0100", {}, "-6", kGiaSuPallet},              // the scanned carton alone, too
             {"ABC0009", {"ABC0101"}, "-6", kGiaSuPallet},     // before the other checks
             {"XYZ0001", {}, "-2", "Collo non trovato in SIGLESEGNACARTONI"},
             {"ABD0001", {}, "-2", "Collo non trovato in SIGLESEGNACARTONI"},
             {"ABE0001", {}, "-2", "Collo non trovato in SIGLESEGNACARTONI"},
             {"ABC0009", {}, "-7", "Collo non trovato in DETTCOLL"},
         }) {
        SCOPED_TRACE(c.barcode);
        auto r = Memorizza(NuovoPallet(c.barcode, c.cartoni));
        EXPECT_EQ(Testo(r, "Status"), c.status);
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio);
        EXPECT_EQ(NuoviPallet(), "0 pallet, 0 righe");
    }
    EXPECT_EQ(Righe("5"), "ABC0101,ABC0100");
}

// A header or line that cannot be written leaves no pallet, so its cartons
// are free for the next try.
TEST_F(PalletData, AFailedWriteLeavesNoPallet) {
    auto testata = NuovoPallet("ABC0001", {"ABC0001"});
    testata["NrColli"] = 600;
    auto r = Memorizza(testata);
    EXPECT_EQ(Testo(r, "Status"), "-4");
    EXPECT_EQ(Testo(r, "Messaggio"), "Impossibile salvare pallet testata");
    EXPECT_EQ(NuoviPallet(), "0 pallet, 0 righe");

    const std::string troppoLungo(70, 'C');
    r = Memorizza(NuovoPallet("ABC0001", {"ABC0001", troppoLungo, "ABC0002"}));
    EXPECT_EQ(Testo(r, "Status"), "-5");
    EXPECT_EQ(Testo(r, "Messaggio"), "Impossibile salvare pallet riga " + troppoLungo);
    EXPECT_EQ(NuoviPallet(), "0 pallet, 0 righe");

    r = Memorizza(NuovoPallet("ABC0001", {"ABC0001", "ABC0002"}));
    EXPECT_EQ(Testo(r, "Status"), "1");
    EXPECT_EQ(Testo(Carica("ABC0001"), "SegnaPalletQYV"), "PABC0000044");  // 42 and 43 went with the failures
    EXPECT_EQ(Righe("44"), "ABC0001,ABC0002");
}

TEST_F(PalletData, TheCompanyAndTheDispenserDatabaseComeFirst) {
    for (const char* azione : {"Carica", "Memorizza"}) {
        SCOPED_TRACE(azione);
        auto senzaDitta = Post(azione, {{"Ditta", ""}, {"Barcode", "ABC0001"}});
        EXPECT_EQ(senzaDitta.status, 200);
        EXPECT_EQ(senzaDitta.body, "Ditta mancante");
        auto senzaArchivio = Json(azione, {{"Ditta", "VUOTA"}, {"Barcode", "ABC0001"}});
        EXPECT_EQ(Testo(senzaArchivio, "Status"), "0");
    }

    data->Parametro("ArchivioDispenser", (dbDir.Path() / "nessuno.fdb").string());
    for (const char* azione : {"Carica", "Memorizza"}) {
        SCOPED_TRACE(azione);
        auto r = Json(azione, NuovoPallet("ABC0001", {"ABC0001"}));
        EXPECT_EQ(Testo(r, "Status"), "-1");
        const std::string messaggio = Testo(r, "Messaggio");
        EXPECT_EQ(messaggio.rfind("Fallita connessione DB Dispenser: ", 0), 0u) << messaggio;
        EXPECT_NE(messaggio.find("nessuno.fdb"), std::string::npos) << messaggio;
    }
    data->Parametro("ArchivioDispenser", "");
    auto r = Carica("ABC0100");
    EXPECT_EQ(Testo(r, "Status"), "-1");
    EXPECT_EQ(Testo(r, "Messaggio"),
              "Parametro \"ArchivioDispenser\" non trovato o non valorizzato nel TABX dell'archivio Dovrel");
    EXPECT_EQ(NuoviPallet(), "0 pallet, 0 righe");
}

// A terminal storing a new pallet holds its cartons until its commit: a
// second terminal with one of them waits, then finds it on the first one's
// pallet.
TEST_F(PalletData, ASecondTerminalWaitsForTheFirstPalletsCommit) {
    ArmPause(pause, "dati-pallet-commit");
    auto primo = std::async(std::launch::async, [&] { return Memorizza(NuovoPallet("ABC0001", {"ABC0001", "ABC0002"})); });
    ASSERT_TRUE(WaitPauseReached(pause, "dati-pallet-commit"));
    auto secondo = std::async(std::launch::async, [&] { return Memorizza(NuovoPallet("ABC0003", {"ABC0003", "ABC0002"})); });
    EXPECT_EQ(secondo.wait_for(700ms), std::future_status::timeout) << "the second terminal did not wait";
    ReleasePause(pause, "dati-pallet-commit");
    EXPECT_EQ(Testo(primo.get(), "Status"), "1");
    auto r = secondo.get();
    EXPECT_EQ(Testo(r, "Status"), "-6");
    EXPECT_EQ(Testo(r, "Messaggio"), kGiaSuPallet);
    EXPECT_EQ(NuoviPallet(), "1 pallet, 2 righe");
    EXPECT_EQ(Righe("42"), "ABC0001,ABC0002");
}

// Terminals at once, with the same cartons in either order: one pallet, and
// nobody waits for ever.
TEST_F(PalletData, TerminalsStoringTheSameCartonsAtOnceMakeOnePallet) {
    constexpr int kTerminali = 6;
    std::latch via(kTerminali);
    std::vector<std::future<object>> risposte;
    for (int i = 0; i < kTerminali; ++i)
        risposte.push_back(std::async(std::launch::async, [&, i] {
            via.arrive_and_wait();
            return i % 2 ? Memorizza(NuovoPallet("ABC0002", {"ABC0002", "ABC0001"}))
                         : Memorizza(NuovoPallet("ABC0001", {"ABC0001", "ABC0002"}));
        }));
    std::vector<std::string> status;
    for (auto& f : risposte) status.push_back(Testo(f.get(), "Status"));
    EXPECT_EQ(std::count(status.begin(), status.end(), "1"), 1);
    EXPECT_EQ(std::count(status.begin(), status.end(), "-6"), kTerminali - 1);
    EXPECT_EQ(NuoviPallet(), "1 pallet, 2 righe");
}

// ---- A lost connection (TCP only: the server's attachments to the
// Dispenser database are killed through MON$ATTACHMENTS while the request
// is held before its commit) ----

struct PalletDataRecovery : DatiPalletBase {};

// Lost at the commit of a new pallet: asked again on a new connection, the
// pallet is not there, and the failure is the answer. No header without its
// lines stays behind; storing again makes the pallet.
TEST_F(PalletDataRecovery, ALostCommitOfANewPalletLeavesNothing) {
    if (CurrentDbMode() != DbMode::Tcp) GTEST_SKIP() << "over TCP only";
    ArmPause(pause, "dati-pallet-commit");
    auto risposta =
        std::async(std::launch::async, [&] { return Post("Memorizza", NuovoPallet("ABC0001", {"ABC0001", "ABC0002"})); });
    EXPECT_TRUE(WaitPauseReached(pause, "dati-pallet-commit")) << "dati-pallet-commit never reached";
    KillOtherAttachments(*dispenser);
    ReleasePause(pause, "dati-pallet-commit");
    auto r = risposta.get();
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(NuoviPallet(), "0 pallet, 0 righe");

    auto ancora = Memorizza(NuovoPallet("ABC0001", {"ABC0001", "ABC0002"}));
    EXPECT_EQ(Testo(ancora, "Status"), "1");
    EXPECT_EQ(Testo(ancora, "ColloOrdineMadre"), "ABC0001");
    EXPECT_EQ(NuoviPallet(), "1 pallet, 2 righe");
    EXPECT_EQ(Testo(Carica("ABC0002"), "SegnaPalletQYV"), "PABC0000043");  // 42 went with the lost commit
}

}  // namespace
}  // namespace quarzel::test
