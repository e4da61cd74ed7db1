/*
 * Gives a request its id, tracks it in the gauge of requests in service, and at its end writes the
 * log line and updates the counter and the duration histogram. The state of one request lives in
 * the RichiestaInCorso passed in, while the three metric objects are shared by all requests.
 * RichiestaInServizio comes before RichiestaConclusa, and the record's flag links the two.
 */
#include "server/RegistroRichieste.h"

#include <spdlog/spdlog.h>

#include <cctype>
#include <random>

#include "platform/Metriche.h"

namespace quarzel::server {

namespace metriche = platform::metriche;

namespace {

metriche::Contatori richieste("quarzel_http_requests_total", "HTTP requests answered, by route and status",
                              {"route", "status"});
metriche::Istogrammi durate("quarzel_http_request_duration_seconds",
                            "Time from a complete request to its answer, by route", {"route"},
                            {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60});
metriche::Livelli inServizio("quarzel_http_requests_in_service", "Requests being served now", {});

// Keeps blanks, quotes and line breaks out of the log: "req-7:a.b" passes, "a b" does not.
bool TokenSemplice(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    // Unsigned, because std::isalnum is undefined for negative char values.
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':')) return false;
    return true;
}

}  // namespace

std::string IdRichiesta(const std::string* headerDelChiamante) {
    if (headerDelChiamante && TokenSemplice(*headerDelChiamante)) return *headerDelChiamante;
    // One generator per thread, so drawing an id needs no lock.
    thread_local std::mt19937_64 gen{std::random_device{}()};
    static constexpr char hex[] = "0123456789abcdef";
    std::uint64_t v = gen();
    std::string id(16, '0');
    // Fills from the right, four bits at a time: 0x2f gives "000000000000002f".
    for (int i = 15; i >= 0; --i, v >>= 4) id[i] = hex[v & 0xf];
    return id;
}

void RichiestaInServizio(RichiestaInCorso& r) {
    // A repeated call must not raise the gauge twice.
    if (r.inServizio) return;
    r.inServizio = true;
    inServizio.Aggiungi({}, +1);
}

void RichiestaConclusa(RichiestaInCorso& r, unsigned status) {
    const double secondi = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.inizio).count();
    // A request refused before it entered service never raised the gauge, so it must not lower it.
    if (r.inServizio) {
        r.inServizio = false;
        inServizio.Aggiungi({}, -1);
    }
    richieste.Aggiungi({r.rotta, std::to_string(status)});
    durate.Osserva({r.rotta}, secondi);
    spdlog::info("{} {} {} {:.1f} ms id={} from {}", r.metodo.empty() ? "-" : r.metodo,
                 r.percorso.empty() ? "-" : r.percorso, status, secondi * 1000, r.id,
                 r.chiamante.empty() ? "-" : r.chiamante);
}

}  // namespace quarzel::server
