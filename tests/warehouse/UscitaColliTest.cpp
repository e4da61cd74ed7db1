// The outbound loading through the real server: the list, the cartons and
// their parcels' exit with every replacement path, the refusals, the
// closed-pallet commands, the query of the cartons still in, the portal's
// exchange, and terminals loading at the same time.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "support/HttpTestClient.h"
#include "support/PausePoints.h"
#include "warehouse/OutboundHome.h"

namespace quarzel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using boost::json::object;
using boost::json::parse;

std::string Testo(const object& o, const char* nome) { return std::string(o.at(nome).as_string()); }

struct Outbound : ::testing::Test {
    Outbound()
        : server([this](const TempDir& home) {
              data = std::make_unique<InboundHome>(home);
              AggiungiUscita(*data);
          }) {}

    object Json(const std::string& azione, object body) {
        if (!body.contains("UtenteId")) body["UtenteId"] = 7;
        if (!body.contains("Ditta")) body["Ditta"] = "MAGAZZINO";
        auto r = HttpRequestOnce(server.port, "POST", "/UscitaColli/" + azione,
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                 boost::json::serialize(body));
        if (!r) throw std::runtime_error("no answer from " + azione);
        EXPECT_EQ(r->status, 200) << r->body;
        return parse(r->body).as_object();
    }
    object Lista(const std::string& lista) { return Json("InputLista", {{"Lista", lista}}); }
    object Cartone(const std::string& cartone, const std::string& lista = "SL10") {
        return Json("InputCartone", {{"Cartone", cartone}, {"Lista", lista}, {"ClienteDepositante", "MODA"}});
    }
    object Interroga(const std::string& lista) { return Json("InterrogaLista", {{"Lista", lista}}); }

    std::string W(const std::string& sql) { return data->Warehouse().Scalar(sql); }
    std::string D(const std::string& sql) { return data->Documents().Scalar(sql); }
    // The journal of a parcel: causale:order:list:replacement:new consignee, in order.
    std::string Giornale(int collo) {
        return W("SELECT LIST(R, ' ') FROM (SELECT CAUSALE || ':' || COALESCE(CODICEORDINE, '') || ':' || "
                 "COALESCE(LISTAORIGINE, '') || ':' || SOSTITUZIONE || ':' || COALESCE(NUOVODESTINATARIO, '') AS R "
                 "FROM MOVCOL WHERE CODICECOLLO=" + std::to_string(collo) + " ORDER BY CODICE)");
    }
    std::string Collo(int collo, const std::string& colonne) {
        return W("SELECT " + colonne + " FROM DETTCOLL WHERE CODICECOLLO=" + std::to_string(collo));
    }

    TempDir pause;
    bool pauseOn = (setenv("QUARZEL_TEST_PAUSE_DIR", pause.Path().c_str(), 1), true);
    std::unique_ptr<InboundHome> data;
    RunningServer server;
};

const std::string kNonRichiesto =
    "Il collo\r111\rpresenta un\rprodotto collo\rnon richiesto\rdalla lista di\rprelievo\r10";

TEST_F(Outbound, ListStep) {
    EXPECT_EQ(Lista("SL10"), parse(R"({"Status":"1","Messaggio":"","Lista":"SL10","Depositante":"MODA",
        "ListaDataCreazione":"01/04/2025","ColliSpa":0,"ColliPres":9,"ClosedPallets":0})"));
    EXPECT_EQ(D("SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || LISTA || '|' || "
                "DEPOSITANTE || '|' || CODOPERATORE FROM PALLQNB"),
              "SL10|LISTA|SELEZIONE LISTA|SL10|MODA|7");
    auto assente = Lista("SL99");
    EXPECT_EQ(Testo(assente, "Status"), "-5");
    EXPECT_EQ(Testo(assente, "Messaggio"), "Lista inesistente\ro codice a barre\rerrato");
    auto confermata = Lista("SL30");
    EXPECT_EQ(Testo(confermata, "Status"), "-4");
    EXPECT_EQ(Testo(confermata, "Messaggio"), "Lista già\rconfermata");
    EXPECT_EQ(Testo(confermata, "Depositante"), "MODA");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "1");  // refusals are not logged

    // The company and its archives come first, as for every warehouse step.
    auto senza = Json("InputLista", {{"Ditta", "VUOTA"}, {"Lista", "SL10"}});
    EXPECT_EQ(Testo(senza, "Status"), "0");
    auto solo = Json("InputCartone", {{"Ditta", "SOLO MAGAZZINO"}, {"Cartone", "C1"}, {"Lista", "SL10"}});
    EXPECT_EQ(Testo(solo, "Messaggio"), "Archivio documenti\rnon configurato\rper la ditta\rSOLO MAGAZZINO");
    // The query needs the warehouse archive only.
    EXPECT_EQ(Testo(Json("InterrogaLista", {{"Ditta", "SOLO MAGAZZINO"}, {"Lista", "SL40"}}), "Status"), "1");
}

