#pragma once
// Guards that every server on one warehouse archive sees: the database form
// of the in-process keyed locks (platform::KeyedLocks). Two servers on one
// archive (or two requests of one server) that claim the same key take turns:
// the second waits until the first is released.
//
// A claim writes the key's row of QZ_GUARDIE (db/schema/guardie.sql, created
// by the server when an archive lacks it) in a transaction of the guard's own
// (read committed, wait) on an attachment of its own, and never commits it:
// release rolls it back. So:
// - nothing is ever committed: the table stays empty, and a claim never
//   outlives its holder. A committed row (left by hand) means nothing: a
//   claim then updates it, which waits the same way.
// - a lost connection gives the holder Firebird's error; the server rolls the
//   dead attachment's transaction back once it notices, and the key is free.
// - a deadlock between two holders (each waiting for a key the other holds)
//   is found by Firebird's lock manager (after its DeadlockTimeout, 10 s by
//   default): one of the two claims raises and its holder is expected to
//   give up (release everything); the other then goes on.
// - a claim waits at most `attesaMassima` (a holder on a machine that
//   vanished without closing its socket keeps its row until the Firebird
//   server notices, which may take long), then raises. 0 waits as long as
//   it takes.
// - a holder process that dies: over TCP the Firebird server rolls its
//   transaction back at once and the waiting claim goes on. Processes that
//   share a local file through the embedded engine (Classic) only learn of
//   it through the lock manager: the waiting claim raises once, and the
//   next claim of the key succeeds.
// GuardiaOccupata tells these refusals apart from other errors.
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "db/Connection.h"
#include "db/Transaction.h"

namespace quarzel::warehouse {

class TGuardieDb {
public:
    // The longest a claim waits for another holder by default.
    static constexpr std::chrono::seconds kAttesaPredefinita{30};

    explicit TGuardieDb(db::ConnectParams archivio, std::chrono::seconds attesaMassima = kAttesaPredefinita);
    ~TGuardieDb();  // releases
    TGuardieDb(const TGuardieDb&) = delete;
    TGuardieDb& operator=(const TGuardieDb&) = delete;

    // Claims `chiave` (see Chiave) and holds it with the keys already held
    // until release; waits while another holds it. Opens the attachment at
    // the first claim (creating the table when the archive lacks it). A
    // failed claim raises and leaves the keys already held as they were.
    void Prendi(std::string_view chiave);
    // Rolls back and gives the attachment back: every key is free again.
    // Never raises (an attachment that cannot roll back is lost, and the
    // server rolls it back).
    void Rilascia();
    bool Attiva() const { return transazione_ && transazione_->Active(); }

    // The key of a guard: its kind ("BARCODE", "PALLET", ...) and its values,
    // independent of how the server names the archive (two servers may name
    // one archive differently).
    static std::string Chiave(std::string_view tipo, std::initializer_list<std::string_view> valori);
    // The key as stored: itself when it fits the column (kLunghezzaChiave
    // bytes), else a prefix of it, "#" and the 64-bit FNV-1a hash of the
    // whole key in hex. Two long keys with the same prefix and hash would
    // only take turns, never pass together.
    static constexpr std::size_t kLunghezzaChiave = 200;
    static std::string ChiaveColonna(std::string_view chiave);

private:
    db::ConnectParams archivio_;
    std::chrono::seconds attesaMassima_;
    std::unique_ptr<db::Connection> connessione_;
    std::unique_ptr<db::Transaction> transazione_;
};

// Firebird's refusal of a claim because another holds the key: the wait
// ended by the time-out or by a deadlock. Firebird reports a wait in the
// primary key that ends so as a violation of QZ_GUARDIE_PK (a row is never
// committed, so no claim meets a true duplicate); "deadlock" and "lock
// time-out on wait transaction" count too.
bool GuardiaOccupata(const std::exception& e);

}  // namespace quarzel::warehouse
