#include "shipments/controllers/ConfermaSpedizione.h"

#include "db/Query.h"
#include "labels/EtichetteSpedizione.h"
#include "labels/StampaLDV.h"
#include "platform/RawPrinter.h"
#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"
#include "shipments/data/SpedizioniDB.h"
#include "shipments/service/Componenti.h"
#include "shipments/service/Dispenser.h"
#include "shipments/service/RiferimentiCRM.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {

namespace {

// Whether a shipment in status `attuale` may be confirmed; the refusal otherwise.
void VerificaStatus(TSpedizStatus attuale) {
    using S = TSpedizStatus;
    switch (attuale) {
        case S::ssEntrante:
        case S::ssRiceviTravont:
            return;
        case S::ssConfermata:
            throw EConferma(text::Formatta("Spedizione già in status %s", {std::string(TestoEnum(attuale))}));
        case S::ssNonDefinito:
            throw EConferma("Spedizione senza status");
        case S::ssAnnullata:
            throw EConferma("Spedizione annullata");
        default:
            throw EConferma(text::Formatta("Non è ammesso il cambio status da %s a %s",
                                           {std::string(TestoEnum(attuale)), std::string(TestoEnum(S::ssConfermata))}));
    }
}

constexpr const char* kTabellaConferme =
    "CREATE TABLE QUARZEL_CONFERME (\n  IDSPEDIZIONE INTEGER NOT NULL PRIMARY KEY,\n"
    "  AGGIORNAMENTO_TRAVONT TIMESTAMP,\n  RIFERIMENTI_CRM TIMESTAMP\n)";

// The record of the steps after the labels, made when a database lacks it
// (a database made before this server kept it; two servers making it at
// once both find it made).
void AssicuraTabellaConferme(db::Connection& database) {
    users::CreaTabellaSeManca(database, "QUARZEL_CONFERME", kTabellaConferme);
}

// Which steps after the labels are done: the update sent, the references settled.
struct TPassiFatti {
    bool aggiornamento = false, riferimenti = false;
};

TPassiFatti PassiFatti(db::Connection& database, std::int32_t id) {
    auto t = users::CreaTransazioneReadCommitted(database);
    db::Query q(*t, "SELECT AGGIORNAMENTO_TRAVONT, RIFERIMENTI_CRM FROM QUARZEL_CONFERME WHERE IDSPEDIZIONE=:ID");
    q.SetInteger("ID", id).Open();
    if (q.Eof()) return {};
    return {!q.Field(0).IsNull(), !q.Field(1).IsNull()};
}

// Records a step as done, committed at once; `colonna` is one of the two names above.
void SegnaPasso(db::Connection& database, std::int32_t id, const char* colonna) {
    auto t = users::CreaTransazioneConcurrencyNoWait(database);
    db::Query q(*t, std::string("UPDATE OR INSERT INTO QUARZEL_CONFERME (IDSPEDIZIONE, ") + colonna +
                        ") VALUES (:ID, CURRENT_TIMESTAMP) MATCHING (IDSPEDIZIONE)");
    q.SetInteger("ID", id).ExecSQL();
    t->Commit();
}

void DimenticaPassi(db::Connection& database, std::int32_t id) {
    auto t = users::CreaTransazioneConcurrencyNoWait(database);
    db::Query q(*t, "DELETE FROM QUARZEL_CONFERME WHERE IDSPEDIZIONE=:ID");
    q.SetInteger("ID", id).ExecSQL();
    t->Commit();
}

}  // namespace