TEST_F(Outbound, BookedParcelsLeaveAndTheLastOneClosesItsPallet) {
    auto c1 = Cartone("C1");
    EXPECT_EQ(c1, parse(R"({"Status":"1","Messaggio":"","Cartone":"1","Depositante":"MODA",
        "CodiceBarreCartone":"C1","ColliSpa":1,"ColliPres":9,"ClosedPallets":0})"));
    EXPECT_EQ(Collo(101, "USCITO || '|' || OP2 || '|' || CODICEORDINEIMPEGNO"), "1|7|510");
    EXPECT_EQ(Giornale(101), "OUT:510:10:0:");
    EXPECT_EQ(W("SELECT COALESCE(USCITO, 0) FROM PALLET WHERE CODICE=2001"), "0");  // other parcels are still on it
    EXPECT_EQ(D("SELECT LIST(BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || CAUSALEMOVCOL || "
                "'|' || LISTA) FROM PALLQNB"),
              "C1|CARTONE|USCITA CARTONE|OUC|SL10");

    EXPECT_EQ(Testo(Cartone("C2"), "Status"), "1");
    EXPECT_EQ(W("SELECT USCITO || '|' || ULTIMOCOLLOUSCITO || '|' || OP2 FROM PALLET WHERE CODICE=2002"), "1|102|7");
    // One movement sequence per carton.
    EXPECT_EQ(W("SELECT COUNT(DISTINCT NSEQUENZA) FROM MOVCOL"), "2");

    // The carton is the parcel: named by its mark once it is out.
    EXPECT_EQ(Testo(Cartone("BC113"), "Status"), "1");
    EXPECT_EQ(W("SELECT CONTATORERESET FROM MOVCOL WHERE CODICECOLLO=113"), "4");
    auto ancora = Cartone("BC113");
    EXPECT_EQ(Testo(ancora, "Status"), "-5");
    EXPECT_EQ(Testo(ancora, "Messaggio"), "Il cartone BC113 è già uscito");
    auto ancoraC1 = Cartone("C1");
    EXPECT_EQ(Testo(ancoraC1, "Status"), "-5");
    EXPECT_EQ(Testo(ancoraC1, "Messaggio"), "Il cartone 1 non ha colli da far uscire");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "3");
    auto lista = Lista("SL10");
    EXPECT_EQ(lista.at("ColliSpa").as_int64(), 3);
}

// A free parcel of a product the list asks for takes the place of the booked
// one on the "TECNICO" order, by product only.
TEST_F(Outbound, AFreeParcelReplacesTheBookedOneOfItsProduct) {
    EXPECT_EQ(Testo(Cartone("C3"), "Status"), "1");
    EXPECT_EQ(Collo(104, "USCITO || '|' || CODICEORDINEIMPEGNO || '|' || DESTINATARIO || '|' || DATAORDINEDEP || '|' || "
                         "NUMEROORDINEDEP || '|' || NUMEROORDINEDEST || '|' || RIFERIMENTOSPEDIZIONE1 || '|' || "
                         "COALESCE(RIFERIMENTOSPEDIZIONE2, 'null')"),
              "1|520|CLI2|2025-03-01|D-520|N-520|R1-520|null");
    EXPECT_EQ(Collo(103, "COALESCE(CODICEORDINEIMPEGNO, 0) || '|' || COALESCE(DATAORDINEDEP, 'null') || '|' || USCITO"),
              "0|null|0");
    EXPECT_EQ(W("SELECT CODICECOLLO FROM RIGORD WHERE ORDINE=520"), "104");
    EXPECT_EQ(Giornale(104), "IMP:520:10:1:CLI2 OUT:520:10:1:CLI2");
    EXPECT_EQ(Giornale(103), "DIS:520::1:");
    EXPECT_EQ(W("SELECT COUNT(DISTINCT NSEQUENZA) FROM MOVCOL"), "1");
}

