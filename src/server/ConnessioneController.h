#pragma once
#include "server/MVCController.h"

namespace quarzel::server {

// Lets clients check that the server is reachable.
class TConnessioneController : public TMVCController {
public:
    using TMVCController::TMVCController;
    static ControllerDef Routes();

    HttpAnswer TestConnessioneTiravon();
};

}  // namespace quarzel::server
