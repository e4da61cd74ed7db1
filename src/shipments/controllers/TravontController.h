#pragma once
// The shipment service's routes (TTravontController, path "/travont"): the
// back office registers a shipment that exists on the service and reads it
// back, reads a shipment again after a change on the service, issues
// carton codes and confirms a shipment (labels, the update to the service,
// CRM tracking references, waybill labels). These routes change shipments and have no login of their
// own: they belong on the back office's network only.
#include <cstdint>

#include "server/MVCController.h"

namespace quarzel::shipments {

class TTravontController : public server::TMVCController {
public:
    using TMVCController::TMVCController;
    static server::ControllerDef Routes();

    server::HttpAnswer Test();
    server::HttpAnswer CreaSpedizione();
    server::HttpAnswer RiceviDaTravont();
    server::HttpAnswer BarcodeQyv();
    server::HttpAnswer StampaLdv();
};

// Reads shipment `idSpedizione` back from the service into the local one:
// compare, save, commit. Raises with the reason on any failure (nothing is
// committed then).
void EseguiRiceviDaTravont(const platform::ServerEnvironment& env, std::int32_t idSpedizione);

}  // namespace quarzel::shipments
