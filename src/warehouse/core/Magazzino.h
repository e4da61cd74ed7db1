#pragma once
// What every warehouse terminal flow shares: the company's archives of a
// request, the guards that keep terminals of one server from stepping on
// each other, the locks a request holds until its archives are closed, and
// the pieces of the recovery after a lost database connection.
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

namespace quarzel::warehouse {

// The two archives of the company a step works on.
struct TArchiviMagazzino {
    db::Connection& archivio;   // warehouse database
    db::Connection& documenti;  // document database (pre-loaded documents and parcels, operation log, portal)
    const TContestoMagazzino& contesto;
};

// What keeps terminals of this server from stepping on each other: one per
// server, shared by every request of every warehouse flow.
struct TGuardieMagazzino {
    platform::KeyedLocks barcode;     // one scan or exit of a parcel at a time
    platform::KeyedLocks documento;   // creating the inbound document
    platform::KeyedLocks fileArrivo;  // matching a parcel to an arrival-file line
    platform::KeyedLocks ordine;      // booking a parcel to an order's next line
    platform::KeyedLocks articolo;    // a class-M parcel taking one pre-loaded piece of its article
    platform::KeyedLocks lista;       // loading a picking list: exits, replacements, closed pallets
    platform::KeyedLocks pallet;      // a pallet's parcels leaving or arriving, the pallet moving
    platform::KeyedLocks posizione;   // pallets taking a position's places
    TLavoriAperti lavoriAperti;       // scans a lost connection left unfinished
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

// The key of the lock on a pallet (by its code) in one archive.
std::string ChiavePallet(const db::Connection& archivio, const std::string& pallet);

// The key of a lock on `valori` in one archive.
std::string ChiaveArchivio(const db::Connection& archivio, std::initializer_list<std::string_view> valori);

// Asks `presente` on a new connection to the archive whether a commit whose
// answer was lost took place: true or false, or none when the database
// cannot be reached to tell.
std::optional<bool> VerificaSuNuovaConnessione(const db::Connection& archivio,
                                               const std::function<bool(db::Connection&)>& presente);

// The Messaggio of a scan a lost connection stopped after `fatto` (e.g.
// "Collo entrato."), with the short lines still to complete, asking the
// operator to scan `oggetto` ("collo", "cartone") again.
std::string MessaggioConnessionePersa(const std::string& fatto, const std::vector<std::string>& mancanti,
                                      const std::string& oggetto);

// Commits the unit of a move. When the commit loses its connection, asks
// `fatto` on a new connection whether it took place: true when it did
// (committed, or found done), false when the database cannot tell; raises
// the lost connection when it did not. Other errors raise.
bool CommitVerificato(db::Transaction& unita, const db::Connection& archivio, std::string_view cosa,
                      const std::function<bool(db::Connection&)>& fatto);

// Rolls back a unit whose connection may be gone (and the unit with it).
void AnnullaUnita(db::Transaction& unita);

// A column's value as a terminal shows it: dates in the regional format.
std::string TestoCampo(const db::Value& valore, const platform::RegionalSettings& regional);

// Firebird's "update conflicts with concurrent update" / "deadlock" and
// "lock conflict": another terminal changed the same row first.
bool ConflittoConAltroTerminale(const std::exception& e);

}  // namespace quarzel::warehouse
