// The listener in this process, with actions the test controls: slow
// actions, the limit of requests in service, stopping, the body limit.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "server/HttpListener.h"
#include "support/HttpTestClient.h"

namespace quarzel::server {
namespace {

using test::HttpConnection;

// Holds the actions that pass through it until opened.
class Gate {
public:
    // The arrival is counted before the wait, so a test can learn that an action is being held.
    // Waiting releases the mutex, which lets further actions arrive and Open() get in. Once the
    // gate is open, later callers go straight through.
    void Pass() {
        std::unique_lock lock(m_);
        ++arrived_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
    }
    // The count is cumulative and never goes down, so n is the total since the gate was made.
    // After 20 seconds without enough arrivals the result is false, and the test fails instead of
    // hanging.
    bool WaitArrivals(int n) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= n; });
    }
    // Opening is final, and calling it again is harmless: the fixture's destructor does so after
    // tests that have already opened the gate.
    void Open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    // Guards arrived_ and open_. Both kinds of waiter share one condition variable, which is why
    // each change notifies all of them.
    std::mutex m_;
    std::condition_variable cv_;
    int arrived_ = 0;
    bool open_ = false;
};

// The name of this error kind shows up in the reason phrase of the answer, as "[EProva]".
QUARZEL_ERROR_KIND(EProva, Exception);

// Far more than a socket takes at once.
std::string BigBody() {
    // Eight MiB of a repeating alphabet: index 0 gives 'a', 25 gives 'z' and 26 gives 'a' again. A
    // varied pattern lets the comparison notice pieces that arrive out of place, which a single
    // repeated letter would hide.
    std::string body(8 * 1024 * 1024, ' ');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
}

struct ListenerTest : ::testing::Test {
    // A test calls this first, since the listener does not exist before it. The actions are
    // registered before the listener starts, so no request can meet a half-filled engine. Only
    // "fast" is marked to run inline.
    void Start(ListenerOptions options = {}) {
        engine.AddController(
            {"TProva", "/t",
             {
                 {.name = "fast", .methods = {"GET"}, .path = "/fast",
                  .handler = [](const ActionContext&) { return HttpAnswer{200, {}, {}, "fast"}; }, .runsInline = true},
                 {.name = "work", .methods = {"GET"}, .path = "/work",
                  .handler = [](const ActionContext&) { return HttpAnswer{200, {}, {}, "work"}; }},
                 {.name = "slow", .methods = {"GET"}, .path = "/slow",
                  .handler = [this](const ActionContext&) {
                      gate.Pass();
                      return HttpAnswer{200, {}, {}, "slow"};
                  }},
                 {.name = "echo", .methods = {"POST"}, .path = "/echo",
                  .handler = [](const ActionContext& c) {
                      return HttpAnswer{200, {}, {}, std::to_string(c.request.body.size())};
                  }},
                 {.name = "big", .methods = {"GET"}, .path = "/big",
                  .handler = [](const ActionContext&) { return HttpAnswer{200, {}, {}, BigBody()}; }},
                 {.name = "crlf", .methods = {"GET"}, .path = "/crlf",
                  .handler = [](const ActionContext&) -> HttpAnswer {
                      throw EProva("first line\r\nSet-Cookie: injected=1");
                  }},
             }});
        listener = std::make_unique<HttpListener>(engine, options);
        // Port 0 lets the system pick a free port, so the real number can be read only after
        // Start().
        listener->Start(0);
        port = listener->Port();
    }
    // The gate opens before Stop(), because Stop() waits for requests in flight and an action
    // still held would keep it waiting forever. The listener is null when a test ended before
    // Start().
    ~ListenerTest() override {
        gate.Open();
        if (listener) listener->Stop();
    }

    // The async policy makes the request start at once on its own thread. A deferred call would
    // send nothing until get(), and WaitArrivals() would time out.
    std::future<std::optional<test::HttpReply>> SlowRequest() {
        return std::async(std::launch::async, [this] { return test::HttpRequestOnce(port, "GET", "/t/slow"); });
    }

