#pragma once
// The shipment service on a loopback port: "login" with the expected user
// and password answers the token (else 401 with the service's error reply);
// every other call without "Authorization: Bearer <token>" gets 401 too.
// The shipment calls answer from a script that a test may replace;
// by default a create gives practice number "TRV25.0001" and a party
// created on the service ("anagrafiche/creasoggettodoppio") the code "TRVS0042".
#include <functional>
#include <mutex>
#include <string>

#include "support/FakeHttpService.h"

namespace quarzel::test {

class FakeTravont {
public:
    FakeTravont(std::string user = "ufficio", std::string password = "s3gr3t0!", std::string token = "tok-9f8e7d",
                std::uint16_t port = 0);
    std::string Indirizzo() const { return http_.Indirizzo(); }
    std::uint16_t Port() const { return http_.Port(); }
    std::vector<RichiestaRicevuta> Ricevute() const { return http_.Ricevute(); }
    void Spedizioni(FakeHttpService::Copione copione);
    void Login(FakeHttpService::Copione copione);
    // The service's own answer to an authorised call (what a script may fall back on).
    RispostaFinta Servizio(const RichiestaRicevuta& r);

    const std::string user, password, token;

private:
    RispostaFinta Rispondi(const RichiestaRicevuta& r);

    std::mutex mutex_;
    FakeHttpService::Copione spedizioni_, login_;
    FakeHttpService http_;
};

}  // namespace quarzel::test
