#pragma once
// BRT's shipment service on a loopback port: POST /rest/v1/shipments/shipment
// creates a shipment. Every create request is recorded (its parsed JSON) and
// checked: the content type "application/json", the account (else code -7,
// "Login fallito", HTTP 401), every "createData" member present with its
// type (texts, integers, numbers, booleans as "1"/"0") and within its
// length, at least one parcel, output type ZPL (else code -5, HTTP 400).
// A good request gets code 0 and, when labels are asked for, one label per
// parcel: parcelID "0590" + a running number of 15 digits (it goes on across
// requests), stream the Base64 of ScriptEtichetta(parcelID). The reply
// copies the consignee, weight, volume, parcels, service and references
// from the request and adds arrivalTerminal "66", arrivalDepot "166",
// deliveryZone "5", seriesNumber 10.
//
// A test may script the outcome (any code, fewer labels than parcels) with
// Esito, or replace the answers altogether with Copione (malformed or empty
// bodies; delays and closed connections through RispostaFinta), where
// Servizio gives the service's own answer to change.
#include <boost/json/object.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/FakeHttpService.h"

namespace quarzel::test {

struct EsitoBrt {
    std::int32_t code = 0;
    std::string severity = "INFO";
    std::string codeDesc;
    std::string message;
    int etichette = -1;  // labels in a reply: -1 one per parcel, else at most this many
};

class FakeBrt {
public:
    static constexpr const char* kRisorsa = "/rest/v1/shipments/shipment";

    explicit FakeBrt(std::string userID = "1020304", std::string password = "Brt-s3gr3t0!", std::uint16_t port = 0);
    std::string Indirizzo() const;  // "http://127.0.0.1:<port>", no trailing slash: the value of BRT_URL
    std::uint16_t Port() const { return http_.Port(); }
    std::vector<RichiestaRicevuta> Ricevute() const { return http_.Ricevute(); }
    // Every request to the create resource whose body is a JSON object, in order.
    std::vector<boost::json::object> Creazioni() const;

    // The outcome of the following good creates (a negative code: no labels).
    void Esito(EsitoBrt esito);
    // Replaces the answers (none: back to the service's own).
    void Copione(FakeHttpService::Copione copione);
    // The service's own answer to a request.
    RispostaFinta Servizio(const RichiestaRicevuta& r);

    // The ZPL label the service makes for a parcel.
    static std::string ScriptEtichetta(const std::string& parcelID);

    const std::string userID, password;

private:
    RispostaFinta Rispondi(const RichiestaRicevuta& r);

    mutable std::mutex mutex_;
    std::vector<boost::json::object> creazioni_;
    EsitoBrt esito_;
    std::int64_t prossimoCollo_ = 1;
    FakeHttpService::Copione copione_;
    FakeHttpService http_;
};

}  // namespace quarzel::test
