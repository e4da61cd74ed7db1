#pragma once
// The HTTP/1.1 listener: accepts connections on every local address, reads
// requests with keep-alive, applies the size and concurrency limits, and
// hands each request to the engine. Actions that may block run on worker
// threads, so a slow request never holds up another connection.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Errors.h"
#include "server/Http.h"
#include "server/MVCEngine.h"

namespace quarzel::server {

QUARZEL_ERROR_KIND(ECouldNotBindSocket, Exception);

struct ListenerOptions {
    unsigned maxInService = 1024;      // requests being served at once
    std::size_t bodyLimit = 5242880;   // bytes
    unsigned ioThreads = 2;
    unsigned databaseWorkers = 0;       // the lane of database work; 0: no bound
    unsigned externalWorkers = 0;       // the lane of actions that wait on something outside; 0: no bound
    std::chrono::seconds idleTimeout{120};      // keep-alive wait for the next request
    std::chrono::seconds transferTimeout{60};   // reading a body, writing an answer
    std::chrono::seconds stopGrace{60};         // at stop, for requests in flight
};

inline constexpr std::string_view kTooBusyText =
    "Maximum number of concurrent connections exceeded.  Please try again later";
std::string RequestTooLargeText(std::size_t bodyLimit, int check);  // check 1: announced, 2: while reading

class HttpListener {
public:
    HttpListener(const TMVCEngine& engine, ListenerOptions options = {});
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Binds the port on all local addresses and starts serving;
    // raises ECouldNotBindSocket.
    void Start(std::uint16_t port);
    std::uint16_t Port() const;
    // Stops accepting, closes idle connections, lets the requests in flight
    // finish and answer, then returns.
    void Stop();

    struct Impl;  // defined beside the connections it serves

private:
    std::unique_ptr<Impl> impl_;
};

// Parses one request from raw bytes with the listener's own rules (used to
// fuzz the parser). Returns the request, or an answer the listener would
// have sent instead (400, 413).
struct ParsedRequest {
    std::optional<HttpRequest> request;
    std::optional<HttpAnswer> refusal;
};
ParsedRequest ParseHttpRequest(std::string_view bytes, std::size_t bodyLimit);

}  // namespace quarzel::server
