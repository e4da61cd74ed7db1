/*
 * Chooses the label engine for a label type and returns it to the caller, who owns it. Each call
 * builds a new engine on the given data module, without initialising it or giving it transactions;
 * that is left to the caller.
 */
#include "labels/StampaTarvel.h"
#include "labels/StampaTarvelBRT.h"
#include "labels/StampaTarvelDPDNL.h"
#include "labels/StampaTarvelGLSNL.h"
#include "labels/StampaTarvelGenerica.h"

namespace quarzel::labels {

std::unique_ptr<TStampaTarvel> CreaStampaTarvel(PDataModuleFerrant dataModule, shipments::TTipoEticTarvel tipo) {
    using T = shipments::TTipoEticTarvel;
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
            return std::make_unique<TStampaTarvelBRT>(dataModule);
        case T::tepEticDPD: {
            // DPD parcels travel through BRT's service, one request each.
            auto engine = std::make_unique<TStampaTarvelBRT>(dataModule);
            // This flag is all that sets the engine apart from the one built for tepEticBRT.
            engine->ModoDPD = true;
            return engine;
        }
        case T::tepEticDPDNL:
            return std::make_unique<TStampaTarvelDPDNL>(dataModule);
        case T::tepEticGLSNL:
            return std::make_unique<TStampaTarvelGLSNL>(dataModule);
        // A type without an engine gives null, not an exception; TEtichetteSpedizione::Esegui
        // tests for it and reports the terminal.
        default:
            return nullptr;
    }
}

}  // namespace quarzel::labels
