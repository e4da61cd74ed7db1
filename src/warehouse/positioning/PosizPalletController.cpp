#include "warehouse/positioning/PosizPalletController.h"

namespace quarzel::warehouse {

server::ControllerDef TPosizPalletController::Routes(std::shared_ptr<TGuardieMagazzino>) {
    return {"TPosizPalletController", "/PosizPallet", {}};
}

}  // namespace quarzel::warehouse
