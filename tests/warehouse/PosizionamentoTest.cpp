// Pallet positioning and parcel repositioning through the real server: the
// rules of positions and pallets, the moves and their journal rows, the log
// rows, terminals moving the same goods at once, and (over TCP) a lost
// connection at a move's commit.
#include <gtest/gtest.h>

#include <future>
#include <latch>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "support/HttpTestClient.h"
#include "support/PausePoints.h"
#include "warehouse/InboundHome.h"

namespace quarzel::test {
namespace {

using boost::json::object;
using boost::json::parse;

// A missing field or one that is not a string throws here, so a refused request, which Json turns
// into an empty object, fails the test at its first Testo instead of comparing as an empty text.
std::string Testo(const object& o, const char* nome) { return std::string(o.at(nome).as_string()); }

// Positions: P-01 (two places), P-02 (not active), P-03 (set-aside goods),
// P-04 (one place), P-05 (one place, taken by PP13).
// Pallets of MODA, entered: PP10 (2010, parcel RB401 of X, no reference
// type), PP11 (2011, a set-aside parcel not packed), PP15 (2015, a
// set-aside parcel already packed), PP16 (2016, parcel RB404 of Y, "MULTI"),
// PP17 (2017, empty), PP18 (2018 on P-03); PP12 (2012) not entered, PP14
// (2014) gone. On PP13: parcels RB405 (not entered), RB406 (gone), RB407 (NUDO's).
struct PositioningBase : ::testing::Test {
    // The lambda fills the archives in the home directory it is handed and stores the handle in
    // `data`. It can do so while `server` is being constructed only because `data` is declared
    // before `server`.
    PositioningBase()
        : server([this](const TempDir& home) {
              data = std::make_unique<InboundHome>(home);
              // ESTENDIA is the number of pallets a position takes and APPARTAGGIO marks the ones
              // reserved for set-aside goods. P-02 has two free places, so only ATTIVA=0 can
              // refuse a pallet there.
              std::string s =
                  "INSERT INTO POSIZ (CODICE, ATTIVA, ESTENDIA, APPARTAGGIO) VALUES ('P-01', 1, 2, 0);\n"
                  "INSERT INTO POSIZ (CODICE, ATTIVA, ESTENDIA, APPARTAGGIO) VALUES ('P-02', 0, 2, 0);\n"
                  "INSERT INTO POSIZ (CODICE, ATTIVA, ESTENDIA, APPARTAGGIO) VALUES ('P-03', 1, 3, 1);\n"
                  "INSERT INTO POSIZ (CODICE, ATTIVA, ESTENDIA, APPARTAGGIO) VALUES ('P-04', 1, 1, 0);\n"
                  "INSERT INTO POSIZ (CODICE, ATTIVA, ESTENDIA, APPARTAGGIO) VALUES ('P-05', 1, 1, 0);\n";
              // The mark comes from the code: 2010 gives PP10. Each pallet is inserted as MODA's
              // and entered, then `extra` overrides columns through an UPDATE, so a variant such
              // as ENTRATO=0 needs no INSERT of its own.
              auto pallet = [](int codice, const char* extra = "") {
                  return "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, ENTRATO) VALUES (" +
                         std::to_string(codice) + ", 'PP" + std::to_string(codice - 2000) + "', 'MODA', 1);\n" +
                         (*extra ? "UPDATE PALLET SET " + std::string(extra) + " WHERE CODICE=" +
                                       std::to_string(codice) + ";\n"
                                 : std::string());
              };
              s += pallet(2010) + pallet(2011) + pallet(2012, "ENTRATO=0") + pallet(2013, "POSIZIONE='P-05'") +
                   pallet(2014, "USCITO=1") + pallet(2015) + pallet(2016, "TIPOREFERENZA='MULTI'") + pallet(2017) +
                   pallet(2018, "POSIZIONE='P-03'");
              // Same scheme for parcels: code 401 gets barcode RB401, entered and not out, and
              // `extra` may override any of these columns, the depositor included.
              auto collo = [](int codice, int pallet, const char* prodotto, const char* extra = "") {
                  return "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, CODICEABARRE, ENTRATO, "
                         "USCITO) VALUES (" +
                         std::to_string(codice) + ", 'MODA', " + std::to_string(pallet) + ", '" + prodotto + "', 'RB" +
                         std::to_string(codice) + "', 1, 0);\n" +
                         (*extra ? "UPDATE DETTCOLL SET " + std::string(extra) + " WHERE CODICECOLLO=" +
                                       std::to_string(codice) + ";\n"
                                 : std::string());
              };
              // Parcels 402 and 403 both carry a set-aside list. The DETTPKLIST row puts only 403
              // in a carton, and that is the difference between PP11, which counts one set-aside
              // parcel, and PP15, which counts none.
              s += collo(401, 2010, "X") + collo(402, 2011, "X", "IDLISTAAPPARTAGGIO=5") +
                   collo(403, 2015, "X", "IDLISTAAPPARTAGGIO=6") + collo(404, 2016, "Y") +
                   collo(405, 2013, "X", "ENTRATO=0") + collo(406, 2013, "X", "USCITO=1") +
                   collo(407, 2013, "X", "DEPOSITANTE='NUDO'") + collo(408, 2018, "Z") +
                   "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (1, 403);\n";
              data->Warehouse().Run(s);
          }) {}

