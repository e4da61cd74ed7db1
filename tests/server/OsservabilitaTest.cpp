// What the people who run the server watch, through the real process: the
// request id in every answer and log line, the metrics moving with
// requests (a path that matches no route never becomes a label), the
// health of the user database, and the /system routes for the networks the
// settings allow.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"
#include "support/UserHome.h"

namespace quarzel::test {
namespace {

using namespace std::chrono_literals;

const std::string kTest = "/connessione/TestConnessioneTiravon";

std::string Leggi(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

HttpReply Get(std::uint16_t port, const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& headers = {{"Accept", "*/*"}}) {
    auto r = HttpRequestOnce(port, "GET", path, headers);
    if (!r) throw std::runtime_error("no answer to " + path);
    return *r;
}

// A new request id: 16 hex digits.
bool IdNuovo(const std::string& id) {
    return id.size() == 16 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The log line that holds `pezzo`, without its line break; "" when none does.
std::string RigaCon(const std::string& log, const std::string& pezzo) {
    auto at = log.find(pezzo);
    if (at == std::string::npos) return {};
    auto inizio = log.rfind('\n', at);
    inizio = inizio == std::string::npos ? 0 : inizio + 1;
    return log.substr(inizio, log.find('\n', at) - inizio);
}

// The value of one series in the metrics' text, 0 when it is not there.
double Serie(const std::string& testo, const std::string& serie) {
    std::istringstream in(testo);
    for (std::string riga; std::getline(in, riga);)
        if (riga.starts_with(serie + " ")) return std::stod(riga.substr(serie.size() + 1));
    return 0;
}

struct ConUtenti {
    ConUtenti()
        : server([this](const TempDir& home) { utenti = std::make_unique<UserHome>(home); }) {}
    std::unique_ptr<UserHome> utenti;
    RunningServer server;
};

TEST(Osservabilita, EveryAnswerAndItsLogLineCarryTheRequestId) {
    RunningServer server;
    auto a = Get(server.port, kTest), b = Get(server.port, kTest), ignota = Get(server.port, "/nessuna/rotta");
    EXPECT_TRUE(IdNuovo(a.Header("X-Request-Id"))) << a.Header("X-Request-Id");
    EXPECT_NE(a.Header("X-Request-Id"), b.Header("X-Request-Id"));
    EXPECT_EQ(ignota.status, 404);
    EXPECT_TRUE(IdNuovo(ignota.Header("X-Request-Id")));
    // A proxy's id is kept when it is a plain token, replaced otherwise.
    auto delProxy = Get(server.port, kTest, {{"Accept", "*/*"}, {"X-Request-Id", "4f2a9c-nginx.7"}});
    EXPECT_EQ(delProxy.Header("X-Request-Id"), "4f2a9c-nginx.7");
    auto strano = Get(server.port, kTest, {{"Accept", "*/*"}, {"X-Request-Id", "a b\"c"}});
    EXPECT_TRUE(IdNuovo(strano.Header("X-Request-Id"))) << strano.Header("X-Request-Id");

    const std::string log = Leggi(server.home.Path() / "logs" / "QuarzelSrv.log");
    // "GET <path> 200 <ms> ms id=<id> from <caller>"
    const std::string riga = RigaCon(log, "id=4f2a9c-nginx.7 ");
    EXPECT_NE(riga.find(" info "), std::string::npos) << riga;
    EXPECT_NE(riga.find("] GET " + kTest + " 200 "), std::string::npos) << riga;
    EXPECT_TRUE(riga.ends_with(" ms id=4f2a9c-nginx.7 from 127.0.0.1")) << riga;
    EXPECT_NE(log.find("GET /nessuna/rotta 404 "), std::string::npos) << log;
    EXPECT_NE(log.find("id=" + a.Header("X-Request-Id")), std::string::npos);
    EXPECT_NE(server.process.Output().find("id=" + b.Header("X-Request-Id")), std::string::npos);  // the console too
}

TEST(Osservabilita, MetricsMoveWithRequests) {
    ConUtenti s;
    const auto port = s.server.port;
    const std::string ok = "quarzel_http_requests_total{route=\"" + kTest + "\",status=\"200\"}";
    const std::string nessuna = "quarzel_http_requests_total{route=\"unmatched\",status=\"404\"}";
    const std::string durate = "quarzel_http_request_duration_seconds_count{route=\"" + kTest + "\"}";
    const auto prima = Get(port, "/system/metrics", {});  // a scraper may send no Accept at all
    ASSERT_EQ(prima.status, 200);
    EXPECT_TRUE(prima.Header("Content-Type").starts_with("text/plain; version=0.0.4")) << prima.Header("Content-Type");

    for (int i = 0; i < 3; ++i) Get(port, kTest);
    Get(port, "/nessuna/rotta-7f3e");
    Get(port, "/nessuna/rotta-9a1b");
    ASSERT_EQ(Get(port, "/system/health").status, 200);
    const auto dopo = Get(port, "/system/metrics");

    EXPECT_EQ(Serie(dopo.body, ok) - Serie(prima.body, ok), 3);
    EXPECT_EQ(Serie(dopo.body, nessuna) - Serie(prima.body, nessuna), 2);
    EXPECT_EQ(Serie(dopo.body, durate) - Serie(prima.body, durate), 3);
    EXPECT_EQ(dopo.body.find("rotta-7f3e"), std::string::npos);
    EXPECT_EQ(Serie(dopo.body, "quarzel_http_requests_in_service"), 1);  // the scrape itself
    // The health probe's attachment stays in the pool.
    const std::string db = "{database=\"" + s.utenti->Users().Name() + "\"}";
    EXPECT_EQ(Serie(dopo.body, "quarzel_db_attachments_open" + db), 1) << dopo.body;
    EXPECT_EQ(Serie(dopo.body, "quarzel_db_attachments_idle" + db), 1);
    EXPECT_NE(dopo.body.find("# TYPE quarzel_prints_total counter"), std::string::npos);
    EXPECT_NE(dopo.body.find("# TYPE quarzel_firebird_errors_total counter"), std::string::npos);
}

TEST(Osservabilita, HealthOfTheUserDatabase) {
    ConUtenti s;
    const auto port = s.server.port;
    auto ok = Get(port, "/system/health", {});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "{\"status\":\"ok\",\"database\":\"" + s.utenti->Users().Name() + "\"}");

    // Removed: within the few seconds an answer is kept, the probe says so.
    std::filesystem::remove(s.utenti->Users().Path());
    HttpReply giu;
    for (auto fine = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < fine;) {
        giu = Get(port, "/system/health");
        if (giu.status != 200) break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(giu.status, 503);
    EXPECT_NE(giu.body.find("\"reason\":\"user database file missing: "), std::string::npos) << giu.body;
    EXPECT_FALSE(std::filesystem::exists(s.utenti->Users().Path()));
}

TEST(Osservabilita, AFileThatIsNoDatabaseIsUnhealthyAndCountedAsAFirebirdError) {
    RunningServer server([](const TempDir& home) {
        home.Write("utenti.fdb", std::string(8192, 'x'));
        home.Write("ParametriQuarzelDovrel.ini", "[CONFIG]\r\nPercorsoDatabase=" + (home.Path() / "utenti.fdb").string() + "\r\n");
    });
    auto giu = Get(server.port, "/system/health");
    EXPECT_EQ(giu.status, 503);
    EXPECT_NE(giu.body.find("not a database"), std::string::npos) << giu.body;
    auto metriche = Get(server.port, "/system/metrics").body;
    EXPECT_GE(Serie(metriche, "quarzel_firebird_errors_total{code=\"335544323\"}"), 1) << metriche;
}

TEST(Osservabilita, SystemRoutesForTheNetworksTheSettingsAllow) {
    RunningServer server([](const TempDir& home) {
        std::string ini = Leggi(home.Path() / "ParametriQuarzelFerrant.ini");
        home.Write("ParametriQuarzelFerrant.ini", ini + "[SISTEMA]\r\nRetiAmmesse=127.0.0.2/32, fd00::/8\r\n");
    });
    for (const char* path : {"/system/health", "/system/metrics", "/system/serverconfig.info"}) {
        HttpConnection ammessa(server.port, "127.0.0.2"), altra(server.port, "127.0.0.3");
        auto si = ammessa.Request("GET", path, {{"Accept", "*/*"}});
        auto no = altra.Request("GET", path, {{"Accept", "*/*"}});
        ASSERT_TRUE(si && no) << path;
        EXPECT_NE(si->status, 403) << path;
        EXPECT_EQ(no->status, 403) << path;
    }
}

}  // namespace
}  // namespace quarzel::test
