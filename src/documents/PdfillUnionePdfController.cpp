/*
 * Registers the same merge action under two controllers, one for each external tool. The route and
 * the records are shared; only the function that a handler calls differs, so a client changes tool
 * by changing the base path.
 */
#include "documents/PdfillUnionePdfController.h"

#include "documents/DocumentRecords.h"
#include "documents/UnionePdf.h"
#include "server/OpenApi.h"

namespace quarzel::documents {

using server::ActionDef;
using server::Act;
using server::HttpAnswer;

namespace {

// C must have a member UnionePdf that Act accepts. Building both actions here keeps their path,
// records and external flag identical.
template <class C>
ActionDef UnionePdfAction() {
    // The merge waits on an external program: its own lane.
    return ActionDef{.name = "UnionePdf", .methods = {"POST"}, .path = "/UnionePdf", .consumes = "application/json",
                     .handler = Act(&C::UnionePdf), .external = true,
                     .request = server::Descrivi<TPdfillUnionePdfRequest>(),
                     .response = server::Descrivi<TPdfillUnionePdfResponse>()};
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
    // Takes the same request record as the PDFill handler, with qpdf doing the merge.
    return Render(UnisciPdfConQPdf(Context.env, BodyAs<TPdfillUnionePdfRequest>()));
}

}  // namespace quarzel::documents
