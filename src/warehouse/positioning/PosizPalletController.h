#pragma once
// TPosizPalletController ("/PosizPallet"): pallet positioning: a received pallet into a storage position.
#include <memory>

#include "warehouse/core/MagazzinoController.h"

namespace quarzel::warehouse {

class TPosizPalletController : public TMagazzinoController {
public:
    using TMagazzinoController::TMagazzinoController;
    static server::ControllerDef Routes(std::shared_ptr<TGuardieMagazzino> guardie);

    server::HttpAnswer InputPallet();
    server::HttpAnswer InputPosiz();
};

}  // namespace quarzel::warehouse
