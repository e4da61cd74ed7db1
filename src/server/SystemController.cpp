/*
 * Answers the "/system" routes with JSON or metrics text built afresh at each call from the
 * engine, the operating system and the metrics registry. Each handler first checks the caller's
 * address, which must be loopback or fall in an allowed network, and returns the common 403 answer
 * otherwise. The address helpers turn text into bytes in network order and compare them bit by
 * bit. The schemas near the top describe by hand what the handlers compose, so the two have to
 * change together.
 */
#include "server/SystemController.h"

#include "platform/Metriche.h"
#include "server/OpenApi.h"

#include <arpa/inet.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <chrono>
#include <optional>
#include <vector>
#include <cstring>
#include <ctime>

namespace quarzel::server {

namespace {
// The address's bytes (4 for IPv4, 16 for IPv6; an IPv4 address mapped into
// IPv6 as its 4), or none when it is no address.
std::optional<std::vector<unsigned char>> IndirizzoBinario(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string t(text);
    in_addr v4{};
    if (inet_pton(AF_INET, t.c_str(), &v4) == 1) {
        auto* b = reinterpret_cast<const unsigned char*>(&v4);
        return std::vector<unsigned char>(b, b + 4);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, t.c_str(), &v6) != 1) return std::nullopt;
    auto* b = reinterpret_cast<const unsigned char*>(&v6);
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return std::vector<unsigned char>(b + 12, b + 16);
    return std::vector<unsigned char>(b, b + 16);
}

// Leaves the media type empty: the routes whose handlers use this declare "application/json"
// themselves.
HttpAnswer JsonAnswer(const boost::json::object& o) { return HttpAnswer{200, {}, {}, boost::json::serialize(o)}; }

// The answers of the system routes in the published description.
constexpr std::string_view kSoloLocali = " Callers the route does not allow get 403 with the framework's error answer.";
// The members are keyed by class name, which is not known beforehand, hence additionalProperties
// instead of fixed properties. The inner members mirror those DescribeServer writes.
TCorpoDescritto DescrizioneServer() {
    boost::json::object testo{{"type", "string"}};
    boost::json::object azione{{"type", "object"},
                               {"properties",
                                {{"action", testo},
                                 {"methods", {{"type", "array"}, {"items", testo}}},
                                 {"path", testo},
                                 {"produces", testo},
                                 {"consumes", testo}}}};
    boost::json::object controller{
        {"type", "object"},
        {"properties", {{"resource_path", testo}, {"actions", {{"type", "array"}, {"items", azione}}}}}};
    return DescriviSchema({{"type", "object"}, {"additionalProperties", controller}},
                          "Every controller by class name, with its actions." + std::string(kSoloLocali));
}
// Mirrors the four members DescribePlatform writes.
TCorpoDescritto DescrizionePiattaforma() {
    boost::json::object testo{{"type", "string"}};
    return DescriviSchema({{"type", "object"},
                           {"properties",
                            {{"OS", testo},
                             {"CPU_count", {{"type", "integer"}}},
                             {"CPU_architecture", testo},
                             {"system_time", testo}}}},
                          "The operating system, the processors and the local time." + std::string(kSoloLocali));
}
// Only "status" is required, since Health leaves out "database" when the name is empty and
// "reason" when the database is reachable. The media type is given here because the route declares
// none.
TCorpoDescritto DescrizioneSalute() {
    boost::json::object testo{{"type", "string"}};
    return DescriviSchema({{"type", "object"},
                           {"properties",
                            {{"status", {{"type", "string"}, {"enum", {"ok", "unavailable"}}}},
                             {"database", testo},
                             {"reason", testo}}},
                           {"required", {"status"}}},
                          "\"ok\" when the user database can be reached; HTTP 503 with \"unavailable\" and the "
                          "reason otherwise." + std::string(kSoloLocali),
                          "application/json");
}
}  // namespace

bool IsLocalAddress(std::string_view address) {
    std::string text(address);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return v4.s_addr == htonl(INADDR_LOOPBACK);
    in6_addr v6{};
    // Text that parses as neither family can still be the literal name "localhost"; no name lookup
    // takes place.
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text == "localhost";
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    static const unsigned char mappedLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    return std::memcmp(&v6, mappedLoopback, 16) == 0;
}

