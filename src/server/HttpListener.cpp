/*
 * Accepts connections and carries each through a cycle of reading a request, executing it and
 * sending the answer. A Session runs its handlers on its own strand: ReadHeader, OnHeader and, if
 * needed, ReadBody lead to Handle, which executes the action inline or on a worker pool; Written
 * then starts the next read or ends the connection. Pending handlers and queued jobs hold the
 * Session by shared pointer, so it disappears when none is left. Impl holds what the connections
 * share, and Stop waits until its session map is empty.
 */
#include "server/HttpListener.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "server/RegistroRichieste.h"
#include "server/WorkerPool.h"

namespace quarzel::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Parser = http::request_parser<http::string_body>;

namespace {

constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr std::string_view kServerSignature = "DMVCFramework";

std::string TextContentType() { return "text/plain; charset=" + std::string(kCharset); }

HttpAnswer TextAnswer(unsigned status, std::string body) {
    return HttpAnswer{status, {}, TextContentType(), std::move(body)};
}

// A reason phrase may carry any message, but never a line break or another
// control character that would end the status line early.
std::string SafeReason(std::string_view reason) {
    std::string out;
    out.reserve(std::min<std::size_t>(reason.size(), 512));
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative,
    // compare below 0x20 and turn into blanks.
    for (char c : reason.substr(0, 512)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    return out;
}

std::string AddressText(const tcp::endpoint& ep) {
    auto a = ep.address();
    // A socket open for both IPv6 and IPv4 reports IPv4 callers as mapped IPv6 addresses; they are
    // turned back into the plain dotted form.
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return a.to_v6().to_v4().to_string();
    return a.to_string();
}

void ConfigureParser(Parser& parser) {
    parser.header_limit(kHeaderLimit);
    // Beast's own default limit would otherwise reject a larger announced body during the header
    // read, before bodyLimit is consulted.
    parser.body_limit(boost::none);  // the announced length is checked once the header is in
}

HttpRequest ToRequest(http::request<http::string_body>&& msg, std::string remote) {
    HttpRequest r;
    r.method = std::string(msg.method_string());
    std::string_view target = msg.target();
    // Splits at the first "?" and decodes nothing: "/a/b?x=1" gives path "/a/b" and query "x=1".
    // Without a "?" the position is npos and the whole target becomes the path.
    auto q = target.find('?');
    r.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
    r.headers.reserve(8);
    for (const auto& field : msg) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    r.body = std::move(msg.body());
    r.remoteAddress = std::move(remote);
    return r;
}

}  // namespace

std::string RequestTooLargeText(std::size_t bodyLimit, int check) {
    // Whole KiB, rounded down: the default limit of 5242880 bytes is shown as 5120.
    return "Request size exceeded the max allowed size [" + std::to_string(bodyLimit / 1024) + " KiB] (" +
           std::to_string(check) + ")";
}

// Follows the same steps as a Session, but synchronously and on bytes that are already complete:
// header, announced length, then body. Because nothing more can arrive, a parser that asks for
// further input means a truncated request and gives 400. Bytes after the end of the request are
// ignored.
ParsedRequest ParseHttpRequest(std::string_view bytes, std::size_t bodyLimit) {
    Parser parser;
    ConfigureParser(parser);
    beast::error_code ec;
    net::const_buffer buf(bytes.data(), bytes.size());
    while (!parser.is_header_done() && !ec && buf.size() > 0) buf += parser.put(buf, ec);
    if (!parser.is_header_done() || ec) return {std::nullopt, TextAnswer(400, "Bad Request")};
    if (auto cl = parser.content_length(); cl && *cl > bodyLimit)
        return {std::nullopt, TextAnswer(413, RequestTooLargeText(bodyLimit, 1))};
    // A chunked body announces no length and so passes the check above; this limit stops it while
    // it is being read.
    parser.body_limit(bodyLimit);
    while (!parser.is_done() && !ec && buf.size() > 0) buf += parser.put(buf, ec);
    if (ec == http::error::body_limit) return {std::nullopt, TextAnswer(413, RequestTooLargeText(bodyLimit, 2))};
    // Tells the parser that the input has ended, so a body shorter than announced becomes an
    // error.
    if (!ec && !parser.is_done()) parser.put_eof(ec);
    if (ec || !parser.is_done()) return {std::nullopt, TextAnswer(400, "Bad Request")};
    return {ToRequest(parser.release(), "127.0.0.1"), std::nullopt};
}

class Session;

// State shared by the connections, the two pools and the I/O threads. `ioc` has to be declared
// before `acceptor`, which is constructed on a strand of it. The engine is only referenced and
// must outlive the listener.
struct HttpListener::Impl {
    Impl(const TMVCEngine& e, ListenerOptions o)
        : engine(e),
          options(o),
          acceptor(net::make_strand(ioc)),
          pool(o.databaseWorkers),
          externalPool(o.externalWorkers) {}

