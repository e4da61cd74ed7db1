#pragma once
// The services every warehouse terminal endpoint calls: barcode masks, the
// movement journal, the operation log, parcel lookup and state check, and
// the pallet updates that follow a parcel's entry or exit.
//
// Each query below runs in a unit of work of its own (users::CreaQuery). A
// unit a service does not end stays open until the request closes its
// connections, which commits it; "restart" rolls the unit back and starts a
// new one.
#include <string>
#include <utility>

#include "db/Connection.h"
#include "db/Transaction.h"
#include "db/Value.h"
#include "platform/Dates.h"
#include "platform/PuntiDiPausa.h"
#include "warehouse/core/TestiMessaggi.h"

namespace quarzel::warehouse {

// Inside a catch block of a service that turns database errors into
// refusals: a lost connection is no answer about the data, so it goes on to
// the caller (which knows what was committed) instead of becoming a refusal.
inline void RilanciaSePersa(const std::exception& e) {
    if (db::IsLostConnection(e)) throw;
}

struct TRisultato {
    bool Esito = true;
    std::string Messaggio;
    void Rifiuta(std::string messaggio) {
        Esito = false;
        Messaggio = std::move(messaggio);
    }
};

struct TCollo {
    bool Esito = false;  // found
    std::string DepCollo, DataDocCollo, NDocCollo, ProdCollo, PalletCollo, DestinatarioCollo, QMerceCollo,
        CodiceOrdineCollo, NOrdDestCollo, RifSped1Collo, RifSped2Collo, DataScadCollo, Collo, CodiceBarre,
        OUTTipoCollo;
};

// What the warehouse services of one request share: the operator, the
// operator's messages and the regional date format in which dates arrive
// as text.
struct TContestoMagazzino {
    int operatore;
    const TTestiMessaggi& testi;
    const platform::RegionalSettings& regional;
    const platform::PuntiDiPausa* pause = nullptr;  // the tests' hold points between units
    void Pausa(std::string_view punto) const {
        if (pause) pause->Punto(punto);
    }
};

// Mask of 'A' (anything), 'L' (letter), 'N' (digit) and model of fixed
// characters (a blank accepts anything); both must pass.
bool VerificaMascheraBarcode(const std::string& barcode, const std::string& maschera, const std::string& modello);

std::string NuovaSequenzaMovimento(db::Connection& archivio);

// One row of the movement journal. Dates are texts in the regional format;
// an empty optional value is stored as NULL.
struct TMovimento {
    std::string Causale;  // IN, IMP, DIS, OUT, POS
    std::string Data;
    std::string NSequenza;
    std::string Depositante;
    std::string CodiceCollo;
    std::string CodicePalletOrigine;
    std::string CodicePalletDestinaz;  // NULL also for "0"
    std::string CodiceOrdine;
    std::string DataConsegnaOScadenza;
    std::string DataDoc, NDoc, TipoDoc;
    std::string ListaOrigine;
    std::string NuovoDestinatario;
    std::string Sostituzione;  // '0' for empty or "0", '1' otherwise
    std::string ContatoreReset;  // NULL also for "0"
    std::string CodiceVecchioCartone;
};
TRisultato RegistraMovimento(db::Connection& archivio, const TContestoMagazzino& contesto, const TMovimento& movimento,
                             bool commit);
// The same row inside the caller's unit of work, which the caller commits or
// restarts (a failed insert leaves nothing in it).
TRisultato RegistraMovimento(db::Transaction& unita, const TContestoMagazzino& contesto, const TMovimento& movimento);

// One row of the operation log in the document database; false on a database error.
struct TOperazione {
    std::string Barcode, TipoBarcode, Depositante, Lista, Pallet, Posizione, Descrizione, CausaleMovCol;
    std::string DataDDT, NDDT, NrColliDDT;
};
bool RegistraOperazione(db::Connection& documenti, const TContestoMagazzino& contesto, const TOperazione& operazione);

TCollo CaricaCollo(db::Connection& archivio, const std::string& codice, bool perBarcode);

// Operation "IN", "OUT", "POS", "IMP", "DIS" or "AN".
TRisultato ControllaStatoCollo(db::Connection& archivio, const TContestoMagazzino& contesto,
                               const std::string& operazione, bool perBarcode, const std::string& codice);

void EntrataPallet(db::Connection& archivio, int operatore, const std::string& collo, const std::string& pallet);
// The same inside the caller's unit of work (the one receiving the parcel).
void EntrataPallet(db::Transaction& unita, int operatore, const std::string& collo, const std::string& pallet);
void UscitaPallet(db::Connection& archivio, int operatore, const std::string& collo, const std::string& pallet);
// The same inside the caller's unit of work (the one the parcel leaves in).
void UscitaPallet(db::Transaction& unita, int operatore, const std::string& collo, const std::string& pallet);
std::string PalletDelCollo(db::Connection& archivio, const std::string& collo);

struct TConteggi {
    int attesi = 0;  // pieces the pre-loaded document announces
    int letti = 0;   // parcels checked in against the inbound document
};
TConteggi ConteggiDocumento(db::Connection& archivio, db::Connection& documenti, const std::string& idDocumento,
                            const std::string& codiceDocumento);

// A date given as text in the regional format, as a parameter value; NULL
// when empty. Raises when the text is no date.
db::Value DataDaTestoRegionale(const std::string& testo, const platform::RegionalSettings& regional);

}  // namespace quarzel::warehouse
