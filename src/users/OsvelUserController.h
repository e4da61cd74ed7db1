#pragma once
// The five calls a terminal starts its working session with: login, company
// list, company choice, screen texts and function-key rules.
#include "server/MVCController.h"

namespace quarzel::users {

class TOsvelUserController : public server::TMVCController {
public:
    using TMVCController::TMVCController;
    static server::ControllerDef Routes();

    server::HttpAnswer Login();
    server::HttpAnswer ElencoDitte();
    server::HttpAnswer SettaDitta();
    server::HttpAnswer Lingue();
    server::HttpAnswer Pulsanti();
};

}  // namespace quarzel::users
