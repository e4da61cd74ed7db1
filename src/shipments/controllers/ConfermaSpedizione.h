#pragma once
// The confirmation of a shipment received from the shipment service, as
// "/travont/StampaLdv" runs it: the checks, the labels (committed first),
// the update sent to the service, the CRM tracking references and, when
// asked for, the waybill labels. Every step after the labels can be done
// again without doubling anything (the service takes the same update again,
// references already assigned are a notice, waybill labels already printed
// are not printed again), so a confirmation that failed after its labels is
// completed by the same request sent again: the labels are then not made
// again and the remaining steps run.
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
