#pragma once
// Request and response records of the label printing routes ("/Tarvel").
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/Request.h"
#include "server/Response.h"

namespace quarzel::labels {

using server::TRequest;
using server::TResponse;

// The print server and the two printers that serve a terminal's workplace:
// printer 1 takes BRT and generic labels and special parcels, printer 2
// DHL and GLS Netherlands labels.
struct TTarvelTiravonPrintInfo : TRequest {
    std::string Server;  // the print server's base URL
    std::int32_t Stampante1 = 0;
    std::int32_t Stampante2 = 0;

    // The first missing setting's message, "" when all are there.
    std::string Errore() const;
};
BOOST_DESCRIBE_STRUCT(TTarvelTiravonPrintInfo, (TRequest), (Server, Stampante1, Stampante2))

// The exit list (picking list) a terminal is working on.
struct TTarvelListaUscita {
    std::int32_t ListaPrelievo = 0;
    std::string Depositante;
    std::string Linea;  // the warehouse line's title
    std::string ListaPrelievoReplica;

    bool HasData() const;
    // The same list: the replica numbers when either side has one, else
    // the list codes; depositor and line equal in both cases.
    bool IsEqual(const TTarvelListaUscita& altra) const;
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TTarvelListaUscita, (), (ListaPrelievo, Depositante, Linea, ListaPrelievoReplica))

struct TTarvelInfo {
    std::string Spedizione;  // the carrier code of the label, or the special-parcel text
    std::int32_t EtichetteTotali = 0;
    std::int32_t EtichetteStampate = 0;
    std::int32_t EtichetteDaStampare = 0;
    std::string PickingListNumber;
    std::string OrderNumber;
    std::string CrtNumber;
};
BOOST_DESCRIBE_STRUCT(TTarvelInfo, (),
                      (Spedizione, EtichetteTotali, EtichetteStampate, EtichetteDaStampare, PickingListNumber,
                       OrderNumber, CrtNumber))

// Absent print settings ("TiravonPrintInfo" not sent) are refused by name.
struct TTarvelStampaRequest : TRequest {
    std::string Modo;  // "Albaran": the barcode is a delivery note's
    std::string Barcode;
    std::optional<TTarvelTiravonPrintInfo> TiravonPrintInfo;
    bool ControlloListaUscita = false;
    TTarvelListaUscita ListaUscita;
};
BOOST_DESCRIBE_STRUCT(TTarvelStampaRequest, (TRequest),
                      (Modo, Barcode, TiravonPrintInfo, ControlloListaUscita, ListaUscita))

struct TTarvelStampaResponse : TResponse {
    TTarvelStampaResponse() : TResponse("1") {}
    TTarvelInfo Info;
    TTarvelListaUscita ListaUscita;
};
BOOST_DESCRIBE_STRUCT(TTarvelStampaResponse, (TResponse), (Info, ListaUscita))

struct TTarvelStampaCrtRequest : TRequest {
    std::string Barcode;
    std::optional<TTarvelTiravonPrintInfo> TiravonPrintInfo;
};
BOOST_DESCRIBE_STRUCT(TTarvelStampaCrtRequest, (TRequest), (Barcode, TiravonPrintInfo))

struct TTarvelCheckTiravonPrintRequest : TRequest {
    std::optional<TTarvelTiravonPrintInfo> TiravonPrintInfo;
};
BOOST_DESCRIBE_STRUCT(TTarvelCheckTiravonPrintRequest, (TRequest), (TiravonPrintInfo))

// The envelope alone, "Status" "1" to start with.
struct TTarvelEsitoResponse : TResponse {
    TTarvelEsitoResponse() : TResponse("1") {}
};
BOOST_DESCRIBE_STRUCT(TTarvelEsitoResponse, (TResponse), ())

struct TTarvelLeggiConfRequest : TRequest {
    std::int32_t Localizzazione = 0;  // the workplace, 1 to 3
};
BOOST_DESCRIBE_STRUCT(TTarvelLeggiConfRequest, (TRequest), (Localizzazione))

struct TTarvelLeggiConfResponse : TResponse {
    TTarvelLeggiConfResponse() : TResponse("1") {}
    TTarvelTiravonPrintInfo TiravonPrintInfo;
};
BOOST_DESCRIBE_STRUCT(TTarvelLeggiConfResponse, (TResponse), (TiravonPrintInfo))

struct TTarvelVerCrtListaRequest : TRequest {
    std::string Barcode;  // the picking list's barcode
};
BOOST_DESCRIBE_STRUCT(TTarvelVerCrtListaRequest, (TRequest), (Barcode))

struct TTarvelStampaDummyLabelRequest : TRequest {
    std::string Barcode;
    std::optional<TTarvelTiravonPrintInfo> TiravonPrintInfo;
};
BOOST_DESCRIBE_STRUCT(TTarvelStampaDummyLabelRequest, (TRequest), (Barcode, TiravonPrintInfo))

struct TDummyLabelInfo {
    std::string ShipmentNumber;
};
BOOST_DESCRIBE_STRUCT(TDummyLabelInfo, (), (ShipmentNumber))

struct TTarvelStampaDummyLabelResponse : TResponse {
    TTarvelStampaDummyLabelResponse() : TResponse("1") {}
    TDummyLabelInfo Info;
};
BOOST_DESCRIBE_STRUCT(TTarvelStampaDummyLabelResponse, (TResponse), (Info))

// E-commerce packing: a work launch's picking cartons with their products.

struct TProdottoDTO {
    std::string Codice;
    std::string EAN;  // may be empty

