/*
 * Answers the "/travont" requests. Apart from Test, each handler reads its body into a record,
 * runs the work and renders a record whose Status carries the outcome, with an exception from the
 * work turned into a one-line Messaggio. CreaSpedizione takes an id, commits a new row and then
 * runs the same reconciliation as RiceviDaTravont, which looks the shipment up by that id on
 * another connection, so the commit has to come first. BarcodeQyv and StampaLdv leave the work to
 * a generator and a confirmation object, and report what these did.
 */
#include "shipments/controllers/TravontController.h"

#include <spdlog/spdlog.h>

#include <filesystem>

#include "db/Query.h"
#include "platform/Dates.h"
#include "platform/Text.h"
#include "server/OpenApi.h"
#include "shipments/controllers/ArchivioSpedizioni.h"
#include "shipments/controllers/ConfermaSpedizione.h"
#include "shipments/controllers/TravontRecords.h"
#include "shipments/data/DMFerrant.h"
#include "shipments/service/Dispenser.h"
#include "shipments/service/EtichetteQYV.h"
#include "shipments/service/RiceviSpedizione.h"
#include "users/KvrDBUtility.h"
#include "users/KvrUtility.h"

namespace quarzel::shipments {

using server::HttpAnswer;

namespace {

// The id of a new shipment: from the partner archive's CONTASPEDIZ when the
// shipment database says so ("ModoGenIDSpediz" 1 and "ArchivioMalvora"
// naming an existing file that opens), else from its own generator.
std::int32_t NuovoIdSpedizione(db::Connection& spedizioni, const platform::DatabaseSettings& impostazioni) {
    std::string archivioPartner;
    {
        // Both settings are read through one prepared statement, reopened with another NOME. The
        // transaction only reads, so it is rolled back, and it ends before a generator is touched.
        auto t = users::CreaTransazione(spedizioni, {});
        db::Query q(*t, "SELECT\n  TESTO\nFROM\n  TABX\nWHERE\n  NOME=:NOME");
        q.SetString("NOME", "ModoGenIDSpediz").Open();
        // Text that is not a number counts as 0, so a missing or malformed setting selects the
        // local generator.
        const bool partner = !q.Eof() && text::StrToIntDef(q.FieldByName("TESTO").AsString(), 0) == 1;
        if (partner) {
            q.Close();
            q.SetString("NOME", "ArchivioMalvora").Open();
            if (!q.Eof()) archivioPartner = q.FieldByName("TESTO").AsString();
        }
        t->Rollback();
    }
    // With an error code, exists() answers false for a path that cannot be examined instead of
    // throwing, and the local generator is used.
    std::error_code ec;
    if (!archivioPartner.empty() && std::filesystem::exists(users::path::LocalPath(archivioPartner), ec)) {
        // The increment is inside the try as well: a partner archive that opens but cannot give a
        // number also falls back to the local generator.
        try {
            db::Connection partner;
            users::ApriDatabaseDaPercorso(partner, archivioPartner, impostazioni);
            return static_cast<std::int32_t>(users::IncrementaGeneratore("CONTASPEDIZ", partner, 1));
        } catch (const std::exception& e) {
            spdlog::warn("Archivio partner {} non raggiungibile, id dal generatore locale: {}", archivioPartner,
                         e.what());
        }
    }
    // A Firebird generator is not undone by a rollback, so an id whose shipment is not inserted
    // afterwards leaves a gap.
    return static_cast<std::int32_t>(users::IncrementaGeneratore("SPEDIZ_IDSPEDIZIONE_COUNTER", spedizioni, 1));
}

}  // namespace

// Compares the shipment's local data with the service's and saves the reconciled local record.
// Each refusal leaves as an exception carrying the text to show, so a normal return means that the
// changes are committed.
void EseguiRiceviDaTravont(const platform::ServerEnvironment& env, std::int32_t idSpedizione) {
    auto dm = CreaDataModuleFerrant(env);
    std::unique_ptr<TRestTravont> rest;
    std::string messaggio;
    if (!ConnettiRestTravont(*dm, rest, messaggio)) throw Exception(messaggio);
    auto lettura = users::CreaTransazioneReadCommitted(dm->DatabaseFerrant);
    auto scrittura = users::CreaTransazioneConcurrencyNoWait(dm->DatabaseFerrant);
    db::RollbackOnExit nienteSenzaEsito(*scrittura);  // a refusal or an error commits nothing
    TSpedizioneDatiDB archivio(*scrittura, *lettura, dm.get());
    TRiceviSpedizioneTravont riconciliazione(dm.get());
    // These are plain pointers to objects of this function; both are declared before
    // riconciliazione and therefore outlive it.
    riconciliazione.RestTravont = rest.get();
    riconciliazione.SpedizioneDatiDB = &archivio;
    // Printed labels keep the delivery data they were printed with.
    TVerificaStatusTarvel etichette(dm.get());
    // Starts as "nothing printed"; any other value found by Get sets the flag, which has to be in
    // place before the data is loaded and compared.
    TStatusTarvel status = TStatusTarvel::splNessunaStampa;
    etichette.Get(idSpedizione, status);
    if (status != TStatusTarvel::splNessunaStampa) riconciliazione.FlagStampataEtichetta = true;

    TSpedizioneDati locali;
    TSpedizioneTravontDati travont;
    if (!riconciliazione.Carica(idSpedizione, locali, travont, messaggio)) throw Exception(messaggio);
    std::vector<std::string> righe;
    // Only a refusal stops here. With any other result the record goes on to be saved and the
    // lines in righe are not reported.
    if (riconciliazione.EseguiConfronto(locali, travont, righe) == kConfrontoRifiutato) {
        std::string testo;
        // Lines "A" and "B" give "A;B".
        for (const auto& r : righe) testo += (testo.empty() ? "" : ";") + r;
        throw Exception(testo);
    }
    std::string errore;
    if (!riconciliazione.Salva(locali, errore)) throw Exception(errore);
    scrittura->Commit();
}

HttpAnswer TTravontController::Test() {
    return RenderText(TestArchivioSpedizioni(Context.env));
}

// Status is "-3" for an unreadable date and "-2" when the database or an id cannot be had; nothing
// has been inserted then. It is "-1" when the insert or the reconciliation failed and "1" when
// both succeeded. The id is returned with "-1" too, so an id in the answer does not prove that the
// row exists.
HttpAnswer TTravontController::CreaSpedizione() {
    const auto r = BodyAs<TCreaSpedizioneRequest>();
    platform::RegionalSettings formato;
    // Day first: "03.04.2025" stands for 3 April. A date that does not parse ends the request
    // before the database is opened or an id is used up.
    formato.shortDateFormat = "dd.mm.yyyy";
    const auto data = platform::StrToDate(r.DataCompetenza, formato);
    if (!data) return Render(server::TResponse("-3", "DataCompetenza non valida"));

    std::int32_t id = 0;
    std::string status = "-1";
    {
        // The connection lives only in this block, so it is gone before the reconciliation starts
        // working through the data module's own.
        db::Connection archivio;
        if (!ApriArchivioSpedizioni(Context.env, archivio))
            return Render(server::TResponse("-2", "Impossibile collegarsi al db"));
        try {
            id = NuovoIdSpedizione(archivio, Context.env.database);
        } catch (const std::exception& e) {
            spdlog::warn("travont/creaSpedizione: id non assegnato: {}", e.what());
            return Render(server::TResponse("-2", "Impossibile collegarsi al db"));
        }
        int anno = 0, mese = 0, giorno = 0;
        platform::DecodeDate(*data, anno, mese, giorno);
        // The shipment number is what follows the last dot: "A.12.345" gives "345". Without a dot,
        // or with nothing after it, the text is empty and NULL is stored below.
        const auto punto = r.IdTravont.rfind('.');
        const std::string numero = punto == std::string::npos ? std::string() : r.IdTravont.substr(punto + 1);
        try {
            // The texts of the request are bound, never pasted into the statement.
            auto t = users::CreaTransazione(archivio, {});
            db::Query q(*t, "INSERT INTO SPEDIZ(\nIDSPEDIZIONE,\nDATACOMPETENZA,\nANNOCOMPETENZA,\nNUMEROSPEDIZIONE,\n"
                            "STATUS,\nOP1,\nID_TRAVONT\n)\nVALUES(\n  :IDSPEDIZIONE,\n  :DATACOMPETENZA,\n"
                            "  :ANNOCOMPETENZA,\n  :NUMEROSPEDIZIONE,\n  'INVIO TRAVONT',\n  :OP1,\n  :ID_TRAVONT\n)");
            // ANNOCOMPETENZA holds the years since 2000, so a date in 2025 is stored as 25.
            q.SetInteger("IDSPEDIZIONE", id)
                .SetDate("DATACOMPETENZA", *data)
                .SetInteger("ANNOCOMPETENZA", anno - 2000)
                .SetInteger("OP1", r.UtenteId)
                .SetString("ID_TRAVONT", r.IdTravont);
            if (numero.empty())
                q.SetNull("NUMEROSPEDIZIONE");
            else
                q.SetString("NUMEROSPEDIZIONE", numero);
            q.ExecSQL();
            t->Commit();
            // Set only after the commit has returned; an insert that fails keeps the "-1" from
            // above while the request goes on.
            status = "1";
        } catch (const std::exception& e) {
            // The reconciliation below says what is missing.
            spdlog::warn("travont/creaSpedizione: spedizione {} non inserita: {}", id, e.what());
        }
    }
    TCreaSpedizioneResponse risposta;
    risposta.Status = status;
    risposta.IdSpedizione = id;
    try {
        EseguiRiceviDaTravont(Context.env, id);
    } catch (const std::exception& e) {
        // Replaces the "1" of a successful insert. The row stays, being committed already, and
        // RiceviDaTravont can repeat the reconciliation with the returned id.
        risposta.Status = "-1";
        risposta.Messaggio = TestoErroreUfficio(e);
    }
    return Render(risposta);
}

HttpAnswer TTravontController::RiceviDaTravont() {
    // Read outside the try: an exception raised by the body itself leaves the handler and does not
    // become a Status "0" answer.
    const auto r = BodyAs<TRiceviDaTravontRequest>();
    server::TResponse risposta("0");
    try {
        EseguiRiceviDaTravont(Context.env, r.IDSPEDIZIONE);
        risposta.Status = "1";
    } catch (const std::exception& e) {
        risposta.Messaggio = TestoErroreUfficio(e);
    }
    return Render(risposta);
}

HttpAnswer TTravontController::BarcodeQyv() {
    const auto r = BodyAs<TBarcodeQyvRequest>();
    TBarcodeQyvResponse risposta;
    risposta.Status = "1";
    try {
        auto dm = CreaDataModuleFerrant(Context.env);
        auto t = users::CreaTransazione(dm->DatabaseFerrant, {2});
        db::RollbackOnExit nienteSenzaCodice(*t);
        TGeneraEtichetteQYV generatore(dm.get());
        // The generator works in the transaction owned here, so the commit below decides whether
        // the label is kept, and an exception from Crea rolls it back.
        generatore.Transaction = t.get();
        generatore.TipoCreazione = "TRAVONT";
        generatore.SetCodiceSoggettoCollegato(r.CodiceSoggettoCollegato);
        generatore.CodiceSpedizioneCollegata = r.CodiceSpedizioneCollegata;
        generatore.SetRagSocSoggetto(r.RagSocSoggetto);
        const auto etichetta = generatore.Crea();
        t->Commit();
        // Filled in after the commit, so that a code is not handed out for a label that was rolled
        // back.
        risposta.CodiceCartone = etichetta.CodiceQYV.str();
    } catch (const std::exception& e) {
        risposta.Status = "0";
        risposta.Messaggio = TestoErroreUfficio(e);
        risposta.CodiceCartone.clear();
    }
    return Render(risposta);
}

HttpAnswer TTravontController::StampaLdv() {
    const auto r = BodyAs<TStampaLdvRequest>();
    server::TResponse risposta("0");
    // Declared outside the try because the handler of the exception still needs its list of
    // completed steps.
    TConfermaSpedizioneTravont conferma(Context.env);
    try {
        conferma.Esegui(r.IdSpedizione, r.GetModalita());
        risposta.Status = "1";
    } catch (const std::exception& e) {
        risposta.Messaggio = TestoErroreUfficio(e);
        // What this request did before the failure stays done; the same
        // request sent again completes the rest.
        if (!conferma.Eseguito.empty()) {
            std::string fatto;
            // A failure at the tracking references of a new confirmation reads "... (eseguito:
            // etichette create, aggiornamento Travont)".
            for (const auto& passo : conferma.Eseguito) fatto += (fatto.empty() ? "" : ", ") + passo;
            risposta.Messaggio += " (eseguito: " + fatto + ")";
        }
    }
    return Render(risposta);
}

// The schemas come from the record types the handlers read and render, so a handler that changes
// its record needs the matching Descrivi changed here.
server::ControllerDef TTravontController::Routes() {
    using C = TTravontController;
    // Fills in what the routes with a JSON body have in common. Test is written out on its own
    // below because it takes no body and has no request to describe.
    auto azione = [](const char* name, const char* method, const char* path, HttpAnswer (C::*action)(), bool esterna,
                     server::TCorpoDescritto richiesta, server::TCorpoDescritto risposta) {
        return server::ActionDef{.name = name,
                                 .methods = {method},
                                 .path = path,
                                 .consumes = "application/json",
                                 .handler = server::Act(action),
                                 .external = esterna,
                                 .request = std::move(richiesta),
                                 .response = std::move(risposta)};
    };
    using server::Descrivi;
    // Reading a shipment back and confirming one wait on the shipment
    // service (and the print server, the carriers).
    return {"TTravontController",
            "/travont",
            {
                {.name = "Test", .methods = {"GET"}, .path = "/test", .produces = "application/json",
                 .handler = server::Act(&C::Test), .response = DescrizioneTestArchivio()},
                azione("CreaSpedizione", "POST", "/creaSpedizione", &C::CreaSpedizione, true,
                       Descrivi<TCreaSpedizioneRequest>(), Descrivi<TCreaSpedizioneResponse>()),
                azione("BarcodeQyv", "POST", "/BarcodeQyv", &C::BarcodeQyv, false, Descrivi<TBarcodeQyvRequest>(),
                       Descrivi<TBarcodeQyvResponse>()),
                azione("StampaLdv", "POST", "/StampaLdv", &C::StampaLdv, true, Descrivi<TStampaLdvRequest>(),
                       Descrivi<server::TResponse>()),
                azione("RiceviDaTravont", "PUT", "/RiceviDaTravont", &C::RiceviDaTravont, true,
                       Descrivi<TRiceviDaTravontRequest>(), Descrivi<server::TResponse>()),
            }};
}

}  // namespace quarzel::shipments
