/*
 * Plays a print server that checks JSON requests and keeps the labels it accepts. Rispondi gives a
 * test's script precedence; otherwise it checks route, JSON, the three common fields and the
 * printer, and only a print request goes on to have its label decoded and stored. Malformed
 * requests get an HTTP error, while refusals about the printer or the label's encoding travel in
 * an envelope with HTTP 200.
 */
#include "support/FakeTiravon.h"

#include <boost/json.hpp>

#include "platform/Base64.h"

namespace quarzel::test {

namespace {
// Callers must read "Status", which is text, "1" or "0": the HTTP status is 200 either way.
RispostaFinta Busta(bool ok, const std::string& messaggio) {
    return {200, "OK", boost::json::serialize(boost::json::object{{"Status", ok ? "1" : "0"}, {"Messaggio", messaggio}})};
}
}  // namespace

// http_ is the last member, so its thread starts after the state it uses is built and is joined
// before that state is destroyed.
FakeTiravon::FakeTiravon(std::set<std::int64_t> stampanti, std::uint16_t port)
    : stampanti_(std::move(stampanti)), http_([this](const RichiestaRicevuta& r) { return Rispondi(r); }, port) {}

std::string FakeTiravon::Indirizzo() const { return "http://127.0.0.1:" + std::to_string(http_.Port()); }

std::vector<StampaRicevuta> FakeTiravon::Stampe() const {
    std::lock_guard lock(mutex_);
    return stampe_;
}

void FakeTiravon::Copione(FakeHttpService::Copione copione) {
    std::lock_guard lock(mutex_);
    copione_ = std::move(copione);
}

RispostaFinta FakeTiravon::Rispondi(const RichiestaRicevuta& r) {
    {
        std::lock_guard lock(mutex_);
        if (copione_) return copione_(r);
    }
    const bool stampa = r.target == "/zplprint/zplprint";
    if (r.method != "POST" || (!stampa && r.target != "/zplprint/check")) return {404, "Not Found", ""};
    boost::system::error_code ec;
    auto v = boost::json::parse(r.body, ec);
    if (ec || !v.is_object()) return {400, "Bad Request", "JSON non valido"};
    const auto& o = v.as_object();
    const auto* operatore = o.if_contains("Operatore");
    const auto* ditta = o.if_contains("Ditta");
    const auto* numero = o.if_contains("NumeroStampante");
    // The numbers must be JSON integers: "1" as text or 1.5 is refused with a 400.
    if (!operatore || !operatore->is_int64() || !ditta || !ditta->is_string() || !numero || !numero->is_int64())
        return {400, "Bad Request", "Operatore, Ditta e NumeroStampante obbligatori"};
    if (!stampanti_.count(numero->get_int64()))
        return Busta(false, "Stampante " + std::to_string(numero->get_int64()) + " non configurata");
    // A check ends here, with the printer known and no label needed.
    if (!stampa) return Busta(true, "");

    const auto* etichetta = o.if_contains("StringaEtichetta");
    if (!etichetta || !etichetta->is_string()) return {400, "Bad Request", "StringaEtichetta obbligatoria"};
    StampaRicevuta s{numero->get_int64(), operatore->get_int64(), std::string(ditta->get_string()), ""};
    // A decoding failure becomes a refusal in the envelope, and nothing is recorded.
    try {
        s.script = platform::Base64Decode(etichetta->get_string());
    } catch (const std::exception&) {
        return Busta(false, "StringaEtichetta non in Base64");
    }
    std::lock_guard lock(mutex_);
    stampe_.push_back(std::move(s));
    return Busta(true, "");
}

}  // namespace quarzel::test