// The table itself does not restrict callers: each handler calls CallerIsLocal, and a route added
// here must do the same. Health is the one route not marked runsInline; its handler calls the
// probe of the user database.
ControllerDef TMVCSystemController::Routes() {
    using C = TMVCSystemController;
    return {"TMVCSystemController",
            "/system",
            {
                {.name = "DescribeServer", .methods = {"GET"}, .path = "/describeserver.info",
                 .produces = "application/json", .handler = Act(&C::DescribeServer), .runsInline = true,
                 .response = DescrizioneServer()},
                {.name = "DescribePlatform", .methods = {"GET"}, .path = "/describeplatform.info",
                 .produces = "application/json", .handler = Act(&C::DescribePlatform), .runsInline = true,
                 .response = DescrizionePiattaforma()},
                {.name = "ServerConfig", .methods = {"GET"}, .path = "/serverconfig.info",
                 .produces = "application/json", .handler = Act(&C::ServerConfig), .runsInline = true,
                 .response = DescriviSchema({{"type", "object"}, {"additionalProperties", {{"type", "string"}}}},
                                            "The engine settings by name." + std::string(kSoloLocali))},
                // This description of every route, as docs/openapi.json holds it.
                {.name = "OpenApi", .methods = {"GET"}, .path = "/openapi.json", .produces = "application/json",
                 .handler = Act(&C::OpenApi), .runsInline = true,
                 .response = DescriviSchema({{"type", "object"}}, "The OpenAPI 3.1 document of the routes." +
                                                                      std::string(kSoloLocali))},
                // Load balancers and scrapers send any Accept, or none: these
                // two declare no produced type and set their own.
                {.name = "Health", .methods = {"GET"}, .path = "/health", .handler = Act(&C::Health),
                 .external = true, .response = DescrizioneSalute()},
                {.name = "Metrics", .methods = {"GET"}, .path = "/metrics", .handler = Act(&C::Metrics),
                 .runsInline = true,
                 .response = DescriviTesto("The process's measurements in the Prometheus text format." +
                                               std::string(kSoloLocali),
                                           std::string(CutMediaType(platform::metriche::kTipoTesto)))},
            }};
}

// Loopback is tested first, so local callers get in even when the list of networks is empty.
bool TMVCSystemController::CallerIsLocal() const {
    return IsLocalAddress(Context.request.remoteAddress) ||
           InReteAmmessa(Context.request.remoteAddress, Context.env.sistema.allowedNetworks);
}

// Goes through the list entry by entry and returns at the first network whose leading bits equal
// the address's. A malformed entry is skipped and the rest still count.
bool InReteAmmessa(std::string_view address, std::string_view reti) {
    auto indirizzo = IndirizzoBinario(address);
    // A caller whose address cannot be parsed matches nothing, not even a "/0" entry.
    if (!indirizzo) return false;
    std::size_t pos = 0;
    while (pos < reti.size()) {
        std::size_t fine = reti.find_first_of(", ;", pos);
        // The last entry has no separator after it and runs to the end; pos then passes the size
        // and the loop stops.
        if (fine == std::string_view::npos) fine = reti.size();
        std::string_view voce = reti.substr(pos, fine - pos);
        pos = fine + 1;
        if (voce.empty()) continue;
        std::size_t slash = voce.find('/');
        auto rete = IndirizzoBinario(voce.substr(0, slash));
        // Differing sizes mean different families (4 bytes against 16), which never match each
        // other.
        if (!rete || rete->size() != indirizzo->size()) continue;
        // Without a prefix the whole address must be equal: 32 bits for IPv4, 128 for IPv6.
        unsigned bits = static_cast<unsigned>(rete->size() * 8);
        if (slash != std::string_view::npos) {
            auto prefisso = voce.substr(slash + 1);
            unsigned n = 0;
            auto [p, ec] = std::from_chars(prefisso.data(), prefisso.data() + prefisso.size(), n);
            // The prefix must be a number to its last character and fit the family, so "/", "/8x"
            // and "/33" on an IPv4 network drop the entry instead of widening it. "/0" is valid
            // and admits the whole family.
            if (ec != std::errc() || p != prefisso.data() + prefisso.size() || prefisso.empty() || n > bits) continue;
            bits = n;
        }
        bool uguale = true;
        for (unsigned i = 0; i < bits && uguale; ++i) {
            unsigned mask = 0x80u >> (i % 8);
            uguale = ((*rete)[i / 8] & mask) == ((*indirizzo)[i / 8] & mask);
        }
        if (uguale) return true;
    }
    return false;
}

