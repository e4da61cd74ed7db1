#include "server/ConnessioneController.h"

namespace quarzel::server {

ControllerDef TConnessioneController::Routes() {
    using C = TConnessioneController;
    return {"TConnessioneController",
            "/connessione",
            {
                {.name = "TestConnessioneTiravon", .methods = {"GET"}, .path = "/TestConnessioneTiravon",
                 .produces = "text/plain", .handler = Act(&C::TestConnessioneTiravon), .runsInline = true},
            }};
}

HttpAnswer TConnessioneController::TestConnessioneTiravon() { return RenderText("TiravonRestDemo01"); }

}  // namespace quarzel::server
