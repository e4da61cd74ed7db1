/*
 * Turns HTTP requests about labels into calls on workers, and their results into JSON. An action
 * parses the body, copies the request's fields into a worker or passes them to its method, runs it
 * and copies back what the answer needs. Two helpers catch what a worker throws: Esegui for the
 * printing and checking actions, ECommerce for the packing ones. A worker is created for each
 * request and dropped at its end, so the actions keep no state between requests.
 */
#include "labels/TarvelController.h"

#include <spdlog/spdlog.h>

#include "labels/TarvelConf.h"
#include "labels/TarvelDummyLabel.h"
#include "labels/TarvelECommerce.h"
#include "labels/TarvelStampa.h"
#include "server/OpenApi.h"

namespace quarzel::labels {

using server::HttpAnswer;

namespace {

// Runs a worker's step; any error becomes "Status" "0" with its text on one line.
template <class Risposta, class Passo>
void Esegui(Risposta& risposta, const char* azione, Passo passo) {
    // A success writes nothing here: the response keeps the Status it was built with. Fields that
    // the step filled before throwing would also stay, so the actions copy results only after the
    // worker has finished.
    try {
        passo();
    } catch (const std::exception& e) {
        spdlog::debug("Tarvel/{}: {}", azione, e.what());
        risposta.Status = "0";
        risposta.Messaggio = TestoErroreTerminale(e.what());
    }
}

template <class Worker, class Richiesta>
void Identifica(Worker& worker, const Richiesta& richiesta) {
    // The values go over unchecked; the workers of LeggiConf, VerCrtLista and StampaDummyLabel
    // refuse a user of 0 or an empty Ditta themselves.
    worker.Utente = richiesta.UtenteId;
    worker.Ditta = richiesta.Ditta;
}

}  // namespace

HttpAnswer TTarvelController::Stampa() {
    // The body is parsed outside Esegui, so an error in it is not turned into a Status "0" answer
    // here; the other actions do likewise.
    const auto richiesta = BodyAs<TTarvelStampaRequest>();
    TTarvelStampaResponse risposta;
    Esegui(risposta, "Stampa", [&] {
        std::unique_ptr<TTarvelStampa> worker;
        // Only the exact text "Albaran" picks TTarvelAlbaran; an empty or unknown mode runs as
        // standard.
        if (richiesta.Modo == "Albaran")
            worker = std::make_unique<TTarvelAlbaran>(Context.env);
        else
            worker = std::make_unique<TTarvelStandard>(Context.env);
        Identifica(*worker, richiesta);
        worker->Barcode = richiesta.Barcode;
        worker->TiravonPrintInfo = richiesta.TiravonPrintInfo;
        // The incoming list is handed over only when the check is asked for, and the same flag
        // decides below whether the worker's list goes into the answer.
        if (richiesta.ControlloListaUscita) {
            worker->ControlloListaUscita = true;
            worker->ListaUscitaIn = richiesta.ListaUscita;
        }
        worker->Elabora();
        auto& info = risposta.Info;
        info.Spedizione = worker->Spedizione;
        info.EtichetteTotali = worker->EtichetteTotali();
        info.EtichetteStampate = worker->EtichetteStampate();
        // The remainder is worked out here: 12 labels with 5 printed leave 7.
        info.EtichetteDaStampare = info.EtichetteTotali - info.EtichetteStampate;
        info.PickingListNumber = worker->PickingListNumber;
        info.OrderNumber = worker->OrderNumber;
        info.CrtNumber = worker->CrtNumber;
        if (richiesta.ControlloListaUscita) risposta.ListaUscita = worker->ListaUscitaOut;
    });
    return Render(risposta);
}

HttpAnswer TTarvelController::StampaCrt() {
    const auto richiesta = BodyAs<TTarvelStampaCrtRequest>();
    TTarvelEsitoResponse risposta;
    Esegui(risposta, "StampaCrt", [&] {
        // The same worker as Stampa in standard mode, but without the exit list check and with
        // only the outcome in the answer.
        TTarvelStandard worker(Context.env);
        Identifica(worker, richiesta);
        worker.Barcode = richiesta.Barcode;
        worker.TiravonPrintInfo = richiesta.TiravonPrintInfo;
        worker.Elabora();
    });
    return Render(risposta);
}

HttpAnswer TTarvelController::CheckTiravonPrint() {
    const auto richiesta = BodyAs<TTarvelCheckTiravonPrintRequest>();
    TTarvelEsitoResponse risposta;
    Esegui(risposta, "CheckTiravonPrint", [&] {
        TTarvelStampa worker(Context.env);
        Identifica(worker, richiesta);
        worker.TiravonPrintInfo = richiesta.TiravonPrintInfo;
        worker.CheckPrintServer();
    });
    return Render(risposta);
}

HttpAnswer TTarvelController::LeggiConf() {
    const auto richiesta = BodyAs<TTarvelLeggiConfRequest>();
    TTarvelLeggiConfResponse risposta;
    Esegui(risposta, "LeggiConf", [&] {
        TTarvelConf worker(Context.env);
        Identifica(worker, richiesta);
        worker.Localizzazione = richiesta.Localizzazione;
        worker.Leggi();
        // Leggi fills its members one by one and may then throw; copying after it returns keeps
        // half-read settings out of the answer.
        risposta.TiravonPrintInfo = worker.TiravonPrintInfo;
    });
    return Render(risposta);
}

HttpAnswer TTarvelController::VerCrtLista() {
    const auto richiesta = BodyAs<TTarvelVerCrtListaRequest>();
    TTarvelEsitoResponse risposta;
    Esegui(risposta, "VerCrtLista", [&] {
        TTarvelLisPrel worker(Context.env);
        Identifica(worker, richiesta);
        // Verifica returns no value: coming back from it means that no carton failed, and a throw
        // carries the reason.
        worker.Verifica(richiesta.Barcode);
    });
    return Render(risposta);
}

HttpAnswer TTarvelController::StampaDummyLabel() {
    const auto richiesta = BodyAs<TTarvelStampaDummyLabelRequest>();
    TTarvelStampaDummyLabelResponse risposta;
    Esegui(risposta, "StampaDummyLabel", [&] {
        TTarvelDummyLabel worker(Context.env);
        Identifica(worker, richiesta);
        worker.BarcodeQYV = richiesta.Barcode;
        worker.TiravonPrintInfo = richiesta.TiravonPrintInfo;
        worker.Elabora();
        // Copied only after the label was sent, so a failed print gives no shipment number. The
        // number is also empty when the depositor's order number is not a number above 0.
        risposta.Info = worker.LabelInfo;
    });
    return Render(risposta);
}

// The packing workers answer through their response; an error that still
// escapes (a failed close) keeps its line breaks, as the packing screens
// show them.
template <class Richiesta, class Risposta>
static HttpAnswer ECommerce(const server::ActionContext& context, const Richiesta& richiesta,
                            void (TTarvelECommerce::*operazione)(const Richiesta&, Risposta&)) {
    Risposta risposta;
    try {
        // The method pointer and the request must agree on the request type, so a body paired with
        // the wrong packing method does not compile. The worker is gone before the answer is
        // rendered.
        TTarvelECommerce worker(context.env);
        Identifica(worker, richiesta);
        (worker.*operazione)(richiesta, risposta);
    } catch (const std::exception& e) {
        risposta.SetError(e.what());
    }
    // The HTTP code is 200 even after an error; the client has to read the outcome from the body.
    return HttpAnswer{200, {}, {}, json::Render(risposta)};
}

HttpAnswer TTarvelController::ECommerceScanPkList() {
    return ECommerce(Context, BodyAs<TTarvelECommerceScanPkListRequest>(), &TTarvelECommerce::ScanPkList);
}

HttpAnswer TTarvelController::ECommerceScanTipoCartone() {
    return ECommerce(Context, BodyAs<TTarvelECommerceScanTipoCartoneRequest>(), &TTarvelECommerce::ScanTipoCartone);
}

HttpAnswer TTarvelController::ECommerceConferma() {
    return ECommerce(Context, BodyAs<TTarvelECommerceConfermaRequest>(), &TTarvelECommerce::Conferma);
}

server::ControllerDef TTarvelController::Routes() {
    using C = TTarvelController;
    // Prints wait on the print server: they run in the lane of actions
    // that wait on something outside, never holding back the terminals'
    // database work.
    auto post = [](const char* name, const char* path, HttpAnswer (C::*action)(), bool esterna,
                   server::TCorpoDescritto richiesta, server::TCorpoDescritto risposta) {
        // The external flag must be true for an action that contacts the print server, as Stampa,
        // StampaCrt, CheckTiravonPrint and StampaDummyLabel do.
        return server::ActionDef{.name = name,
                                 .methods = {"POST"},
                                 .path = path,
                                 .produces = "application/json",
                                 .handler = server::Act(action),
                                 .external = esterna,
                                 .request = std::move(richiesta),
                                 .response = std::move(risposta)};
    };
    using server::Descrivi;
    // Paths are relative to "/Tarvel", so the last one answers at "/Tarvel/E-Commerce/Conferma".
    // The compiler does not tie the described types to the handler: when an action changes the
    // type it parses or renders, its entry here must change too.
    return {"TTarvelController",
            "/Tarvel",
            {
                post("Stampa", "/Stampa", &C::Stampa, true, Descrivi<TTarvelStampaRequest>(),
                     Descrivi<TTarvelStampaResponse>()),
                post("StampaCrt", "/StampaCrt", &C::StampaCrt, true, Descrivi<TTarvelStampaCrtRequest>(),
                     Descrivi<TTarvelEsitoResponse>()),
                post("CheckTiravonPrint", "/CheckTiravonPrint", &C::CheckTiravonPrint, true,
                     Descrivi<TTarvelCheckTiravonPrintRequest>(), Descrivi<TTarvelEsitoResponse>()),
                post("LeggiConf", "/LeggiConf", &C::LeggiConf, false, Descrivi<TTarvelLeggiConfRequest>(),
                     Descrivi<TTarvelLeggiConfResponse>()),
                post("VerCrtLista", "/VerCrtLista", &C::VerCrtLista, false, Descrivi<TTarvelVerCrtListaRequest>(),
                     Descrivi<TTarvelEsitoResponse>()),
                post("StampaDummyLabel", "/StampaDummyLabel", &C::StampaDummyLabel, true,
                     Descrivi<TTarvelStampaDummyLabelRequest>(), Descrivi<TTarvelStampaDummyLabelResponse>()),
                post("ECommerceScanPkList", "/E-Commerce/ScanPkList", &C::ECommerceScanPkList, false,
                     Descrivi<TTarvelECommerceScanPkListRequest>(), Descrivi<TTarvelECommerceScanPkListResponse>()),
                post("ECommerceScanTipoCartone", "/E-Commerce/ScanTipoCartone", &C::ECommerceScanTipoCartone, false,
                     Descrivi<TTarvelECommerceScanTipoCartoneRequest>(),
                     Descrivi<TTarvelECommerceScanTipoCartoneResponse>()),
                post("ECommerceConferma", "/E-Commerce/Conferma", &C::ECommerceConferma, false,
                     Descrivi<TTarvelECommerceConfermaRequest>(), Descrivi<TTarvelECommerceConfermaResponse>()),
            }};
}

}  // namespace quarzel::labels
