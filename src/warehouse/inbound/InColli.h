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
#include "platform/KeyedLocks.h"
#include "warehouse/core/LavoriAperti.h"
#include "warehouse/core/ServiziColli.h"
#include "warehouse/inbound/InColliRecords.h"

namespace quarzel::warehouse {

// The two archives of the company a check-in step works on.
struct TArchiviIngresso {
    db::Connection& archivio;   // warehouse database
    db::Connection& documenti;  // document database (pre-loaded documents and parcels, operation log)
    const TContestoMagazzino& contesto;
};

// What keeps check-ins of several terminals from stepping on each other
// inside this server: scans of one barcode in one archive run one at a
// time, and so do the first parcels of one inbound document (which create
// its INDOC row). One per server, shared by every request.
struct TGuardieIngresso {
    platform::KeyedLocks barcode;
    platform::KeyedLocks documento;     // creating the inbound document
    platform::KeyedLocks fileArrivo;    // matching a parcel to an arrival-file line
    platform::KeyedLocks ordine;        // booking a parcel to an order's next line
    TLavoriAperti lavoriAperti;         // check-ins a lost connection left unfinished
};

// Locks a request holds until it has closed (and so committed) its
// archives: declare it before the connections.
class TBlocchiRichiesta {
public:
    void Blocca(platform::KeyedLocks& chiavi, std::string chiave) {
        blocchi_.push_back(std::make_unique<platform::KeyedLocks::Lock>(chiavi, std::move(chiave)));
    }

private:
    std::vector<std::unique_ptr<platform::KeyedLocks::Lock>> blocchi_;
};

// The key of a lock on `valori` in one archive.
std::string ChiaveArchivio(const db::Connection& archivio, std::initializer_list<std::string_view> valori);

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
// Asks `presente` on a new connection to the archive whether a commit whose
// answer was lost took place: true or false, or none when the database
// cannot be reached to tell.
std::optional<bool> VerificaSuNuovaConnessione(const db::Connection& archivio,
                                               const std::function<bool(db::Connection&)>& presente);

// A column's value as a terminal shows it: dates in the regional format.
std::string TestoCampo(const db::Value& valore, const platform::RegionalSettings& regional);

}  // namespace quarzel::warehouse