void TConfermaSpedizioneTravont::Esegui(std::int32_t id, TModalitaStampaLdv modalita) {
    Eseguito.clear();
    Ripresa = false;
    const bool tarvel = modalita == TModalitaStampaLdv::mslTarvel;
    auto dm = CreaDataModuleFerrant(env_);

    AssicuraTabellaConferme(dm->DatabaseFerrant);
    const TPassiFatti fatti = PassiFatti(dm->DatabaseFerrant, id);

    // The checks, in one snapshot of the shipment database.
    TSpedizRecord spediz;
    bool conEtichette = false;
    TTerminalRecord arrivo;
    {
        auto t = users::CreaTransazione(dm->DatabaseFerrant, {2});
        TComponentDB base(*t, *t, dm.get());
        TSpedizDB spedizioni(base);
        if (!spedizioni.Carica(id, spediz))
            throw EConferma(text::Formatta("Spedizione ID %d non trovata", {std::to_string(id)}));

        TVerificaStatusTarvel verifica(dm.get());
        TStatusTarvel etichette = TStatusTarvel::splNessunaStampa;
        verifica.Get(id, etichette);
        // Labels stored for a shipment they did not mark (its own commit
        // failed after the label archive's) are made again in place.
        conEtichette = etichette != TStatusTarvel::splNessunaStampa && spediz.Stampato_Tarvel;
        // Labels made, the shipment confirmed by them, a later step not
        // done: a confirmation that stopped after its labels, completed now
        // rather than refused.
        Ripresa = conEtichette && spediz.Status == TSpedizStatus::ssConfermata &&
                  !(fatti.aggiornamento && fatti.riferimenti);

        if (tarvel && !Ripresa) VerificaStatus(spediz.Status);
        const std::string terminal = spediz.TerminalDiArrivo.str();
        if (terminal.empty()) throw EConferma("Terminal di arrivo non assegnato");
        {
            db::Query righe(*t, "SELECT COUNT(*) FROM RSPEDIZ WHERE CODICESPEDIZ=:CODICESPEDIZ");
            righe.SetInteger("CODICESPEDIZ", id).Open();
            if (righe.Field(0).AsInteger() == 0) throw EConferma("Spedizione senza righe");
        }
        {
            TValidazioneDatiConsegna consegna(dm.get());
            std::string errore;
            consegna.SetTerminal(terminal);  // an unknown terminal is refused further on
            if (!consegna.Verifica(id, errore)) throw EConferma(errore);
        }
        {
            // A collection type reserved to some terminals must be one of this terminal's.
            db::Query incasso(*t, "SELECT\n  (\n    IIF(\n      COUNT(*)>0,\n      1,\n      0\n    )\n  ) AS "
                                  "CUSTOMIZZAZIONI,\n  SUM(\n    IIF(\n      CODICETERMINAL=:CODICETERMINAL,\n      1,\n"
                                  "      0\n    )\n  ) AS SPECIFICA\nFROM\n  TIPIINCASSO_TERMINAL\nWHERE\n"
                                  "  CODICETIPOINCASSO=:CODICETIPOINCASSO");
            incasso.SetString("CODICETERMINAL", terminal).SetString("CODICETIPOINCASSO", spediz.TipoIncasso.str()).Open();
            if (incasso.FieldByName("CUSTOMIZZAZIONI").AsInteger() == 1 &&
                incasso.FieldByName("SPECIFICA").AsInteger() == 0)
                throw EConferma(text::Formatta("Tipo incasso \"%s\" collegato a terminal differenti da \"%s\"",
                                               {spediz.TipoIncasso.str(), terminal}));
        }
        if (tarvel && conEtichette && !Ripresa)
            throw EConferma("Questa spedizione risulta essere già presente in Tarvel");
        if (!conEtichette) {
            TTerminalDB terminali(base);
            if (!terminali.Carica(terminal, arrivo))
                throw EConferma(text::Formatta("Terminal di arrivo \"%s\" non trovato in archivio", {terminal}));
            if (arrivo.TipoEticTarvel == TTipoEticTarvel::tepNonDefinito)
                throw EConferma(text::Formatta(
                    "Terminal di arrivo \"%s\" non ha una tipologia di etichetta Tarvel specificata", {terminal}));
            if (spediz.Status != TSpedizStatus::ssRiceviTravont) throw EConferma("Spedizione non in stato di ricezione");
            if (spediz.Id_Travont.empty()) throw EConferma("Spedizione senza Id Travont");
        }
        t->Rollback();
    }

    if (!conEtichette) {
        // The labels, committed before anything goes to the service; the
        // steps after them start anew.
        DimenticaPassi(dm->DatabaseFerrant, id);
        labels::TEtichetteSpedizione etichette(dm.get());
        if (!etichette.Esegui(id, arrivo.TipoEticTarvel, arrivo.Codice.str())) throw EConferma(etichette.Errore);
        Eseguito.push_back("etichette create");
    }
    const bool prosegui = !conEtichette || Ripresa;
    if (prosegui && !(Ripresa && fatti.aggiornamento)) {
        // The update to the service (the same update sent again changes nothing there).
        TInviaSpedizioneTravont invio(dm.get());
        TNotifica notifica;
        invio.SetSpedizione(id, notifica);
        if (notifica.Severita == TSeveritaNotifica::snError)
            throw EConferma("Aggiornamento Travont non consentito " + notifica.Testo);
        invio.Verifica(notifica);
        if (notifica.Severita == TSeveritaNotifica::snError)
            throw EConferma("Aggiornamento Travont non consentito" + notifica.Testo);
        std::string errore;
        if (!invio.Esegui(errore)) throw EConferma("Aggiornamento Travont fallito " + errore);
        SegnaPasso(dm->DatabaseFerrant, id, "AGGIORNAMENTO_TRAVONT");
        Eseguito.push_back("aggiornamento Travont");
    }
    if (prosegui && !(Ripresa && fatti.riferimenti)) {
        // The tracking references: already assigned ones are a notice.
        TAssRifTrackingCRM crm(dm.get());
        crm.SetIdSpedizione(id);
        if (crm.Check()) {
            if (!crm.Assegna()) throw EConferma(crm.Segnalazione);
            Eseguito.push_back("riferimenti tracking CRM");
        } else if (crm.Esito == TAssRifTrackingCRM::kErrore) {
            throw EConferma(crm.Segnalazione);
        }
        SegnaPasso(dm->DatabaseFerrant, id, "RIFERIMENTI_CRM");
    }

    if (!tarvel) {
        // The waybill labels not printed yet.
        auto stampante = platform::CreaStampanteCups();
        labels::TStampaLDV ldv(dm.get(), *stampante);
        ldv.Modalita = static_cast<std::int16_t>(dm->GetRestAPIStLDVTipoStampa());
        ldv.Prepara(id);
        if (ldv.Esito == labels::TStampaLDV::kNienteDaStampare || ldv.Esito == labels::TStampaLDV::kErrore)
            throw EConferma("Operazione non consentita: " + ldv.TestoSegnalazioni());
        ldv.Stampa();
        if (ldv.Esito != labels::TStampaLDV::kEseguito)
            throw EConferma("Operazione non riuscita: " + ldv.TestoSegnalazioni());
        Eseguito.push_back("etichette LDV stampate");
    }
}

}  // namespace quarzel::shipments
