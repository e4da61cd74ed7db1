#pragma once
// The label printing routes (TTarvelController, path "/Tarvel"): a carton's
// label, the print server's check, a workplace's print configuration, a
// picking list's check, dummy labels and e-commerce packing. Every action
// binds its request, runs one worker and answers "Status" "1", or "0" with
// the worker's error on one line.
#include "server/MVCController.h"

namespace quarzel::labels {

class TTarvelController : public server::TMVCController {
public:
    using TMVCController::TMVCController;
    static server::ControllerDef Routes();

    server::HttpAnswer Stampa();
    server::HttpAnswer StampaCrt();
    server::HttpAnswer CheckTiravonPrint();
    server::HttpAnswer LeggiConf();
    server::HttpAnswer VerCrtLista();
    server::HttpAnswer StampaDummyLabel();
    server::HttpAnswer ECommerceScanPkList();
    server::HttpAnswer ECommerceScanTipoCartone();
    server::HttpAnswer ECommerceConferma();
};

}  // namespace quarzel::labels
