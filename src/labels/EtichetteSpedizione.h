#pragma once
// A shipment's labels as its confirmation makes them: the engine of the
// arrival terminal's label type loads and checks the shipment, stores one
// label per parcel in the label archive and marks the shipment confirmed,
// all in one snapshot unit of the shipment database committed only when
// every step succeeded (the label archive commits first, see the engine).
#include <cstdint>
#include <memory>
#include <string>

#include "labels/StampaTarvel.h"
#include "shipments/data/FerrantTypes.h"

namespace quarzel::labels {

class TEtichetteSpedizione {
public:
    explicit TEtichetteSpedizione(shipments::PDataModuleFerrant dataModule) : dataModule_(dataModule) {}
    ~TEtichetteSpedizione();

    // False and Errore: the engine's messages, "Stampa fallita: " and its
    // messages when the print itself failed, or why there is no engine.
    bool Esegui(std::int32_t idSpedizione, shipments::TTipoEticTarvel tipo, const std::string& terminal);

    std::string Errore;
    const TStampaTarvel* Engine() const { return engine_.get(); }

private:
    shipments::PDataModuleFerrant dataModule_;
    std::unique_ptr<TStampaTarvel> engine_;
};

}  // namespace quarzel::labels
