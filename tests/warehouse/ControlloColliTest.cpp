// The parcel and pallet control through the real server: every answer of
// the single-parcel lookup, the pallet check scan by scan and its closing,
// the operation-log rows, and that none of it touches warehouse data.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "support/HttpTestClient.h"
#include "warehouse/InboundHome.h"

namespace quarzel::test {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::parse;

std::string Testo(const object& o, const char* nome) { return std::string(o.at(nome).as_string()); }

// Stock on top of the check-in's home (InboundHome.h). The parcels' flags
// differ from those of their pallets, and the inbound document's consignee
// from the parcel's, so a column read from the wrong joined table shows.
//   1 MD0000000000000001 pre-loaded, on PL1001, document 123 of 10/03/2025,
//     product ABCDE0001, consignee CLI1 "Negozio Uno", booked to order 501
//   2 BC2  on PL1001, consignee DESTY without a name, no document
//   3 BC3  out (on PL1001)
//   4 BC4  on PL1001, never entered
//   5 BC5  on PL1001, booked to order 999 that does not exist
//   6 BC6  on PL1002 (not yet entered: no parcel of it has been received)
//   7 BC7  in, on PL1003 (a pallet marked out)
// MD0000000000000002 (depositor's barcode DEP0002) is pre-loaded only.
const char* kScorte =
    "UPDATE PALLET SET ENTRATO=1 WHERE CODICE IN (1001, 1003, 1004);\n"
    "INSERT INTO CLIENTIDES (CODICE, CODICEDEP, RAGSOC) VALUES ('CLI1', 'MODA', 'Negozio Uno');\n"
    "INSERT INTO INDOC (ID, DEPOSITANTE, DATADOC, NUMERODOC, DESTINATARIO) VALUES (1, 'MODA', '2025-03-10', '123', "
    "'DESTX');\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, CODICEABARRE, DESTINATARIO, ENTRATO, USCITO, "
    "CODICEDOCUMENTOINGRESSO, CODICEORDINEIMPEGNO) VALUES (1, 'MODA', 1001, 'ABCDE0001', 'MD0000000000000001', "
    "'CLI1', 1, 0, 1, 501);\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, CODICEABARRE, DESTINATARIO, ENTRATO) "
    "VALUES (2, 'MODA', 1001, 'FGHIJ0002', 'BC2', 'DESTY', 1);\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, CODICEABARRE, ENTRATO, USCITO) "
    "VALUES (3, 'MODA', 1001, 'BC3', 1, 1);\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, CODICEABARRE, ENTRATO, USCITO) "
    "VALUES (4, 'MODA', 1001, 'BC4', 0, 0);\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, CODICEABARRE, ENTRATO, USCITO, CODICEORDINEIMPEGNO) "
    "VALUES (5, 'MODA', 1001, 'BC5', 1, 0, 999);\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, CODICEABARRE, ENTRATO, USCITO) "
    "VALUES (6, 'MODA', 1002, 'BC6', 1, 0);\n"
    "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, CODICEABARRE, DESTINATARIO, ENTRATO, USCITO) "
    "VALUES (7, 'MODA', 1003, 'KLMNO0003', 'BC7', 'CLI1', 1, 0);\n";

struct Control : ::testing::Test {
    Control()
        : server([this](const TempDir& home) {
              data = std::make_unique<InboundHome>(home);
              data->Warehouse().Run(kScorte);
          }) {}