    // Posts the body as JSON, adding user 7 and the company unless the caller gave them. No answer
    // at all throws with the server's output; an answer other than 200 returns an empty object and
    // leaves its code in `last`, so callers that expect a failure must read `last`.
    object Json(const std::string& percorso, object body) {
        if (!body.contains("UtenteId")) body["UtenteId"] = 7;
        if (!body.contains("Ditta")) body["Ditta"] = "MAGAZZINO";
        auto r = HttpRequestOnce(server.port, "POST", percorso,
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                 boost::json::serialize(body));
        if (!r) throw std::runtime_error("no answer from " + percorso + "\n" + server.process.Output());
        last = r->status;
        return r->status == 200 ? parse(r->body).as_object() : object{};
    }
    object Pallet(const std::string& segno) { return Json("/PosizPallet/InputPallet", {{"SegnaPallet", segno}}); }
    // The position scan with what the pallet step answered for `segno`.
    object Posiz(const std::string& segno, const std::string& posiz, const std::string& depositante = "MODA") {
        // The pallet step runs first because the position request sends back its code, position
        // and parcel counts unchanged. An unknown pallet must not be passed here if its answer
        // lacks these fields, since at() throws. Each call also writes a pallet selection row to
        // the log when the pallet is accepted.
        auto p = Pallet(segno);
        return Json("/PosizPallet/InputPosiz", {{"Posiz", posiz},
                                                {"Codice", p.at("Codice")},
                                                {"Depositante", depositante},
                                                {"Segnapallet", segno},
                                                {"Posizione", p.at("Posizione")},
                                                {"ColliPresenti", p.at("ColliPresenti")},
                                                {"ColliAppartati", p.at("ColliAppartati")}});
    }
    object Destinazione(const std::string& segno) {
        return Json("/RiposizColli/InputPallet", {{"SegnaPallet", segno}});
    }
    // Sends the move alone, without the target step before it, so the caller must pass a mark and
    // a code of the same pallet. The depositor is fixed to MODA, which is what makes NUDO's parcel
    // RB407 a refusal.
    object Sposta(const std::string& barcode, const std::string& segno, const std::string& codice) {
        return Json("/RiposizColli/InputCollo", {{"Barcode", barcode},
                                                 {"SegnaPallet", segno},
                                                 {"CodicePallet", codice},
                                                 {"ClienteDepositante", "MODA"}});
    }
    // W reads one value from the warehouse archive (pallets, parcels, journal) and D one from the
    // document archive, where the operation log PALLQNB lies.
    std::string W(const std::string& sql) { return data->Warehouse().Scalar(sql); }
    std::string D(const std::string& sql) { return data->Documents().Scalar(sql); }

