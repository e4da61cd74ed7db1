#pragma once
// What the listener keeps of every request it answers: one line in the log
// (method, path, status, duration, request id, caller) and the request
// counters, durations and requests in service of the metrics.
#include <chrono>
#include <string>
#include <string_view>

namespace quarzel::server {

// The route label of requests that match no route: the metrics never take
// a caller's own path as a label.
inline constexpr std::string_view kRottaNessuna = "unmatched";

// The id of a request: the caller's "X-Request-Id" when it is a short plain
// token (a proxy in front sets one, so both logs show the same id),
// otherwise a new random one of 16 hex digits.
std::string IdRichiesta(const std::string* headerDelChiamante);

struct RichiestaInCorso {
    std::string id;
    std::string metodo;
    std::string percorso;
    std::string rotta;  // the route's declared path, or kRottaNessuna
    std::string chiamante;
    std::chrono::steady_clock::time_point inizio;
    bool inServizio = false;  // counted among the requests in service
};

// The request is taken into service (after the limit on requests in service).
void RichiestaInServizio(RichiestaInCorso& r);
// The answer is ready: logs the request line and counts it.
void RichiestaConclusa(RichiestaInCorso& r, unsigned status);

}  // namespace quarzel::server
