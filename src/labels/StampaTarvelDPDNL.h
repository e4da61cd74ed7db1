#pragma once
// DPD Netherlands labels: the engine orders the shipment from DPD's SOAP
// shipment service (one order, one parcel per shipment row) and receives one
// ZPL label per parcel; access needs a token from DPD's login service, kept
// with its expiry and DPD's depot in the system parameters so that every
// print, of this process or another, reuses it until it expires. Each
// message exchanged is kept on disk ("RestDPDNL_DirSto", password and token
// masked, readable by the server's user only). The labels then go to the
// label archive and the shipment is marked like every engine's.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "carriers/DpdNLWS.h"
#include "labels/StampaTarvel.h"

namespace quarzel::labels {

class TStampaTarvelDPDNL : public TStampaTarvel {
public:
    using TStampaTarvel::TStampaTarvel;
    ~TStampaTarvelDPDNL() override;

    bool Inizializza() override;
    bool CaricaDati(std::int32_t idSpedizione) override;
    bool Stampa() override;

    // What the last load prepared, for the tests.
    const std::optional<carriers::dpdnl::order>& Ordine() const { return order_; }

private:
    // Stores the client's new token, expiry and depot as the system parameters.
    void TokenAggiornato();

    std::string DelisId, Password, AuthToken, Depot, DirSto;
    std::int32_t Ambiente = 0;
    platform::TDateTime AuthTokenExpiring = 0;
    std::chrono::steady_clock::time_point tokenLettoIl_{};  // when the token parameters were read
    platform::TDateTime DataOraFileRif = 0;
    std::unique_ptr<carriers::TDpdNLWS> ws_;
    std::optional<carriers::dpdnl::order> order_;
    std::optional<carriers::dpdnl::StoreOrdersResponseDto33> risposta_;
};

}  // namespace quarzel::labels