HttpAnswer TMVCSystemController::Health() {
    if (!CallerIsLocal()) return Forbidden();
    // Comes after the caller check, so a refused caller does not set off a probe.
    EsitoSalute esito = Context.engine.Salute();
    boost::json::object o{{"status", esito.raggiungibile ? "ok" : "unavailable"}};
    if (!esito.database.empty()) o["database"] = esito.database;
    if (!esito.raggiungibile) o["reason"] = esito.motivo;
    // The outcome is in the HTTP code as well as in the body, so a load balancer can decide
    // without reading JSON.
    return HttpAnswer{esito.raggiungibile ? 200u : 503u, {}, "application/json; charset=UTF-8",
                      boost::json::serialize(o)};
}

HttpAnswer TMVCSystemController::Metrics() {
    if (!CallerIsLocal()) return Forbidden();
    // Sends the full media type with its parameters; the route's description shows it cut by
    // CutMediaType.
    return HttpAnswer{200, {}, std::string(platform::metriche::kTipoTesto), platform::metriche::TestoPrometheus()};
}

// Returned rather than thrown, so the handlers share one refusal with the same body and reason
// phrase.
HttpAnswer TMVCSystemController::Forbidden() {
    HttpAnswer answer = ErrorAnswer(403, "Forbidden", "Only local clients are allowed", "EMVCException");
    answer.reason = "Forbidden";
    return answer;
}

HttpAnswer TMVCSystemController::DescribeServer() {
    if (!CallerIsLocal()) return Forbidden();
    boost::json::object server;
    for (const auto& c : Context.engine.Controllers()) {
        boost::json::array actions;
        for (const auto& a : c.actions) {
            boost::json::array methods;
            for (const auto& m : a.methods) methods.emplace_back(m);
            // The published path joins both parts: "/system" and "/health" give "/system/health".
            actions.emplace_back(boost::json::object{{"action", a.name},
                                                     {"methods", methods},
                                                     {"path", c.path + a.path},
                                                     {"produces", a.produces},
                                                     {"consumes", a.consumes}});
        }
        // The class name is the key, so of two controllers with the same name only the later would
        // appear.
        server[c.className] = boost::json::object{{"resource_path", c.path}, {"actions", actions}};
    }
    return JsonAnswer(server);
}

HttpAnswer TMVCSystemController::DescribePlatform() {
    if (!CallerIsLocal()) return Forbidden();
    // Zeroed first, so the fields hold empty text should uname not fill them.
    utsname u{};
    uname(&u);
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // Local time without an offset, such as "2025-03-01T14:05:09": 19 characters and the
    // terminator, within the buffer's 32.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    return JsonAnswer({{"OS", std::string(u.sysname) + " " + u.release},
                       {"CPU_count", sysconf(_SC_NPROCESSORS_ONLN)},
                       {"CPU_architecture", u.machine},
                       {"system_time", stamp}});
}

HttpAnswer TMVCSystemController::OpenApi() {
    if (!CallerIsLocal()) return Forbidden();
    // Built from the running engine, so it describes the routes actually registered.
    return JsonAnswer(DocumentoOpenApi(Context.engine));
}

HttpAnswer TMVCSystemController::ServerConfig() {
    if (!CallerIsLocal()) return Forbidden();
    boost::json::object config;
    // The settings go out unfiltered: whatever is added to the engine's Config becomes readable by
    // the callers admitted here.
    for (const auto& [key, value] : Context.engine.Config()) config[key] = value;
    return JsonAnswer(config);
}

}  // namespace quarzel::server
