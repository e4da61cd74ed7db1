// The print server's client against a fake print server on a loopback port:
// the print request and the printer check as sent, the settings' messages,
// refusals, transport errors.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "labels/TiravonPrintClient.h"
#include "platform/Base64.h"
#include "support/FakeHttpService.h"

namespace quarzel::labels {
namespace {

using test::RichiestaRicevuta;
using test::RispostaFinta;

// Gives each test its own fake server and a client with all four settings filled in, so a test
// changes only what it is about. Unless Risposta replaces the answer, the server reports success
// (Status "1"), and Errore turns the outcome of a client call into a string to compare.
struct TiravonTest : ::testing::Test {
    // Both members are already built when this body runs, although they are declared further down,
    // so the port is known here.
    TiravonTest() {
        client.ServerURL = "http://127.0.0.1:" + std::to_string(server.Port());
        client.Operatore = 3;
        client.Ditta = "DEMO SRL";
        client.NumeroStampante = 2;
    }
    // An empty result means either no exception or an ETiravonPrint with an empty text. Other
    // exception types pass through and fail the test.
    std::string Errore(const std::function<void()>& f) {
        try {
            f();
            return "";
        } catch (const ETiravonPrint& e) {
            return e.what();
        }
    }
    void Risposta(RispostaFinta r) {
        // The answer is captured by value because the lambda is used after this call has returned.
        server.CambiaCopione([r](const RichiestaRicevuta&) { return r; });
    }
    test::FakeHttpService server{
        [](const RichiestaRicevuta&) { return RispostaFinta{200, "OK", R"({"Status":"1","Messaggio":""})"}; }};
    TTarvelTiravonPrintClient client;
};

TEST_F(TiravonTest, APrintRequestCarriesTheScriptInMimeBase64) {
    // 100 bytes make 34 groups of three, the last one padded, so 136 base64 characters: a line of
    // 76, CR LF, then 60 more.
    std::string script(100, 'Z');
    EXPECT_EQ(Errore([&] { client.RichiediStampa(script); }), "");
    auto r = server.Ricevute().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/zplprint/zplprint");
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.Header("Authorization"), "");
    auto corpo = boost::json::parse(r.body).as_object();
    EXPECT_EQ(corpo.at("Operatore"), 3);
    EXPECT_EQ(corpo.at("Ditta"), "DEMO SRL");
    EXPECT_EQ(corpo.at("NumeroStampante"), 2);
    EXPECT_EQ(corpo.at("SalvaJSon"), false);
    EXPECT_EQ(corpo.at("SalvaZPL"), false);
    std::string etichetta(corpo.at("StringaEtichetta").as_string());
    EXPECT_EQ(etichetta.find("\r\n"), 76u);  // one line break, after the 76th character
    // Starts at 77, past the break found at 76, so a second or trailing break would be found.
    EXPECT_EQ(etichetta.find("\r\n", 77), std::string::npos);
    EXPECT_EQ(platform::Base64Decode(etichetta), script);

    EXPECT_EQ(Errore([&] { client.RichiediCheck(); }), "");
    auto check = server.Ricevute().at(1);
    EXPECT_EQ(check.target, "/zplprint/check");
    // Comparing parsed values ignores member order and spacing, but an additional member would
    // fail.
    EXPECT_EQ(boost::json::parse(check.body),
              boost::json::parse(R"({"Operatore":3,"Ditta":"DEMO SRL","NumeroStampante":2})"));
}

TEST_F(TiravonTest, MissingSettingsStopBeforeAnyTraffic) {
    struct Caso {
        std::function<void(TTarvelTiravonPrintClient&)> cambia;
        std::string messaggio;
    } casi[] = {
        {[](auto& c) { c.ServerURL = ""; }, "URL server mancante o non valorizzato"},
        {[](auto& c) { c.Operatore = 0; }, "Operatore mancante o non valido"},
        {[](auto& c) { c.Ditta = ""; }, "Ditta mancante o non valorizzato"},
        {[](auto& c) { c.NumeroStampante = 0; }, "Numero stampante mancante o non valido"},
    };
    for (auto& c : casi) {
        // Each case spoils one setting of a fresh copy, so the expected message can come only from
        // that setting.
        TTarvelTiravonPrintClient copia = client;
        c.cambia(copia);
        EXPECT_EQ(Errore([&] { copia.RichiediStampa("^XA^XZ"); }), c.messaggio);
        EXPECT_EQ(Errore([&] { copia.RichiediCheck(); }), c.messaggio);
    }
    // Covers all eight calls above, two for each case.
    EXPECT_TRUE(server.Ricevute().empty());
}

TEST_F(TiravonTest, RefusalsAndErrors) {
    struct Caso {
        RispostaFinta risposta;
        std::string errore;
    } casi[] = {
        {{200, "OK", R"({"Status":"0","Messaggio":"Stampante 2 spenta"})"}, "Stampante 2 spenta"},
        {{200, "OK", R"({"Status":"0","Messaggio":""})"}, ""},
        {{200, "OK", R"({"Status":"0"})"}, ""},
        {{200, "OK", R"({"Status":0,"Messaggio":"Stampante 2 senza carta"})"}, "Stampante 2 senza carta"},
        {{500, "Internal Server Error", "boom"}, "Errore HTTP 500 Internal Server Error"},
        {{200, "OK", "non json"}, "Risposta del server di stampa non leggibile (8 byte)"},
    };
    for (const auto& c : casi) {
        Risposta(c.risposta);
        // Errore would not do here: two cases expect a refusal with an empty message, which it
        // returns for success too.
        bool rifiutata = false;
        try {
            client.RichiediStampa("^XA^XZ");
        } catch (const ETiravonPrint& e) {
            rifiutata = true;
            EXPECT_EQ(e.what(), c.errore);
        }
        EXPECT_TRUE(rifiutata) << c.errore;
    }
    // The error text for a refused connection is left open; only its presence is checked.
    client.ServerURL = "http://127.0.0.1:" + std::to_string(test::PortaChiusa());
    EXPECT_NE(Errore([&] { client.RichiediCheck(); }), "");
}

TEST_F(TiravonTest, APrintServerThatDoesNotAnswerEndsAtTheTimeLimit) {
    client.Limiti.connectTimeout = std::chrono::seconds(1);
    client.Limiti.requestTimeout = std::chrono::seconds(1);
    // The delay of 2.5 s exceeds both one-second limits added together.
    Risposta({200, "OK", R"({"Status":"1","Messaggio":""})", std::chrono::milliseconds(2500)});
    const auto errore = Errore([&] { client.RichiediStampa("^XA^XZ"); });
    EXPECT_NE(errore, "");  // without the limit the late answer would be a success
}

}  // namespace
}  // namespace quarzel::labels
