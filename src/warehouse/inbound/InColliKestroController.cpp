#include "warehouse/inbound/InColliKestroController.h"

namespace quarzel::warehouse {

using server::HttpAnswer;

HttpAnswer TInColliKestroController::InputDoc() { return RenderText("TODO"); }
HttpAnswer TInColliKestroController::InputPallet() { return RenderText("TODO"); }
HttpAnswer TInColliKestroController::InputOrdine() { return RenderText("TODO"); }
HttpAnswer TInColliKestroController::InputProdCollo() { return RenderText("TODO"); }
HttpAnswer TInColliKestroController::InputCollo() { return RenderText("TODO"); }

server::ControllerDef TInColliKestroController::Routes(std::shared_ptr<TGuardieMagazzino> guardie) {
    using C = TInColliKestroController;
    return {"TInColliKestroController",
            "/InColli/Kestro",
            {
                Post<C>(guardie, "InputDoc", "/InputDoc", &C::InputDoc),
                Post<C>(guardie, "InputPallet", "/InputPallet", &C::InputPallet),
                Post<C>(guardie, "InputOrdine", "/InputOrdine", &C::InputOrdine),
                Post<C>(guardie, "InputProdCollo", "/InputProdCollo", &C::InputProdCollo),
                Post<C>(guardie, "InputCollo", "/InputCollo", &C::InputCollo),
            }};
}

}  // namespace quarzel::warehouse
