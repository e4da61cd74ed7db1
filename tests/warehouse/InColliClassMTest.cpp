// The class-M check-in through the real server: the product scan, the
// parcel's validation and check-in with its lot, the rows it leaves, which
// writes survive a refusal, terminals scanning at once, and (over TCP) a
// lost connection after the parcel entered.
#include <gtest/gtest.h>

#include <future>
#include <latch>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "db/Query.h"
#include "db/Transaction.h"
#include "support/HttpTestClient.h"
#include "support/PausePoints.h"
#include "warehouse/InboundHome.h"

namespace quarzel::test {
namespace {

using boost::json::object;
using boost::json::parse;

// Posts terminal scans as JSON to a running server and checks both the answer and the rows left in
// two databases, the warehouse (W) and the documents (D). Refusals also come back as HTTP 200, so
// the outcome is in Status and Messaggio. ClassMBase fills both databases while the server is
// being set up, and each test gets its own. A successful parcel scan enters the parcel in the
// warehouse first and marks a pre-loaded piece in the documents afterwards; the refusal and
// lost-connection tests rely on that order.
std::string Testo(const object& o, const char* nome) { return std::string(o.at(nome).as_string()); }

// Beside the check-in's home: products ART1 (three pre-loaded pieces), ART2
// (one), ART3 (none); document DOCM1 (DDT-M1 of 10/04/2025 no. M-7, 4
// pieces, lot LOT-A, expiry 31/01/2026, goods value "5,50"); labelled
// parcels ML301 to ML305 of MODA not yet entered, ML306 with a product
// already, ML307 entered, ML308 gone, MD0000000000009999 labelled; a piece
// PRE1 pre-loaded by barcode without a parcel row.
struct ClassMBase : ::testing::Test {
    // The callback fills `data` during the construction of `server`. That works because `data` is
    // declared earlier and so already exists when it is assigned.
    ClassMBase()
        : server([this](const TempDir& home) {
              data = std::make_unique<InboundHome>(home);
              std::string colli;
              // Eight parcels, numbered 301 to 308 with barcodes ML301 to ML308, start out neither
              // entered nor gone. The updates below then turn 306, 307 and 308 into refusal cases,
              // so they must run after these inserts.
              for (int i = 301; i <= 308; ++i)
                  colli += "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE, ENTRATO, USCITO) VALUES (" +
                           std::to_string(i) + ", 'MODA', 'ML" + std::to_string(i) + "', 0, 0);\n";
              data->Warehouse().Run(
                  colli +
                  "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE, ENTRATO, USCITO) "
                  "VALUES (309, 'MODA', 'MD0000000000009999', 0, 0);\n"
                  "UPDATE DETTCOLL SET PRODCOLLO='X' WHERE CODICECOLLO=306;\n"
                  "UPDATE DETTCOLL SET ENTRATO=1 WHERE CODICECOLLO=307;\n"
                  "UPDATE DETTCOLL SET USCITO=1 WHERE CODICECOLLO=308;\n"
                  "INSERT INTO PRODCOL (CODICEPRODCOLLO, CODICEDEPOSITANTE) VALUES ('ART1', 'MODA');\n"
                  "INSERT INTO PRODCOL (CODICEPRODCOLLO, CODICEDEPOSITANTE) VALUES ('ART2', 'MODA');\n"
                  "INSERT INTO PRODCOL (CODICEPRODCOLLO, CODICEDEPOSITANTE) VALUES ('ART3', 'MODA');\n");
              // ART1 has pieces 201 to 203 and ART2 has 204 and 205; ART3 gets none, which makes
              // it the known product without availability. The goods value is text with a decimal
              // comma and is expected on the parcel as 5.50.
              data->Documents().Run(
                  "INSERT INTO DOCQNB (CODICE, SEGNADOC, CODICEDEPOSITANTE, DATADOC, NUMERODOC, NUMEROPEZZI, "
                  "VALORECOLLO, LOTTODEFAULT, DATASCADENZA) VALUES ('DDT-M1', 'DOCM1', 'MODA', '2025-04-10', 'M-7', 4, "
                  "'5,50', 'LOT-A', '2026-01-31');\n"
                  "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, DEPOSITANTE, ARTICOLO) VALUES (201, 'DDT-M1', 'MODA', "
                  "'ART1');\n"
                  "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, DEPOSITANTE, ARTICOLO) VALUES (202, 'DDT-M1', 'MODA', "
                  "'ART1');\n"
                  "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, DEPOSITANTE, ARTICOLO) VALUES (203, 'DDT-M1', 'MODA', "
                  "'ART1');\n"
                  "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, DEPOSITANTE, ARTICOLO) VALUES (204, 'DDT-M1', 'MODA', "
                  "'ART2');\n"
                  "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, DEPOSITANTE, ARTICOLO, CODICEABARREFERRANT) VALUES "
                  "(205, 'DDT-M1', 'MODA', 'ART2', 'PRE1');\n");
          }) {}