    void Accept();
    void Register(const std::shared_ptr<Session>& s);
    void Unregister(Session* s);

    const TMVCEngine& engine;
    const ListenerOptions options;
    net::io_context ioc;
    // Keeps run() from returning while no operation is pending; Stop releases it so that the
    // threads can end.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::vector<std::thread> threads;
    WorkerPool pool;          // database work
    WorkerPool externalPool;  // actions that wait on something outside
    // Requests being executed or queued for a worker. Sending the answer no longer counts.
    std::atomic<unsigned> inService{0};
    std::atomic<bool> stopping{false};
    // Plain flags, used by Start and Stop alone, so those two must not run at the same time.
    bool started = false;
    bool stopped = false;
    std::mutex sessionsMutex;
    std::condition_variable sessionsGone;
    // Weak, so that the map keeps no connection alive. The raw pointer as key lets a Session
    // remove itself in its destructor, when its weak pointer has already expired.
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
};

// One connection: reads requests one after the other and answers each.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpListener::Impl& listener, tcp::socket&& socket)
        : L_(listener), stream_(std::move(socket)) {
        beast::error_code ec;
        auto ep = stream_.socket().remote_endpoint(ec);
        remote_ = ec ? std::string() : AddressText(ep);
        stream_.socket().set_option(tcp::no_delay(true), ec);
        stream_.socket().non_blocking(true, ec);  // a worker's send never waits (asynchronous I/O is unaffected)
    }
    ~Session() { L_.Unregister(this); }

    // Separate from the constructor because shared_from_this needs an existing shared owner. The
    // dispatch moves from the acceptor's strand to that of the connection.
    void Start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHeader(); });
    }

    // At stop: a connection waiting for a request is closed at once; one
    // with a request in flight answers it and then closes.
    void CloseIfIdle() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            std::lock_guard lock(self->waitGuard_);  // a worker may be starting the wait right now
            // The flag stays set until Handle or Refuse, so a connection with only part of a
            // request received is closed here too.
            if (self->reading_) self->Close();
        });
    }

