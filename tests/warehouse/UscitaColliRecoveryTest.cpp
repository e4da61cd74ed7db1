// The outbound loading when the connection to the Firebird server is lost
// at a commit point: the answer tells the truth about the parcels, and the
// next scan of the carton leaves nothing half-done. Over TCP only: the
// server's attachments are killed through MON$ATTACHMENTS while the request
// is held at the point.
#include <gtest/gtest.h>

#include <future>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "support/HttpTestClient.h"
#include "support/PausePoints.h"
#include "warehouse/OutboundHome.h"

namespace quarzel::test {
namespace {

using boost::json::object;
using boost::json::parse;

struct Risposta {
    int http = 0;
    std::string status, messaggio;
};

struct OutboundRecovery : ::testing::Test {
    OutboundRecovery()
        : server([this](const TempDir& home) {
              data = std::make_unique<InboundHome>(home);
              AggiungiUscita(*data);
              AggiungiPortale(*data);
              data->Warehouse().Run(
                  "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, CODICEDEPOSITANTE, CODICEDESTINATARIO, CODICEORDINE, CHIUSURACARTONE) VALUES (12, 'CR', 'MODA', NULL, 510, 1);\n"
                  "INSERT INTO DETTPKLIST VALUES (12, 109);\nINSERT INTO DETTPKLIST VALUES (12, 110);\n");
          }) {}

    Risposta Cartone(const std::string& cartone) {
        object body{{"UtenteId", 7}, {"Ditta", "MAGAZZINO"}, {"Cartone", cartone}, {"Lista", "SL10"},
                    {"ClienteDepositante", "MODA"}};
        auto r = HttpRequestOnce(server.port, "POST", "/UscitaColli/InputCartone",
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                 boost::json::serialize(body));
        if (!r) throw std::runtime_error("no answer for " + cartone);
        Risposta risposta{r->status, "", ""};
        if (r->status == 200) {
            auto o = parse(r->body).as_object();
            risposta.status = std::string(o.at("Status").as_string());
            risposta.messaggio = std::string(o.at("Messaggio").as_string());
        }
        return risposta;
    }
    // Scans with the request held at `punto` while the server's attachments
    // to both archives are killed.
    Risposta CartoneConnessionePersaA(const std::string& punto, const std::string& cartone) {
        ArmPause(pause, punto);
        auto risposta = std::async(std::launch::async, [&] { return Cartone(cartone); });
        EXPECT_TRUE(WaitPauseReached(pause, punto)) << punto << " never reached";
        KillOtherAttachments(data->Warehouse());
        KillOtherAttachments(data->Documents());
        ReleasePause(pause, punto);
        return risposta.get();
    }

    std::string W(const std::string& sql) { return data->Warehouse().Scalar(sql); }
    std::string D(const std::string& sql) { return data->Documents().Scalar(sql); }
    std::string Usciti() {
        return W("SELECT LIST(CODICECOLLO) FROM (SELECT CODICECOLLO FROM MOVCOL WHERE CAUSALE='OUT' ORDER BY CODICECOLLO)");
    }

