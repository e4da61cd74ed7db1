#pragma once
// Request and response records of the pallet data (outgoing pallets built
// from the cartons of a depositor's order).
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "server/Request.h"
#include "server/Response.h"

namespace quarzel::warehouse {

using server::TRequest;
using server::TResponse;

// A scanned carton or pallet mark and, to store, the pallet's data.
struct TDatiPalletInsRequest : TRequest {
    std::string Barcode;               // a carton, or a pallet mark ("P...")
    std::vector<std::string> Cartoni;  // the cartons of a new pallet
    std::int32_t Id = 0;               // the pallet's id; above 0 = an existing pallet
    double Lunghezza = 0, Larghezza = 0, Altezza = 0, Volume = 0, Peso = 0;
    bool FlagFilmatura = false;
    std::int32_t NrColli = 0;

    bool Presente() const { return Id > 0; }
};
BOOST_DESCRIBE_STRUCT(TDatiPalletInsRequest, (TRequest),
                      (Barcode, Cartoni, Id, Lunghezza, Larghezza, Altezza, Volume, Peso, FlagFilmatura, NrColli))

struct TDatiPalletResponse : TResponse {
    std::int32_t Id = 0;
    std::string Linea, Depositante, SegnaPalletQYV;
    double Lunghezza = 0, Larghezza = 0, Altezza = 0, Volume = 0, Peso = 0;
    bool FlagFilmatura = false;
    std::int32_t NrColli = 0;
    std::string ColloOrdineMadre;  // the carton that opened the pallet

    bool Presente() const { return Id > 0; }
    bool Errore() const { return Status != "1"; }
};
BOOST_DESCRIBE_STRUCT(TDatiPalletResponse, (TResponse),
                      (Id, Linea, Depositante, SegnaPalletQYV, Lunghezza, Larghezza, Altezza, Volume, Peso,
                       FlagFilmatura, NrColli, ColloOrdineMadre))

}  // namespace quarzel::warehouse