private:
    void ReadHeader() {
        // Stop sets `stopping` before it posts CloseIfIdle. Under this lock either the flag is
        // seen here, or the read has been started and CloseIfIdle finds `reading_` set. Without it
        // a worker could begin a wait of up to idleTimeout just after Stop had looked.
        std::lock_guard lock(waitGuard_);
        if (L_.stopping) return Close();
        reading_ = true;
        // A parser serves one message only. `buffer_` is deliberately not cleared: it may already
        // hold the start of the next request.
        parser_.emplace();
        ConfigureParser(*parser_);
        // One deadline for the wait and the whole header together; bytes trickling in do not
        // extend it.
        stream_.expires_after(L_.options.idleTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        if (ec) return ReadFailed(ec);
        if (auto cl = parser_->content_length(); cl && *cl > L_.options.bodyLimit)
            return Refuse(TextAnswer(413, RequestTooLargeText(L_.options.bodyLimit, 1)));
        parser_->body_limit(L_.options.bodyLimit);
        // A terminal's small body usually came with the header: take it from
        // the buffer at once instead of through another asynchronous read.
        while (!parser_->is_done() && buffer_.size() > 0) {
            // With a body of 200 bytes of which 150 are in the buffer, this takes the 150 and the
            // loop ends on the empty buffer; ReadBody fetches the other 50. need_more is no
            // failure, only a sign that the buffered piece is too short to go on.
            auto used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (ec == http::error::need_more) {
                ec = {};
                break;
            }
            if (ec) return ReadFailed(ec);
            // No progress without an error would otherwise loop forever.
            if (used == 0) break;
        }
        if (parser_->is_done()) return Handle();
        // Such a client holds its body back until it gets this interim answer. It is sent only
        // after the announced length has been accepted, and the shared pointer in the handler
        // keeps the message alive during the write.
        if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
            auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            stream_.expires_after(L_.options.transferTimeout);
            return http::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code e, std::size_t) {
                if (e) return self->Close();
                self->ReadBody();
            });
        }
        ReadBody();
    }

    void ReadBody() {
        stream_.expires_after(L_.options.transferTimeout);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->ReadFailed(ec);
            self->Handle();
        });
    }

    // Sorts the failures into three kinds: a body over the limit gets 413; a caller that has gone,
    // timed out or broken off midway gets no answer; whatever remains, such as malformed input or
    // a header beyond kHeaderLimit, gets 400.
    void ReadFailed(beast::error_code ec) {
        if (ec == http::error::body_limit)
            return Refuse(TextAnswer(413, RequestTooLargeText(L_.options.bodyLimit, 2)));
        if (ec == http::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset || ec == http::error::partial_message ||
            !stream_.socket().is_open())
            return Close();
        Refuse(TextAnswer(400, "Bad Request"));
    }

    void Handle() {
        // From here on CloseIfIdle leaves the connection alone, so the request is still answered
        // during a stop. The deadline is lifted because the action may take any time.
        reading_ = false;
        stream_.expires_never();
        auto& msg = parser_->get();
        // Must be read before release() moves the message out. Prepare gives HEAD a body like any
        // other method, and on a kept connection the client would take those bytes for the next
        // answer, so HEAD ends the connection.
        keepAlive_ = msg.keep_alive() && msg.method() != http::verb::head;
        HttpRequest request = ToRequest(parser_->release(), remote_);
        parser_.reset();
        request.requestId = IdRichiesta(request.Header("X-Request-Id"));
        auto route = L_.engine.Find(request);
        // Filled before any Write, since Prepare takes the id from here. The route is the
        // registered pattern, for example "/connessione" plus "/TestConnessioneTiravon", not the
        // path that was sent.
        current_ = {request.requestId, request.method, request.path,
                    route ? route->controller->path + route->action->path : std::string(kRottaNessuna), remote_,
                    std::chrono::steady_clock::now()};
        if (!route) return Write(L_.engine.NotFound(request));
        // fetch_add returns the count before this request: with a limit of 1024, a previous 1023
        // is admitted and a previous 1024 is refused and taken back.
        if (L_.inService.fetch_add(1) >= L_.options.maxInService) {
            --L_.inService;
            return Write(TextAnswer(500, std::string(kTooBusyText)));
        }
        RichiestaInServizio(current_);
        // Inline actions occupy an I/O thread, of which there are two by default, so they must not
        // block.
        if (route->action->runsInline) {
            HttpAnswer answer = Execute(*route, request);
            --L_.inService;
            return Write(std::move(answer));
        }
        WorkerPool& lane = route->action->external ? L_.externalPool : L_.pool;
        // The job owns all it needs: the session, a copy of the route and the request itself. The
        // count drops before the answer is sent, so a slow receiver does not use up a place.
        lane.Submit([self = shared_from_this(), route = *route, request = std::move(request)]() mutable {
            HttpAnswer answer = self->Execute(route, request);
            --self->L_.inService;
            self->AnswerFromWorker(std::move(answer));
        });
    }

    HttpAnswer Execute(const TMVCEngine::Route& route, const HttpRequest& request) {
        // An exception that escaped would skip both the decrement of `inService` and the answer,
        // leaving the client waiting.
        try {
            return L_.engine.Execute(route, request);
        } catch (const std::exception& e) {
            return TextAnswer(500, e.what());
        }
    }

    void Prepare(HttpAnswer&& answer, bool refusal) {
        response_.emplace(static_cast<http::status>(answer.status), 11);
        if (!answer.reason.empty()) response_->reason(SafeReason(answer.reason));
        response_->set(http::field::server, kServerSignature);
        response_->set("X-Request-Id", current_.id);
        // Reported before sending, so the status is recorded even if the caller never receives it.
        RichiestaConclusa(current_, answer.status);
        response_->set(http::field::content_type, answer.contentType.empty() ? TextContentType() : answer.contentType);
        response_->body() = std::move(answer.body);
        response_->keep_alive(keepAlive_ && !refusal && !L_.stopping);
        // Comes last because it derives Content-Length from the finished body.
        response_->prepare_payload();
    }

    void Write(HttpAnswer answer, bool refusal = false) {
        Prepare(std::move(answer), refusal);
        stream_.expires_after(L_.options.transferTimeout);
        http::async_write(stream_, *response_, [self = shared_from_this(), refusal](beast::error_code ec, std::size_t) {
            self->Written(ec, refusal);
        });
    }

    // A worker answers on its own thread and starts the wait for the next
    // request from there: a request then costs one hand-over to the worker
    // and none back. The answer goes out in one non-blocking send when the
    // socket takes it (answers to terminals are small); whatever the socket
    // cannot take at once is written asynchronously. While the worker holds
    // the connection no handler of it runs elsewhere: the read that led here
    // has completed and nothing else is pending on the stream.
    void AnswerFromWorker(HttpAnswer answer) {
        Prepare(std::move(answer), false);
        // A member, because a partial send leaves its position in the serializer; the asynchronous
        // write has to continue with the same one, or bytes would be repeated.
        serializer_.emplace(*response_);
        beast::error_code ec;
        http::write(stream_.socket(), *serializer_, ec);
        if (ec == net::error::would_block || ec == net::error::try_again) {
            stream_.expires_after(L_.options.transferTimeout);
            http::async_write(stream_, *serializer_, [self = shared_from_this()](beast::error_code e, std::size_t) {
                self->Written(e, false);
            });
            return;
        }
        Written(ec, false);
    }

    void Written(beast::error_code ec, bool refusal) {
        // Refers to `response_`, so it must go before the response does.
        serializer_.reset();
        if (ec) return Close();
        if (refusal) return Linger();
        if (!response_->keep_alive()) return Shutdown();
        response_.reset();
        // Has to be the last step. When a worker calls it, the next request may already be running
        // on an I/O thread before the call returns, so touching members afterwards would race.
        ReadHeader();
    }

    // A refused request may still be arriving: answer, stop sending, and read
    // what comes for a moment so that the client sees the answer and not a reset.
    void Refuse(HttpAnswer answer) {
        reading_ = false;
        keepAlive_ = false;
        // Refused before any route was chosen: counted under no route.
        current_ = {IdRichiesta(nullptr), {}, {}, std::string(kRottaNessuna), remote_, std::chrono::steady_clock::now()};
        // With an incomplete header, method and target may be missing or cut short, so they stay
        // empty.
        if (parser_ && parser_->is_header_done()) {
            current_.metodo = std::string(parser_->get().method_string());
            current_.percorso = std::string(parser_->get().target().substr(0, parser_->get().target().find('?')));
        }
        Write(std::move(answer), true);
    }

    void Linger() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        // Set once for all the reads of Drain, so a client that keeps sending cannot stretch it
        // beyond two seconds.
        stream_.expires_after(std::chrono::seconds(2));
        Drain();
    }

    void Drain() {
        // The prepared space is never committed, so what arrives is overwritten by the next read
        // and the buffer does not grow.
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(64 * 1024), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Close();
            self->Drain();
        });
    }

    void Shutdown() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        Close();
    }

    // Also ends pending operations: their handlers see an aborted operation and may call this
    // again, which does no harm. It is called with `waitGuard_` held in ReadHeader and
    // CloseIfIdle, so it must not lock that mutex itself.
    void Close() {
        reading_ = false;
        beast::error_code ec;
        stream_.socket().close(ec);
    }

    HttpListener::Impl& L_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    std::optional<http::response<http::string_body>> response_;
    std::optional<http::response_serializer<http::string_body>> serializer_;
    std::string remote_;
    RichiestaInCorso current_;  // the request being answered
    bool keepAlive_ = false;
    // Atomic because Handle and Refuse change it without holding `waitGuard_`.
    std::atomic<bool> reading_ = false;  // waiting for a request
    std::mutex waitGuard_;               // starting that wait against closing at stop
};

