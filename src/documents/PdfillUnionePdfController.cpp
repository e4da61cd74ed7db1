#include "documents/PdfillUnionePdfController.h"

#include "documents/DocumentRecords.h"
#include "documents/UnionePdf.h"

namespace quarzel::documents {

using server::ActionDef;
using server::Act;
using server::HttpAnswer;

namespace {

template <class C>
ActionDef UnionePdfAction() {
    return ActionDef{.name = "UnionePdf", .methods = {"POST"}, .path = "/UnionePdf", .consumes = "application/json",
                     .handler = Act(&C::UnionePdf)};
}

}  // namespace

server::ControllerDef TPdfillController::Routes() {
    return {"TPdfillController", "/Pdfill", {UnionePdfAction<TPdfillController>()}};
}

server::ControllerDef TQPdfController::Routes() {
    return {"TQPdfController", "/QPdf", {UnionePdfAction<TQPdfController>()}};
}

HttpAnswer TPdfillController::UnionePdf() {
    return Render(UnisciPdfConPdfill(Context.env, BodyAs<TPdfillUnionePdfRequest>()));
}

HttpAnswer TQPdfController::UnionePdf() {
    return Render(UnisciPdfConQPdf(Context.env, BodyAs<TPdfillUnionePdfRequest>()));
}

}  // namespace quarzel::documents
