/*
 * Registers shipment parties in two ways: Insert stores one in the local database,
 * CodificaSoggetto asks the shipment service to create it and returns the code it assigns. Both
 * open their own data module per call, turn failures into exceptions inside one try block, and
 * answer them as status -1 with a text for the office. Insert composes its JSON by hand with a
 * numeric status, while CodificaSoggetto renders a record whose Status is text. Test passes on the
 * archive check.
 */
#include "shipments/controllers/AnagraficheController.h"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <spdlog/spdlog.h>

#include "platform/Text.h"
#include "server/OpenApi.h"
#include "shipments/controllers/AnagraficheRecords.h"
#include "shipments/controllers/ArchivioSpedizioni.h"
#include "shipments/data/DMFerrant.h"
#include "shipments/data/SpedizioniDB.h"
#include "shipments/service/TravontRest.h"
#include "users/KvrDBUtility.h"
#include "users/KvrUtility.h"

namespace quarzel::shipments {

using server::HttpAnswer;

namespace {

constexpr const char* kCorpoIllegibile =
    "Here a body that cannot be bound is answered with status -1 and the reason instead.";

// The answer of "/anagrafiche/insert", which writes its JSON itself.
server::TCorpoDescritto DescrizioneEsitoInsert() {
    // Here status is an integer, unlike the text Status of TResponse. It describes the JSON that
    // Insert puts together by hand, so a change to either needs the other.
    return server::DescriviSchema({{"type", "object"},
                                   {"properties",
                                    {{"status", {{"type", "integer"}, {"enum", {1, -1}}}},
                                     {"messaggio", {{"type", "string"}}}}},
                                   {"required", {"status", "messaggio"}}},
                                  "status 1: the party is stored; -1: it is not, messaggio says why (a body that "
                                  "cannot be read included).");
}

}  // namespace

HttpAnswer TAnagraficheController::Test() {
    return RenderText(TestArchivioSpedizioni(Context.env));
}

HttpAnswer TAnagraficheController::Insert() {
    int status = 1;
    std::string messaggio;
    try {
        // A body that cannot be read is answered like any other failure.
        const auto r = BodyAs<TAnagraficaInsert>();
        // The order of these declarations matters: locals are destroyed in reverse, so the
        // rollback guard goes before the transaction it refers to, and the transactions before the
        // data module they came from.
        auto dm = CreaDataModuleFerrant(Context.env);
        auto lettura = users::CreaTransazioneReadCommitted(dm->DatabaseFerrant);
        auto scrittura = users::CreaTransazioneConcurrencyNoWait(dm->DatabaseFerrant);
        db::RollbackOnExit nienteSenzaEsito(*scrittura);
        TComponentDB base(*scrittura, *lettura, dm.get());
        TSoggettiDB soggetti(base);
        // Refuses a code already in use before anything is written; this text reaches the caller
        // as messaggio.
        if (soggetti.CheckEsistenza(r.Codice))
            throw Exception(text::Formatta("Il codice %s è già utilizzato", {r.Codice}));
        TSoggettiRecord soggetto;
        soggetto.Codice = r.Codice;
        // Set here and not taken from the body: parties stored through this route get this code
        // type.
        soggetto.TipoCodice = TTipoCodiceSoggetti::tcsTravont;
        soggetto.RagSoc = r.RagSoc;
        soggetto.Provincia = r.Provincia;
        soggetto.Indirizzo = r.Indirizzo;
        soggetto.Cap = r.Cap;
        soggetto.Citta = r.Localita;
        soggetto.Nazione = r.Nazione;
        soggetto.Codice_Esterno = r.CodiceEsterno;
        soggetto.Cliente_Collegato = r.CodiceCommittente;
        // Only 1 marks a sender; 0, 2 or other values give false.
        soggetto.T_Mittente = r.FlagMittente == 1;
        std::string errore;
        // Salva reports failure by its result and a text. Throwing brings it to the same catch as
        // the others and skips the Commit.
        if (!soggetti.Salva(soggetto, errore)) throw Exception(errore);
        scrittura->Commit();
    } catch (const std::exception& e) {
        // The log gets the exception's own text, the caller the one TestoErroreUfficio makes of
        // it.
        spdlog::debug("anagrafiche/insert: {}", e.what());
        status = -1;
        messaggio = TestoErroreUfficio(e);
    }
    // The back office reads this shape; the message goes through the JSON
    // writer, so quotes or backslashes in it keep the answer valid.
    return RenderText("{\"status\": " + std::to_string(status) +
                      ", \"messaggio\": " + boost::json::serialize(boost::json::string(messaggio)) + "}");
}

HttpAnswer TAnagraficheController::CodificaSoggetto() {
    // Bound outside the try, unlike in Insert: a body that cannot be read leaves the action as an
    // exception instead of becoming Status "-1".
    const auto r = BodyAs<TCodificaSoggettoRequest>();
    TCodificaSoggettoResponse risposta;
    risposta.Status = "1";
    try {
        auto dm = CreaDataModuleFerrant(Context.env);
        // Takes a plain pointer to the data module, which is declared first and so outlives it.
        TTravont_Rest rest(dm.get());
        std::string segnalazione;
        if (!rest.Connetti(segnalazione)) throw Exception(segnalazione);
        // These member names are what the service receives, so renaming one changes the request.
        // FlagMittente goes out as it came, not reduced to a yes or no as in Insert.
        const boost::json::object documento{{"RagSoc", r.RagSoc},
                                            {"Provincia", r.Provincia},
                                            {"Indirizzo", r.Indirizzo},
                                            {"Cap", r.Cap},
                                            {"Localita", r.Localita},
                                            {"Nazione", r.Nazione},
                                            {"CodiceEsterno", r.CodiceEsterno},
                                            {"CodiceCommittente", r.CodiceCommittente},
                                            {"FlagMittente", r.FlagMittente}};
        boost::json::object esito;
        std::string errore;
        // Failure can show at two levels: a false result here, or a reply that arrives but does
        // not report success, checked next.
        if (!rest.CreaSoggettoDoppio(documento, esito, errore)) throw Exception(errore);
        const auto* successo = esito.if_contains("Success");
        // Only a boolean true counts. A missing member, false, or the text "true" is taken as a
        // refusal.
        if (!successo || !successo->is_bool() || !successo->get_bool()) {
            const auto* testo = esito.if_contains("Err_Message");
            const std::string motivo = testo && testo->is_string() ? std::string(testo->get_string()) : std::string();
            // An Err_Message that is missing, empty or not a string falls back to a fixed text, so
            // the caller gets some reason.
            throw Exception(motivo.empty() ? "Errore sconosciuto" : motivo);
        }
        const auto* codice = esito.if_contains("Codice");
        // A successful reply without a textual Codice still answers Status "1", with Codice empty.
        risposta.Codice = codice && codice->is_string() ? std::string(codice->get_string()) : std::string();
    } catch (const std::exception& e) {
        spdlog::debug("anagrafiche/codificasoggetto: {}", e.what());
        risposta.Status = "-1";
        risposta.Messaggio = TestoErroreUfficio(e);
        // A failed answer carries no code.
        risposta.Codice.clear();
    }
    return Render(risposta);
}

// Descrivi derives the schemas from the same records the handlers bind and render, so those
// descriptions follow a change of record by themselves; Insert's answer has no record and needs
// its schema kept by hand.
server::ControllerDef TAnagraficheController::Routes() {
    using C = TAnagraficheController;
    return {"TAnagraficheController",
            "/anagrafiche",
            {
                {.name = "Test", .methods = {"GET"}, .path = "/test", .produces = "application/json",
                 .handler = server::Act(&C::Test), .response = DescrizioneTestArchivio()},
                {.name = "Insert", .methods = {"POST"}, .path = "/insert", .consumes = "application/json",
                 .handler = server::Act(&C::Insert), .request = server::Descrivi<TAnagraficaInsert>(kCorpoIllegibile),
                 .response = DescrizioneEsitoInsert()},
                // Waits on the shipment service.
                {.name = "CodificaSoggetto", .methods = {"POST"}, .path = "/codificasoggetto",
                 .consumes = "application/json", .handler = server::Act(&C::CodificaSoggetto), .external = true,
                 .request = server::Descrivi<TCodificaSoggettoRequest>(),
                 .response = server::Descrivi<TCodificaSoggettoResponse>()},
            }};
}

}  // namespace quarzel::shipments
