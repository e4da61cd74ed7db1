// The shipment service's client against a fake of the service on a
// loopback port: login and bearer token, every error path with its text,
// the sender's create, modify and offline mode, the time limit.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "DataModuleHome.h"
#include "shipments/service/TravontRest.h"
#include "support/FakeTravont.h"
#include "support/LogCapture.h"

namespace quarzel::shipments {
namespace {

// The fixture's parties are complete, so Verifica passes and each test needs to change just the
// one thing it is about. The members' order matters: fake exists before the constructor body asks
// for its address, and it is destroyed after dm, which talks to it.
struct TravontRestTest : DataModuleTest {
    TravontRestTest() {
        Parametro("RestTravont_User", fake.user);
        Parametro("RestTravont_Password", fake.password);
        Parametro("RestTravont_IP", fake.Indirizzo());
        // Two seconds keeps the tests short but is also the figure ASlowServiceEndsAtTheTimeLimit
        // relies on: its reply is held back 3500 ms, so raising requestTimeout above that would
        // let the reply arrive.
        env.http.connectTimeout = std::chrono::seconds(2);
        env.http.requestTimeout = std::chrono::seconds(2);
        dm = CreaDataModuleFerrant(env);
        // The id turns up again in expected values: "77" as RiferimCorrisp of the created
        // document, and at the end of the offline number "SRL24.77".
        s.IdSpedizione = 77;
        s.DataCompetenza = *platform::EncodeDate(2024, 6, 3);
        s.Mitt_RagSoc = "DEMO SRL";
        s.Mitt_Indirizzo = "Via Roma 1";
        s.Mitt_Citta = "Milano";
        s.Mitt_Nazione = "IT";
        s.Dest_RagSoc = "Negozio";
        s.Dest_Indirizzo = "Corso 5";
        s.Dest_Citta = "Milano";
        s.Dest_Nazione = "IT";
    }
    // Changes a parameter after dm has been built, so that one test can go through several
    // settings. Values stay until set again, which is why a test restores one before it checks the
    // next.
    void Imposta(const std::string& nome, const std::string& valore) {
        dm->KvrTabX().SetParametroTesto(nome, valore, 0);
    }
    // Verifica and Esegui of a sender; the error text, or "" and the practice number.
    std::pair<std::string, std::string> Invia() {
        // A new sender for each call, so no state of an earlier send is carried over in it. It
        // gets the address of the fixture's s, hence a test alters s before calling Invia. No rows
        // are given.
        TTravont_InviaSpedizione invio(dm.get());
        invio.Dati.Spediz = &s;
        TNotifiche n;
        // A shipment that fails the check ends here with the notifications' text; Esegui is not
        // called.
        if (!invio.Verifica(n)) return {n.GetText(), ""};
        std::string errore;
        if (!invio.Esegui(errore)) return {errore, ""};
        return {"", invio.NrPratica()};
    }

