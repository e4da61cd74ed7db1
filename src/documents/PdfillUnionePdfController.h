#pragma once
// PDF merges: TPdfillController ("/Pdfill") with PDFill, TQPdfController
// ("/QPdf") with qpdf. Both answer TPdfillUnionePdfResponse.
#include "server/MVCController.h"

namespace quarzel::documents {

class TPdfillController : public server::TMVCController {
public:
    using TMVCController::TMVCController;
    static server::ControllerDef Routes();

    server::HttpAnswer UnionePdf();
};

class TQPdfController : public server::TMVCController {
public:
    using TMVCController::TMVCController;
    static server::ControllerDef Routes();

    server::HttpAnswer UnionePdf();
};

}  // namespace quarzel::documents