void HttpListener::Impl::Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        // Closed by Stop: leaving without another Accept ends the chain.
        if (!acceptor.is_open()) return;
        if (ec) {
            spdlog::warn("Accepting a connection failed: {}", ec.message());
            // Out of descriptors and the like: try again shortly.
            auto timer = std::make_shared<net::steady_timer>(acceptor.get_executor(), std::chrono::milliseconds(100));
            // The handler holds the timer, which would otherwise be destroyed at once and cancel
            // the wait.
            timer->async_wait([this, timer](beast::error_code) { Accept(); });
            return;
        }
        auto session = std::make_shared<Session>(*this, std::move(socket));
        // Before Start, so that Stop can find the connection from its first read on.
        Register(session);
        session->Start();
        Accept();
    });
}

void HttpListener::Impl::Register(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(sessionsMutex);
    sessions.emplace(s.get(), s);
}

void HttpListener::Impl::Unregister(Session* s) {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(s);
    if (sessions.empty()) sessionsGone.notify_all();
}

HttpListener::HttpListener(const TMVCEngine& engine, ListenerOptions options)
    : impl_(std::make_unique<Impl>(engine, options)) {}

HttpListener::~HttpListener() { Stop(); }

void HttpListener::Start(std::uint16_t port) {
    auto& I = *impl_;
    beast::error_code ec;
    tcp::endpoint endpoint(net::ip::address_v6::any(), port);
    I.acceptor.open(endpoint.protocol(), ec);
    // One IPv6 socket then takes IPv4 callers too.
    if (!ec) I.acceptor.set_option(net::ip::v6_only(false), ec);
    if (ec) {  // no IPv6 here: all IPv4 addresses
        beast::error_code ignored;
        I.acceptor.close(ignored);
        endpoint = tcp::endpoint(net::ip::address_v4::any(), port);
        ec = {};
        I.acceptor.open(endpoint.protocol(), ec);
    }
    // Must precede bind. On POSIX systems it allows the port to be bound again while connections
    // of an earlier run linger in TIME_WAIT.
    if (!ec) I.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) I.acceptor.bind(endpoint, ec);
    if (!ec) I.acceptor.listen(200, ec);
    if (ec) {
        beast::error_code ignored;
        I.acceptor.close(ignored);
        throw ECouldNotBindSocket("Could not bind socket on port " + std::to_string(port) + ": " + ec.message());
    }
    // With port 0 the system chooses one; Port() returns the port really bound.
    I.port = I.acceptor.local_endpoint().port();
    I.work.emplace(I.ioc.get_executor());
    I.Accept();
    for (unsigned i = 0; i < std::max(1u, I.options.ioThreads); ++i) I.threads.emplace_back([&I] { I.ioc.run(); });
    I.started = true;
}