// Product and size ("OUTTipoCollo" A): without a booking the free parcel
// takes B's place and work markers, B gets the parcel's; booked to an order
// of another list, the two parcels swap their orders and lines.
TEST_F(Outbound, ProductAndSizeReplacementWithAndWithoutASwap) {
    data->Parametro("OUTTipoCollo", "A");
    EXPECT_EQ(Testo(Cartone("C5"), "Status"), "1");
    EXPECT_EQ(Collo(107, "USCITO || '|' || CODICEORDINEIMPEGNO || '|' || DESTINATARIO || '|' || "
                         "DATAORAINIZIOLAVORAZIONE || '|' || IDLAVORAZIONE"),
              "1|520|CLI2|2025-04-01 08:30:00.0000|77");
    EXPECT_EQ(Collo(103, "USCITO || '|' || CODICEORDINEIMPEGNO || '|' || DESTINATARIO || '|' || "
                         "DATAORAINIZIOLAVORAZIONE || '|' || IDLAVORAZIONE"),
              "0|610|CLI6|2025-04-02 09:00:00.0000|88");
    EXPECT_EQ(W("SELECT LIST(ORDINE || ':' || CODICECOLLO) FROM (SELECT * FROM RIGORD ORDER BY ORDINE)"),
              "510:101,510:102,520:107,610:103");
    EXPECT_EQ(W("SELECT CODICECOLLO FROM RIGORDV WHERE ORDINE=610"), "103");
    EXPECT_EQ(Giornale(107), "DIS:610::1: IMP:520:10:1:CLI2 OUT:520:10:1:CLI2");
    EXPECT_EQ(Giornale(103), "DIS:520::1: IMP:610::1:CLI6");

    // Now 104 (free) replaces 103? No: 103 is on list 20's order now; 104
    // finds no booked PB parcel of list 10 left to replace.
    auto evaso = Cartone("C3");
    EXPECT_EQ(Testo(evaso, "Status"), "-21");
    EXPECT_EQ(Testo(evaso, "Messaggio"),
              "Il collo\r104\rpresenta un\rprod. collo/taglia\rgià evaso\rcompletamente\rper la lista\r10");
}

TEST_F(Outbound, ProductAndSizeReplacementOfAFreeParcel) {
    data->Parametro("OUTTipoCollo", "A");
    // Work markers are stored to the second, and a work id goes only with its start.
    data->Warehouse().Run(
        "UPDATE DETTCOLL SET DATAORAINIZIOLAVORAZIONE='2025-04-01 08:30:00.7500' WHERE CODICECOLLO=103;\n"
        "UPDATE DETTCOLL SET IDLAVORAZIONE=5 WHERE CODICECOLLO=104;\n");
    EXPECT_EQ(Testo(Cartone("C3"), "Status"), "1");
    EXPECT_EQ(Collo(104, "USCITO || '|' || CODICEORDINEIMPEGNO || '|' || DESTINATARIO || '|' || "
                         "DATAORAINIZIOLAVORAZIONE || '|' || IDLAVORAZIONE || '|' || COALESCE(DATAORDINEDEP, 'null')"),
              "1|520|CLI2|2025-04-01 08:30:00.0000|77|null");
    EXPECT_EQ(Collo(103, "COALESCE(CODICEORDINEIMPEGNO, 0) || '|' || DESTINATARIO || '|' || "
                         "COALESCE(DATAORAINIZIOLAVORAZIONE, 'null') || '|' || COALESCE(IDLAVORAZIONE, 0)"),
              "0|DESTX|null|0");
    EXPECT_EQ(W("SELECT CODICECOLLO FROM RIGORD WHERE ORDINE=520"), "104");
    EXPECT_EQ(Giornale(104), "IMP:520:10:1:CLI2 OUT:520:10:1:CLI2");
    EXPECT_EQ(Giornale(103), "DIS:520::1:");
}

