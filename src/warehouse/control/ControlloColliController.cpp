#include "warehouse/control/ControlloColliController.h"

namespace quarzel::warehouse {

server::ControllerDef TControlloColliController::Routes(std::shared_ptr<TGuardieMagazzino>) {
    return {"TControlloColliController", "/ControlloColli", {}};
}

}  // namespace quarzel::warehouse
