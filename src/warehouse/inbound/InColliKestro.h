#pragma once
// The check-in of goods under the depositor's own product codes: the
// document, the pallet, an optional order, the product (an optional order
// prefix and a 10-character code), then each parcel. Parcels normally exist
// already in DETTCOLL, labelled and not yet in; the check-in gives them the
// product, the depositor's code and order number and the inbound document.
// In e-commerce mode (`Modalita` "commerce") the server creates the parcel
// and its barcode at the scan, and a product EAN is translated through
// KESTROCOD into the 10-character code.
#include <cstdint>
#include <string>

#include "platform/Dates.h"
#include "warehouse/inbound/InColli.h"

namespace quarzel::warehouse {

// `Modalita` lower-cased equal to "commerce".
bool ModalitaCommercio(const std::string& modalita);

// The barcode of an e-commerce parcel: "IN" and the last 8 digits of its
// code, zero-padded (parcel 1234 gives "IN00001234").
std::string BarcodeCommercio(const std::string& collo);

// Parcels checked in against the pre-loaded document `codiceDocumento`
// (DOCQNB CODICE), over every inbound document that refers to it.
std::int32_t ColliDelDocumento(db::Connection& archivio, const std::string& codiceDocumento);

// A product code split into the product and the order it carries.
struct TCodiceKestro {
    std::string prodotto;  // empty: the code is not valid
    std::string ordine;
};
// With `opzione20` a code of up to 20 characters is the product whole;
// otherwise 10, 13 or 14 characters are the product, 15 are a 5-character
// order and the product, 16 (only with `barcode16`) a 6-character order and
// the product.
TCodiceKestro DividiCodiceKestro(const std::string& codice, bool opzione20, bool barcode16);

// The steps, each answering the terminal's scan.
TInColliKestroDocEntrataResponse PassoDocumentoKestro(const TArchiviIngresso& archivi,
                                                      const TInColliInputDocRequest& richiesta);
TInColliKestroPalletResponse PassoPalletKestro(const TArchiviIngresso& archivi,
                                               const TInColliInputPalletRequest& richiesta);
TInColliKestroOrdineResponse PassoOrdineKestro(const TArchiviIngresso& archivi,
                                               const TInColliInputOrdineRequest& richiesta);
TInColliKestroProdColResponse PassoProdottoKestro(const TArchiviIngresso& archivi,
                                                  const TInColliInputProdColRequest& richiesta);
// A parcel scan: validation, then check-in, one scan of a barcode at a time.
TInColliKestroColliResponse RiceviColloKestro(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                                              TBlocchiRichiesta& blocchi, const TInColliInputColliRequest& richiesta);

// The operation-log rows of the successful steps. Dates reach the terminal
// as 'dd/mm/yyyy' and come back so; `regional` is the server's format, in
// which the log reads them.
TOperazione OperazioneDocumentoKestro(const TInColliInputDocRequest& richiesta,
                                      const TInColliKestroDocEntrataResponse& risposta,
                                      const platform::RegionalSettings& regional);
TOperazione OperazionePalletKestro(const TInColliInputPalletRequest& richiesta,
                                   const TInColliKestroPalletResponse& risposta);
TOperazione OperazioneOrdineKestro(const TInColliInputOrdineRequest& richiesta);
TOperazione OperazioneProdottoKestro(const TInColliInputProdColRequest& richiesta,
                                     const TInColliKestroProdColResponse& risposta);
TOperazione OperazioneColloKestro(const TInColliInputColliRequest& richiesta,
                                  const TInColliKestroColliResponse& risposta,
                                  const platform::RegionalSettings& regional);

}  // namespace quarzel::warehouse
