#pragma once
// Merging two PDF files into a third with an external tool: PDFill, whose
// path is the parameter "ProgrammaPDFILLSuServerRest" of the company's
// archive, or qpdf from the folder "qpdf" of the home directory. The tool
// runs without a terminal within the time limit of [PDF] TempoMassimoSecondi.
#include "documents/DocumentRecords.h"
#include "platform/Settings.h"

namespace quarzel::documents {

TPdfillUnionePdfResponse UnisciPdfConPdfill(const platform::ServerEnvironment& env, const TPdfillUnionePdfRequest& r);
TPdfillUnionePdfResponse UnisciPdfConQPdf(const platform::ServerEnvironment& env, const TPdfillUnionePdfRequest& r);

}  // namespace quarzel::documents
