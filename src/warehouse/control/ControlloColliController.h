#pragma once
// TControlloColliController ("/ControlloColli"): stock checks with the
// terminal, a single parcel or a pallet parcel by parcel.
#include <memory>

#include "warehouse/core/MagazzinoController.h"

namespace quarzel::warehouse {

class TControlloColliController : public TMagazzinoController {
public:
    using TMagazzinoController::TMagazzinoController;
    static server::ControllerDef Routes(std::shared_ptr<TGuardieMagazzino> guardie);

    server::HttpAnswer ControlloCollo();
    server::HttpAnswer ControlloPallet();
    server::HttpAnswer ControlloPalletCollo();
    server::HttpAnswer ControlloPalletColloFine();
};

}  // namespace quarzel::warehouse
