#pragma once
// TDatiPalletController ("/DatiPallet").
#include <memory>

#include "warehouse/core/MagazzinoController.h"

namespace quarzel::warehouse {

class TDatiPalletController : public TMagazzinoController {
public:
    using TMagazzinoController::TMagazzinoController;
    static server::ControllerDef Routes(std::shared_ptr<TGuardieMagazzino> guardie);
};

}  // namespace quarzel::warehouse
