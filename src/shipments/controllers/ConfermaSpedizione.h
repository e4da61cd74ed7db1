#pragma once
// The confirmation of a shipment received from the shipment service, as
// "/travont/StampaLdv" runs it: the checks, the labels (committed first),
// the update sent to the service, the CRM tracking references and, when
// asked for, the waybill labels. The steps after the labels are recorded as
// done in this server's table QUARZEL_CONFERME, so a confirmation that
// failed after its labels is completed by the same request sent again: the
// labels are not made again, only the steps not done run (references
// already assigned are a notice, waybill labels already printed are not
// printed again). A confirmation that finished answers as before: refused
// as already confirmed, or straight to its waybill labels.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Settings.h"
#include "shipments/controllers/TravontRecords.h"

namespace quarzel::shipments {

QUARZEL_ERROR_KIND(EConferma, Exception);

class TConfermaSpedizioneTravont {
public:
    explicit TConfermaSpedizioneTravont(const platform::ServerEnvironment& env) : env_(env) {}

    // Raises EConferma (or the failing step's error) with the text the back
    // office shows.
    void Esegui(std::int32_t idSpedizione, TModalitaStampaLdv modalita);

    // What this request did, in order, for the answer of a failure.
    std::vector<std::string> Eseguito;
    // The labels existed already: the confirmation was completed, not begun.
    bool Ripresa = false;

private:
    const platform::ServerEnvironment& env_;
};

}  // namespace quarzel::shipments
