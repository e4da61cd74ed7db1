#include "warehouse/outbound/UscitaColliController.h"

#include "warehouse/outbound/UscitaColli.h"

namespace quarzel::warehouse {

using server::ActionDef;
using server::HttpAnswer;

HttpAnswer TUscitaColliController::InputLista() {
    return Esegui<TUscitaColliListaRequest, TUscitaColliListaResponse>(
        [](const TArchiviMagazzino& archivi, TBlocchiRichiesta&, const TUscitaColliListaRequest& r) {
            return PassoLista(archivi, r);
        },
        OperazioneLista);
}

HttpAnswer TUscitaColliController::InputCartone() {
    return Esegui<TUscitaColliCartoneRequest, TUscitaColliCartoneResponse>(
        [this](const TArchiviMagazzino& archivi, TBlocchiRichiesta& blocchi, const TUscitaColliCartoneRequest& r) {
            return PassoCartone(archivi, guardie_, blocchi, r);
        },
        OperazioneCartone);
}

HttpAnswer TUscitaColliController::InterrogaLista() {
    return EseguiSuMagazzino<TUscitaColliListaRequest, TUscitaColliInterrogaListaResponse>(
        [](db::Connection& archivio, const TContestoMagazzino& contesto, const TUscitaColliListaRequest& r) {
            return warehouse::InterrogaLista(archivio, contesto, r);
        });
}

server::ControllerDef TUscitaColliController::Routes(std::shared_ptr<TGuardieMagazzino> guardie) {
    using C = TUscitaColliController;
    auto post = [&guardie](const char* name, const char* path, HttpAnswer (C::*action)()) {
        return ActionDef{.name = name,
                         .methods = {"POST"},
                         .path = path,
                         .produces = "application/json",
                         .handler = [guardie, action](const server::ActionContext& context) {
                             C controller(context, *guardie);
                             return (controller.*action)();
                         }};
    };
    return {"TUscitaColliController",
            "/UscitaColli",
            {
                post("InputLista", "/InputLista", &C::InputLista),
                post("InputCartone", "/InputCartone", &C::InputCartone),
                post("InterrogaLista", "/InterrogaLista", &C::InterrogaLista),
            }};
}

}  // namespace quarzel::warehouse
