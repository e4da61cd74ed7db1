#pragma once
// GLS Netherlands' label service on a loopback port: POST
// /Test/V1/api/Label/Create?api-version=1.0 (test environment) and
// /V1/api/Label/Create?api-version=1.0 (production) create labels; every
// create request is recorded with the environment it reached and checked:
// - the header "Ocp-Apim-Subscription-Key" (else HTTP 401 with the gateway's
//   body {"statusCode":401,"message":"Access denied due to invalid subscription key."});
// - "username" and "password" (else HTTP 401 with error true, message
//   "Unauthorized" and errors {"username":["Invalid credentials"]});
// - the content type "application/json", at least one unit, every text of a
//   unit and of the delivery address within its length, each unit's weight
//   a number (else HTTP 400 with error true and the per-field errors).
// A good request gets one unit per request unit, in order: unitId copied,
// unitNo a running 14-digit number (it goes on across requests), label
// ScriptEtichetta(unitNo), gpNo, uniqueNo and tracking links made from it.
//
// A test may script the outcome (fewer units, a negative reply with
// per-field errors) with Esito, or replace the answers altogether with
// Copione (malformed or empty bodies; delays and closed connections through
// RispostaFinta), where Servizio gives the service's own answer to change.
#include <boost/json/object.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/FakeHttpService.h"

namespace quarzel::test {

struct EsitoGlsNL {
    int unita = -1;                 // units in a good reply: -1 one per request unit, else at most this many
    bool errore = false;            // a negative reply (HTTP 400) with the message and errors below
    std::string message;
    std::vector<std::pair<std::string, std::vector<std::string>>> errors;
};

struct CreazioneGlsNL {
    bool produzione = false;  // reached /V1/api rather than /Test/V1/api
    boost::json::object richiesta;
};

class FakeGlsNL {
public:
    static constexpr const char* kCreaTest = "/Test/V1/api/Label/Create?api-version=1.0";
    static constexpr const char* kCreaProduzione = "/V1/api/Label/Create?api-version=1.0";
    static constexpr const char* kAccessoNegato = "Access denied due to invalid subscription key.";

    explicit FakeGlsNL(std::string apiKey = "f4k3-k3y-0001", std::string username = "glsuser",
                       std::string password = "Gls-s3gr3t0!", std::uint16_t port = 0);
    std::string Indirizzo() const;  // "http://127.0.0.1:<port>", no trailing slash: the value of GLSNL_URL
    std::uint16_t Port() const { return http_.Port(); }
    std::vector<RichiestaRicevuta> Ricevute() const { return http_.Ricevute(); }
    // Every request to a create resource whose body is a JSON object, in order.
    std::vector<CreazioneGlsNL> Creazioni() const;

    // The outcome of the following good creates.
    void Esito(EsitoGlsNL esito);
    // Replaces the answers (none: back to the service's own).
    void Copione(FakeHttpService::Copione copione);
    // The service's own answer to a request.
    RispostaFinta Servizio(const RichiestaRicevuta& r);

    // The ZPL label the service makes for a unit.
    static std::string ScriptEtichetta(const std::string& unitNo);

    const std::string apiKey, username, password;

private:
    RispostaFinta Rispondi(const RichiestaRicevuta& r);

    mutable std::mutex mutex_;
    std::vector<CreazioneGlsNL> creazioni_;
    EsitoGlsNL esito_;
    std::int64_t prossimaUnita_ = 1;
    std::int64_t transazioni_ = 0;
    FakeHttpService::Copione copione_;
    FakeHttpService http_;
};

}  // namespace quarzel::test