    // Members are destroyed in reverse order, so the listener goes first, while the engine and the
    // gate its actions use still exist.
    TMVCEngine engine{{}, {{"load_system_controllers", "false"}}};
    Gate gate;
    std::unique_ptr<HttpListener> listener;
    std::uint16_t port = 0;
};

TEST_F(ListenerTest, ASlowActionHoldsUpNoOtherConnection) {
    Start();
    auto slow = SlowRequest();
    // From here on the slow request is known to be inside its action, not merely sent.
    ASSERT_TRUE(gate.WaitArrivals(1));
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    // Sixteen clients each send 25 requests over one connection, alternating the inline action
    // (even i) and the one that is not inline (odd i), so both ways of running an action are tried
    // while one action is blocked.
    for (int c = 0; c < 16; ++c)
        clients.emplace_back([&] {
            HttpConnection conn(port);
            for (int i = 0; i < 25; ++i) {
                auto r = conn.Request("GET", i % 2 ? "/t/work" : "/t/fast");
                if (r && r->status == 200) ++answered;
            }
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(answered, 16 * 25);
    // A zero wait only polls the future. Finding it unfinished proves that all 400 answers came
    // while the slow action was still held.
    EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    gate.Open();
    auto reply = slow.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "slow");
}

TEST_F(ListenerTest, RefusesRequestsBeyondTheLimitInService) {
    Start({.maxInService = 2});
    auto a = SlowRequest();
    auto b = SlowRequest();
    ASSERT_TRUE(gate.WaitArrivals(2));
    // Two held requests fill the limit of 2, so the third is refused even though its action would
    // run inline.
    auto refused = test::HttpRequestOnce(port, "GET", "/t/fast");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    EXPECT_EQ(refused->body, "Maximum number of concurrent connections exceeded.  Please try again later");
    gate.Open();
    EXPECT_EQ(a.get()->status, 200);
    EXPECT_EQ(b.get()->status, 200);
    // Both places must be given back after the answers, or this request would be refused as well.
    EXPECT_EQ(test::HttpRequestOnce(port, "GET", "/t/fast")->status, 200);
}

TEST_F(ListenerTest, StopLetsRequestsInFlightAnswerAndClosesIdleConnections) {
    Start();
    HttpConnection idle(port);
    // One completed exchange leaves this connection open with no request pending, which is the
    // idle state that Stop() has to close.
    ASSERT_EQ(idle.Request("GET", "/t/fast")->status, 200);
    auto slow = SlowRequest();
    ASSERT_TRUE(gate.WaitArrivals(1));
    auto stopped = std::async(std::launch::async, [this] { listener->Stop(); });
    // The idle connection must close while the gate is still shut, so its closing may not depend
    // on the slow request finishing.
    EXPECT_TRUE(idle.ClosedByServer());
    // Stop() must still be blocked after 100 ms, since one action has not answered yet.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    gate.Open();
    auto reply = slow.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->Header("Connection"), "close");
    stopped.get();
    // With the listening socket gone, connecting fails, and the client's constructor reports that
    // as a system error.
    EXPECT_THROW(HttpConnection{port}, std::system_error);
}

