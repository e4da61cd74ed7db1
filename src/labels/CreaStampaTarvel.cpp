#include "labels/StampaTarvel.h"
#include "labels/StampaTarvelGenerica.h"

namespace quarzel::labels {

std::unique_ptr<TStampaTarvel> CreaStampaTarvel(PDataModuleFerrant dataModule, shipments::TTipoEticTarvel tipo) {
    using T = shipments::TTipoEticTarvel;
    // BRT (and DPD through BRT), DPD NL and GLS NL labels come from their
    // carriers' services, not served yet: their engines refuse.
    switch (tipo) {
        case T::tepGenericaFerrant:
            return std::make_unique<TStampaTarvelGenericaFerrant>(dataModule);
        case T::tepGenericaVaskel:
            return std::make_unique<TStampaTarvelGenericaVaskel>(dataModule);
        case T::tepEticDHL:
            return std::make_unique<TStampaTarvelDHL>(dataModule);
        case T::tepEticGLS:
            return std::make_unique<TStampaTarvelGLS>(dataModule);
        case T::tepEticBRT:
            return std::make_unique<TStampaTarvelNonGestita>(dataModule, "BRT");
        case T::tepEticDPD:
            return std::make_unique<TStampaTarvelNonGestita>(dataModule, "DPD");
        case T::tepEticDPDNL:
            return std::make_unique<TStampaTarvelNonGestita>(dataModule, "DPD NL");
        case T::tepEticGLSNL:
            return std::make_unique<TStampaTarvelNonGestita>(dataModule, "GLS NL");
        default:
            return nullptr;
    }
}

}  // namespace quarzel::labels
