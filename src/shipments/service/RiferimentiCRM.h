#pragma once
// The tracking references of a confirmed shipment in the CRM archive of its
// warehouse line: the practice (BRENNIX, found through the line's order's
// depositor number) gets the shipment id as our tracking number and, for
// BRT and DPD shipments, the partner carrier. A practice that already holds
// the same references is a notice, not an error, so confirming a shipment
// again never writes them twice; one holding other references is refused.
#include <cstdint>
#include <string>

#include "shipments/data/FerrantClasses.h"

namespace quarzel::shipments {

class TAssRifTrackingCRM : public TComponenteBase {
public:
    using TComponenteBase::TComponenteBase;

    enum : int { kNonEseguito = -1, kDaAssegnare = 0, kAvviso = 1, kAssegnati = 2, kErrore = 3 };

    std::int32_t IdSpedizione() const { return idSpedizione_; }
    void SetIdSpedizione(std::int32_t id);  // resets the work fields

    std::string NumeroTrackingFerrant;
    std::string CorrierePartner;
    std::int32_t Prog_Nr = 0;
    int Esito = kNonEseguito;
    std::string Segnalazione;

    // True when references are to be assigned; otherwise Esito says why
    // (a notice, or an error) and Segnalazione the text. Never raises.
    bool Check();
    // Writes them (committed); false and the error otherwise. Never raises.
    bool Assegna();

private:
    void Azzera();

    std::int32_t idSpedizione_ = 0;
    std::string archivioCRM_;
};

}  // namespace quarzel::shipments
