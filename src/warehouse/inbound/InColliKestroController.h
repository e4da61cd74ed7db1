#pragma once
// The terminal's check-in of goods under the depositor's own product codes
// (TInColliKestroController, path "/InColli/Kestro"): document, pallet,
// optional order, product, then each parcel; in e-commerce mode the server
// creates the parcel and its barcode.
#include <memory>

#include "warehouse/inbound/InColliController.h"

namespace quarzel::warehouse {

class TInColliKestroController : public TInColliController {
public:
    using TInColliController::TInColliController;
    static server::ControllerDef Routes(std::shared_ptr<TGuardieMagazzino> guardie);

    server::HttpAnswer InputDoc();
    server::HttpAnswer InputPallet();
    server::HttpAnswer InputOrdine();
    server::HttpAnswer InputProdCollo();
    server::HttpAnswer InputCollo();
};

}  // namespace quarzel::warehouse