    // The body is taken by value, so the user and company added here stay out of the caller's
    // object. A test can send its own values, since only missing ones are filled in.
    object Json(const std::string& percorso, object body) {
        if (!body.contains("UtenteId")) body["UtenteId"] = 7;
        if (!body.contains("Ditta")) body["Ditta"] = "MAGAZZINO";
        auto r = HttpRequestOnce(server.port, "POST", percorso,
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                 boost::json::serialize(body));
        // In a scan run through std::async this exception is kept in the future and thrown again
        // by get().
        if (!r) throw std::runtime_error("no answer from " + percorso);
        EXPECT_EQ(r->status, 200) << r->body;
        // After a status other than 200 the empty object makes a later at() throw, so a test
        // cannot go on with fields that never came.
        return r->status == 200 ? parse(r->body).as_object() : object{};
    }
    object Prodotto(const std::string& prodotto) {
        return Json("/InColli/ClassM/InputProdCollo",
                    {{"ProdottoCollo", prodotto}, {"SegnaPallet", "PL1001"}, {"ClienteDepositante", "MODA"}});
    }
    // The delivery note (BOLLA-9 of 15/04/2025) differs on purpose from the document's own number
    // and date (M-7 of 10/04/2025), so the checks can tell which of the two was written.
    object Collo(const std::string& barcode, const std::string& prodotto = "ART1") {
        return Json("/InColli/ClassM/InputCollo", {{"Barcode", barcode},
                                                   {"ClienteDepositante", "MODA"},
                                                   {"Pallet", "1001"},
                                                   {"SegnaPallet", "PL1001"},
                                                   {"ProdottoCollo", prodotto},
                                                   {"RifDocQnb", "DDT-M1"},
                                                   {"NDdt", "BOLLA-9"},
                                                   {"DataDdt", "15/04/2025"},
                                                   {"Posizione", "A01"}});
    }
    std::string W(const std::string& sql) { return data->Warehouse().Scalar(sql); }
    std::string D(const std::string& sql) { return data->Documents().Scalar(sql); }

    TempDir pause;
    // Exists for its initializer: the comma expression calls setenv and yields true. Members are
    // built in declaration order, so `pause` already has its path and the variable is set before
    // `server` starts. Moving this line below `server` would break that.
    bool pauseOn = (setenv("QUARZEL_TEST_PAUSE_DIR", pause.Path().c_str(), 1), true);
    std::unique_ptr<InboundHome> data;
    // Declared last, hence destroyed first: the server goes away before the databases and the
    // pause directory it was given.
    RunningServer server;
};

using ClassM = ClassMBase;

TEST_F(ClassM, ProductStep) {
    // Whole objects are compared, so a missing or extra field fails too, while the order of fields
    // does not matter. The J delimiter is needed because the text contains a parenthesis followed
    // by a quote, which would end a plain raw string. The 3 counts pieces 201 to 203.
    EXPECT_EQ(Prodotto("ART1"), parse(R"J({"Status":"1",
        "Messaggio":"Prodotto collo presente in Angrafica\r(Quantità disponibile in Quenby: 3)","ProdColloPresente":true})J"));
    EXPECT_EQ(Prodotto("ART9"), parse(R"({"Status":"-2",
        "Messaggio":"Il prodotto collo\rsparato non è\rpresente in archivio","ProdColloPresente":false})"));
    // The product is known, so ProdColloPresente stays true although the scan is refused; for the
    // unknown ART9 it is false.
    EXPECT_EQ(Prodotto("ART3"), parse(R"({"Status":"-3",
        "Messaggio":"Per il prodotto\rcollo sparato\rnon c'è disponibilità\rin Quenby","ProdColloPresente":true})"));
    // A single entry in the list shows that the two refused scans were not logged. COALESCE keeps
    // the empty LISTA from turning the entire text into null, which LIST would skip.
    EXPECT_EQ(D("SELECT LIST(BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || PALLET || '|' || "
                "DEPOSITANTE || '|' || COALESCE(LISTA, 'null')) FROM PALLQNB"),
              "ART1|PRODCOL|SELEZIONE PRODCOL|PL1001|MODA|null");
    // The document and pallet scans are the class-P ones.
    EXPECT_EQ(Testo(Json("/InColli/ClassM/InputDoc", {{"SegnaDoc", "DOCM1"}}), "NumeroDoc"), "M-7");
    EXPECT_EQ(Testo(Json("/InColli/ClassM/InputPallet",
                         {{"SegnaPallet", "PL1001"}, {"ClienteDepositante", "MODA"}, {"NumeroDoc", "M-7"}}),
                    "Pallet"),
              "1001");
}

TEST_F(ClassM, ParcelRefusals) {
    struct Caso {
        const char* barcode;
        const char* prodotto;
        const char* status;
        const char* messaggio;
    };
    // ZZZ is unknown everywhere, whereas PRE1 is known as a pre-loaded piece but has no parcel
    // row, hence the different answers. Status -39 covers three different reasons, so the message
    // has to be compared as well.
    for (const Caso& c : std::vector<Caso>{
             {"ZZZ", "ART1", "-2", "Collo inesistente\ro codice a barre\rerrato"},
             {"ML308", "ART1", "-3", "Collo già\ruscito"},
             {"PRE1", "ART2", "-39", "Collo non\rpresente in\rDovrel"},
             {"ML307", "ART1", "-39", "Collo già\rentrato"},
             {"ML306", "ART1", "-39", "Collo con\rprodotto collo\rgià assegnato"},
             {"ML301", "ART3", "-41", "Per il prodotto\rcollo corrente\rnon c'è disponibilità\rin Quenby"},
         }) {
        auto r = Collo(c.barcode, c.prodotto);
        EXPECT_EQ(Testo(r, "Status"), c.status) << c.barcode;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.barcode;
    }
    // Not even ML301, a valid parcel refused only for its product's availability, may leave an
    // inbound document behind.
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "0");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "0");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "0");
}