// Every refusal of a carton, and nothing written for any of them.
TEST_F(Outbound, Refusals) {
    struct Caso {
        const char* cartone;
        const char* lista;
        const char* status;
        const char* messaggio;
    };
    for (const Caso& c : std::vector<Caso>{
             {"NESSUNO", "SL10", "-2", "Il cartone sparato\rnon è presente\rin archivio"},
             {"C8", "SL10", "-2", "Il cartone\r8\rnon è ancora\rchiuso"},
             {"C9", "SL10", "-3", "Il cartone\r9\rnon appartiene\ralla lista\r10"},
             {"C1", "SL20", "-3", "Il cartone\r1\rnon appartiene\ralla lista\r20"},
             {"C10", "SL10", "-4", "Il cartone\r10\rsi riferisce\rall'ordine\r999\rche è\rinesistente"},
             {"C4", "SL10", "-21",
              "Il collo\r105\rnon può essere\rassociato alla lista\r10\rperchè non risultano\rpresenti ordini "
              "tecnici\ro sono già stati evasi"},
             {"C5", "SL10", "-21", "Il collo risulta\rimpegnato con\rl'ordine\r610\rche non rientra\rnella lista\r10"},
             {"C6", "SL10", "-21", "Il collo\r108\rrisulta essere\rappartato"},
         }) {
        SCOPED_TRACE(c.cartone);
        auto r = Cartone(c.cartone, c.lista);
        EXPECT_EQ(Testo(r, "Status"), c.status);
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio);
        EXPECT_EQ(r.at("ColliPres").as_int64(), 0);
    }
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "0");
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL WHERE USCITO=1"), "1");  // 114 only
    EXPECT_EQ(W("SELECT LIST(CODICECOLLO || ':' || COALESCE(CODICEORDINEIMPEGNO, 0)) FROM "
                "(SELECT * FROM DETTCOLL ORDER BY CODICECOLLO)"),
              "101:510,102:510,103:520,104:0,105:0,106:530,107:610,108:510,109:510,110:510,111:0,113:510,114:710");
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "0");
}

// A carton whose third parcel is refused: the first two stay out.
TEST_F(Outbound, ARefusedParcelStopsTheCartonAndTheOnesBeforeStayOut) {
    auto r = Cartone("C7");
    EXPECT_EQ(Testo(r, "Status"), "-21");
    EXPECT_EQ(Testo(r, "Messaggio"), kNonRichiesto);
    EXPECT_EQ(W("SELECT LIST(CODICECOLLO || ':' || USCITO) FROM (SELECT * FROM DETTCOLL WHERE CODICECOLLO IN "
                "(109, 110, 111) ORDER BY CODICECOLLO)"),
              "109:1,110:1,111:0");
    EXPECT_EQ(Giornale(109), "OUT:510:10:0:");
    EXPECT_EQ(Giornale(111), "<null>");  // no row
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "0");
    // Scanned again, the carton stops at the same parcel.
    EXPECT_EQ(Testo(Cartone("C7"), "Messaggio"), kNonRichiesto);
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "2");
}