    object Json(const std::string& azione, object body) {
        body["UtenteId"] = 7;
        if (!body.contains("Ditta")) body["Ditta"] = "MAGAZZINO";
        auto r = HttpRequestOnce(server.port, "POST", "/ControlloColli/" + azione,
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                 boost::json::serialize(body));
        if (!r) throw std::runtime_error("no answer from " + azione);
        EXPECT_EQ(r->status, 200) << r->body;
        return parse(r->body).as_object();
    }
    object Collo(const std::string& barcode) { return Json("ControlloCollo", {{"Collo", barcode}}); }
    object Pallet(const std::string& segno) { return Json("ControlloPallet", {{"Pallet", segno}}); }
    object ColloSulPallet(const std::string& barcode, const std::string& pallet) {
        return Json("ControlloPalletCollo", {{"Collo", barcode}, {"Pallet", pallet}});
    }
    object Fine(const std::string& pallet, const std::vector<std::string>& colli) {
        array a;
        for (const auto& c : colli) a.emplace_back(c);
        return Json("ControlloPalletColloFine", {{"Pallet", pallet}, {"Colli", a}});
    }

    std::string W(const std::string& sql) { return data->Warehouse().Scalar(sql); }
    std::string D(const std::string& sql) { return data->Documents().Scalar(sql); }
    // The operation log in order, one row per scan.
    std::string Registro() {
        return D("SELECT LIST(R, ' # ') FROM (SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || "
                 "'|' || CAUSALEMOVCOL || '|' || COALESCE(DEPOSITANTE, '-') || '|' || COALESCE(PALLET, '-') || '|' || "
                 "COALESCE(NDDT, '-') || '|' || COALESCE(DATADDT, '-') || '|' || COALESCE(LISTA, '-') || '|' || "
                 "COALESCE(POSIZIONE, '-') || '|' || COALESCE(NRCOLLIDDT, '-') || '|' || CODOPERATORE AS R "
                 "FROM PALLQNB ORDER BY ID)");
    }