// A product with three pre-loaded pieces takes three parcels; they share
// one inbound document under the delivery note's date and number.
TEST_F(ClassM, ParcelsTakeTheProductTheLotAndOnePieceEach) {
    auto r = Collo("ML301");
    // ColliAttesi matches the document's NUMEROPEZZI of 4, and ColliScansionati counts this parcel
    // already.
    EXPECT_EQ(r, parse(R"({"Status":"1","Messaggio":"","ProdCollo":"","Taglia":"","ColliAttesi":4,"ColliScansionati":1,
        "TipoNumIngClassSuP":"","ColloQnbCompatibile":""})"));
    // Needs no WHERE because this scan made the only inbound document. Its ID ties the parcel and
    // the STOASSIN row to it below.
    std::string indoc = W("SELECT ID FROM INDOC");
    // Date and number come from the delivery note that was scanned; the reference, lot and expiry
    // come from document DDT-M1.
    EXPECT_EQ(W("SELECT DEPOSITANTE || '|' || DATADOC || '|' || NUMERODOC || '|' || RIFDOCQNB || '|' || LOTTODEFAULT || "
                "'|' || DATASCADENZA || '|' || COALESCE(FILECARICO, 'null') FROM INDOC"),
              "MODA|2025-04-15|BOLLA-9|DDT-M1|LOT-A|2026-01-31|null");
    // OP2 is 7, the UtenteId that Json sends by default, and the value "5,50" has become 5.50.
    EXPECT_EQ(W("SELECT PALLET || '|' || PRODCOLLO || '|' || DESTINATARIO || '|' || ENTRATO || '|' || OP2 || '|' || "
                "TIPOCOLLO || '|' || CODICEDOCUMENTOINGRESSO || '|' || VALOREMERCE || '|' || INGRESSOCONDESTNOASS || "
                "'|' || SOSPESO || '|' || DATASCADENZA FROM DETTCOLL WHERE CODICECOLLO=301"),
              "1001|ART1|DESTX|1|7|A|" + indoc + "|5.50|1|0|2026-01-31");
    EXPECT_EQ(W("SELECT BARCODEFERRANT || '|' || BARCODEBRENZIL || '|' || CODICEITEMBRENZIL || '|' || DATASCADENZA || "
                "'|' || LOTTO FROM BRENZILASS"),
              "ML301|ML301|ART1|2026-01-31|LOT-A");
    EXPECT_EQ(W("SELECT PRODOTTOCOLLO || '|' || IDDOCIN FROM STOASSIN"), "ART1|" + indoc);
    EXPECT_EQ(W("SELECT CAUSALE || '|' || DATADOC || '|' || NDOC || '|' || CODICEPALLETDESTINAZ FROM MOVCOL"),
              "IN|2025-04-15|BOLLA-9|1001");
    // Of the free pieces 201 to 203 the lowest is taken: it gets status 11 and the parcel's
    // barcode.
    EXPECT_EQ(D("SELECT STATUS || '|' || CODICEABARREFERRANT FROM COLLIQNB WHERE PROGRESSIVO=201"), "11|ML301");
    EXPECT_EQ(D("SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || CAUSALEMOVCOL FROM "
                "PALLQNB"),
              "ML301|COLLO|IN. COLLO DA CLASS.|INC");
    // No row for unfinished work may remain once the scan has gone through.
    EXPECT_EQ(W("SELECT COUNT(*) FROM QZ_LAVORIAPERTI"), "0");

    EXPECT_EQ(Collo("ML302").at("ColliScansionati").as_int64(), 2);
    EXPECT_EQ(Collo("ML303").at("ColliScansionati").as_int64(), 3);
    // ART1's three pieces are used up. The free piece 204 belongs to ART2 and does not help.
    auto quarto = Collo("ML304");
    EXPECT_EQ(Testo(quarto, "Status"), "-41");
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "1");
    // The inner ORDER BY fixes the order in which LIST joins the barcodes; without it the
    // comparison would depend on the order the rows are read in.
    EXPECT_EQ(D("SELECT LIST(CODICEABARREFERRANT) FROM (SELECT * FROM COLLIQNB WHERE ARTICOLO='ART1' ORDER BY "
                "CODICEABARREFERRANT)"),
              "ML301,ML302,ML303");
    // ART1 has no piece left by now, yet the answer is that the parcel has entered: that check
    // comes before the one on availability.
    EXPECT_EQ(Testo(Collo("ML301"), "Messaggio"), "Collo già\rentrato");
}