std::uint16_t HttpListener::Port() const { return impl_->port; }

// The order matters: set `stopping`, close the acceptor, close idle connections, wait for the
// rest, then end the threads. A second call, such as the destructor's after an explicit Stop,
// returns at once, as does a call without a successful Start.
void HttpListener::Stop() {
    auto& I = *impl_;
    if (!I.started || I.stopped) return;
    I.stopped = true;
    I.stopping = true;
    // Closed on its own strand, since an accept handler may be using the acceptor at this moment.
    net::dispatch(I.acceptor.get_executor(), [&I] {
        beast::error_code ec;
        I.acceptor.close(ec);
    });
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard lock(I.sessionsMutex);
        for (auto& [ptr, weak] : I.sessions)
            if (auto s = weak.lock()) open.push_back(std::move(s));
    }
    for (auto& s : open) s->CloseIfIdle();
    // Must happen before the wait, as these references would keep the map from emptying, and
    // outside the lock, as the destructor of a Session takes the same mutex.
    open.clear();  // a session may end here, and unregisters itself
    {
        std::unique_lock lock(I.sessionsMutex);
        if (!I.sessionsGone.wait_for(lock, I.options.stopGrace, [&I] { return I.sessions.empty(); })) {
            spdlog::warn("Stopping with {} connection(s) still busy", I.sessions.size());
            I.ioc.stop();
        }
    }
    I.work.reset();
    for (auto& t : I.threads) t.join();
    // After the I/O threads have ended, no Handle can submit further jobs.
    I.pool.Shutdown();
    I.externalPool.Shutdown();
}

}  // namespace quarzel::server
