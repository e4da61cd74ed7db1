#pragma once
// The records of the shipment service's routes ("/travont").
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "server/Request.h"
#include "server/Response.h"

namespace quarzel::shipments {

struct TCreaSpedizioneRequest : server::TRequest {
    std::string IdTravont;       // the service's practice number
    std::string DataCompetenza;  // dd.mm.yyyy
};
BOOST_DESCRIBE_STRUCT(TCreaSpedizioneRequest, (server::TRequest), (IdTravont, DataCompetenza))

struct TCreaSpedizioneResponse : server::TResponse {
    std::int32_t IdSpedizione = 0;
};
BOOST_DESCRIBE_STRUCT(TCreaSpedizioneResponse, (server::TResponse), (IdSpedizione))

struct TRiceviDaTravontRequest : server::TRequest {
    std::int32_t IDSPEDIZIONE = 0;
};
BOOST_DESCRIBE_STRUCT(TRiceviDaTravontRequest, (server::TRequest), (IDSPEDIZIONE))

struct TBarcodeQyvRequest {
    std::string CodiceSoggettoCollegato;
    std::int32_t CodiceSpedizioneCollegata = 0;
    std::string RagSocSoggetto;
};
BOOST_DESCRIBE_STRUCT(TBarcodeQyvRequest, (), (CodiceSoggettoCollegato, CodiceSpedizioneCollegata, RagSocSoggetto))

struct TBarcodeQyvResponse : server::TResponse {
    std::string CodiceCartone;
};
BOOST_DESCRIBE_STRUCT(TBarcodeQyvResponse, (server::TResponse), (CodiceCartone))

enum class TModalitaStampaLdv { mslTarvel, mslDiretta };

struct TStampaLdvRequest : server::TRequest {
    std::int32_t IdSpedizione = 0;
    std::optional<std::string> Modalita;  // absent: "Diretta"

    // "Diretta" (or no member) prints the waybill directly; any other text,
    // the empty one included, confirms through the label archive.
    TModalitaStampaLdv GetModalita() const {
        return !Modalita || *Modalita == "Diretta" ? TModalitaStampaLdv::mslDiretta : TModalitaStampaLdv::mslTarvel;
    }
};
BOOST_DESCRIBE_STRUCT(TStampaLdvRequest, (server::TRequest), (IdSpedizione, Modalita))

}  // namespace quarzel::shipments
