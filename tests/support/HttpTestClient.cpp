/*
 * Speaks HTTP/1.1 over a loopback socket and sends the caller's bytes as they are. Received bytes
 * collect in pending_: Fill appends what one recv returns, while Read cuts one reply off the front
 * and leaves any surplus for the next call, so one connection can carry several exchanges. Request
 * is SendRaw followed by Read. Failures to connect or send throw system_error, whereas a late
 * reply or a connection closed too early gives nullopt.
 */
#include "support/HttpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace quarzel::test {

namespace {

// Header names match whatever their case, so "content-length" finds "Content-Length". The casts
// are needed because tolower is undefined for negative char values.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

std::string HttpReply::Header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (SameText(k, name)) return v;
    return {};
}

HttpConnection::HttpConnection(std::uint16_t port, std::string_view source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) Fail("socket");
    int one = 1;
    // Small writes go out at once instead of waiting for earlier ones to be acknowledged.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!source.empty()) {
        // The port stays 0, so only the source address is fixed and the kernel picks the port.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, std::string(source).c_str(), &local.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) Fail("bind");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        fd_ = -1;
        Fail("connect");
    }
}

HttpConnection::~HttpConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// The moved-from object is left with -1, so its destructor does not close the descriptor that now
// belongs to this one.
HttpConnection::HttpConnection(HttpConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

void HttpConnection::SendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
        // With MSG_NOSIGNAL a write to a closed connection fails with an error instead of raising
        // SIGPIPE, which would end the test process; SendChunkedBody relies on the exception that
        // follows. send may take only part of the bytes, hence the loop.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("send");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// False stands for a timeout, an error and end of stream alike. Taking a fixed point in time
// rather than a duration lets Read call this repeatedly without stretching its total wait.
bool HttpConnection::Fill(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
}

std::optional<HttpReply> HttpConnection::Read(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
        if (!Fill(deadline)) return std::nullopt;
    HttpReply reply;
    std::string head = pending_.substr(0, end);
    // The blank line goes too, so pending_ now starts at the body, part or all of which may have
    // arrived with the headers.
    pending_.erase(0, end + 4);
    std::size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    // HTTP/1.1 SP code SP reason
    auto sp1 = statusLine.find(' ');
    auto sp2 = statusLine.find(' ', sp1 + 1);
    // In "HTTP/1.1 404 Not Found" sp1 is 8 and sp2 is 12: the code is the three characters from 9,
    // the reason starts at 13.
    reply.status = std::stoi(statusLine.substr(sp1 + 1, sp2 - sp1 - 1));
    reply.reason = sp2 == std::string::npos ? "" : statusLine.substr(sp2 + 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        auto colon = line.find(':');
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.headers.emplace_back(line.substr(0, colon), value);
        pos = e + 2;
    }
    std::string length = reply.Header("Content-Length");
    // A reply without Content-Length is taken to have an empty body; chunked replies are not
    // decoded.
    std::size_t want = length.empty() ? 0 : std::stoul(length);
    while (pending_.size() < want)
        if (!Fill(deadline)) return std::nullopt;
    reply.body = pending_.substr(0, want);
    pending_.erase(0, want);
    return reply;
}

std::optional<HttpReply> HttpConnection::Request(std::string_view method, std::string_view path,
                                                 const std::vector<std::pair<std::string, std::string>>& headers,
                                                 std::string_view body) {
    std::string raw = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    bool hasLength = false;
    for (const auto& [k, v] : headers) {
        raw += k + ": " + v + "\r\n";
        hasLength = hasLength || SameText(k, "Content-Length") || SameText(k, "Transfer-Encoding");
    }
    // A length or transfer encoding given by the caller suppresses the computed one, which lets a
    // test announce a length that differs from the body. An empty POST or PUT still announces 0.
    if (!hasLength && (!body.empty() || method == "POST" || method == "PUT"))
        raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "\r\n";
    raw += body;
    SendRaw(raw);
    return Read();
}

void HttpConnection::SendChunkedBody(std::string_view path, std::size_t total) {
    SendRaw("POST " + std::string(path) + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk(1 << 20, 'y');
    for (std::size_t sent = 0; sent < total; sent += chunk.size()) {
        try {
            // 100000 is hexadecimal for 1048576, the size of chunk. Whole chunks are sent, so a
            // total of 1.5 MiB puts out two, and no closing zero-length chunk follows: the request
            // stays unfinished.
            SendRaw("100000\r\n" + chunk + "\r\n");
        } catch (const std::system_error&) {
            return;  // the server stopped reading
        }
    }
}

bool HttpConnection::ClosedByServer(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char c;
    // MSG_PEEK leaves the byte in the socket for a later Read. Waiting data therefore means "not
    // closed", while end of stream or a reset counts as closed.
    return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
}

std::optional<HttpReply> HttpRequestOnce(std::uint16_t port, std::string_view method, std::string_view path,
                                         const std::vector<std::pair<std::string, std::string>>& headers,
                                         std::string_view body) {
    HttpConnection c(port);
    return c.Request(method, path, headers, body);
}

}  // namespace quarzel::test
