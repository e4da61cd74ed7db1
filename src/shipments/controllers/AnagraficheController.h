#pragma once
// The parties' routes (TAnagraficheController, path "/anagrafiche"): the
// back office creates a party in the shipment database, or has the
// shipment service create one and return the code it gave it. These routes
// change data and have no login of their own: they belong on the back
// office's network only.
#include "server/MVCController.h"

namespace quarzel::shipments {

class TAnagraficheController : public server::TMVCController {
public:
    using TMVCController::TMVCController;
    static server::ControllerDef Routes();

    server::HttpAnswer Test();
    server::HttpAnswer Insert();
    server::HttpAnswer CodificaSoggetto();
};

}  // namespace quarzel::shipments
