#pragma once
// DPD Netherlands' SOAP 1.1 services on a loopback port: the login service
// (getAuth) and the shipment service (storeOrders), each at a stage and a
// live path. Every request is recorded (Chiamate) with the time the fake
// took it up, the service and environment it reached, the SOAPAction and
// body, the account and password of a login and the token of an order; and
// checked, a failed check getting HTTP 500 with a SOAP fault "soap:Client"
// whose faultstring names the problem:
// - POST to one of the four paths (else HTTP 404);
// - Content-Type text/xml with charset utf-8, and SOAPAction the operation
//   of that path, "<namespace>/<operation>" within double quotes;
// - Envelope, Body, Header, the operation and the authentication header in
//   their namespaces, whatever the prefixes (they are resolved through the
//   declarations in scope), and the operation's own elements unqualified;
// - getAuth: delisId and password;
// - storeOrders: the authentication header for the account with a token,
//   print options for ZPL labels, exactly one order whose sender and
//   recipient have name1, street, city (up to 35 characters), zipCode (up
//   to 9) and country (2), at least one parcel, every weight a whole number
//   not below zero.
// The right delisId and password get a new token, valid for ValiditaToken
// from now (24 hours unless scripted; the expiry is written in the local
// time zone), and the depot; wrong ones the authentication fault LOGIN_5.
// An order with an unknown token gets ERR_DELICOM_TOKEN_INCORRECT, with a
// token past its expiry ERR_DELICOM_TOKEN_EXPIRED (authentication faults:
// HTTP 500, faultcode soap:Server, faultstring "Fault occured", errorCode
// and errorMessage in the detail). A good order gets one shipmentResponses
// with one parcelInformation per parcel, parcelLabelNumber a running
// 14-digit number from 05222000000001 (it goes on across requests), and
// parcellabelsPDF the Base64 of the UTF-16LE text (no byte-order mark) of
// the labels' ScriptEtichetta one after the other.
//
// A test may script the outcome of good orders (labels, shipmentResponses
// and their faults, the label text) with Esito, refuse the next orders with
// any authentication fault (RifiutaOrdini) or forget the tokens issued
// (InvalidaToken), or replace the answers altogether with Copione
// (malformed or empty bodies; delays and closed connections through
// RispostaFinta), where Servizio gives the service's own answer to change.
//
// FakeHttpService takes up one connection at a time: requests sent at once
// are answered one after the other, in the order of Chiamate, and a delayed
// answer holds up the ones behind it. So `ricevuta` tells the order the
// fake served them in, never that the client sent two at the same time.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/FakeHttpService.h"

namespace quarzel::test {

struct EsitoDpdNL {
    // Labels in the reply: -1 one per parcel, else exactly this many (beyond
    // the parcels each gets a number of its own).
    int etichette = -1;
    // For each shipmentResponses element in order, its faults (faultCode,
    // message). They leave the labels in place: a refused shipment without
    // labels also takes etichette = 0.
    std::vector<std::vector<std::pair<std::string, std::string>>> faults;
    // shipmentResponses elements; the parcels' parcelInformation go in the first.
    int risposte = 1;
    // When set, the UTF-8 text encoded in parcellabelsPDF instead of the labels' scripts.
    std::optional<std::string> testoEtichette;
};

struct ChiamataDpdNL {
    enum class Tipo { LogIn, Shipment, Altro };
    Tipo tipo = Tipo::Altro;  // a POST to a login or shipment path, else Altro
    bool live = false;        // reached a live path rather than a stage one
    std::chrono::steady_clock::time_point ricevuta;
    std::string body;
    std::string soapAction;  // the header as sent, quotes included
    // Found by local name, whatever their namespace: "" when absent.
    std::string token;     // storeOrders: the header's authToken
    std::string delisId;   // getAuth's, or the storeOrders header's
    std::string password;  // getAuth
};

class FakeDpdNL {
public:
    static constexpr const char* kLoginStage = "/PublicAPI/services/LoginService/V2_1/";
    static constexpr const char* kShipmentStage = "/PublicAPI/services/ShipmentService/V3_3/";
    static constexpr const char* kLoginLive = "/soap/services/LoginService/V2_1/";
    static constexpr const char* kShipmentLive = "/soap/services/ShipmentService/V3_3/";

    explicit FakeDpdNL(std::string delisId = "dpdnl-demo", std::string password = "Dpd-s3gr3t0!",
                       std::uint16_t port = 0);
    // "http://127.0.0.1:<port>", no trailing slash: the value of DPDNL_URL_STAGE and DPDNL_URL_LIVE.
    std::string Indirizzo() const;
    std::uint16_t Port() const { return http_.Port(); }
    std::vector<RichiestaRicevuta> Ricevute() const { return http_.Ricevute(); }
    std::vector<ChiamataDpdNL> Chiamate() const;  // every request, in order
    std::size_t LogIn() const;                    // requests to a login path
    std::size_t Ordini() const;                   // requests to a shipment path

    // How long the following tokens are valid from their login (negative: expired at once).
    void ValiditaToken(std::chrono::seconds validita);
    void Depot(std::string depot);
    // The next `quante` orders that pass the checks get this authentication fault, whatever their token.
    void RifiutaOrdini(int quante, std::string errorCode, std::string errorMessage);
    // Forgets every token issued: the next order gets ERR_DELICOM_TOKEN_INCORRECT.
    void InvalidaToken();
    // The outcome of the following good orders.
    void Esito(EsitoDpdNL esito);
    // Replaces the answers (none: back to the service's own).
    void Copione(FakeHttpService::Copione copione);
    // The service's own answer to a request.
    RispostaFinta Servizio(const RichiestaRicevuta& r);

    // The ZPL label the service makes for a parcel.
    static std::string ScriptEtichetta(const std::string& parcelLabelNumber);

    const std::string delisId, password;

private:
    RispostaFinta Rispondi(const RichiestaRicevuta& r);
    RispostaFinta Accesso(const std::string& delisIdRicevuto, const std::string& passwordRicevuta);
    RispostaFinta Spedizione(const std::string& token, std::size_t parcels);

    mutable std::mutex mutex_;
    std::vector<ChiamataDpdNL> chiamate_;
    std::map<std::string, std::chrono::system_clock::time_point> token_;  // issued token -> expiry
    std::chrono::seconds validita_{std::chrono::hours(24)};
    std::string depot_ = "0522";
    int rifiuti_ = 0;
    std::string rifiutoCode_, rifiutoMessage_;
    EsitoDpdNL esito_;
    std::int64_t prossimaEtichetta_ = 5222000000001;
    std::int64_t spedizioni_ = 0;
    std::int64_t accessi_ = 0;
    std::mt19937 caso_{std::random_device{}()};
    FakeHttpService::Copione copione_;
    FakeHttpService http_;
};

}  // namespace quarzel::test
