#pragma once
// A small HTTP/1.1 client on a plain socket, for tests that need to control
// every byte: keep-alive, chunked bodies, lying lengths, the source address.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarzel::test {

struct HttpReply {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string Header(std::string_view name) const;  // "" when missing
};

class HttpConnection {
public:
    // Connects to 127.0.0.1:port, from `source` when given (e.g. "127.0.0.2").
    explicit HttpConnection(std::uint16_t port, std::string_view source = {});
    ~HttpConnection();
    HttpConnection(HttpConnection&& other) noexcept;
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void SendRaw(std::string_view bytes);
    // Reads one answer; nullopt when the server closed the connection first
    // or nothing came within the timeout.
    std::optional<HttpReply> Read(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends a request with Host, Content-Length (when there is a body) and
    // the given headers, and reads the answer.
    std::optional<HttpReply> Request(std::string_view method, std::string_view path,
                                     const std::vector<std::pair<std::string, std::string>>& headers = {},
                                     std::string_view body = {});
    // Starts a chunked POST to `path` and sends chunks of 1 MiB until `total`
    // bytes are out or the server stops reading (for the body-size limit).
    void SendChunkedBody(std::string_view path, std::size_t total);
    // Whether the server closed the connection (reads EOF within the timeout).
    bool ClosedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    bool Fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string pending_;
};

// A request on a new connection.
std::optional<HttpReply> HttpRequestOnce(std::uint16_t port, std::string_view method, std::string_view path,
                                         const std::vector<std::pair<std::string, std::string>>& headers = {},
                                         std::string_view body = {});

}  // namespace quarzel::test