TEST_F(Outbound, ClosedPalletCommands) {
    auto piu = Cartone("INCPL10");
    EXPECT_EQ(piu, parse(R"({"Status":"2","Messaggio":"","Cartone":"","Depositante":"","CodiceBarreCartone":"",
        "ColliSpa":0,"ColliPres":0,"ClosedPallets":1})"));
    EXPECT_EQ(Cartone("INCPL10").at("ClosedPallets").as_int64(), 2);
    EXPECT_EQ(Cartone("DECPL10").at("ClosedPallets").as_int64(), 1);
    EXPECT_EQ(Lista("SL10").at("ClosedPallets").as_int64(), 1);
    EXPECT_EQ(D("SELECT LIST(BARCODE || '|' || COALESCE(CAUSALEMOVCOL, '')) FROM (SELECT * FROM PALLQNB ORDER BY ID)"),
              "INCPL10|OUC,INCPL10|OUC,DECPL10|OUC,SL10|");
    // Only the list's own number makes a command; "SL" anywhere in the barcode goes.
    EXPECT_EQ(Testo(Cartone("INCPL40", "SL10"), "Status"), "-2");
    EXPECT_EQ(Cartone("DECPL40", "SL40").at("ClosedPallets").as_int64(), 2);
    EXPECT_EQ(Testo(Cartone("INCPL2", "SL2SL"), "Status"), "2");  // no such list: nothing counted
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "0");
}

TEST_F(Outbound, CartonsStillInByPosition) {
    // Positions sort by their characters 1-2, then 4-5, then 3; parcels not
    // packed show without a carton.
    EXPECT_EQ(Interroga("SL10"), parse(R"({"Status":"1","Messaggio":"","Colli":[
        {"Cartone":"C2","Posiz":"01B03","Pallet":"P2"},
        {"Cartone":"","Posiz":"01A05","Pallet":"P1"},
        {"Cartone":"BC113","Posiz":"01A05","Pallet":"P1"},
        {"Cartone":"C1","Posiz":"01A05","Pallet":"P1"},
        {"Cartone":"C6","Posiz":"01A05","Pallet":"P1"},
        {"Cartone":"C7","Posiz":"01A05","Pallet":"P1"},
        {"Cartone":"","Posiz":"02A01","Pallet":"P3"}]})"));
    EXPECT_EQ(Testo(Cartone("C2"), "Status"), "1");
    auto dopo = Interroga("SL10");
    EXPECT_EQ(dopo.at("Colli").as_array().size(), 6u);
    EXPECT_EQ(Testo(dopo.at("Colli").as_array()[0].as_object(), "Posiz"), "01A05");
    // Every parcel of the list out (and an order without parcels): nothing to load.
    EXPECT_EQ(Interroga("SL40"), parse(R"({"Status":"1","Messaggio":"","Colli":[]})"));
    EXPECT_EQ(Interroga("SL99"), parse(R"({"Status":"1","Messaggio":"","Colli":[]})"));
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB"), "1");  // the carton only
}

// The shared picking portal lists the scanned parcel's barcode in place of
// the replaced one in an open session, and the other way round; a session
// parked more than three hours ago is left alone.
TEST_F(Outbound, PortalExchange) {
    AggiungiPortale(*data);
    data->Documents().Run(
        "INSERT INTO P_ORDINI VALUES ('S1', 'AUTORIZZATO', CURRENT_TIMESTAMP);\n"
        "INSERT INTO P_ORDINI VALUES ('S2', 'PARCHEGGIATO', DATEADD(-5 HOUR TO CURRENT_TIMESTAMP));\n"
        "INSERT INTO P_ORDINI VALUES ('S3', 'PARCHEGGIATO', DATEADD(-1 HOUR TO CURRENT_TIMESTAMP));\n"
        "INSERT INTO P_STOINSCAR VALUES ('S1', 5, 'BC103', '1');\n"
        "INSERT INTO P_STOINSCAR VALUES ('S2', 6, 'BC104', '1');\n");
    EXPECT_EQ(Testo(Cartone("C3"), "Status"), "1");
    EXPECT_EQ(D("SELECT LIST(IDSESSIONE || ':' || CODICEPRODOTTO) FROM (SELECT * FROM P_STOINSCAR ORDER BY IDSESSIONE)"),
              "S1:BC104,S2:BC104");
    EXPECT_EQ(D("SELECT LIST(IDSESSIONESTOINSCAR || ':' || IDRECORDSTOINSCAR || ':' || CODICECOLLOINIZIALE || ':' || "
                "BARCODEINIZIALE || ':' || CODICECOLLOFINALE || ':' || BARCODEFINALE) FROM P_LOGSWAP"),
              "S1:5:103:BC103:104:BC104");
    EXPECT_EQ(W("SELECT COUNT(*) FROM QZ_LAVORIAPERTI"), "0");

    // A fresh parked session of the scanned parcel gets the replaced barcode.
    data->Warehouse().Run(
        "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, TAGLIA, CODICEABARRE, ENTRATO, USCITO, "
        "CODICEORDINEIMPEGNO) VALUES (115, 'MODA', 2001, 'PB', 'M', 'BC115', 1, 0, 520);\n"
        "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, TAGLIA, CODICEABARRE, ENTRATO, USCITO) "
        "VALUES (116, 'MODA', 2001, 'PB', 'M', 'BC116', 1, 0);\n"
        "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, CODICEDEPOSITANTE, CODICEDESTINATARIO, CODICEORDINE, CHIUSURACARTONE) VALUES (12, 'C12', 'MODA', NULL, 520, 1);\n"
        "INSERT INTO DETTPKLIST VALUES (12, 116);\n");
    data->Documents().Run(
        "INSERT INTO P_STOINSCAR VALUES ('S1', 7, 'BC115', '1');\n"
        "INSERT INTO P_STOINSCAR VALUES ('S3', 8, 'BC116', '1');\n");
    EXPECT_EQ(Testo(Cartone("C12"), "Status"), "1");
    EXPECT_EQ(D("SELECT LIST(IDSESSIONE || ':' || IDINSERIMENTO || ':' || CODICEPRODOTTO) FROM "
                "(SELECT * FROM P_STOINSCAR ORDER BY IDSESSIONE, IDINSERIMENTO)"),
              "S1:5:BC104,S1:7:BC116,S2:6:BC104,S3:8:BC115");
    EXPECT_EQ(D("SELECT COUNT(*) FROM P_LOGSWAP"), "3");
}