    // The same product: code and EAN both equal.
    bool operator==(const TProdottoDTO&) const = default;
};
BOOST_DESCRIBE_STRUCT(TProdottoDTO, (), (Codice, EAN))

struct TDettaglioCartoneDTO {
    TProdottoDTO Prodotto;
    std::int32_t Quantita = 0;
};
BOOST_DESCRIBE_STRUCT(TDettaglioCartoneDTO, (), (Prodotto, Quantita))

struct TTipoCartoneDTO {
    std::string Barcode;  // the carton model's barcode
    std::string Modello;
};
BOOST_DESCRIBE_STRUCT(TTipoCartoneDTO, (), (Barcode, Modello))

struct TCartoneDTO {
    TTipoCartoneDTO Tipo;
    std::vector<TDettaglioCartoneDTO> Dettagli;
};
BOOST_DESCRIBE_STRUCT(TCartoneDTO, (), (Tipo, Dettagli))

struct TPickingDTO {
    std::string Barcode;  // the launch's barcode
    std::vector<TCartoneDTO> Cartoni;
};
BOOST_DESCRIBE_STRUCT(TPickingDTO, (), (Barcode, Cartoni))

// The e-commerce answers: "Status" "1" to start with; SetError refuses.
struct TTarvelECommerceResponse : TResponse {
    TTarvelECommerceResponse() : TResponse("1") {}
    void SetError(const std::string& messaggio) {
        Status = "0";
        Messaggio = messaggio;
    }
    bool IsError() const { return Status == "0"; }
};
BOOST_DESCRIBE_STRUCT(TTarvelECommerceResponse, (TResponse), ())

struct TTarvelECommerceScanPkListRequest : TRequest {
    std::string Barcode;
};
BOOST_DESCRIBE_STRUCT(TTarvelECommerceScanPkListRequest, (TRequest), (Barcode))

struct TTarvelECommerceScanPkListResponse : TTarvelECommerceResponse {
    TPickingDTO Picking;
};
BOOST_DESCRIBE_STRUCT(TTarvelECommerceScanPkListResponse, (TTarvelECommerceResponse), (Picking))

struct TTarvelECommerceScanTipoCartoneRequest : TRequest {
    std::string Barcode;
};
BOOST_DESCRIBE_STRUCT(TTarvelECommerceScanTipoCartoneRequest, (TRequest), (Barcode))

struct TTarvelECommerceScanTipoCartoneResponse : TTarvelECommerceResponse {
    TTipoCartoneDTO TipoCartone;
};
BOOST_DESCRIBE_STRUCT(TTarvelECommerceScanTipoCartoneResponse, (TTarvelECommerceResponse), (TipoCartone))

struct TTarvelECommerceConfermaRequest : TRequest {
    TPickingDTO Picking;
};
BOOST_DESCRIBE_STRUCT(TTarvelECommerceConfermaRequest, (TRequest), (Picking))

struct TTarvelECommerceConfermaResponse : TTarvelECommerceResponse {};
BOOST_DESCRIBE_STRUCT(TTarvelECommerceConfermaResponse, (TTarvelECommerceResponse), ())

}  // namespace quarzel::labels
