#pragma once
// Request and response records of the inbound check-in.
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>

#include "server/Request.h"
#include "server/Response.h"

namespace quarzel::warehouse {

using server::TRequest;
using server::TResponse;

struct TInColliInputDocRequest : TRequest {
    std::string SegnaDoc;
};
BOOST_DESCRIBE_STRUCT(TInColliInputDocRequest, (TRequest), (SegnaDoc))

struct TInColliInputDocResponse : TResponse {
    std::string CodiceDepositante, DataDoc, NumeroDoc;
    std::int32_t NumeroPezzi = 0;
    std::int32_t Sospeso = 0;  // 1 = goods on hold
    std::string RifDocQnb, CausaleDocQnb, DestinatarioCorrente, CodiceFornitoreProvenienzaDocQnb,
        CodiceClienteProvenienzaDocQnb;
};
BOOST_DESCRIBE_STRUCT(TInColliInputDocResponse, (TResponse),
                      (CodiceDepositante, DataDoc, NumeroDoc, NumeroPezzi, Sospeso, RifDocQnb, CausaleDocQnb,
                       DestinatarioCorrente, CodiceFornitoreProvenienzaDocQnb, CodiceClienteProvenienzaDocQnb))

struct TInColliInputPalletRequest : TRequest {
    std::string SegnaPallet, ClienteDepositante, NumeroDoc;
};
BOOST_DESCRIBE_STRUCT(TInColliInputPalletRequest, (TRequest), (SegnaPallet, ClienteDepositante, NumeroDoc))

struct TInColliInputPalletResponse : TResponse {
    std::string SegnaPallet;
    bool PalletPresente = false;
    std::string Posizione, Pallet;
};
BOOST_DESCRIBE_STRUCT(TInColliInputPalletResponse, (TResponse), (SegnaPallet, PalletPresente, Posizione, Pallet))

struct TInColliInputColliRequest : TRequest {
    std::string SegnaDoc, SegnaPallet, Pallet, Barcode, ClienteDepositante, Posizione, NDdt, DataDdt, ProdottoCollo,
        RifDocQnb, DocEntrataCodice, ProdottoColloCodice, OrdineCodice;
    std::int32_t NumeroPezzi = 0;
    std::string BarcodeKestro, Modalita, BarcodeEAN;
};
BOOST_DESCRIBE_STRUCT(TInColliInputColliRequest, (TRequest),
                      (SegnaDoc, SegnaPallet, Pallet, Barcode, ClienteDepositante, Posizione, NDdt, DataDdt,
                       ProdottoCollo, RifDocQnb, DocEntrataCodice, ProdottoColloCodice, OrdineCodice, NumeroPezzi,
                       BarcodeKestro, Modalita, BarcodeEAN))

struct TInColliInputColliResponse : TResponse {
    std::string ProdCollo, Taglia;
    std::int32_t ColliAttesi = 0;
    std::int32_t ColliScansionati = 0;
    std::string TipoNumIngClassSuP, ColloQnbCompatibile;
};
BOOST_DESCRIBE_STRUCT(TInColliInputColliResponse, (TResponse),
                      (ProdCollo, Taglia, ColliAttesi, ColliScansionati, TipoNumIngClassSuP, ColloQnbCompatibile))

}  // namespace quarzel::warehouse
