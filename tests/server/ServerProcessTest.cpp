// The real QuarzelSrv process: start lines, the port, the answers a client
// sees over HTTP, and how it stops.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace quarzel::test {
namespace {

// A route that declares a produced type does not match a request without Accept, so the requests
// here send the wildcard.
const std::vector<std::pair<std::string, std::string>> kAcceptAll{{"Accept", "*/*"}};

// A file that cannot be opened gives "", so a search in the result fails the expectation instead
// of throwing.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ServerProcess, PrintsTheStartLinesInOrderAndLogsTheStart) {
    RunningServer server;
    auto lines = server.process.OutputLines();
    // Asserted before the lines are indexed, since a shorter output would make the accesses below
    // run past the end.
    ASSERT_GE(lines.size(), 5u) << server.process.Output();
    std::string port = std::to_string(server.port);
    EXPECT_EQ(lines[0], "** DMVCFramework Server ** build 3.2.2-nitrogen");
    EXPECT_EQ(lines[1], "QuarzelSrv 20/10/2025 - 1");
    EXPECT_EQ(lines[2], "Starting HTTP Server on port " + port);
    // Searched rather than compared, so the line may carry other text around the message.
    EXPECT_NE(lines[3].find("Server started on port " + port), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "Press ESC to stop the server");
    EXPECT_NE(ReadFile(server.home.Path() / "logs" / "QuarzelSrv.log").find("Server started on port " + port),
              std::string::npos);
}

TEST(ServerProcess, ListensOnTheLow16BitsOfThePort) {
    TempDir home;
    std::uint16_t port = FreePort();
    // uint16_t is promoted to int, so the sum does not wrap: a free port of 40000 is written as
    // 105536, whose low 16 bits are 40000 again.
    home.Write("ParametriQuarzelFerrant.ini", "[CONFIG]\nPorta=" + std::to_string(port + 65536) + "\n");
    ServerProcess process({home.Path()});
    // This line is printed after the one that reports the server as started, so the request below
    // does not race the start.
    ASSERT_TRUE(process.WaitForOutput("Press ESC")) << process.Output();
    // The newline ends the number, so a longer port that begins with the same digits cannot match.
    EXPECT_NE(process.Output().find("Starting HTTP Server on port " + std::to_string(port) + "\n"), std::string::npos);
    EXPECT_EQ(HttpRequestOnce(port, "GET", "/connessione/TestConnessioneTiravon", kAcceptAll)->status, 200);
}

TEST(ServerProcess, AnswersTheConnectionTest) {
    RunningServer server;
    auto r = HttpRequestOnce(server.port, "GET", "/connessione/TestConnessioneTiravon", kAcceptAll);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "TiravonRestDemo01");
    EXPECT_EQ(r->Header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(r->Header("Server"), "DMVCFramework");
}

// A known path with the wrong method answers 404 like an unknown path, not 405.
TEST(ServerProcess, UnknownRoutesAndMethodsAreNotFound) {
    RunningServer server;
    EXPECT_EQ(HttpRequestOnce(server.port, "GET", "/user/login", kAcceptAll)->status, 404);
    EXPECT_EQ(HttpRequestOnce(server.port, "POST", "/user/nessuna", {{"Accept", "*/*"}, {"Content-Type", "application/json"}}, "{}")->status, 404);
    EXPECT_EQ(HttpRequestOnce(server.port, "POST", "/connessione/TestConnessioneTiravon", kAcceptAll)->status, 404);
}

// The limit is 5120 * 1024 = 5242880 bytes. The first request announces one byte more and sends no
// body, so the refusal must come from the header alone. POST on this route would otherwise be a
// 404, which shows that the size is judged first.
TEST(ServerProcess, RefusesBodiesOverTheLimit) {
    RunningServer server;
    HttpConnection announced(server.port);
    announced.SendRaw("POST /connessione/TestConnessioneTiravon HTTP/1.1\r\nHost: x\r\nContent-Length: 5242881\r\n\r\n");
    auto r1 = announced.Read();
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->status, 413);
    EXPECT_EQ(r1->body, "Request size exceeded the max allowed size [5120 KiB] (1)");

    HttpConnection chunked(server.port);
    // A chunked body announces no total length, so the excess shows up while reading: 6 << 20 is
    // 6291456 bytes. The (1) and (2) in the messages tell the two cases apart.
    chunked.SendChunkedBody("/connessione/TestConnessioneTiravon", 6 << 20);
    auto r2 = chunked.Read();
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->status, 413);
    EXPECT_EQ(r2->body, "Request size exceeded the max allowed size [5120 KiB] (2)");
}

