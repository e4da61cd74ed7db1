#pragma once
// The special label of a parcel that travels as shipment type "SA": after a
// class-P check-in, when the parcel's pre-loaded document names a CRM
// shipment file, the label is filled from the Dispenser database and sent
// raw to the operator's label printer. Nothing here refuses the check-in.
#include <string>

#include "db/Connection.h"
#include "platform/RawPrinter.h"
#include "platform/Settings.h"
#include "warehouse/core/ServiziColli.h"

namespace quarzel::warehouse {

struct TColloSpeciale {
    std::string depositante;
    std::string barcode;
    std::string brennixName;  // BRENNIX_NAME of the pre-loaded document
};

// Prints the label when it applies. A step that finds it does not apply
// stops silently; a problem replaces `messaggio` (the check-in answer's
// Messaggio) with its text. Never raises.
void StampaColloSpeciale(db::Connection& archivio, const TContestoMagazzino& contesto,
                         const platform::DatabaseSettings& settings, platform::RawPrinter& stampante,
                         const TColloSpeciale& collo, std::string& messaggio);

}  // namespace quarzel::warehouse
