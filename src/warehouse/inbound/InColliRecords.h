/*
 * Carries the data of each scan and its answer as plain records, derived from `TRequest` or
 * `TResponse`. Each struct is followed by a Boost.Describe list of its members, through which
 * generic code can walk them by name. A member added to the struct but not to that list still
 * compiles, yet stays invisible to such code. Numbers and flags have initial values, so a partly
 * filled answer holds nothing undefined.
 */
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
// Naming the base in the second argument lets a walk over the descriptors reach the inherited
// members too. A misspelt member name here fails to compile.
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
    // Starts false, so an answer returned before the pallet lookup reads as "not present".
    bool PalletPresente = false;
    std::string Posizione, Pallet;
};
BOOST_DESCRIBE_STRUCT(TInColliInputPalletResponse, (TResponse), (SegnaPallet, PalletPresente, Posizione, Pallet))

struct TInColliInputColliRequest : TRequest {
    std::string SegnaDoc, SegnaPallet, Pallet, Barcode, ClienteDepositante, Posizione, NDdt, DataDdt, ProdottoCollo,
        RifDocQnb, DocEntrataCodice, ProdottoColloCodice, OrdineCodice;
    std::int32_t NumeroPezzi = 0;
    // `ModalitaCommercio` compares `Modalita` lower-cased, so "Commerce" also selects e-commerce
    // mode, while an empty value does not.
    std::string BarcodeKestro, Modalita, BarcodeEAN;
};
BOOST_DESCRIBE_STRUCT(TInColliInputColliRequest, (TRequest),
                      (SegnaDoc, SegnaPallet, Pallet, Barcode, ClienteDepositante, Posizione, NDdt, DataDdt,
                       ProdottoCollo, RifDocQnb, DocEntrataCodice, ProdottoColloCodice, OrdineCodice, NumeroPezzi,
                       BarcodeKestro, Modalita, BarcodeEAN))

struct TInColliInputColliResponse : TResponse {
    std::string ProdCollo, Taglia;
    // The initial 0 looks the same as a real count of 0.
    std::int32_t ColliAttesi = 0;
    std::int32_t ColliScansionati = 0;
    std::string TipoNumIngClassSuP, ColloQnbCompatibile;
};
BOOST_DESCRIBE_STRUCT(TInColliInputColliResponse, (TResponse),
                      (ProdCollo, Taglia, ColliAttesi, ColliScansionati, TipoNumIngClassSuP, ColloQnbCompatibile))

// The product scanned before its parcels (class M, new codes).
struct TInColliInputProdColRequest : TRequest {
    std::string ProdottoCollo, SegnaPallet, ClienteDepositante, CodicePallet;
    // These two flags match the options of `DividiCodiceKestro`, where the 20-character option
    // comes first. Without it, a 15-character code gives 5 characters of order and 10 of product,
    // and a 16-character one gives 6 and 10.
    bool Barcode16_InAggiunta = false;
    bool Opzione20 = false;
    std::string Modalita;
};
BOOST_DESCRIBE_STRUCT(TInColliInputProdColRequest, (TRequest),
                      (ProdottoCollo, SegnaPallet, ClienteDepositante, CodicePallet, Barcode16_InAggiunta, Opzione20,
                       Modalita))

struct TInColliInputProdColResponse : TResponse {
    bool ProdColloPresente = false;
};
BOOST_DESCRIBE_STRUCT(TInColliInputProdColResponse, (TResponse), (ProdColloPresente))

// The new-code check-in's own answers.
struct TInColliKestroDocEntrataResponse : TResponse {
    std::string Codice, SegnaDoc, CodiceDepositante, DataDoc, NumeroDoc;
    std::int32_t NumeroPezzi = 0;
    std::int32_t ContaColli = 0;
    std::int32_t ContaColliSessione = 0;
    std::string CodiceDocIn;
    bool AbilitaOltreSoglia = false;
    // The order and product requests have the same two flags, so the choice answered with the
    // document can come back with the scans whose codes are split by it.
    bool Barcode16_InAggiunta = false;
    bool Opzione20 = false;
};
BOOST_DESCRIBE_STRUCT(TInColliKestroDocEntrataResponse, (TResponse),
                      (Codice, SegnaDoc, CodiceDepositante, DataDoc, NumeroDoc, NumeroPezzi, ContaColli,
                       ContaColliSessione, CodiceDocIn, AbilitaOltreSoglia, Barcode16_InAggiunta, Opzione20))

struct TInColliKestroPalletResponse : TResponse {
    std::string SegnaPallet;
    bool PalletPresente = false;
    std::string Posizione, Codice;
};
BOOST_DESCRIBE_STRUCT(TInColliKestroPalletResponse, (TResponse), (SegnaPallet, PalletPresente, Posizione, Codice))

struct TInColliInputOrdineRequest : TRequest {
    std::string Ordine, ClienteDepositante;
    // With both flags left false, a 16-character code is not valid.
    bool Barcode16_InAggiunta = false;
    bool Opzione20 = false;
};
BOOST_DESCRIBE_STRUCT(TInColliInputOrdineRequest, (TRequest),
                      (Ordine, ClienteDepositante, Barcode16_InAggiunta, Opzione20))

struct TInColliKestroOrdineResponse : TResponse {
    std::string Codice;
};
BOOST_DESCRIBE_STRUCT(TInColliKestroOrdineResponse, (TResponse), (Codice))

struct TInColliKestroProdColResponse : TResponse {
    // All of these but `Codice` recur under the same names in `TInColliInputColliRequest`, so one
    // product scan can serve the parcels that follow it.
    std::string Codice, OrdineCodice, BarcodeKestro, ProdottoCollo, BarcodeEAN;
};
BOOST_DESCRIBE_STRUCT(TInColliKestroProdColResponse, (TResponse),
                      (Codice, OrdineCodice, BarcodeKestro, ProdottoCollo, BarcodeEAN))

struct TInColliKestroColliResponse : TResponse {
    // In e-commerce mode the server makes the barcode, so the terminal learns it from this answer.
    // Parcel 123456789 keeps its last 8 digits and gives "IN23456789".
    std::string CodiceCollo, CodiceABarre;
    std::int32_t ContaColli = 0;
};
BOOST_DESCRIBE_STRUCT(TInColliKestroColliResponse, (TResponse), (CodiceCollo, CodiceABarre, ContaColli))

}  // namespace quarzel::warehouse
