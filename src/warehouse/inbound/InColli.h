#pragma once
// The inbound check-in a terminal runs in three scans: the delivery
// document, the pallet the parcels go on, then every parcel. The document
// and pallet steps are the same for every class of goods; the parcel steps
// are each class's own (InColliClassP.h).
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Connection.h"
#include "warehouse/core/Magazzino.h"
#include "warehouse/inbound/InColliRecords.h"

namespace quarzel::warehouse {

// The company's archives of a check-in step.
using TArchiviIngresso = TArchiviMagazzino;

// The document step: the pre-loaded document of the scanned code.
TInColliInputDocResponse PassoDocumento(const TArchiviIngresso& archivi, const TInColliInputDocRequest& richiesta);

// The pallet step: the scanned pallet, which must exist, be in the
// warehouse and belong to the document's depositor.
TInColliInputPalletResponse PassoPallet(const TArchiviIngresso& archivi, const TInColliInputPalletRequest& richiesta);

// The operation-log rows of the successful check-in steps.
TOperazione OperazioneDocumento(const TInColliInputDocRequest& richiesta);
TOperazione OperazionePallet(const TInColliInputPalletRequest& richiesta, const TInColliInputPalletResponse& risposta);
TOperazione OperazioneCollo(const TInColliInputColliRequest& richiesta);

// ---- A lost connection in the middle of a scan ----
// A scan commits unit after unit. Up to the unit that puts its goods in (the
// point of no return) a lost connection is the scan's failure: the framework
// answers it, nothing of the goods is in, and the operator scans again. From
// that unit on, the goods are in, whatever happens next: the scan records
// its open work in that unit (TLavoriAperti), answers "1" saying what is
// still to do, and the next scan of the same barcode finishes it first.

// The answer's Messaggio when the goods are in and `mancanti` (short lines,
// e.g. "stato precarico") are still to be done.
std::string MessaggioDaCompletare(const std::vector<std::string>& mancanti);
// When the commit of the point of no return itself lost its connection and
// the database cannot say whether it took place.
inline constexpr const char* kMessaggioEsitoIncerto =
    "Esito incerto:\rconnessione al\rdatabase persa.\rRipetere la lettura\rdel collo";


}  // namespace quarzel::warehouse
