#pragma once
// Booking parcels to customer orders.
#include <string>

#include "db/Connection.h"
#include "db/Transaction.h"
#include "warehouse/core/ServiziColli.h"

namespace quarzel::warehouse {

// The journal values a booking carries (texts; dates in the regional format).
struct TValoriImpegno {
    std::string NuovoDestinatario;
    std::string Lista;
    std::string TipoDoc, NDoc, DataDoc;
    std::string DataConsegnaOScadenza;
    std::string PalletDestinazione, PalletOrigine;
    std::string Depositante;
    std::string NSequenza;
    std::string DataMovimento;
};

// Books one parcel (by code, or by barcode) to an order and journals "IMP".
// The parcel's update runs in the service's own unit of work, committed
// when the request closes its connections; the journal row is committed
// at once only with `commitMovimento`.
TRisultato ImpegnaCollo(db::Connection& archivio, const TContestoMagazzino& contesto, bool perBarcode,
                        const std::string& codice, const std::string& ordine, const TValoriImpegno& valori,
                        bool commitMovimento);

// The same with the parcel's update and the journal row in the caller's
// unit of work, which the caller commits.
TRisultato ImpegnaCollo(db::Transaction& unita, const TContestoMagazzino& contesto, bool perBarcode,
                        const std::string& codice, const std::string& ordine, const TValoriImpegno& valori);

// Checks order and parcel, books the parcel and adds it as the order's next line.
TRisultato CollegaColloOrdine(db::Connection& archivio, const TContestoMagazzino& contesto, const std::string& collo,
                              const std::string& ordine);
// The same with every write (booking, journal row, order line) in the
// caller's unit of work, which the caller commits: each refusal leaves in it
// exactly what the separate units would have kept (a failed statement
// leaves nothing).
TRisultato CollegaColloOrdine(db::Transaction& unita, const TContestoMagazzino& contesto, const std::string& collo,
                              const std::string& ordine);

// Booking services turn database errors into refusals, except a lost
// connection, which they let through (db::IsLostConnection).

}  // namespace quarzel::warehouse