    // HTTP status of the latest request that got an answer; the recovery test reads it to see the
    // 500 that Json hides behind an empty object.
    int last = 0;
    TempDir pause;
    // Members are initialized in declaration order, so the variable is set after `pause` has a
    // path and before `server` is constructed. Moving this line below `server` would set it too
    // late for a process started there. The final 1 replaces the value left by an earlier test.
    bool pauseOn = (setenv("QUARZEL_TEST_PAUSE_DIR", pause.Path().c_str(), 1), true);
    // Declared before `server`, so it is also destroyed after it: the archives' handle outlives
    // the running server.
    std::unique_ptr<InboundHome> data;
    RunningServer server;
};

using Positioning = PositioningBase;

TEST_F(Positioning, PalletStep) {
    // The whole object is compared, so an added or missing field fails too. The code is a string
    // while the two counts are numbers; PP10 holds only RB401, hence 1 and 0.
    EXPECT_EQ(Pallet("PP10"), parse(R"({"Status":"1","Messaggio":"","Depositante":"MODA","SegnaPallet":"PP10",
        "Posizione":"","Codice":"2010","ColliPresenti":1,"ColliAppartati":0})"));
    EXPECT_EQ(Pallet("PP11").at("ColliAppartati").as_int64(), 1);
    EXPECT_EQ(Pallet("PP15").at("ColliAppartati").as_int64(), 0);  // already on a packing list
    struct Caso {
        const char* segno;
        const char* status;
        const char* messaggio;
    };
    for (const Caso& c : std::vector<Caso>{{"PPXX", "-2", "Pallet non trovato"},
                                           {"PP12", "-3", "Pallet non entrato"},
                                           {"PP14", "-4", "Pallet uscito"}}) {
        auto r = Pallet(c.segno);
        EXPECT_EQ(Testo(r, "Status"), c.status) << c.segno;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.segno;
    }
    // Six pallets were scanned but only the three accepted ones are logged: a refused pallet scan
    // leaves no row.
    EXPECT_EQ(D("SELECT LIST(BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || PALLET || '|' || "
                "DEPOSITANTE) FROM PALLQNB"),
              "PP10|PALLET|SELEZIONE PALLET|PP10|MODA,PP11|PALLET|SELEZIONE PALLET|PP11|MODA,"
              "PP15|PALLET|SELEZIONE PALLET|PP15|MODA");
}

TEST_F(Positioning, PositionRefusals) {
    struct Caso {
        const char* segno;
        const char* posiz;
        const char* status;
        const char* messaggio;
    };
    // Each row breaks one rule, and two of them also fix the order of the checks. PP13 on P-05
    // finds the single place taken, by itself, and must get -3 rather than -7; PP10 on the same
    // position gets -7. P-03 still has two of its three places free, so -6 is about the kind of
    // position, not its room.
    for (const Caso& c : std::vector<Caso>{
             {"PP10", "P-99", "-2", "Posizione non trovata"},
             {"PP13", "P-05", "-3", "Posizione già occupata da questo pallet"},
             {"PP10", "P-02", "-4", "Posizione non attiva"},
             {"PP11", "P-01", "-5",
              "Un pallet con colli appartati può essere posizionato solo su ubicazioni dedicate agli appartaggi"},
             {"PP10", "P-03", "-6", "La posizione scansionata è dedicata agli appartaggi"},
             {"PP10", "P-05", "-7", "Posizione già occupata"},
         }) {
        auto r = Posiz(c.segno, c.posiz);
        EXPECT_EQ(Testo(r, "Status"), c.status) << c.segno << " " << c.posiz;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.segno << " " << c.posiz;
    }
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVPAL"), "0");
    // The filter is needed because Posiz makes the pallet step first, and those accepted scans do
    // log rows of type PALLET.
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB WHERE TIPOBARCODE='POSIZIONE'"), "0");
}

// A position of two places takes two pallets and refuses a third; a pallet
// without a reference type gets one from its products, a set one stays.
TEST_F(Positioning, PalletsIntoAPosition) {
    EXPECT_EQ(Posiz("PP10", "P-01"), parse(R"({"Status":"1","Messaggio":"","Posizione":"P-01"})"));
    // PP10 holds a single product, X, so its empty reference type becomes MONO. OP2 is the user id
    // 7 that Json adds to the request.
    EXPECT_EQ(W("SELECT POSIZIONE || '|' || TIPOREFERENZA || '|' || OP2 FROM PALLET WHERE CODICE=2010"), "P-01|MONO|7");
    // The expected date is read from the database, the same clock as CURRENT_DATE there. COALESCE
    // is needed because one null operand would make the whole concatenated text null.
    EXPECT_EQ(W("SELECT CAUSALE || '|' || DATA || '|' || DEPOSITANTE || '|' || CODICEPALLET || '|' || POSIZIONE || '|' "
                "|| OP1 || '|' || OP2 || '|' || COALESCE(TITOLO, 'null') FROM MOVPAL"),
              "POS|" + W("SELECT '' || CURRENT_DATE FROM RDB$DATABASE") + "|MODA|2010|P-01|7|7|null");
    EXPECT_EQ(D("SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || POSIZIONE || '|' || "
                "PALLET || '|' || DEPOSITANTE FROM PALLQNB WHERE TIPOBARCODE='POSIZIONE'"),
              "P-01|POSIZIONE|POSIZ. PALLET|P-01|PP10|MODA");
    EXPECT_EQ(Testo(Posiz("PP16", "P-01"), "Status"), "1");
    // PP16 holds only product Y and would count as MONO if its type were worked out again; MULTI
    // shows that a type already set is not recalculated.
    EXPECT_EQ(W("SELECT TIPOREFERENZA FROM PALLET WHERE CODICE=2016"), "MULTI");
    // PP10 and PP16 fill the two places of P-01, so PP17 is the third.
    auto terzo = Posiz("PP17", "P-01");
    EXPECT_EQ(Testo(terzo, "Status"), "-7");
    // A move the journal cannot record is not made.
    auto senza = Posiz("PP17", "P-04", "");
    // P-04 is active and empty, so the empty depositor is the only obstacle: the journal requires
    // it, and its refusal becomes the answer.
    EXPECT_EQ(Testo(senza, "Status"), "-1");
    EXPECT_EQ(Testo(senza, "Messaggio"),
              "Impossibile tenere\rtraccia in archivio\rdel movimento per\rinsufficienza di dati");
    // PP17 was refused twice, for lack of room and for lack of a depositor, and still has no
    // position. The two journal rows counted next are those of PP10 and PP16.
    EXPECT_EQ(W("SELECT COALESCE(POSIZIONE, 'null') FROM PALLET WHERE CODICE=2017"), "null");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVPAL"), "2");
}

TEST_F(Positioning, TargetPalletStep) {
    EXPECT_EQ(Destinazione("PP10"), parse(R"({"Status":"1","Messaggio":"","Depositante":"MODA","SegnaPallet":"PP10",
        "Posizione":"","Codice":"2010","LottoObbligatorio":false})"));
    struct Caso {
        const char* parametro;
        const char* valore;
        const char* segno;
        const char* status;
        const char* messaggio;
    };
    // A row may switch on one parameter for its own scan. PP10 already holds one parcel, so a
    // limit of 1 is reached without adding any; PP17 holds none and is refused only while
    // RiposizColliPalletPopolati is on.
    for (const Caso& c : std::vector<Caso>{
             {"", "", "PPXX", "-4", "Il pallet scansionato non è codificato"},
             {"", "", "PP14", "-5", "Il pallet scansionato è già uscito"},
             {"", "", "PP18", "-6", "Il pallet scansionato è dedicato agli appartaggi"},
             {"NColliPalletPieno", "1", "PP10", "-7", "Il pallet scansionato ha raggiunto la soglia massima di colli (1)"},
             {"RiposizColliPalletPopolati", "1", "PP17", "-9", "Il pallet scansionato non è popolato"},
         }) {
        if (*c.parametro) data->Parametro(c.parametro, c.valore);
        auto r = Destinazione(c.segno);
        EXPECT_EQ(Testo(r, "Status"), c.status) << c.segno;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.segno;
        // The parameter is emptied again so that it cannot decide a later scan: left on,
        // RiposizColliPalletPopolati would put the empty pallet 2019, expected to be accepted
        // below, under the rule that refuses PP17.
        if (*c.parametro) data->Parametro(c.parametro, "");
    }
    // Pallets named after positions: the mark carries the current depositor's carton mark.
    data->Parametro("PalletUgualiUbicazioni", "1");
    // User 7, the one Json sends, gets NUDO as current depositor. Pallet 2019 is created
    // beforehand with the longer mark, since the scan has to find an existing pallet.
    data->Warehouse().Run(
        "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (900, 'DepositanteCorrente', 'NUDO', 7);\n"
        "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, ENTRATO) VALUES (2019, 'PP10XMDX', 'MODA', 1);\n");
    EXPECT_EQ(Testo(Destinazione("PP10"), "Messaggio"),
              "E' attiva la Modalità pallet uguali a ubicazioni ma il depositante corrente \"NUDO\" non ha la sigla "
              "segnacartone assegnata");
    data->Warehouse().Run("UPDATE TABX SET TESTO='MODA' WHERE CODICE=900;\n");
    // The scanned text is still PP10, but with MODA as current depositor the answer is pallet
    // 2019, not 2010. The caller must therefore go on with the mark and code it gets back, not
    // with what was scanned.
    auto m = Destinazione("PP10");
    EXPECT_EQ(Testo(m, "SegnaPallet"), "PP10XMDX");
    EXPECT_EQ(Testo(m, "Codice"), "2019");
    // Two accepted scans, the first one and the last one; the refusals between them logged
    // nothing.
    EXPECT_EQ(D("SELECT COUNT(*) FROM PALLQNB WHERE DESCRIZIONEOPERAZIONE='SELEZIONE PALLET'"), "2");
}

// Moving the last parcel off a pallet closes it; the journal has the move.
TEST_F(Positioning, ParcelsMoveBetweenPallets) {
    struct Caso {
        const char* barcode;
        const char* codice;
        const char* status;
        const char* messaggio;
    };
    // The parcels RB405, RB406 and RB407 all lie on PP13 and differ in one column each, so every
    // status has a single cause. RB401 is sent to 2010, where it already is.
    for (const Caso& c : std::vector<Caso>{
             {"RBXX", "2017", "-2", "Collo non trovato"},
             {"RB407", "2017", "-3", "Il Collo scansionato appartiene al depositante NUDO"},
             {"RB405", "2010", "-4", "Collo non ancora entrato"},
             {"RB406", "2010", "-5", "Collo già uscito"},
             {"RB401", "2010", "-6", "Il collo è già su questo pallet"},
         }) {
        // The mark is rebuilt from the code as in the fixture: 2017 minus 2000 gives PP17.
        auto r = Sposta(c.barcode, "PP" + std::to_string(std::stoi(c.codice) - 2000), c.codice);
        EXPECT_EQ(Testo(r, "Status"), c.status) << c.barcode;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.barcode;
    }
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL"), "0");

    auto r = Sposta("RB404", "PP17", "2017");
    // Pallet and SegnaPallet in the answer name the pallet the parcel came from, 2016, not the
    // target. PP16 has no position, which the answer shows as dots.
    EXPECT_EQ(r, parse(R"({"Status":"1","Messaggio":"","Codice":"404","Depositante":"MODA","Barcode":"RB404",
        "Pallet":"2016","SegnaPallet":"PP16","Posizione":". . .","Variante":"","Articolo":"","Prodotto":"Y",
        "NumeroDoc":"","Lotto":""})"));
    EXPECT_EQ(W("SELECT PALLET || '|' || OP2 FROM DETTCOLL WHERE CODICECOLLO=404"), "2017|7");
    // PP17 was empty, so the parcel also becomes its first entered one, while PP16 loses its only
    // parcel and is marked as gone with 404 as the last.
    EXPECT_EQ(W("SELECT PRIMOCOLLOENTRATO FROM PALLET WHERE CODICE=2017"), "404");
    EXPECT_EQ(W("SELECT USCITO || '|' || ULTIMOCOLLOUSCITO FROM PALLET WHERE CODICE=2016"), "1|404");
    EXPECT_EQ(W("SELECT CAUSALE || '|' || CODICEPALLETORIGINE || '|' || CODICEPALLETDESTINAZ || '|' || DEPOSITANTE || "
                "'|' || SOSTITUZIONE FROM MOVCOL"),
              "POS|2016|2017|MODA|0");
    // The text matches only if the log has this single row: the five refused moves wrote none, and
    // Sposta makes no pallet scan.
    EXPECT_EQ(D("SELECT BARCODE || '|' || TIPOBARCODE || '|' || DESCRIZIONEOPERAZIONE || '|' || CAUSALEMOVCOL FROM "
                "PALLQNB"),
              "RB404|COLLO|SEL.COLLO POS.ASS.|PCA");

    // Limits of the target: parcels, then products (a product already there still passes).
    data->Parametro("NColliPalletPieno", "1");
    // PP17 now holds RB404, so one parcel already meets the limit of 1.
    EXPECT_EQ(Testo(Sposta("RB401", "PP17", "2017"), "Messaggio"),
              "Il pallet corrente ha raggiunto la soglia massima di colli (1)");
    data->Parametro("NColliPalletPieno", "");
    data->Parametro("MaxProdColPallet", "1");
    // The parcel limit is off again and the product limit takes over: PP17 has product Y, and
    // RB401 with X would make two. Relabelled as Y just below, the same parcel adds no product and
    // passes.
    EXPECT_EQ(Testo(Sposta("RB401", "PP17", "2017"), "Status"), "-8");
    data->Warehouse().Run("UPDATE DETTCOLL SET PRODCOLLO='Y' WHERE CODICECOLLO=401;\n");
    EXPECT_EQ(Testo(Sposta("RB401", "PP17", "2017"), "Status"), "1");
    // RB401 was the only parcel of PP10, so this move closes that pallet as well.
    EXPECT_EQ(W("SELECT USCITO FROM PALLET WHERE CODICE=2010"), "1");
}

// Terminals at once: two pallets for the last place of a position, one
// pallet sent to one position twice, one parcel moved twice onto one pallet.
TEST_F(Positioning, ConcurrentMoves) {
    // Starts the steps together and returns their statuses sorted, because which terminal wins is
    // not fixed. The sort is by text and '-' comes before '1', so a refusal stands first: {"-7",
    // "1"}.
    auto insieme = [&](const std::vector<std::function<object()>>& passi) {
        // The count must equal the number of threads: each one waits until all have arrived, so a
        // higher count would block them forever. The threads hold the latch by reference, and `f`,
        // declared after it, waits for them before the latch is destroyed.
        std::latch via(static_cast<std::ptrdiff_t>(passi.size()));
        std::vector<std::future<object>> f;
        for (const auto& p : passi)
            f.push_back(std::async(std::launch::async, [&via, p] {
                via.arrive_and_wait();
                return p();
            }));
        std::vector<std::string> status;
        for (auto& x : f) status.push_back(Testo(x.get(), "Status"));
        std::sort(status.begin(), status.end());
        return status;
    };
    EXPECT_EQ(insieme({[&] { return Posiz("PP10", "P-04"); }, [&] { return Posiz("PP16", "P-04"); }}),
              (std::vector<std::string>{"-7", "1"}));
    EXPECT_EQ(W("SELECT COUNT(*) FROM PALLET WHERE POSIZIONE='P-04'"), "1");
    // P-01 is empty and has two places, so room is not the reason for the refusal: the second
    // request must see that the pallet is already there.
    EXPECT_EQ(insieme({[&] { return Posiz("PP17", "P-01"); }, [&] { return Posiz("PP17", "P-01"); }}),
              (std::vector<std::string>{"-3", "1"}));
    // One row from the race for P-04 and one from this race; the two losers recorded nothing.
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVPAL"), "2");
    // The late request finds the parcel already on PP17 and gets -6, so the journal keeps one move
    // instead of two.
    EXPECT_EQ(insieme({[&] { return Sposta("RB401", "PP17", "2017"); }, [&] { return Sposta("RB401", "PP17", "2017"); }}),
              (std::vector<std::string>{"-6", "1"}));
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL WHERE CAUSALE='POS'"), "1");
}

// Over TCP only: the connection lost at a move's commit. Asked again on a
// new connection, the move did not happen: the failure is the answer, and
// the next scan makes it.
struct PositioningRecovery : PositioningBase {};

TEST_F(PositioningRecovery, AtTheCommitOfAMove) {
    // The two rounds share one server but use different goods and journals (PP10 with MOVPAL,
    // RB404 with MOVCOL), so each can expect its own count to go from 0 to 1.
    for (const char* punto : {"posizione-commit", "riposizione-commit"}) {
        SCOPED_TRACE(punto);
        // The point is armed before the request starts; the request runs in its own thread because
        // it stays held there until the release.
        ArmPause(pause, punto);
        bool posizione = std::string(punto) == "posizione-commit";
        auto risposta = std::async(std::launch::async,
                                   [&] { return posizione ? Posiz("PP10", "P-04") : Sposta("RB404", "PP17", "2017"); });
        ASSERT_TRUE(WaitPauseReached(pause, punto));
        // Both archives lose their connections while the request is still held. Releasing it first
        // would let the commit go through before the loss.
        KillOtherAttachments(data->Warehouse());
        KillOtherAttachments(data->Documents());
        ReleasePause(pause, punto);
        risposta.get();
        // For a position, Posiz sends two requests; `last` holds the code of the second, the move
        // itself.
        EXPECT_EQ(last, 500);
        EXPECT_EQ(W(posizione ? "SELECT COUNT(*) FROM MOVPAL" : "SELECT COUNT(*) FROM MOVCOL"), "0");
        // The same scan with no repair in between: it must succeed, and exactly one journal row
        // shows that the lost attempt left nothing behind.
        auto again = posizione ? Posiz("PP10", "P-04") : Sposta("RB404", "PP17", "2017");
        EXPECT_EQ(Testo(again, "Status"), "1");
        EXPECT_EQ(W(posizione ? "SELECT COUNT(*) FROM MOVPAL" : "SELECT COUNT(*) FROM MOVCOL"), "1");
    }
}

}  // namespace
}  // namespace quarzel::test
