#pragma once
// The terminal's inbound check-in: the document and pallet scans every
// class of goods shares (TInColliController), and the parcel scan of class
// P (TInColliClassPController, path "/InColli/ClassP").
#include <memory>

#include "server/MVCController.h"
#include "warehouse/inbound/InColli.h"

namespace quarzel::warehouse {

class TInColliController : public server::TMVCController {
public:
    TInColliController(const server::ActionContext& context, TGuardieIngresso& guardie)
        : TMVCController(context), guardie_(guardie) {}

    server::HttpAnswer InputDoc();
    server::HttpAnswer InputPallet();

protected:
    // The shape every action shares: bind, check the company, open its two
    // archives, run the step, log a successful step, close, render.
    template <class Richiesta, class Risposta, class Passo, class Registro>
    server::HttpAnswer Esegui(Passo passo, Registro registro);

    TGuardieIngresso& guardie_;
};

class TInColliClassPController : public TInColliController {
public:
    using TInColliController::TInColliController;
    // The guards are shared with every controller that checks parcels in.
    static server::ControllerDef Routes(std::shared_ptr<TGuardieIngresso> guardie);

    server::HttpAnswer InputCollo();
};

}  // namespace quarzel::warehouse