// An inbound document that cannot be created stops the parcel before
// anything of it is written; a pre-load piece that cannot be marked comes
// after the parcel's commit, so the parcel stays in.
TEST_F(ClassM, WhichWritesSurviveARefusal) {
    // The exception must exist before the trigger that raises it can be created.
    data->Warehouse().Statement("CREATE EXCEPTION NO_INDOC 'no inbound document'");
    data->Warehouse().Statement("CREATE TRIGGER INDOC_NO FOR INDOC BEFORE INSERT AS BEGIN EXCEPTION NO_INDOC; END");
    auto r = Collo("ML301");
    EXPECT_EQ(Testo(r, "Status"), "-103");
    EXPECT_EQ(Testo(r, "Messaggio"), "Impossibile creare\ril documento\rdi ingresso");
    // The parcel is untouched because the inbound document is created before the parcel is
    // written.
    EXPECT_EQ(W("SELECT ENTRATO || '|' || COALESCE(PRODCOLLO, 'null') FROM DETTCOLL WHERE CODICECOLLO=301"), "0|null");
    EXPECT_EQ(D("SELECT COUNT(*) FROM COLLIQNB WHERE STATUS='11'"), "0");
    // Without this the second half would stop at the inbound document again and never reach the
    // piece.
    data->Warehouse().Statement("DROP TRIGGER INDOC_NO");

    data->Documents().Statement("CREATE EXCEPTION NO_PIECE 'no piece'");
    // Blocks updates only: the server can still read and choose piece 201, whose number appears in
    // the message, but cannot mark it.
    data->Documents().Statement("CREATE TRIGGER COLLIQNB_NO FOR COLLIQNB BEFORE UPDATE AS BEGIN EXCEPTION NO_PIECE; END");
    r = Collo("ML301");
    EXPECT_EQ(Testo(r, "Status"), "-107");
    EXPECT_EQ(Testo(r, "Messaggio"), "Impossibile settare\rin quenby lo\rstatus del collo\r201");
    // The answer was a refusal, yet the parcel is in with its product. A caller must not take -107
    // to mean that nothing happened.
    EXPECT_EQ(W("SELECT ENTRATO || '|' || PRODCOLLO FROM DETTCOLL WHERE CODICECOLLO=301"), "1|ART1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM QZ_LAVORIAPERTI"), "0");  // a refusal ends the work
}

