/*
 * Declares the controller that offers its route table statically and handles one upload through an
 * instance.
 */
#pragma once
// Picture upload (TPictureController, "/picture").
#include "server/MVCController.h"

namespace quarzel::documents {

class TPictureController : public server::TMVCController {
public:
    using TMVCController::TMVCController;
    static server::ControllerDef Routes();

    server::HttpAnswer Upload();
};

}  // namespace quarzel::documents