// Terminals loading at the same time: a carton scanned twice at once, one
// parcel in two cartons, two free parcels that could take the same booked
// parcel's place. No parcel's exit is journaled twice, no order swapped twice.
TEST_F(Outbound, ConcurrentLoadingsNeverExitOrSwapTwice) {
    data->Warehouse().Run(
        "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, TAGLIA, CODICEABARRE, ENTRATO, USCITO) "
        "VALUES (116, 'MODA', 2001, 'PB', 'M', 'BC116', 1, 0);\n"
        "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, CODICEDEPOSITANTE, CODICEDESTINATARIO, CODICEORDINE, CHIUSURACARTONE) VALUES (12, 'CX', 'MODA', NULL, 510, 1);\n"
        "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, CODICEDEPOSITANTE, CODICEDESTINATARIO, CODICEORDINE, CHIUSURACARTONE) VALUES (13, 'CY', 'MODA', NULL, 510, 1);\n"
        "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, CODICEDEPOSITANTE, CODICEDESTINATARIO, CODICEORDINE, CHIUSURACARTONE) VALUES (14, 'R2', 'MODA', NULL, 520, 1);\n"
        "INSERT INTO DETTPKLIST VALUES (12, 101);\nINSERT INTO DETTPKLIST VALUES (12, 109);\n"
        "INSERT INTO DETTPKLIST VALUES (12, 113);\nINSERT INTO DETTPKLIST VALUES (13, 113);\n"
        "INSERT INTO DETTPKLIST VALUES (14, 116);\n");
    std::vector<std::string> cartoni{"CX", "CX", "CX", "CY", "CY", "C3", "R2", "C2", "C2"};
    std::latch via(static_cast<std::ptrdiff_t>(cartoni.size()));
    std::vector<std::future<object>> risposte;
    for (const auto& c : cartoni)
        risposte.push_back(std::async(std::launch::async, [&, c] {
            via.arrive_and_wait();
            return Cartone(c);
        }));
    std::map<std::string, std::vector<std::string>> status;
    for (std::size_t i = 0; i < cartoni.size(); ++i) status[cartoni[i]].push_back(Testo(risposte[i].get(), "Status"));
    auto conta = [](const std::vector<std::string>& v, const char* s) { return std::count(v.begin(), v.end(), s); };
    // 113 is in both cartons: the one that takes it first loads it.
    EXPECT_EQ(conta(status["CX"], "1") + conta(status["CX"], "-21"), 1);
    EXPECT_EQ(conta(status["CX"], "-5"), 2);
    EXPECT_EQ(conta(status["CY"], "1") + conta(status["CY"], "-5"), 2);
    EXPECT_EQ(conta(status["C2"], "1"), 1);
    EXPECT_EQ(conta(status["C2"], "-5"), 1);
    // C3 and R2 both want 103's place: one takes it, the other finds the product served.
    EXPECT_EQ(conta(status["C3"], "1") + conta(status["R2"], "1"), 1);
    EXPECT_EQ(conta(status["C3"], "-21") + conta(status["R2"], "-21"), 1);

    EXPECT_EQ(W("SELECT COUNT(*) FROM (SELECT CODICECOLLO FROM MOVCOL WHERE CAUSALE='OUT' GROUP BY CODICECOLLO "
                "HAVING COUNT(*) > 1)"),
              "0");
    EXPECT_EQ(W("SELECT LIST(CODICECOLLO) FROM (SELECT * FROM DETTCOLL WHERE USCITO=1 AND CODICECOLLO IN "
                "(101, 102, 109, 113) ORDER BY CODICECOLLO)"),
              "101,102,109,113");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL WHERE CAUSALE='DIS'"), "1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL WHERE CAUSALE='IMP'"), "1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL WHERE CODICEORDINEIMPEGNO=520 AND USCITO=1"), "1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM RIGORD WHERE ORDINE=520"), "1");
    EXPECT_EQ(W("SELECT COALESCE(CODICEORDINEIMPEGNO, 0) FROM DETTCOLL WHERE CODICECOLLO=103"), "0");
}

