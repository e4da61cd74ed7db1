#pragma once
// Pallet data: the outgoing pallets a terminal builds from the cartons of a
// depositor's order, kept in the Dispenser database. A carton or a pallet
// mark is read, or the pallet's data (dimensions, weight, film wrapping,
// carton count) are stored, creating the pallet with a new mark when it
// does not exist yet. The warehouse archive only names the Dispenser
// database and tells whether a carton exists.
#include <memory>
#include <string>

#include "db/Connection.h"
#include "platform/KeyedLocks.h"
#include "platform/Settings.h"
#include "warehouse/core/Magazzino.h"
#include "warehouse/palletdata/DatiPalletRecords.h"

namespace quarzel::warehouse {

// The Dispenser database, or the text that tells the operator why it
// cannot be used.
struct TDispenser {
    std::unique_ptr<db::Connection> connessione;
    std::string errore;
};
// A new connection to the database named by the archive's global parameter
// "ArchivioDispenser" (a failure to read the parameter raises).
TDispenser ApriDispenser(db::Connection& archivio, const platform::DatabaseSettings& settings);

// The pallet of a carton or of a pallet mark.
TDatiPalletResponse CaricaDatiPallet(db::Connection& dispenser, const TDatiPalletInsRequest& richiesta);

// Stores the data of an existing pallet, or creates a new one with its
// cartons. `cartoni` holds the cartons of a new pallet from the check that
// they are on no pallet to the commit, so two terminals never put one
// carton on two pallets.
TDatiPalletResponse MemorizzaDatiPallet(db::Connection& archivio, db::Connection& dispenser,
                                        const TContestoMagazzino& contesto, platform::KeyedLocks& cartoni,
                                        const TDatiPalletInsRequest& richiesta);

}  // namespace quarzel::warehouse
