#pragma once
// Request and response records of the parcel and pallet control.
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "server/Request.h"
#include "server/Response.h"

namespace quarzel::warehouse {

using server::TRequest;
using server::TResponse;

// A single parcel looked up.
struct TControlloColliRequest : TRequest {
    std::string Collo;  // the scanned parcel barcode
};
BOOST_DESCRIBE_STRUCT(TControlloColliRequest, (TRequest), (Collo))

struct TControlloColliResponse : TResponse {
    std::string Depositante, Ubicazione, Pallet, DataDocIn, NumDocIn, ProdottoCollo, Destinatario, DestinatarioRagSoc;
};
BOOST_DESCRIBE_STRUCT(TControlloColliResponse, (TResponse),
                      (Depositante, Ubicazione, Pallet, DataDocIn, NumDocIn, ProdottoCollo, Destinatario,
                       DestinatarioRagSoc))

// The pallet a check starts from.
struct TControlloPalletPalletRequest : TRequest {
    std::string Pallet;  // the scanned pallet mark
};
BOOST_DESCRIBE_STRUCT(TControlloPalletPalletRequest, (TRequest), (Pallet))

struct TControlloPalletPalletResponse : TResponse {
    std::string Depositante, Pallet, Posizione, BarcodePallet;
    std::int32_t TotaleColliPallet = 0;  // parcels still on the pallet
};
BOOST_DESCRIBE_STRUCT(TControlloPalletPalletResponse, (TResponse),
                      (Depositante, Pallet, Posizione, BarcodePallet, TotaleColliPallet))

// One parcel of the pallet under check.
struct TControlloPalletColloRequest : TRequest {
    std::string Collo;   // the parcel barcode
    std::string Pallet;  // the pallet code the pallet step answered
};
BOOST_DESCRIBE_STRUCT(TControlloPalletColloRequest, (TRequest), (Collo, Pallet))

// The answer of a parcel on the pallet and of the closing of the check; the
// pallet fields travel empty (terminals keep those of the pallet step).
struct TControlloPalletColloResponse : TResponse {
    std::string Depositante, Pallet, Posizione, BarcodePallet;
};
BOOST_DESCRIBE_STRUCT(TControlloPalletColloResponse, (TResponse), (Depositante, Pallet, Posizione, BarcodePallet))

// The closing of the check: every barcode the terminal scanned.
struct TControlloPalletColloFineRequest : TRequest {
    std::vector<std::string> Colli;
    std::string Pallet;  // the pallet code
};
BOOST_DESCRIBE_STRUCT(TControlloPalletColloFineRequest, (TRequest), (Colli, Pallet))

}  // namespace quarzel::warehouse
