#pragma once
// A parcel leaves the warehouse for a picking list (LISPREL) whose orders
// have parcels booked to them. A parcel not itself booked to an order of
// the list may take the place of a booked parcel of the same product (and,
// with the system parameter "OUTTipoCollo" = "A", the same size) on a
// "TECNICO" order of the list; the shared picking portal, when the document
// archive has its tables, then lists the scanned parcel's barcode in place
// of the replaced one.
//
// Units of work of one parcel's exit:
//   E (warehouse)  the replacement, the parcel's exit, its pallet's exit and
//                  the "OUT" journal row, committed together: the point of
//                  no return. A refusal after the replacement keeps the
//                  replacement (E commits it without the exit); a refusal
//                  before keeps nothing.
//   P (documents)  the portal's exchanged barcodes and their log, committed
//                  after E. While P is due, E records it as open work
//                  (TLavoriAperti, flow "USCITA"), removed once P is in.
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "warehouse/core/Magazzino.h"

namespace quarzel::warehouse {

// The commit of an exit lost its connection and the database cannot say
// whether the parcel left.
QUARZEL_ERROR_KIND(EEsitoIncerto, Exception);

struct TValoriUscita {
    std::string Lista;          // the picking list's code (LISPREL.CODICE)
    std::string OrdineCartone;  // the order of the carton the parcel leaves in
    std::string Depositante;
    std::string NSequenza;
    std::string DataMovimento;  // regional date text
    std::string Collo;          // the parcel's code, or its barcode with PerBarcode
    bool PerBarcode = false;
    // Journal values the picking flow passes empty.
    std::string Destinatario, TipoDoc, NDoc, DataDoc, PalletOrigine, PalletDestinazione;
    // What the next scan names to finish open work (the carton's code);
    // empty: the parcel's code.
    std::string Riferimento;
};

struct TEsitoUscita : TRisultato {
    bool Uscito = false;  // the parcel left (E committed)
    // After the parcel left, a lost connection stopped the portal's unit:
    // what is still to do (short lines); the open work stays recorded.
    std::vector<std::string> DaCompletare;
};

// The exit of one parcel. A lost connection before E's commit raises (the
// parcel is still in); one at E's commit is asked on a new connection and
// raises EEsitoIncerto when the database cannot tell; one after it is
// answered in DaCompletare. Exits of one pallet run one at a time.
TEsitoUscita UscitaCollo(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie, const TValoriUscita& valori);

// Finishes the open work a lost connection left under `riferimento`: the
// portal's exchange. The Messaggio of what could not be finished, or "".
std::string RiprendiUscita(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie,
                           const std::string& riferimento);

}  // namespace quarzel::warehouse
