#pragma once
// The outbound loading a terminal runs: the picking list, then each packed
// carton of the list, whose parcels all leave the warehouse; a query of the
// cartons still to load; two command barcodes that count the pallets the
// loading closed.
#include <optional>

#include "warehouse/core/Magazzino.h"
#include "warehouse/outbound/UscitaColliRecords.h"

namespace quarzel::warehouse {

// The list step: the scanned list, its depositor, date and counts.
TUscitaColliListaResponse PassoLista(const TArchiviMagazzino& archivi, const TUscitaColliListaRequest& richiesta);

// The carton step: a closed-pallet command ("INCPL"/"DECPL" + the list's
// number), or a carton whose parcels all leave. Loadings of one list run
// one at a time; the parcels of a carton are held against any other scan
// of them until the request has closed its archives.
TUscitaColliCartoneResponse PassoCartone(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie,
                                         TBlocchiRichiesta& blocchi, const TUscitaColliCartoneRequest& richiesta);

// The cartons of the list still in, with their positions and pallets.
TUscitaColliInterrogaListaResponse InterrogaLista(db::Connection& archivio, const TContestoMagazzino& contesto,
                                                  const TUscitaColliListaRequest& richiesta);

// The operation-log rows of the successful steps.
std::optional<TOperazione> OperazioneLista(const TUscitaColliListaRequest& richiesta,
                                           const TUscitaColliListaResponse& risposta);
std::optional<TOperazione> OperazioneCartone(const TUscitaColliCartoneRequest& richiesta,
                                             const TUscitaColliCartoneResponse& risposta);

}  // namespace quarzel::warehouse
