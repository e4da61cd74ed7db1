#pragma once
// The server's own request and answer types. Controllers, services and tests
// see only these; the HTTP library stays inside the listener.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarzel::server {

struct HttpRequest {
    std::string method;  // as sent: "GET", "POST", ...
    std::string path;    // the target without its query
    std::string query;   // after "?", without it
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress;  // textual IP address of the caller
    std::string requestId;      // as in the log and the answer's "X-Request-Id"

    // The first header of that name (without regard to case), or nullptr.
    const std::string* Header(std::string_view name) const;
    // The header's value, or `def` when it is missing.
    std::string_view HeaderOr(std::string_view name, std::string_view def = {}) const;
};

struct HttpAnswer {
    unsigned status = 200;
    std::string reason;       // empty: the standard phrase of the status
    std::string contentType;  // empty: the content type of the route
    std::string body;
};

inline constexpr std::string_view kCharset = "UTF-8";

}  // namespace quarzel::server
