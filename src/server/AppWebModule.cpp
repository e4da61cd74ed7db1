/*
 * Assembles the engine that serves the requests. CreaMotore joins the caller's environment with
 * the fixed settings of ConfigurazioneMotore, installs a probe, and then adds the controllers one
 * by one through their static Routes(). The controllers that handle goods in the warehouse receive
 * one shared guard object, the others none. The finished engine is handed over to the caller, who
 * owns it.
 */
#include "server/AppWebModule.h"

#include "documents/ImmaginiController.h"
#include "documents/PdfillUnionePdfController.h"
#include "labels/TarvelController.h"
#include "server/ConnessioneController.h"
#include "shipments/controllers/AnagraficheController.h"
#include "shipments/controllers/TravontController.h"
#include "users/OsvelUserController.h"
#include "users/SaluteDatabaseUtenti.h"
#include "warehouse/inbound/InColliController.h"
#include "warehouse/inbound/InColliKestroController.h"
#include "warehouse/control/ControlloColliController.h"
#include "warehouse/outbound/UscitaColliController.h"
#include "warehouse/palletdata/DatiPalletController.h"
#include "warehouse/positioning/PosizPalletController.h"
#include "warehouse/positioning/RiposizColliController.h"

namespace quarzel::server {

EngineConfig ConfigurazioneMotore() {
    // Values are strings throughout, numbers and switches included, so a new setting has to be
    // written in text form as well.
    return {
        {"sessiontimeout", "0"},
        {"default_content_type", "application/json"},
        {"default_content_charset", "UTF-8"},
        {"allow_unhandled_action", "false"},
        {"default_view_file_extension", "html"},
        {"view_path", "templates"},
        {"server_signature", "true"},
    };
}

std::unique_ptr<TMVCEngine> CreaMotore(ServerEnvironment env) {
    auto engine = std::make_unique<TMVCEngine>(std::move(env), ConfigurazioneMotore());
    // `env` has been moved into the engine by now, so the environment must be taken from the
    // engine. The lambda below holds this object by shared pointer, which keeps it alive for as
    // long as the probe itself, beyond the end of this function.
    auto salute = std::make_shared<users::TSaluteDatabaseUtenti>(engine->Environment());
    engine->ImpostaSondaSalute([salute] { return salute->Verifica(); });
    // The routing table: controllers are tried in this order.
    engine->AddController(TConnessioneController::Routes());
    engine->AddController(users::TOsvelUserController::Routes());
    engine->AddController(shipments::TAnagraficheController::Routes());
    // One set of guards for every controller that moves parcels.
    auto guardie = std::make_shared<warehouse::TGuardieMagazzino>();
    engine->AddController(warehouse::TInColliClassPController::Routes(guardie));
    engine->AddController(warehouse::TInColliClassMController::Routes(guardie));
    engine->AddController(warehouse::TInColliKestroController::Routes(guardie));
    engine->AddController(warehouse::TRiposizColliController::Routes(guardie));
    engine->AddController(warehouse::TPosizPalletController::Routes(guardie));
    engine->AddController(warehouse::TControlloColliController::Routes(guardie));
    // Takes no guards although its neighbours do. It keeps its place because moving a registration
    // changes which controller is tried first.
    engine->AddController(shipments::TTravontController::Routes());
    engine->AddController(warehouse::TUscitaColliController::Routes(guardie));
    engine->AddController(warehouse::TDatiPalletController::Routes(guardie));
    engine->AddController(documents::TPdfillController::Routes());
    engine->AddController(labels::TTarvelController::Routes());
    engine->AddController(documents::TPictureController::Routes());
    engine->AddController(documents::TQPdfController::Routes());
    return engine;
}

}  // namespace quarzel::server
