#pragma once
// The terminal's inbound check-in: the document and pallet scans every
// class of goods shares (TInColliController), and the parcel scan of class
// P (TInColliClassPController, path "/InColli/ClassP").
#include <memory>

#include "warehouse/core/MagazzinoController.h"
#include "warehouse/inbound/InColli.h"

namespace quarzel::warehouse {

class TInColliController : public TMagazzinoController {
public:
    using TMagazzinoController::TMagazzinoController;

    server::HttpAnswer InputDoc();
    server::HttpAnswer InputPallet();
};

class TInColliClassPController : public TInColliController {
public:
    using TInColliController::TInColliController;
    // The guards are shared with every controller that checks parcels in.
    static server::ControllerDef Routes(std::shared_ptr<TGuardieMagazzino> guardie);

    server::HttpAnswer InputCollo();
};

// Class M ("/InColli/ClassM"): the shared document and pallet scans, then a
// product and its parcels.
class TInColliClassMController : public TInColliController {
public:
    using TInColliController::TInColliController;
    static server::ControllerDef Routes(std::shared_ptr<TGuardieMagazzino> guardie);

    server::HttpAnswer InputProdCollo();
    server::HttpAnswer InputCollo();
};

}  // namespace quarzel::warehouse
