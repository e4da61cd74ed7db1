// The Firebird server restarts under a running QuarzelSrv whose pool holds
// attachments to it: the server process survives, a request may meet a
// lost attachment once, and the next one works on fresh attachments.
// Registered only as a "tcp:" test, run alone (it restarts the shared server).
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "db/Query.h"
#include "db/Transaction.h"
#include "support/HttpTestClient.h"
#include "support/UserHome.h"

namespace quarzel::test {
namespace {

using namespace std::chrono_literals;

TEST(FirebirdServerRestart, TheServerSurvivesAndTheNextRequestSucceeds) {
    ASSERT_EQ(CurrentDbMode(), DbMode::Tcp);
    std::unique_ptr<UserHome> data;
    RunningServer server([&](const TempDir& home) { data = std::make_unique<UserHome>(home); });
    auto pulsanti = [&] {
        return HttpRequestOnce(server.port, "POST", "/user/pulsanti",
                               {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                               R"({"UtenteId": 1, "Ditta": "MAGAZZINO SUD", "Pulsante": 1})");
    };
    const std::string ok = R"({"Status":"1","Messaggio":"","Regole":"INGRESSO;PALLET;COLLO"})";
    auto r = pulsanti();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->body, ok);

    // The guardian starts the killed server again.
    ASSERT_TRUE(KillTestFirebirdServer(data->Users().Params())) << "the Firebird server did not come back";

    auto first = pulsanti();  // may meet an attachment of the old server
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->status == 200 || first->status == 500) << first->status;
    auto next = pulsanti();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(next->body, ok);
    EXPECT_TRUE(server.process.Running());
}

// The health probe meets the pooled attachment the restart killed: it tries
// once more on a new one, so the first answer after the restart is already
// the truth, and a load balancer never takes a healthy instance out.
TEST(FirebirdServerRestart, HealthIsRightAtTheFirstProbeAfterARestart) {
    ASSERT_EQ(CurrentDbMode(), DbMode::Tcp);
    std::unique_ptr<UserHome> data;
    RunningServer server([&](const TempDir& home) { data = std::make_unique<UserHome>(home); });
    auto salute = [&] { return HttpRequestOnce(server.port, "GET", "/system/health"); };
    auto prima = salute();
    ASSERT_TRUE(prima);
    ASSERT_EQ(prima->status, 200) << prima->body;

    ASSERT_TRUE(KillTestFirebirdServer(data->Users().Params())) << "the Firebird server did not come back";
    std::this_thread::sleep_for(2500ms);  // past the moment an answer is kept

    auto dopo = salute();
    ASSERT_TRUE(dopo);
    EXPECT_EQ(dopo->status, 200) << dopo->body;
    const auto metriche = HttpRequestOnce(server.port, "GET", "/system/metrics");
    ASSERT_TRUE(metriche);
    // The lost attachment was met (and counted), then dropped.
    EXPECT_NE(metriche->body.find("quarzel_firebird_errors_total{code=\""), std::string::npos) << metriche->body;
}

}  // namespace
}  // namespace quarzel::test
