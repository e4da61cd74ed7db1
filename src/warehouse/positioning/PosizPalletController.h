#pragma once
// TPosizPalletController ("/PosizPallet").
#include <memory>

#include "warehouse/core/MagazzinoController.h"

namespace quarzel::warehouse {

class TPosizPalletController : public TMagazzinoController {
public:
    using TMagazzinoController::TMagazzinoController;
    static server::ControllerDef Routes(std::shared_ptr<TGuardieMagazzino> guardie);
};

}  // namespace quarzel::warehouse