TEST(ServerProcess, SystemRoutesAnswerOnlyThisMachine) {
    RunningServer server;
    HttpConnection remote(server.port, "127.0.0.2");
    auto forbidden = remote.Request("GET", "/system/serverconfig.info", kAcceptAll);
    ASSERT_TRUE(forbidden);
    EXPECT_EQ(forbidden->status, 403);

    auto allowed = HttpRequestOnce(server.port, "GET", "/system/serverconfig.info", kAcceptAll);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 200);
    EXPECT_NE(allowed->body.find("\"sessiontimeout\":\"0\""), std::string::npos) << allowed->body;
}

TEST(ServerProcess, ServesManyKeepAliveClientsWhileARequestIsSlowToArrive) {
    RunningServer server;
    // A client that sends its body a little at a time keeps a request open.
    HttpConnection slow(server.port);
    // Promises 40 bytes while the loop below sends at most 39, so this request never becomes
    // complete and stays open while the other clients work.
    slow.SendRaw("POST /connessione/TestConnessioneTiravon HTTP/1.1\r\nHost: x\r\nAccept: */*\r\nContent-Length: 40\r\n\r\n");
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int i = 0; i < 39 && !done; ++i) {
            slow.SendRaw("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Threads count good answers here instead of asserting, and the total is checked once after
    // they have joined. It is atomic because 32 threads add to it.
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 32; ++c)
        clients.emplace_back([&] {
            // One connection carries all 30 requests of a client, so a server that closed it after
            // an answer, or tied up its workers on open connections, would lower the count.
            HttpConnection conn(server.port);
            for (int i = 0; i < 30; ++i) {
                auto r = conn.Request("GET", "/connessione/TestConnessioneTiravon", kAcceptAll);
                if (r && r->body == "TiravonRestDemo01") ++ok;
            }
        });
    for (auto& t : clients) t.join();
    // Set after the clients have finished, so the slow request spans their work as far as its 39
    // steps of 20 ms last. The thread must be joined before `slow` and `done`, which it uses by
    // reference, go out of scope.
    done = true;
    trickle.join();
    EXPECT_EQ(ok, 32 * 30);
}

TEST(ServerProcess, StopsCleanlyOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        RunningServer server;
        // After its answer this connection is left open with nothing in flight. The stop has to
        // close it rather than wait for the client to leave.
        HttpConnection idle(server.port);
        ASSERT_EQ(idle.Request("GET", "/connessione/TestConnessioneTiravon", kAcceptAll)->status, 200);
        server.process.Signal(sig);
        EXPECT_EQ(server.process.WaitExit(), 0) << "signal " << sig;
        EXPECT_TRUE(idle.ClosedByServer());
    }
}

TEST(ServerProcess, ReportsAPortInUseAndExits) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port is still 0 here, so the system picks a free one; getsockname below reads which. The
    // socket stays open until the server process has exited, which keeps the port taken throughout
    // its start.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(fd, 1);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::uint16_t port = ntohs(addr.sin_port);

    TempDir home;
    home.Write("ParametriQuarzelFerrant.ini", "[CONFIG]\nPorta=" + std::to_string(port) + "\n");
    ServerProcess process({home.Path()});
    auto code = process.WaitExit();
    ::close(fd);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    auto lines = process.OutputLines();
    // Exactly four lines: the error takes the place of the started line, and the ESC prompt is not
    // printed.
    ASSERT_EQ(lines.size(), 4u) << process.Output();
    EXPECT_EQ(lines[2], "Starting HTTP Server on port " + std::to_string(port));
    EXPECT_EQ(lines[3], "ECouldNotBindSocket: Could not bind socket on port " + std::to_string(port) +
                            ": Address already in use");
}

TEST(ServerProcess, EscOnTheTerminalStopsItAndOtherKeysDoNot) {
    RunningServer server({}, true);
    server.process.Type("x");
    // The sequences for arrow up and F1 begin with the same byte that the ESC key sends alone, so
    // the server has to look at what follows it before stopping.
    server.process.Type("\x1b[A");  // arrow up: an escape sequence, not the ESC key
    server.process.Type("\x1bOP");  // F1
    // Gives the server time to act on the keys; checked at once, it could still be running merely
    // because it had not read them yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(server.process.Running());
    EXPECT_EQ(HttpRequestOnce(server.port, "GET", "/connessione/TestConnessioneTiravon", kAcceptAll)->status, 200);
    server.process.Type("\x1b");
    EXPECT_EQ(server.process.WaitExit(), 0);
}

// Both options print and exit with 0 without starting a server, even in an empty home directory
// with no ini file.
TEST(ServerProcess, PrintsVersionAndHelp) {
    TempDir home;
    ServerProcess version({home.Path(), {"--version"}});
    EXPECT_EQ(version.WaitExit(), 0);
    EXPECT_TRUE(version.WaitForOutput("QuarzelSrv 20/10/2025 - 1", std::chrono::seconds(5)));
    ServerProcess help({home.Path(), {"--help"}});
    EXPECT_EQ(help.WaitExit(), 0);
    EXPECT_TRUE(help.WaitForOutput("--home DIR", std::chrono::seconds(5)));
}

}  // namespace
}  // namespace quarzel::test