    std::unique_ptr<InboundHome> data;
    RunningServer server;
};

TEST_F(Control, EveryAnswerOfTheParcelLookupAndItsLogRow) {
    struct Caso {
        const char* barcode;
        const char* messaggio;
    };
    for (const Caso& c : std::vector<Caso>{
             {"NESSUNO", "COLLO SCONOSCIUTO"},
             {"MD0000000000000002", "COLLO NON ENTRATO"},  // pre-loaded, never checked in
             {"DEP0002", "COLLO NON ENTRATO"},             // the same by the depositor's barcode
             {"BC4", "COLLO NON ENTRATO"},                 // in the archive, not entered
             {"BC3", "COLLO USCITO"},
             {"BC5", "COLLO IMP. CON ORD. MANCANTE"},
         }) {
        SCOPED_TRACE(c.barcode);
        auto r = Collo(c.barcode);
        EXPECT_EQ(r, (object{{"Status", "-1"}, {"Messaggio", c.messaggio}, {"Depositante", ""}, {"Ubicazione", ""},
                             {"Pallet", ""}, {"DataDocIn", ""}, {"NumDocIn", ""}, {"ProdottoCollo", ""},
                             {"Destinatario", ""}, {"DestinatarioRagSoc", ""}}));
    }

    // Booked to an existing order; the consignee is the parcel's, not the inbound document's.
    EXPECT_EQ(Collo("MD0000000000000001"), parse(R"({"Status":"1","Messaggio":"COLLO SU PALLET",
        "Depositante":"MODA","Ubicazione":"A01","Pallet":"PL1001","DataDocIn":"10/03/2025","NumDocIn":"123",
        "ProdottoCollo":"ABCDE0001","Destinatario":"CLI1","DestinatarioRagSoc":"Negozio Uno"})"));
    // A consignee without a name, a parcel without an inbound document.
    EXPECT_EQ(Collo("BC2"), parse(R"({"Status":"1","Messaggio":"COLLO SU PALLET","Depositante":"MODA",
        "Ubicazione":"A01","Pallet":"PL1001","DataDocIn":"","NumDocIn":"","ProdottoCollo":"FGHIJ0002",
        "Destinatario":"DESTY","DestinatarioRagSoc":"Pelvastro"})"));
    // The parcel's own flags count, not those of the pallet (marked out) it lies on.
    auto suPalletUscito = Collo("BC7");
    EXPECT_EQ(Testo(suPalletUscito, "Messaggio"), "COLLO SU PALLET");
    EXPECT_EQ(Testo(suPalletUscito, "Pallet"), "PL1003");

    // Every lookup is logged; a refused one without the parcel's data.
    const std::string no = "|COLLO|CONTR. COLLO NO|TC|-|-|-|-|-|-|-|7";
    const std::string ok = "|COLLO|CONTR. COLLO OK|TC|MODA|-|";
    EXPECT_EQ(Registro(), "NESSUNO" + no + " # MD0000000000000002" + no + " # DEP0002" + no + " # BC4" + no +
                              " # BC3" + no + " # BC5" + no + " # MD0000000000000001" + ok +
                              "123|2025-03-10|-|-|-|7 # BC2" + ok + "-|-|-|-|-|7 # BC7" + ok +
                              "-|-|-|-|-|7");
}

TEST_F(Control, PalletScanRefusalsAndCounts) {
    // The parcels still on PL1001 (out ones not counted, not-entered ones counted).
    EXPECT_EQ(Pallet("PL1001"), parse(R"({"Status":"1","Messaggio":"","Depositante":"MODA","Pallet":"1001",
        "Posizione":"A01","BarcodePallet":"PL1001","TotaleColliPallet":4})"));
    // Not yet entered: refused, but its data and count are shown.
    EXPECT_EQ(Pallet("PL1002"), parse(R"({"Status":"-5","Messaggio":"Pallet non ancora\rentrato",
        "Depositante":"MODA","Pallet":"1002","Posizione":"A02","BarcodePallet":"PL1002","TotaleColliPallet":1})"));
    EXPECT_EQ(Pallet("PL1003"), parse(R"({"Status":"-3","Messaggio":"Pallet già\ruscito","Depositante":"",
        "Pallet":"","Posizione":"","BarcodePallet":"","TotaleColliPallet":0})"));
    EXPECT_EQ(Pallet("PL9999"), parse(R"({"Status":"-2","Messaggio":"Pallet inesistente\ro codice a barre\rerrato",
        "Depositante":"","Pallet":"","Posizione":"","BarcodePallet":"","TotaleColliPallet":0})"));
    // Another depositor's pallet is checked all the same.
    EXPECT_EQ(Testo(Pallet("PL1004"), "Status"), "1");

    EXPECT_EQ(Registro(),
              "PL1001|COLLO|CONTR. COLLO OK|TC|MODA|PL1001|-|-|-|-|-|7 # "
              "PL1002|COLLO|CONTR. COLLO NO|TC|MODA|PL1002|-|-|-|-|-|7 # "
              "PL1003|COLLO|CONTR. COLLO NO|TC|-|PL1003|-|-|-|-|-|7 # "
              "PL9999|COLLO|CONTR. COLLO NO|TC|-|PL9999|-|-|-|-|-|7 # "
              "PL1004|COLLO|CONTR. COLLO OK|TC|ALTRO|PL1004|-|-|-|-|-|7");
}

TEST_F(Control, ParcelOnThePalletUnderCheck) {
    struct Caso {
        const char* barcode;
        const char* pallet;
        const char* status;
        const char* messaggio;
    };
    for (const Caso& c : std::vector<Caso>{
             {"MD0000000000000001", "1001", "1", ""},
             {"BC2", "1001", "1", ""},  // never marked out (USCITO NULL)
             {"BC7", "1003", "1", ""},  // the parcel's flags, not its pallet's
             {"NESSUNO", "1001", "-2", "Collo non\rtrovato in\rarchivio\rDovrel"},
             {"BC4", "1001", "-3", "Collo non\rancora entrato"},
             {"BC3", "1001", "-4", "Collo già\ruscito"},
             {"BC6", "1001", "-5", "Collo\rposizionato\rsul pallet:\rPL1002"},
             {"MD0000000000000001", "1002", "-5", "Collo\rposizionato\rsul pallet:\rPL1001"},
         }) {
        SCOPED_TRACE(std::string(c.barcode) + " on " + c.pallet);
        EXPECT_EQ(ColloSulPallet(c.barcode, c.pallet),
                  (object{{"Status", c.status}, {"Messaggio", c.messaggio}, {"Depositante", ""}, {"Pallet", ""},
                          {"Posizione", ""}, {"BarcodePallet", ""}}));
    }
    // Every scan logged with the pallet code it was checked against, no depositor.
    EXPECT_EQ(Registro(),
              "MD0000000000000001|COLLO|CONTR. COLLO OK|TC|-|1001|-|-|-|-|-|7 # "
              "BC2|COLLO|CONTR. COLLO OK|TC|-|1001|-|-|-|-|-|7 # "
              "BC7|COLLO|CONTR. COLLO OK|TC|-|1003|-|-|-|-|-|7 # "
              "NESSUNO|COLLO|CONTR. COLLO NO|TC|-|1001|-|-|-|-|-|7 # "
              "BC4|COLLO|CONTR. COLLO NO|TC|-|1001|-|-|-|-|-|7 # "
              "BC3|COLLO|CONTR. COLLO NO|TC|-|1001|-|-|-|-|-|7 # "
              "BC6|COLLO|CONTR. COLLO NO|TC|-|1001|-|-|-|-|-|7 # "
              "MD0000000000000001|COLLO|CONTR. COLLO NO|TC|-|1002|-|-|-|-|-|7");
}

TEST_F(Control, ClosingThePalletCheck) {
    const std::string completato = "Controllo\rcompletato";
    const std::string intrusi = "Controllo\rcompletato\rcon intrusi";
    const std::string mancanti =
        "Non sono ancora\rstati sparati\rtutti i colli\rpresenti sul\rPallet:\rUscire?";
    // On 1001: MD0000000000000001, BC2, BC4, BC5 (BC3 is out).
    const std::vector<std::string> tutti = {"MD0000000000000001", "BC2", "BC4", "BC5"};
    auto con = [&](std::vector<std::string> colli, const std::string& altro) {
        colli.push_back(altro);
        return colli;
    };
    struct Caso {
        const char* nome;
        const char* pallet;
        std::vector<std::string> colli;
        const char* status;
        const std::string& messaggio;
    };
    for (const Caso& c : std::vector<Caso>{
             {"empty pallet, nothing scanned", "1004", {}, "1", completato},
             {"empty pallet, one barcode", "1004", {"BC6"}, "-3", intrusi},
             {"all scanned", "1001", tutti, "1", completato},
             {"all scanned in another order", "1001", {"BC5", "BC4", "BC2", "MD0000000000000001"}, "1", completato},
             {"all plus a foreign parcel", "1001", con(tutti, "BC6"), "-3", intrusi},
             {"all plus a parcel that is out", "1001", con(tutti, "BC3"), "-3", intrusi},
             {"all plus an unknown barcode", "1001", con(tutti, "NESSUNO"), "-3", intrusi},
             {"one missing", "1001", {"MD0000000000000001", "BC2", "BC4"}, "-2", mancanti},
             {"one missing, a foreign one instead", "1001", {"MD0000000000000001", "BC2", "BC4", "BC6"}, "-2",
              mancanti},
             // A parcel scanned twice does not stand for the one never scanned...
             {"one missing, another twice", "1001", {"MD0000000000000001", "BC2", "BC4", "BC4"}, "-2", mancanti},
             // ...nor is it an intruder.
             {"all, one twice", "1001", con(tutti, "BC2"), "1", completato},
             {"nothing scanned", "1001", {}, "-2", mancanti},
             {"a pallet code that is no number", "X", {"BC2"}, "-3", intrusi},
         }) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(Fine(c.pallet, c.colli), (object{{"Status", c.status}, {"Messaggio", c.messaggio},
                                                   {"Depositante", ""}, {"Pallet", ""}, {"Posizione", ""},
                                                   {"BarcodePallet", ""}}));
    }
    // The closing writes no log row.
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "0");
}

