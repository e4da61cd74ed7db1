#include "warehouse/palletdata/DatiPalletController.h"

namespace quarzel::warehouse {

server::ControllerDef TDatiPalletController::Routes(std::shared_ptr<TGuardieMagazzino>) {
    return {"TDatiPalletController", "/DatiPallet", {}};
}

}  // namespace quarzel::warehouse
