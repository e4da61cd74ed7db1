#pragma once
// The one outgoing HTTP client (libcurl): the shipment service, the print
// server and the carriers go through it. Every call has a connect limit and
// a whole-request limit; https verifies the peer against the system's CA
// store (or a configured CA file) and a failed verification is an error.
// Nothing here logs a body or a header value: callers mask what they log.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarzel::platform {

// [SERVIZI]: calls to other servers.
struct HttpClientSettings {
    std::chrono::seconds connectTimeout{10};  // TimeoutConnessioneSecondi
    std::chrono::seconds requestTimeout{60};  // TimeoutRichiestaSecondi (the whole request)
    std::string caFile;                        // FileCA: certificates to trust instead of the system's
};

struct HttpCall {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent when not empty
};

struct HttpReply {
    bool transported = false;  // an answer came back (whatever its status)
    long status = 0;
    std::string statusText;    // the reason phrase of the status line
    std::string body;
    std::string error;         // why nothing came back: time limit, refused, certificate...
};

HttpReply SendHttp(const HttpCall& call, const HttpClientSettings& settings);

// A service's address from a configured base (blanks around it and any
// trailing "/" ignored) and the service's path ("/..." or "").
std::string UrlServizio(std::string_view base, std::string_view percorso);

}  // namespace quarzel::platform
