#pragma once
// The print server on a loopback port. "/zplprint/zplprint" takes a label
// script (MIME Base64 in "StringaEtichetta") for a printer number and
// records it decoded; "/zplprint/check" answers whether the printer is
// known. Both check the request's JSON (operator, company, printer) and
// answer the envelope {"Status","Messaggio"}. A test may replace the
// answers with a script (refusals, errors, slow or closed).
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/FakeHttpService.h"

namespace quarzel::test {

struct StampaRicevuta {
    std::int64_t stampante = 0;
    std::int64_t operatore = 0;
    std::string ditta;
    std::string script;  // decoded
};

class FakeTiravon {
public:
    explicit FakeTiravon(std::set<std::int64_t> stampanti = {1, 2}, std::uint16_t port = 0);
    std::string Indirizzo() const;  // "http://127.0.0.1:<port>", no trailing slash
    std::uint16_t Port() const { return http_.Port(); }
    std::vector<RichiestaRicevuta> Ricevute() const { return http_.Ricevute(); }
    std::vector<StampaRicevuta> Stampe() const;
    // Replaces the answers (none: back to the print server's own).
    void Copione(FakeHttpService::Copione copione);

private:
    RispostaFinta Rispondi(const RichiestaRicevuta& r);

    const std::set<std::int64_t> stampanti_;
    mutable std::mutex mutex_;
    std::vector<StampaRicevuta> stampe_;
    FakeHttpService::Copione copione_;
    FakeHttpService http_;
};

}  // namespace quarzel::test
