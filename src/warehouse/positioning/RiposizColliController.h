#pragma once
// TRiposizColliController ("/RiposizColli").
#include <memory>

#include "warehouse/core/MagazzinoController.h"

namespace quarzel::warehouse {

class TRiposizColliController : public TMagazzinoController {
public:
    using TMagazzinoController::TMagazzinoController;
    static server::ControllerDef Routes(std::shared_ptr<TGuardieMagazzino> guardie);
};

}  // namespace quarzel::warehouse
