// The shipment service accepts the connection and never answers: the
// back office's request ends at the [SERVIZI] time limit with the service's
// failure in its answer, and meanwhile the terminals' requests and the other
// back-office routes are answered as usual (outside calls run in a lane of
// their own).
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "BackOfficeHome.h"

namespace quarzel::shipments {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

struct ServizioMuto : ::testing::Test, test::BackOfficeHome {
    ServizioMuto() : BackOfficeHome("[SERVIZI]\r\nTimeoutConnessioneSecondi=1\r\nTimeoutRichiestaSecondi=2\r\n") {}
};

TEST_F(ServizioMuto, ARequestToAServiceThatNeverAnswersEndsAtItsLimitAndHoldsNothingElseUp) {
    // The fake holds its answer far beyond the limit.
    travont.Spedizioni([](const test::RichiestaRicevuta&) { return test::RispostaFinta{200, "OK", "{}", 5s}; });
    const object party{{"Codice", "MUTO"}, {"RagSoc", "Winkel BV"}, {"Nazione", "NL"}, {"FlagMittente", 0}};
    auto lenta = std::async(std::launch::async, [&] {
        return Chiama("POST", "/anagrafiche/codificasoggetto", boost::json::serialize(party));
    });
    // Once the call is with the service, other requests come and go.
    for (auto fine = std::chrono::steady_clock::now() + 10s;
         travont.Ricevute().size() < 2 && std::chrono::steady_clock::now() < fine;)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(travont.Ricevute().size(), 2u);  // the login, then the party
    for (int i = 0; i < 10; ++i) {
        const auto terminale = test::HttpRequestOnce(server.port, "GET", "/connessione/TestConnessioneTiravon",
                                                     {{"Accept", "*/*"}});
        ASSERT_TRUE(terminale);
        EXPECT_EQ(terminale->body, "TiravonRestDemo01");
        EXPECT_EQ(Chiama("GET", "/anagrafiche/test").status, 200);
    }
    EXPECT_EQ(lenta.wait_for(0s), std::future_status::timeout);  // those did not wait behind it

    const auto risposta = lenta.get();
    ASSERT_EQ(risposta.status, 200) << risposta.body;
    const auto esito = boost::json::parse(risposta.body).as_object();
    EXPECT_EQ(esito.at("Status").as_string(), "-1");
    EXPECT_NE(std::string(esito.at("Messaggio").as_string()).find("Tempo massimo superato"), std::string::npos) << risposta.body;
}

}  // namespace
}  // namespace quarzel::shipments
