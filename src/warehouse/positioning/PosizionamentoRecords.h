/*
 * Plain data carried in and out of two scan dialogues, each made of a pallet step and a second
 * scan. Every request derives from TRequest and every response from TResponse, and each struct is
 * described to Boost.Describe right after its definition, so that generic code can walk its
 * members by name. The second request of each dialogue has room for the pallet details found by
 * the first step beside the new scan, so the state between two scans can travel in the records
 * themselves.
 */
#pragma once
// Request and response records of pallet positioning and parcel repositioning.
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>

#include "server/Request.h"
#include "server/Response.h"

namespace quarzel::warehouse {

using server::TRequest;
using server::TResponse;

struct TPosizPalletPalletRequest : TRequest {
    std::string SegnaPallet;
};
// The member list is kept by hand: a member added to the struct but not here still compiles, yet
// reflection does not see it.
BOOST_DESCRIBE_STRUCT(TPosizPalletPalletRequest, (TRequest), (SegnaPallet))

struct TPosizPalletPalletResponse : TResponse {
    std::string Depositante, SegnaPallet, Posizione, Codice;
    std::int32_t ColliPresenti = 0;
    std::int32_t ColliAppartati = 0;  // set aside and not yet on a packing list
};
BOOST_DESCRIBE_STRUCT(TPosizPalletPalletResponse, (TResponse),
                      (Depositante, SegnaPallet, Posizione, Codice, ColliPresenti, ColliAppartati))

struct TPosizPalletPosizRequest : TRequest {
    std::string Posiz;  // the scanned position
    // Segnapallet has a small p here, unlike SegnaPallet in the pallet step's response; the
    // description below must repeat this exact spelling or it does not compile.
    std::string Codice, Depositante, Segnapallet, Posizione;  // echoed from the pallet step
    std::int32_t ColliPresenti = 0;
    std::int32_t ColliAppartati = 0;
};
BOOST_DESCRIBE_STRUCT(TPosizPalletPosizRequest, (TRequest),
                      (Posiz, Codice, Depositante, Segnapallet, Posizione, ColliPresenti, ColliAppartati))

struct TPosizPalletPosizResponse : TResponse {
    std::string Posizione;
};
BOOST_DESCRIBE_STRUCT(TPosizPalletPosizResponse, (TResponse), (Posizione))

struct TRiposizColliPalletRequest : TRequest {
    std::string SegnaPallet;
};
BOOST_DESCRIBE_STRUCT(TRiposizColliPalletRequest, (TRequest), (SegnaPallet))

struct TRiposizColliPalletResponse : TResponse {
    std::string Depositante, SegnaPallet, Posizione, Codice;
    // Starts false, so a response that no step has filled holds a defined value.
    bool LottoObbligatorio = false;
};
BOOST_DESCRIBE_STRUCT(TRiposizColliPalletResponse, (TResponse),
                      (Depositante, SegnaPallet, Posizione, Codice, LottoObbligatorio))

struct TRiposizColliColliRequest : TRequest {
    std::string SegnaDoc, SegnaPallet, CodicePallet, Barcode, ClienteDepositante, Posizione, NDdt, DataDdt,
        ProdottoCollo, RifDocQnb;
    bool LottoObbligatorio = false;
};
BOOST_DESCRIBE_STRUCT(TRiposizColliColliRequest, (TRequest),
                      (SegnaDoc, SegnaPallet, CodicePallet, Barcode, ClienteDepositante, Posizione, NDdt, DataDdt,
                       ProdottoCollo, RifDocQnb, LottoObbligatorio))

struct TRiposizColliColliResponse : TResponse {
    std::string Codice, Depositante, Barcode, Pallet, SegnaPallet, Posizione, Variante, Articolo, Prodotto, NumeroDoc,
        Lotto;
};
BOOST_DESCRIBE_STRUCT(TRiposizColliColliResponse, (TResponse),
                      (Codice, Depositante, Barcode, Pallet, SegnaPallet, Posizione, Variante, Articolo, Prodotto,
                       NumeroDoc, Lotto))

}  // namespace quarzel::warehouse
