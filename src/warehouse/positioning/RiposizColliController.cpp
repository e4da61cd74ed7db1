#include "warehouse/positioning/RiposizColliController.h"

namespace quarzel::warehouse {

server::ControllerDef TRiposizColliController::Routes(std::shared_ptr<TGuardieMagazzino>) {
    return {"TRiposizColliController", "/RiposizColli", {}};
}

}  // namespace quarzel::warehouse
