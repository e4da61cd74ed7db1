/*
 * Serves a single GET route that returns a constant text. Nothing in the action can block, so the
 * route is marked runsInline and the listener executes it on its I/O thread instead of handing it
 * to a worker.
 */
#include "server/ConnessioneController.h"

#include "server/OpenApi.h"

namespace quarzel::server {

ControllerDef TConnessioneController::Routes() {
    using C = TConnessioneController;
    return {"TConnessioneController",
            "/connessione",
            {
                {.name = "TestConnessioneTiravon", .methods = {"GET"}, .path = "/TestConnessioneTiravon",
                 .produces = "text/plain", .handler = Act(&C::TestConnessioneTiravon), .runsInline = true,
                 .response = DescriviTesto("Always \"TiravonRestDemo01\": the terminals' check that it answers.")},
            }};
}

HttpAnswer TConnessioneController::TestConnessioneTiravon() { return RenderText("TiravonRestDemo01"); }

}  // namespace quarzel::server
