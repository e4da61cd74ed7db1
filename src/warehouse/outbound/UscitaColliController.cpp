/*
 * Binds three POST routes to the loading functions and adds no rules of its own. The list and
 * carton steps go through Esegui, paired with a function that turns a successful answer into an
 * operation row; the query goes through EseguiSuMagazzino without one.
 */
#include "warehouse/outbound/UscitaColliController.h"

#include "warehouse/outbound/UscitaColli.h"

namespace quarzel::warehouse {

using server::HttpAnswer;

HttpAnswer TUscitaColliController::InputLista() {
    // PassoLista takes no locks, so the lambda leaves that parameter unnamed.
    return Esegui<TUscitaColliListaRequest, TUscitaColliListaResponse>(
        [](const TArchiviMagazzino& archivi, TBlocchiRichiesta&, const TUscitaColliListaRequest& r) {
            return PassoLista(archivi, r);
        },
        OperazioneLista);
}

HttpAnswer TUscitaColliController::InputCartone() {
    // Captures this to reach guardie_; the locks themselves go into blocchi, which Esegui
    // supplies.
    return Esegui<TUscitaColliCartoneRequest, TUscitaColliCartoneResponse>(
        [this](const TArchiviMagazzino& archivi, TBlocchiRichiesta& blocchi, const TUscitaColliCartoneRequest& r) {
            return PassoCartone(archivi, guardie_, blocchi, r);
        },
        OperazioneCartone);
}

HttpAnswer TUscitaColliController::InterrogaLista() {
    return EseguiSuMagazzino<TUscitaColliListaRequest, TUscitaColliInterrogaListaResponse>(
        [](db::Connection& archivio, const TContestoMagazzino& contesto, const TUscitaColliListaRequest& r) {
            // The namespace is needed: inside this method the bare name would find the method
            // itself.
            return warehouse::InterrogaLista(archivio, contesto, r);
        });
}

// Each route gets the same guards; with separate ones, requests would not wait for each other.
server::ControllerDef TUscitaColliController::Routes(std::shared_ptr<TGuardieMagazzino> guardie) {
    using C = TUscitaColliController;
    return {"TUscitaColliController",
            "/UscitaColli",
            {
                Post<C, TUscitaColliListaRequest, TUscitaColliListaResponse>(
                    guardie, "InputLista", "/InputLista", &C::InputLista),
                Post<C, TUscitaColliCartoneRequest, TUscitaColliCartoneResponse>(
                    guardie, "InputCartone", "/InputCartone", &C::InputCartone),
                Post<C, TUscitaColliListaRequest, TUscitaColliInterrogaListaResponse>(
                    guardie, "InterrogaLista", "/InterrogaLista", &C::InterrogaLista),
            }};
}

}  // namespace quarzel::warehouse