    test::FakeTravont fake;
    std::unique_ptr<TDataModuleFerrant> dm;
    TDatiSpediz s;
};

TEST_F(TravontRestTest, ACreateLogsInSendsTheDocumentAndGivesThePracticeNumber) {
    test::LogCapture log;
    // The request line is looked for in the log below, so the level is lowered to debug for the
    // send. It is a process-wide setting and is raised again before the first ASSERT, which could
    // leave the test early.
    spdlog::set_level(spdlog::level::debug);
    auto [errore, pratica] = Invia();
    spdlog::set_level(spdlog::level::info);
    ASSERT_EQ(errore, "");
    EXPECT_EQ(pratica, "TRV25.0001");
    auto ricevute = fake.Ricevute();
    // One login and one create. It is an ASSERT because the lines below index both requests.
    ASSERT_EQ(ricevute.size(), 2u);
    EXPECT_EQ(ricevute[0].method, "POST");
    EXPECT_EQ(ricevute[0].target, "/login");
    EXPECT_EQ(ricevute[0].Header("Accept"), "application/json;charset=UTF-8;");
    EXPECT_EQ(ricevute[0].Header("Content-Type"), "");  // the client names no content type
    // Both sides are parsed, so the order of the members and the spacing of the body don't matter.
    EXPECT_EQ(boost::json::parse(ricevute[0].body),
              boost::json::parse(R"({"jwtusername":"ufficio","jwtpassword":"s3gr3t0!"})"));
    EXPECT_EQ(ricevute[1].target, "/spedizioni");
    EXPECT_EQ(ricevute[1].Header("Authorization"), "Bearer " + fake.token);
    auto doc = boost::json::parse(ricevute[1].body).as_object();
    EXPECT_EQ(doc["RiferimCorrisp"], "77");
    // Twelve references is the count for a shipment without rows; a parcel's own DP number would
    // add another.
    EXPECT_EQ(doc["SpedRif"].as_array().size(), 12u);
    EXPECT_TRUE(log.Contains("Travont POST")) << log.Text();
    // Neither the password nor the token may reach the log, even at debug level, where the
    // requests are traced.
    EXPECT_FALSE(log.Contains(fake.password)) << log.Text();
    EXPECT_FALSE(log.Contains(fake.token)) << log.Text();
}

TEST_F(TravontRestTest, AModifyGoesToThePracticeNumberAndKeepsIt) {
    // A shipment that already has a practice number is modified, not created: the number turns the
    // POST to "/spedizioni" into a PUT whose path ends with it.
    s.Id_Travont = "TRV24.0042";
    auto [errore, pratica] = Invia();
    ASSERT_EQ(errore, "");
    EXPECT_EQ(pratica, "TRV24.0042");  // the reply's Success without NPratica is enough
    auto ricevute = fake.Ricevute();
    ASSERT_EQ(ricevute.size(), 2u);
    EXPECT_EQ(ricevute[1].method, "PUT");
    EXPECT_EQ(ricevute[1].target, "/spedizioni/spedizione_completa/TRV24.0042");
}

TEST_F(TravontRestTest, RefusalsAndErrorsSayWhatHappened) {
    using R = test::RispostaFinta;
    // The expected text has a first line for the kind of failure and a second for the detail. A
    // 2xx reply gives "Risposta negativa", other statuses "Errore di comunicazione". The detail
    // comes from the best source there is: the reply's message ("Colli mancanti"), else the raw
    // body ("<html>boom</html>"), else the status line ("Errore HTTP 503 Service Unavailable").
    struct Caso {
        const char* nome;
        R risposta;
        std::string errore;
    } casi[] = {
        {"refused", {200, "OK", R"({"Success":false,"Err_Message":"Reparto sconosciuto"})"},
         "Risposta negativa da Travont\r\nReparto sconosciuto"},
        {"no practice number", {200, "OK", R"({"Success":true})"},
         "Risposta negativa da Travont\r\nDato Nr. Pratica Travont non ricevuto"},
        {"empty 2xx", {200, "OK", ""}, "Risposta negativa da Travont\r\n"},
        {"error reply", {422, "Unprocessable", R"({"apperrorcode":12,"message":"Colli mancanti"})"},
         "Errore di comunicazione con Travont\r\nColli mancanti"},
        {"error without JSON", {500, "Internal Server Error", "<html>boom</html>"},
         "Errore di comunicazione con Travont\r\nBody does not contain a valid json or is empty:<html>boom</html>"},
        {"error with empty body", {503, "Service Unavailable", ""},
         "Errore di comunicazione con Travont\r\nErrore HTTP 503 Service Unavailable"},
    };
    for (const auto& c : casi) {
        // The handler holds c by reference. That works because each send has ended before the next
        // turn replaces the handler, and none follows the loop.
        fake.Spedizioni([&](const test::RichiestaRicevuta&) { return c.risposta; });
        EXPECT_EQ(Invia().first, c.errore) << c.nome;
    }
}

TEST_F(TravontRestTest, ConnectionFailures) {
    fake.Login([](const test::RichiestaRicevuta&) {
        return test::RispostaFinta{401, "Unauthorized", R"({"apperrorcode":7,"message":"Utente bloccato"})"};
    });
    // A refused login has its own first line, unlike a refused shipment, followed by the message
    // of the reply.
    EXPECT_EQ(Invia().first, "Impossibile stabilire la connessione al server rest Travont\r\nUtente bloccato");

    // The login succeeds by status, but a token made only of spaces counts as empty and is
    // reported as a communication error.
    fake.Login([](const test::RichiestaRicevuta&) { return test::RispostaFinta{200, "OK", R"({"token":"   "})"}; });
    EXPECT_EQ(Invia().first, "Errore di comunicazione con Travont\r\nToken is empty.");

    // The blank-token login is still scripted, so this text shows that a missing password is
    // reported ahead of anything the login would say.
    Imposta("RestTravont_Password", "");
    EXPECT_EQ(Invia().first, "Parametri incompleti (Password mancante)");

    // The password has to be put back first, or its absence would hide the connection failure
    // wanted here.
    Imposta("RestTravont_Password", fake.password);
    Imposta("RestTravont_IP", "http://127.0.0.1:" + std::to_string(test::PortaChiusa()) + "/");
    auto [errore, pratica] = Invia();
    // Only the beginning is compared, since the rest describes the socket error and is not fixed
    // by this test. rfind from position 0 finds the text at the very start or not at all.
    EXPECT_EQ(errore.rfind("Impossibile stabilire la connessione al server rest Travont\r\n", 0), 0u) << errore;
}

TEST_F(TravontRestTest, ASlowServiceEndsAtTheTimeLimit) {
    fake.Spedizioni([](const test::RichiestaRicevuta&) {
        // The reply itself is a good one with a practice number, so the only thing that can make
        // the send fail is the delay of 3500 ms against the limit of 2 s.
        return test::RispostaFinta{200, "OK", R"({"Success":true,"NPratica":"X"})", std::chrono::milliseconds(3500)};
    });
    auto [errore, pratica] = Invia();
    EXPECT_EQ(errore.rfind("Errore di comunicazione con Travont\r\nTempo massimo superato", 0), 0u) << errore;
}

TEST_F(TravontRestTest, TheAddressIsGluedToTheResourceAsItStands) {
    // No slash is put between address and resource: "/api" and "login" become "/apilogin". The
    // parameter's value must therefore end with its own slash.
    Imposta("RestTravont_IP", "http://127.0.0.1:" + std::to_string(fake.Port()) + "/api");
    // The result is ignored, because only the target of the first request matters.
    Invia();
    auto ricevute = fake.Ricevute();
    ASSERT_FALSE(ricevute.empty());
    EXPECT_EQ(ricevute[0].target, "/apilogin");
}

TEST_F(TravontRestTest, OfflineSendsNothingAndGivesTheLocalNumber) {
    Imposta("RestTravont_Offline", "1");
    auto [errore, pratica] = Invia();
    EXPECT_EQ(errore, "");
    EXPECT_EQ(pratica, "SRL24.77");
    // Not even the login is sent.
    EXPECT_TRUE(fake.Ricevute().empty());
}

TEST_F(TravontRestTest, ACompleteShipmentIsReadBack) {
    fake.Spedizioni([](const test::RichiestaRicevuta& r) {
        // Any other path gets a 404, so the reading below also proves that the practice number
        // ended up in the address.
        if (r.target != "/spedizioni/spedizione_completa/TRV1") return test::RispostaFinta{404, "Not Found", ""};
        return test::RispostaFinta{200, "OK",
                                   R"({"Success":true,"spedizione":{"DestRagSoc":"Negozio","Colli":2},)"
                                   R"("spedindicatori":[{"Indicatore":"AP"}]})"};
    });
    std::unique_ptr<TRestTravont> rest;
    std::string messaggio;
    // The same connection serves both readings below; the text in messaggio is filled for a failed
    // connection and checked at the end.
    ASSERT_TRUE(ConnettiRestTravont(*dm, rest, messaggio)) << messaggio;
    TSpedizioneTravontDati dati;
    std::string errore;
    ASSERT_TRUE(rest->RiceviSpedizione("TRV1", dati, errore)) << errore;
    EXPECT_EQ(dati.Testata.DestRagSoc(), "Negozio");
    EXPECT_EQ(dati.Testata.Colli(), 2);
    EXPECT_EQ(dati.SpedIndicatori.Count(), 1u);
    EXPECT_EQ(fake.Ricevute().back().method, "GET");

    // Success alone is not enough for a reading: without the "spedizione" node the reply is
    // refused, although its status and flag are good.
    fake.Spedizioni([](const test::RichiestaRicevuta&) { return test::RispostaFinta{200, "OK", R"({"Success":true})"}; });
    EXPECT_FALSE(rest->RiceviSpedizione("TRV1", dati, errore));
    EXPECT_EQ(errore, "Risposta non riconosciuta (non trovato nodo \"spedizione\")");

    // Connecting directly words a missing parameter differently from the sender, which says
    // "Parametri incompleti (...)".
    Imposta("RestTravont_User", "");
    EXPECT_FALSE(ConnettiRestTravont(*dm, rest, messaggio));
    EXPECT_EQ(messaggio, "Connessione rest fallita: User mancante");
}

}  // namespace
}  // namespace quarzel::shipments
