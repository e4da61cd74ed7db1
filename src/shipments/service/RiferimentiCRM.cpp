/*
 * Decides whether a shipment's tracking number and partner carrier may go into the CRM practice of
 * its order, then writes them there. Check walks from the shipment to its terminal and line in the
 * local database, then to the order in the line's own archive and to the practice in the CRM
 * archive, leaving what it finds in the public fields. Assegna works from those fields without
 * reading the shipment again, so it needs a Check that ended in kDaAssegnare. Changing the
 * shipment id, or a failed write, makes a new Check necessary.
 */
#include "shipments/service/RiferimentiCRM.h"

#include <algorithm>

#include "db/Query.h"
#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"
#include "shipments/data/FerrantControllers.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {

namespace {

// A notice ends the check without being an error.
struct Avviso {
    // Not derived from std::exception, so the general handler in Check cannot take a notice for an
    // error.
    std::string testo;
};

// Refuses empty text, signs, inner blanks and letters, so "-5" or "12A" never reaches StrToInt.
bool SoloCifre(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// A result found for the previous id cannot be written for the new one: Esito falls back to
// kNonEseguito, which Assegna refuses.
void TAssRifTrackingCRM::SetIdSpedizione(std::int32_t id) {
    idSpedizione_ = id;
    Azzera();
}

// Leaves idSpedizione_ alone, since Check calls this first and then loads the shipment by that id.
void TAssRifTrackingCRM::Azzera() {
    NumeroTrackingFerrant.clear();
    CorrierePartner.clear();
    Prog_Nr = 0;
    Esito = kNonEseguito;
    Segnalazione.clear();
    archivioCRM_.clear();
}

bool TAssRifTrackingCRM::Check() {
    Azzera();
    const auto& impostazioni = DataModule->Ambiente().database;
    try {
        auto t = users::CreaTransazione(DataModule->DatabaseFerrant, {2});  // snapshot, rolled back
        // Puts each controller on the same transaction, so shipment, terminal and line are read
        // from one view of the database.
        auto prepara = [&](TControllerTabellaBase& c) {
            c.Database = &DataModule->DatabaseFerrant;
            c.Transaction = t.get();
        };
        TControllerSpediz spedizioni(DataModule);
        prepara(spedizioni);
        TDatiSpediz spediz;
        if (!spedizioni.Carica(idSpedizione_, spediz)) throw Exception("Record non trovato in archivio");
        if (spediz.GetStatus() == TSpedizStatus::ssAnnullata) throw Exception("Rilevato status di annullamento");
        const std::string terminal = spediz.TerminalDiArrivo.str();
        if (terminal.empty()) throw Exception("Terminal di arrivo non assegnato");
        NumeroTrackingFerrant = std::to_string(idSpedizione_);

        TControllerTerminal terminali(DataModule);
        prepara(terminali);
        TDatiTerminal datiTerminal;
        if (!terminali.Carica(terminal, datiTerminal))
            throw Exception(text::Formatta("Terminal di arrivo \"%s\" non trovato in archivio", {terminal}));
        // Other label types leave CorrierePartner empty, and that empty value takes part in the
        // comparison with the practice below.
        if (datiTerminal.TipoEticTarvel == "BRT" || datiTerminal.TipoEticTarvel == "DPD")
            CorrierePartner = datiTerminal.TipoEticTarvel;

        // The tracking number and carrier found so far stay filled after a notice; only Esito
        // tells whether they may be assigned.
        if (spediz.LineaDovrel == 0) throw Avviso{"Nessuna linea Dovrel di riferimento"};
        TControllerLineeDovrel linee(DataModule);
        prepara(linee);
        TDatiLineeDovrel linea;
        if (!linee.Carica(spediz.LineaDovrel, linea))
            throw Exception(text::Formatta("Linea Dovrel ID %d non trovata in archivio",
                                           {std::to_string(spediz.LineaDovrel)}));
        if (linea.Archivio_CRM.empty())
            throw Avviso{"La linea Dovrel di riferimento non prevede il collegamento con CRM"};
        // The local reads end here, so no local transaction stays open while the two remote
        // archives are connected and queried.
        t->Rollback();

        const std::string idLinea = std::to_string(linea.Id);
        // Declared outside the blocks below, so each query's transaction is destroyed before the
        // connection it runs on.
        db::Connection dovrel, crm;
        try {
            users::ApriDatabaseDaPercorso(dovrel, linea.FileArchivio.str(), impostazioni);
        } catch (const std::exception& e) {
            // Rethrown with the line id in front, so the operator can tell which of the two
            // archives failed.
            throw Exception(text::Formatta("Connessione fallita archivio Dovrel linea ID %d ", {idLinea}) + e.what());
        }
        try {
            users::ApriDatabaseDaPercorso(crm, linea.Archivio_CRM.str(), impostazioni);
        } catch (const std::exception& e) {
            throw Exception(text::Formatta("Connessione fallita archivio CRM linea ID %d ", {idLinea}) + e.what());
        }

        if (spediz.OrdineDovrel == 0) throw Exception("Manca il riferimento all'ordine Dovrel");
        const std::string ordine = std::to_string(spediz.OrdineDovrel);
        {
            auto td = users::CreaTransazione(dovrel, {2});
            db::Query q(*td, "SELECT NUMEROORDINEDEP FROM ORDINI WHERE CODICE=:CODICE");
            q.SetInteger("CODICE", spediz.OrdineDovrel).Open();
            if (q.Eof()) throw Exception(text::Formatta("Ordine Dovrel %d non trovato in archivio", {ordine}));
            // The depositor number is text: " 1234 " gives practice 1234, while an empty or mixed
            // value stops the check.
            const std::string numero(text::Trim(q.FieldByName("NUMEROORDINEDEP").AsString()));
            const auto valore = SoloCifre(numero) ? text::StrToInt(numero) : std::nullopt;
            if (!valore)
                throw Exception(text::Formatta(
                    "Ordine Dovrel %d non contiene un collegamento valido (N° ord. dep.) a Brennix", {ordine}));
            Prog_Nr = *valore;
        }
        {
            auto tc = users::CreaTransazione(crm, {2});
            db::Query q(*tc, "SELECT\n  NUMEROTRACKINGFERRANT,\n  CORRIEREPARTNER\nFROM\n  BRENNIX\nWHERE\n  PROG_NR=:PROG_NR");
            q.SetInteger("PROG_NR", Prog_Nr).Open();
            const std::string pratica = std::to_string(Prog_Nr);
            if (q.Eof())
                throw Exception(text::Formatta("Pratica Brennix Shipment n. %d non trovata in archivio", {pratica}));
            const std::string numero = q.FieldByName("NUMEROTRACKINGFERRANT").AsString();
            const std::string corriere = q.FieldByName("CORRIEREPARTNER").AsString();
            // Both values must match. With shipment 4711 and no partner carrier, a practice
            // holding "4711" and an empty carrier is already assigned.
            if (numero == NumeroTrackingFerrant && corriere == CorrierePartner)
                throw Avviso{"I riferimenti tracking sono già assegnati"};
            // An empty field never conflicts, so a practice holding "4711" but no carrier can
            // still be completed. A filled field that differs refuses, even when the other one is
            // empty.
            if ((!numero.empty() && numero != NumeroTrackingFerrant) ||
                (!corriere.empty() && corriere != CorrierePartner))
                throw Exception(text::Formatta(
                    "Pratica Brennix Shipment n. %d con riferimenti differenti già assegnati", {pratica}));
        }
        // Set only on this path, so after a notice or an error Assegna has no archive to open.
        archivioCRM_ = linea.Archivio_CRM.str();
        Esito = kDaAssegnare;
        Segnalazione = "Riferimenti da assegnare";
        return true;
    } catch (const Avviso& a) {
        Esito = kAvviso;
        Segnalazione = a.testo;
    } catch (const std::exception& e) {
        Esito = kErrore;
        Segnalazione = e.what();
    }
    return false;
}

bool TAssRifTrackingCRM::Assegna() {
    try {
        // Thrown inside the try, so a call out of turn also ends as kErrore. A second call after a
        // success is refused too, because Esito is then kAssegnati.
        if (Esito != kDaAssegnare || archivioCRM_.empty()) throw Exception("Riferimenti non verificati");
        db::Connection crm;
        users::ApriDatabaseDaPercorso(crm, archivioCRM_, DataModule->Ambiente().database);
        auto t = users::CreaTransazioneConcurrencyNoWait(crm);
        // Only while the practice holds no other shipment's references: two
        // shipments of one order confirmed at once do not overwrite each other.
        db::Query q(*t, "UPDATE BRENNIX SET\nNUMEROTRACKINGFERRANT=:NUMEROTRACKINGFERRANT,\n"
                        "CORRIEREPARTNER=:CORRIEREPARTNER\nWHERE\n  PROG_NR=:PROG_NR\n"
                        "  AND COALESCE(NUMEROTRACKINGFERRANT, '') IN ('', :NUMERO)");
        // The same number is bound twice: as the new value and as the one existing value the WHERE
        // clause accepts besides an empty one.
        q.SetString("NUMEROTRACKINGFERRANT", NumeroTrackingFerrant)
            .SetString("CORRIEREPARTNER", CorrierePartner)
            .SetInteger("PROG_NR", Prog_Nr)
            .SetString("NUMERO", NumeroTrackingFerrant);
        q.ExecSQL();
        // Check read the practice in an earlier transaction, so it may have changed since. No row
        // updated means the WHERE clause no longer finds it in an assignable state.
        if (q.RowsAffected() == 0)
            throw Exception(text::Formatta("Pratica Brennix Shipment n. %d con riferimenti differenti già assegnati",
                                           {std::to_string(Prog_Nr)}));
        // The outcome is set after the commit, so a commit that raises is reported as kErrore and
        // not as assigned.
        t->Commit();
        Esito = kAssegnati;
        Segnalazione = "Riferimenti assegnati";
        return true;
    } catch (const std::exception& e) {
        Esito = kErrore;
        Segnalazione = e.what();
        return false;
    }
}

}  // namespace quarzel::shipments