// The texts are the operator's, under the control's situation.
TEST_F(Control, TextsInTheOperatorsLanguage) {
    data->Users().Run(
        "INSERT INTO LINGUECOMPONENT VALUES (532, 10003, '#MSG001', 1, 'Pallet sconosciuto');\n"
        "INSERT INTO LINGUECOMPONENT VALUES (532, 10003, '#MSG008', 1, 'Sta sul pallet');\n"
        "INSERT INTO LINGUECOMPONENT VALUES (532, 10003, '#MSG009', 1, 'Mancano colli');\n"
        "INSERT INTO LINGUECOMPONENT VALUES (532, 10003, '#MSG010', 1, 'Esco?');\n"
        "INSERT INTO LINGUECOMPONENT VALUES (532, 10001, '#MSG012', 1, 'other situation');\n");
    EXPECT_EQ(Testo(Pallet("PL9999"), "Messaggio"), "Pallet sconosciuto");
    EXPECT_EQ(Testo(ColloSulPallet("BC6", "1001"), "Messaggio"), "Sta sul pallet:\rPL1002");
    EXPECT_EQ(Testo(Fine("1001", {}), "Messaggio"), "Mancano colli:\rEsco?");
    EXPECT_EQ(Testo(Fine("1004", {}), "Messaggio"), "Controllo\rcompletato");
    // The parcel lookup's answers are fixed texts.
    EXPECT_EQ(Testo(Collo("NESSUNO"), "Messaggio"), "COLLO SCONOSCIUTO");
}

