#pragma once
// Open work: what a terminal scan still has to commit after its first unit
// of work did. A scan works on two archives and commits unit after unit; when
// the connection to a database is lost between two commits, the first stays
// and the next never happens. So a scan whose later units matter records its
// open work in the same unit as its first writes (so the record exists
// exactly when they do) and removes it in the unit of its last warehouse
// writes. A record that stays tells the next scan of the same key what is
// left to do; that scan finishes it before it answers.
//
// The records live in the warehouse archive, table QZ_LAVORIAPERTI
// (db/schema/lavori-aperti.sql), created by the server when an archive
// lacks it.
#include <boost/json/object.hpp>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "db/Connection.h"
#include "db/Transaction.h"

namespace quarzel::warehouse {

struct TLavoroAperto {
    std::string Flusso;        // the flow that left it, e.g. "INCOLLI_P"
    std::string Chiave;        // what the next scan names: the parcel's barcode
    int Operatore = 0;         // who scanned it first
    boost::json::object Dati;  // the values of the run that the later units need
};

// One per server (held with the check-in guards): remembers the archives
// already known to have the table.
class TLavoriAperti {
public:
    // The work recorded under `flusso` and `chiave`, if any (read committed).
    // Creates the table first when the archive lacks it.
    std::optional<TLavoroAperto> Trova(db::Connection& archivio, std::string_view flusso, std::string_view chiave);

    // Records the work in the caller's unit of work, which then commits it
    // with its own writes, or not at all. Call Trova (or Prepara) on the
    // archive first.
    static void Apri(db::Transaction& unita, const TLavoroAperto& lavoro);
    // Removes it in the caller's unit of work.
    static void Chiudi(db::Transaction& unita, std::string_view flusso, std::string_view chiave);

    // Creates the table when the archive lacks it.
    void Prepara(db::Connection& archivio);

private:
    std::mutex mutex_;
    std::set<std::string> pronti_;  // archives known to have the table
};

}  // namespace quarzel::warehouse
