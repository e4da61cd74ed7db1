#pragma once
// Request and response records of the outbound loading.
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "server/Request.h"
#include "server/Response.h"

namespace quarzel::warehouse {

using server::TRequest;
using server::TResponse;

struct TUscitaColliListaRequest : TRequest {
    std::string Lista;  // the scanned list barcode
};
BOOST_DESCRIBE_STRUCT(TUscitaColliListaRequest, (TRequest), (Lista))

struct TUscitaColliListaResponse : TResponse {
    std::string Lista, Depositante, ListaDataCreazione;
    std::int32_t ColliSpa = 0;       // cartons of the list already out
    std::int32_t ColliPres = 0;      // cartons of the list
    std::int32_t ClosedPallets = 0;  // pallets the loading closed
};
BOOST_DESCRIBE_STRUCT(TUscitaColliListaResponse, (TResponse),
                      (Lista, Depositante, ListaDataCreazione, ColliSpa, ColliPres, ClosedPallets))

struct TUscitaColliCartoneRequest : TRequest {
    std::string Cartone;  // the scanned carton mark, or a closed-pallet command
    std::string Lista, ClienteDepositante;
};
BOOST_DESCRIBE_STRUCT(TUscitaColliCartoneRequest, (TRequest), (Cartone, Lista, ClienteDepositante))

struct TUscitaColliCartoneResponse : TResponse {
    std::string Cartone, Depositante, CodiceBarreCartone;
    std::int32_t ColliSpa = 0;
    std::int32_t ColliPres = 0;
    std::int32_t ClosedPallets = 0;
};
BOOST_DESCRIBE_STRUCT(TUscitaColliCartoneResponse, (TResponse),
                      (Cartone, Depositante, CodiceBarreCartone, ColliSpa, ColliPres, ClosedPallets))

struct TUscitaColliInterrogaListaColloResponse {
    std::string Cartone, Posiz, Pallet;
};
BOOST_DESCRIBE_STRUCT(TUscitaColliInterrogaListaColloResponse, (), (Cartone, Posiz, Pallet))

struct TUscitaColliInterrogaListaResponse : TResponse {
    std::vector<TUscitaColliInterrogaListaColloResponse> Colli;
};
BOOST_DESCRIBE_STRUCT(TUscitaColliInterrogaListaResponse, (TResponse), (Colli))

}  // namespace quarzel::warehouse