TEST_F(ListenerTest, KeepsConnectionsAliveAndAnswersPipelinedRequestsInOrder) {
    Start();
    HttpConnection conn(port);
    // Both requests arrive in one send. The second runs inline and could finish before the first,
    // so the answers come in order only if the listener makes the second one wait.
    conn.SendRaw("GET /t/work HTTP/1.1\r\nHost: x\r\n\r\nGET /t/fast HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(conn.Read()->body, "work");
    EXPECT_EQ(conn.Read()->body, "fast");
    auto third = conn.Request("GET", "/t/fast");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Header("Server"), "DMVCFramework");

    // Bodies that come with their header, and one that follows it later.
    conn.SendRaw("POST /t/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                 "POST /t/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nab");
    EXPECT_EQ(conn.Read()->body, "3");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // These three bytes complete the body begun with "ab". The pause makes it likely that the
    // listener has already read the first part, so it has to keep that part until all 5 bytes are
    // there.
    conn.SendRaw("cde");
    EXPECT_EQ(conn.Read()->body, "5");

    HttpConnection old(port);
    // An HTTP/1.0 request that does not ask for keep-alive ends its connection after the answer.
    old.SendRaw("GET /t/fast HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.Read()->body, "fast");
    EXPECT_TRUE(old.ClosedByServer());
}

TEST_F(ListenerTest, AnAnswerTheSocketCannotTakeAtOnceArrivesWholeToASlowReader) {
    Start();
    HttpConnection conn(port);
    conn.SendRaw("GET /t/big HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the worker's send fills the socket
    auto reply = conn.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(reply->body == BigBody());
    // A further request on the same connection shows that nothing of the big answer was left over
    // in the stream.
    auto next = conn.Request("GET", "/t/work");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "work");
}

TEST_F(ListenerTest, AppliesTheBodyLimitBothWays) {
    Start();
    // 5 * 1024 * 1024 bytes, the 5120 KiB of the messages below. A body of exactly this size is
    // still accepted.
    const std::size_t limit = 5242880;
    std::string body(limit, 'x');
    EXPECT_EQ(test::HttpRequestOnce(port, "POST", "/t/echo", {}, body)->body, std::to_string(limit));

    HttpConnection announced(port);
    // The length is one byte over the limit but only four bytes follow, so the refusal has to come
    // from the header alone. Waiting for the body would never end.
    announced.SendRaw("POST /t/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5242881\r\n\r\nxxxx");
    auto r1 = announced.Read();
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->status, 413);
    EXPECT_EQ(r1->body, "Request size exceeded the max allowed size [5120 KiB] (1)");

    HttpConnection chunked(port);
    // 6 << 20 is 6291456 bytes. A chunked body announces no total, so the limit can be noticed
    // only while the bytes are counted; the ending "(2)" tells this case from the announced one.
    chunked.SendChunkedBody("/t/echo", 6 << 20);
    auto r2 = chunked.Read();
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->status, 413);
    EXPECT_EQ(r2->body, "Request size exceeded the max allowed size [5120 KiB] (2)");

    HttpConnection small(port);
    small.SendRaw("POST /t/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    EXPECT_EQ(small.Read()->body, "3");
}

TEST_F(ListenerTest, AnswersExpectContinueBeforeTheBody) {
    Start();
    HttpConnection conn(port);
    conn.SendRaw("POST /t/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    auto interim = conn.Read();  // before the body is sent
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    conn.SendRaw("hello");
    EXPECT_EQ(conn.Read()->body, "5");
}

TEST_F(ListenerTest, RefusesMalformedRequestsWithoutHarm) {
    Start();
    // In turn: no valid request line, a length that is not a number, and a chunk size that is not
    // hexadecimal.
    for (const char* raw : {"NOT HTTP AT ALL\r\n\r\n", "GET / HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
                            "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}) {
        HttpConnection conn(port);
        conn.SendRaw(raw);
        auto r = conn.Read();
        ASSERT_TRUE(r) << raw;
        EXPECT_EQ(r->status, 400) << raw;
    }
    HttpConnection huge(port);
    // A header value of 102400 bytes must be answered with 400 too. The request after it shows
    // that the listener still serves others.
    huge.SendRaw("GET /t/fast HTTP/1.1\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n");
    auto r = huge.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(test::HttpRequestOnce(port, "GET", "/t/fast")->status, 200);
}

TEST_F(ListenerTest, AnErrorMessageCannotAddHeaders) {
    Start();
    auto r = test::HttpRequestOnce(port, "GET", "/t/crlf");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(r->Header("Set-Cookie"), "");
    // The carriage return and the line feed each become a space, hence the two spaces. The text
    // stays within the reason phrase and cannot begin a header line.
    EXPECT_EQ(r->reason, "first line  Set-Cookie: injected=1 [EProva]");
}

TEST(HttpListener, ReportsAPortThatCannotBeBound) {
    TMVCEngine engine{{}, {}};
    HttpListener first(engine);
    first.Start(0);
    HttpListener second(engine);
    try {
        // The first listener is still in scope and holds the port, so binding it again must fail,
        // with the system's own error text in the message.
        second.Start(first.Port());
        FAIL() << "bound twice";
    } catch (const ECouldNotBindSocket& e) {
        EXPECT_NE(std::string(e.what()).find("Address already in use"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace quarzel::server
