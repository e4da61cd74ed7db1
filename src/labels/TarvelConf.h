#pragma once
// A workplace's print configuration ("/Tarvel/LeggiConf") and the check of
// a picking list's cartons before it is closed ("/Tarvel/VerCrtLista").
// Both only read.
#include <cstdint>
#include <memory>
#include <string>

#include "labels/TarvelExecuter.h"

namespace quarzel::labels {

// The print server and printers of workplace `Localizzazione` (1 to 3),
// from the label archive's parameter table.
class TTarvelConf : public TTarvelExecuter {
public:
    using TTarvelExecuter::TTarvelExecuter;

    std::int32_t Localizzazione = 0;
    TTarvelTiravonPrintInfo TiravonPrintInfo;
    std::int32_t TipoStampa = 0;

    // Opens the label archive and binds its parameter table.
    void ConnettiDispenser() override;
    void Leggi();

private:
    std::unique_ptr<users::TKvrTabX> tabXDispenser_;
};

// Every carton of a picking list consistent between the label archive
// (label printed or not) and the warehouse (parcels gone out or not).
class TTarvelLisPrel : public TTarvelExecuter {
public:
    using TTarvelExecuter::TTarvelExecuter;

    void Verifica(const std::string& barcode);
};

}  // namespace quarzel::labels