    TempDir pause;
    bool pauseOn = (setenv("QUARZEL_TEST_PAUSE_DIR", pause.Path().c_str(), 1), true);
    std::unique_ptr<InboundHome> data;
    RunningServer server;
};

// Lost after the first parcel of a carton left: the answer says the carton
// left in part; the next scan loads the rest.
TEST_F(OutboundRecovery, AfterAParcelLeft) {
    auto r = CartoneConnessionePersaA("uscita-collo", "CR");
    EXPECT_EQ(r.status, "-21");
    EXPECT_EQ(r.messaggio,
              "Cartone uscito\rin parte: 1 colli\rsu 2.\rConnessione al\rdatabase persa:\rRipetere la lettura\rdel cartone");
    EXPECT_EQ(Usciti(), "109");
    EXPECT_EQ(W("SELECT USCITO FROM DETTCOLL WHERE CODICECOLLO=110"), "0");
    auto again = Cartone("CR");
    EXPECT_EQ(again.status, "1");
    EXPECT_EQ(Usciti(), "109,110");
}

// Lost before the commit of the parcel's exit: asked again on a new
// connection, it did not happen, and the failure is the answer.
TEST_F(OutboundRecovery, AtTheCommitOfTheExit) {
    auto r = CartoneConnessionePersaA("uscita-commit-collo", "C1");
    EXPECT_EQ(r.http, 500);
    EXPECT_EQ(Usciti(), "<null>");  // none
    EXPECT_EQ(W("SELECT USCITO FROM DETTCOLL WHERE CODICECOLLO=101"), "0");
    EXPECT_EQ(Cartone("C1").status, "1");
    EXPECT_EQ(Usciti(), "101");
}

// Lost after the replacement and the exit committed, before the portal's
// exchange did: the parcel is out, the answer says what is missing, and the
// next scan of the carton exchanges the barcodes once.
TEST_F(OutboundRecovery, BeforeThePortalExchange) {
    data->Documents().Run(
        "INSERT INTO P_ORDINI VALUES ('S1', 'AUTORIZZATO', CURRENT_TIMESTAMP);\n"
        "INSERT INTO P_ORDINI VALUES ('S3', 'CONFERMA AGE', CURRENT_TIMESTAMP);\n"
        "INSERT INTO P_STOINSCAR VALUES ('S1', 5, 'BC103', '1');\n"
        "INSERT INTO P_STOINSCAR VALUES ('S3', 6, 'BC104', '1');\n");
    auto r = CartoneConnessionePersaA("uscita-collo", "C3");
    EXPECT_EQ(r.status, "1");
    EXPECT_EQ(r.messaggio,
              "Cartone uscito.\rConnessione al\rdatabase persa:\rda completare\r- scambio sul portale\r"
              "Ripetere la lettura\rdel cartone\rConteggi non\rdisponibili");
    EXPECT_EQ(Usciti(), "104");
    EXPECT_EQ(W("SELECT CODICEORDINEIMPEGNO FROM DETTCOLL WHERE CODICECOLLO=104"), "520");
    EXPECT_EQ(W("SELECT COUNT(*) FROM QZ_LAVORIAPERTI"), "1");
    EXPECT_EQ(D("SELECT COUNT(*) FROM P_LOGSWAP"), "0");

    auto again = Cartone("C3");
    EXPECT_EQ(again.status, "-5");
    EXPECT_EQ(again.messaggio, "Il cartone 3 non ha colli da far uscire");
    EXPECT_EQ(D("SELECT LIST(IDSESSIONE || ':' || CODICEPRODOTTO) FROM (SELECT * FROM P_STOINSCAR ORDER BY IDSESSIONE)"),
              "S1:BC104,S3:BC103");
    EXPECT_EQ(D("SELECT COUNT(*) FROM P_LOGSWAP"), "2");
    EXPECT_EQ(W("SELECT COUNT(*) FROM QZ_LAVORIAPERTI"), "0");
    // Once is enough.
    EXPECT_EQ(Cartone("C3").status, "-5");
    EXPECT_EQ(D("SELECT COUNT(*) FROM P_LOGSWAP"), "2");
    EXPECT_EQ(Usciti(), "104");
}

// Lost at the commit of a closed-pallet command: counting it again could
// count twice, so the answer says the outcome is unknown.
TEST_F(OutboundRecovery, AtTheCommitOfAClosedPalletCommand) {
    auto r = CartoneConnessionePersaA("uscita-pallet-chiusi", "INCPL10");
    EXPECT_EQ(r.status, "0");
    EXPECT_EQ(r.messaggio, "Esito incerto:\rconnessione al\rdatabase persa.\rVerificare i\rpallet chiusi");
    EXPECT_EQ(W("SELECT COALESCE(CLOSEDPALLETS, 0) FROM LISPREL WHERE CODICE=10"), "0");
}

}  // namespace
}  // namespace quarzel::test
