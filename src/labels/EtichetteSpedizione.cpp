/*
 * Produces the labels of one shipment as a single unit of work. Esegui creates the engine, lends
 * it one transaction for both reading and writing, then initialises, loads and prints. The commit
 * happens only if all three steps succeed; other exits roll back.
 */
#include "labels/EtichetteSpedizione.h"

#include "db/Transaction.h"
#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"

namespace quarzel::labels {

TEtichetteSpedizione::~TEtichetteSpedizione() = default;

bool TEtichetteSpedizione::Esegui(std::int32_t id, shipments::TTipoEticTarvel tipo, const std::string& terminal) {
    Errore.clear();
    engine_ = CreaStampaTarvel(dataModule_, tipo);
    if (!engine_) {
        Errore = text::Formatta("Terminal di arrivo \"%s\" non ha una tipologia di etichetta Tarvel specificata",
                                {terminal});
        return false;
    }
    // The engine builds its table objects on this unit; what it built goes
    // with the unit, whatever happens.
    auto t = users::CreaTransazione(dataModule_->DatabaseFerrant, {2});
    db::RollbackOnExit nienteSenzaEtichette(*t);
    // The engine is a member and outlives this call, the transaction does not. Declared last, this
    // guard is destroyed first and clears the engine's pointers before the rollback and the
    // release.
    struct Stacca {
        TStampaTarvel& engine;
        ~Stacca() {
            engine.SetTransactionLettura(nullptr);
            engine.SetTransactionScrittura(nullptr);
        }
    } stacca{*engine_};
    engine_->ModalitaConsole = true;
    engine_->SetTransactionLettura(t.get());
    engine_->SetTransactionScrittura(t.get());
    // The data is loaded only if initialisation succeeded; either failure leaves its text in the
    // engine's messages.
    bool ok = engine_->Inizializza() && engine_->CaricaDati(id);
    if (!ok) {
        Errore = engine_->TestoSegnalazioni();
    } else if (!engine_->Stampa()) {
        Errore = "Stampa fallita: " + engine_->TestoSegnalazioni();
        ok = false;
    }
    if (ok) t->Commit();
    return ok;
}

}  // namespace quarzel::labels