// A whole control, every step and answer, leaves the warehouse as it was.
TEST_F(Control, NothingInTheWarehouseChanges) {
    auto impronta = [this] {
        return W("SELECT LIST(R, ';') FROM (SELECT CODICECOLLO || ':' || COALESCE(PALLET, '') || ':' || "
                 "COALESCE(ENTRATO, '') || ':' || COALESCE(USCITO, '') || ':' || COALESCE(DESTINATARIO, '') || ':' || "
                 "COALESCE(CODICEORDINEIMPEGNO, '') || ':' || COALESCE(DATAULTIMAMODIFICA, '') || ':' || "
                 "COALESCE(OP2, '') AS R FROM DETTCOLL ORDER BY CODICECOLLO)") +
               " / " +
               W("SELECT LIST(R, ';') FROM (SELECT CODICE || ':' || COALESCE(POSIZIONE, '') || ':' || "
                 "COALESCE(ENTRATO, '') || ':' || COALESCE(USCITO, '') || ':' || COALESCE(PRIMOCOLLOENTRATO, '') || "
                 "':' || COALESCE(ULTIMOCOLLOUSCITO, '') || ':' || COALESCE(OP2, '') AS R FROM PALLET ORDER BY "
                 "CODICE)") +
               " / " + W("SELECT COUNT(*) FROM MOVCOL") + " / " +
               W("SELECT LIST(CODICE || ':' || COALESCE(IMPEGNOPROVVISORIO, '')) FROM POSIZ") + " / " +
               D("SELECT LIST(PROGRESSIVO || ':' || COALESCE(STATUS, '')) FROM COLLIQNB");
    };
    const std::string prima = impronta();
    for (const char* barcode : {"MD0000000000000001", "BC2", "BC3", "BC4", "BC5", "NESSUNO", "MD0000000000000002"})
        Collo(barcode);
    for (const char* segno : {"PL1001", "PL1002", "PL1003", "PL9999"}) Pallet(segno);
    for (const char* barcode : {"MD0000000000000001", "BC3", "BC6"}) ColloSulPallet(barcode, "1001");
    Fine("1001", {"MD0000000000000001", "BC6"});
    Fine("1001", {"MD0000000000000001", "BC2", "BC4", "BC5"});
    EXPECT_EQ(impronta(), prima);
    EXPECT_NE(prima.find("1:1001:1:0:CLI1:501:"), std::string::npos) << prima;  // the fingerprint sees the data
}

}  // namespace
}  // namespace quarzel::test