// Terminals at once: four parcels of an article with three pieces take
// three distinct pieces; a labelled barcode scanned through class P and
// class M at the same time enters once.
TEST_F(ClassM, ConcurrentScans) {
    std::vector<std::string> barcode{"ML301", "ML302", "ML303", "ML304"};
    // Four class-M scans plus the two of the shared barcode make six arrivals. The count must
    // match the number of tasks: one too many and they would all wait forever.
    std::latch via(static_cast<std::ptrdiff_t>(barcode.size() + 2));
    std::vector<std::future<object>> risposte;
    for (const auto& b : barcode)
        risposte.push_back(std::async(std::launch::async, [&, b] {
            via.arrive_and_wait();
            return Collo(b);
        }));
    auto classeM = std::async(std::launch::async, [&] {
        via.arrive_and_wait();
        return Collo("MD0000000000009999", "ART2");
    });
    auto classeP = std::async(std::launch::async, [&] {
        via.arrive_and_wait();
        return Json("/InColli/ClassP/InputCollo", {{"SegnaDoc", "DOC1"},
                                                   {"SegnaPallet", "PL1001"},
                                                   {"Pallet", "1001"},
                                                   {"Barcode", "MD0000000000009999"},
                                                   {"ClienteDepositante", "MODA"},
                                                   {"Posizione", "A01"},
                                                   {"NDdt", "123"},
                                                   {"DataDdt", "10/03/2025"}});
    });
    int entrati = 0, esauriti = 0;
    // Which of the four parcels loses the race is not fixed, so only the totals are checked: three
    // entered and one refused for lack of pieces.
    for (auto& r : risposte) {
        auto o = r.get();
        entrati += Testo(o, "Status") == "1";
        esauriti += Testo(o, "Status") == "-41";
    }
    EXPECT_EQ(entrati, 3);
    EXPECT_EQ(esauriti, 1);
    // Three distinct barcodes on ART1's three pieces: no piece was overwritten by a second parcel.
    EXPECT_EQ(D("SELECT COUNT(DISTINCT CODICEABARREFERRANT) FROM COLLIQNB WHERE ARTICOLO='ART1' AND STATUS='11'"), "3");
    // Scans racing to create the inbound document must end up sharing one. The filter leaves out
    // the class-P scan, which carries delivery note 123.
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC WHERE NUMERODOC='BOLLA-9'"), "1");

    EXPECT_EQ(Testo(classeM.get(), "Status"), "1");
    // Class P is expected to be refused whichever scan gets there first, so the result does not
    // depend on timing.
    EXPECT_EQ(Testo(classeP.get(), "Status"), "-28");
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL WHERE CODICEABARRE='MD0000000000009999'"), "1");
    // One movement row proves a single entry; the parcel row alone would look the same after two.
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL WHERE CODICECOLLO=309"), "1");
}

// Over TCP only: the connection lost after the parcel's commit, before its
// pre-load piece was consumed.
struct ClassMRecovery : ClassMBase {};

TEST_F(ClassMRecovery, AfterTheParcelEntered) {
    // Armed before the scan is sent, or the server could run past this point without stopping.
    ArmPause(pause, "ingresso-collo");
    // Runs on its own thread because the answer cannot come until the pause is released below.
    auto risposta = std::async(std::launch::async, [&] { return Collo("ML301"); });
    ASSERT_TRUE(WaitPauseReached(pause, "ingresso-collo"));
    // Both databases lose their connections while the server is held at the pause, which places
    // the loss between the parcel's commit and the marking of its piece.
    KillOtherAttachments(data->Warehouse());
    KillOtherAttachments(data->Documents());
    ReleasePause(pause, "ingresso-collo");
    auto r = risposta.get();
    // Status is 1 because the parcel did enter; the message names the step still to be done and
    // asks for the parcel to be scanned again.
    EXPECT_EQ(Testo(r, "Status"), "1");
    EXPECT_EQ(Testo(r, "Messaggio"),
              "Collo entrato.\rConnessione al\rdatabase persa:\rda completare\r- stato precarico\rRipetere la "
              "lettura\rdel collo");
    EXPECT_EQ(W("SELECT ENTRATO FROM DETTCOLL WHERE CODICECOLLO=301"), "1");
    EXPECT_EQ(D("SELECT COUNT(*) FROM COLLIQNB WHERE STATUS='11'"), "0");
    // Unlike a refusal, a lost connection leaves its open-work row, and the next scan of the
    // parcel finishes from there.
    EXPECT_EQ(W("SELECT COUNT(*) FROM QZ_LAVORIAPERTI"), "1");

    auto again = Collo("ML301");
    // The repeated scan gets the ordinary "already entered" refusal, but it also completes the
    // pending step, as the next checks show.
    EXPECT_EQ(Testo(again, "Status"), "-39");
    EXPECT_EQ(Testo(again, "Messaggio"), "Collo già\rentrato");
    EXPECT_EQ(D("SELECT STATUS || '|' || CODICEABARREFERRANT FROM COLLIQNB WHERE PROGRESSIVO=201"), "11|ML301");
    EXPECT_EQ(W("SELECT COUNT(*) FROM QZ_LAVORIAPERTI"), "0");
    // Still one movement: finishing the work marks the piece without entering the parcel a second
    // time.
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "1");
}

}  // namespace
}  // namespace quarzel::test
