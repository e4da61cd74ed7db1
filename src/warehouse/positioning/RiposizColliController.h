#pragma once
// TRiposizColliController ("/RiposizColli"): parcel repositioning: single parcels onto another pallet.
#include <memory>

#include "warehouse/core/MagazzinoController.h"

namespace quarzel::warehouse {

class TRiposizColliController : public TMagazzinoController {
public:
    using TMagazzinoController::TMagazzinoController;
    static server::ControllerDef Routes(std::shared_ptr<TGuardieMagazzino> guardie);

    server::HttpAnswer InputPallet();
    server::HttpAnswer InputCollo();
};

}  // namespace quarzel::warehouse
