#pragma once
// The terminal's outbound loading (TUscitaColliController, path
// "/UscitaColli"): the picking list, its packed cartons, the cartons still
// to load.
#include <memory>

#include "warehouse/core/MagazzinoController.h"

namespace quarzel::warehouse {

class TUscitaColliController : public TMagazzinoController {
public:
    using TMagazzinoController::TMagazzinoController;
    // The guards are shared with every controller that moves parcels.
    static server::ControllerDef Routes(std::shared_ptr<TGuardieMagazzino> guardie);

    server::HttpAnswer InputLista();
    server::HttpAnswer InputCartone();
    server::HttpAnswer InterrogaLista();
};

}  // namespace quarzel::warehouse
