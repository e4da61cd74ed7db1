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

}  // namespace

void TConfermaSpedizioneTravont::Esegui(std::int32_t id, TModalitaStampaLdv modalita) {
    Eseguito.clear();
    Ripresa = false;
    const bool tarvel = modalita == TModalitaStampaLdv::mslTarvel;
    auto dm = CreaDataModuleFerrant(env_);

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
        conEtichette = etichette != TStatusTarvel::splNessunaStampa;
        // Labels made and the shipment confirmed by them: a confirmation that
        // stopped after its labels, completed now rather than refused.
        Ripresa = conEtichette && spediz.Stampato_Tarvel && spediz.Status == TSpedizStatus::ssConfermata;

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
        // The labels, committed before anything goes to the service.
        labels::TEtichetteSpedizione etichette(dm.get());
        if (!etichette.Esegui(id, arrivo.TipoEticTarvel, arrivo.Codice.str())) throw EConferma(etichette.Errore);
        Eseguito.push_back("etichette create");
    }
    if (!conEtichette || Ripresa) {
        // The update to the service: the same update sent again changes nothing there.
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
        Eseguito.push_back("aggiornamento Travont");

        // The tracking references: already assigned ones are a notice.
        TAssRifTrackingCRM crm(dm.get());
        crm.SetIdSpedizione(id);
        if (crm.Check()) {
            if (!crm.Assegna()) throw EConferma(crm.Segnalazione);
            Eseguito.push_back("riferimenti tracking CRM");
        } else if (crm.Esito == TAssRifTrackingCRM::kErrore) {
            throw EConferma(crm.Segnalazione);
        }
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