// A parcel leaves while its check-in is still booking it: the exit waits for
// the check-in and sees the parcel booked to the list's order.
TEST_F(Outbound, AParcelLeavesOnlyOnceItsCheckInHasCommitted) {
    data->Warehouse().Run(
        "UPDATE ORDINI SET LISTADIPRELIEVO='10' WHERE CODICE=501;\n"
        "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, CODICEDEPOSITANTE, CODICEDESTINATARIO, CODICEORDINE, CHIUSURACARTONE) VALUES (12, 'CI', 'MODA', NULL, 501, 1);\n"
        "INSERT INTO DETTPKLIST VALUES (12, 1);\n");  // the check-in's first parcel gets code 1
    ArmPause(pause, "ingresso-collo");
    auto ingresso = std::async(std::launch::async, [&] {
        object body{{"UtenteId", 7},           {"Ditta", "MAGAZZINO"}, {"SegnaDoc", "DOC1"},
                    {"SegnaPallet", "PL1001"}, {"Pallet", "1001"},     {"Barcode", "MD0000000000000001"},
                    {"ClienteDepositante", "MODA"}, {"Posizione", "A01"}, {"NDdt", "123"},
                    {"DataDdt", "10/03/2025"}};
        auto r = HttpRequestOnce(server.port, "POST", "/InColli/ClassP/InputCollo",
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                 boost::json::serialize(body));
        return r ? parse(r->body).as_object() : object{};
    });
    ASSERT_TRUE(WaitPauseReached(pause, "ingresso-collo"));
    // The parcel is in (unit W committed) but not yet booked.
    EXPECT_EQ(W("SELECT COALESCE(CODICEORDINEIMPEGNO, 0) FROM DETTCOLL WHERE CODICECOLLO=1"), "0");
    auto uscita = std::async(std::launch::async, [&] { return Cartone("CI"); });
    EXPECT_EQ(uscita.wait_for(300ms), std::future_status::timeout);  // held by the scan of its barcode
    ReleasePause(pause, "ingresso-collo");
    EXPECT_EQ(Testo(ingresso.get(), "Status"), "1");
    EXPECT_EQ(Testo(uscita.get(), "Status"), "1");
    EXPECT_EQ(Collo(1, "USCITO || '|' || CODICEORDINEIMPEGNO"), "1|501");
    EXPECT_EQ(Giornale(1), "IN:::0: IMP:501::0:CLI1 OUT:501:10:0:");
}

}  // namespace
}  // namespace quarzel::test
