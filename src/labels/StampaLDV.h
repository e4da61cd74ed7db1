#pragma once
// Waybill labels of a confirmed shipment: the scripts the label archive
// holds for it, printed raw on a printer of this machine (a CUPS queue,
// mode 0) or through the print server (mode 1), each marked printed in the
// archive as soon as it is out. `Prepara` collects what is to print and
// says why anything is not; `Stampa` prints only that, so a label printed
// by an earlier request is never printed again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/RawPrinter.h"
#include "shipments/data/FerrantClasses.h"
#include "shipments/service/Dispenser.h"

namespace quarzel::labels {

class TStampaLDV : public shipments::TComponenteBase {
public:
    enum : int { kNonEseguito = -1, kEseguito = 0, kConSaltate = 1, kNienteDaStampare = 2, kErrore = 3 };

    struct TZembraR {
        std::int32_t Testata = 0;
        std::int32_t Riga = 0;
        bool GiaStampata = false;
        std::string CodiceCartone;
        std::string Script;
    };

    // `stampante`: the machine's printers (mode 0).
    TStampaLDV(shipments::PDataModuleFerrant dataModule, platform::RawPrinter& stampante);
    ~TStampaLDV() override;

    int Esito = kNonEseguito;
    std::vector<std::string> Segnalazioni;
    std::int16_t Modalita = 0;  // 0 a printer of this machine, 1 the print server

    void Prepara(std::int32_t idSpedizione);
    void Stampa();

    std::string TestoSegnalazioni() const;
    const std::vector<TZembraR>& Etichette() const { return etichette_; }
    shipments::TDispenserProxy& DispenserProxy();

private:
    bool VerificaStampante();
    void StampaScript(const TZembraR& etichetta);

    platform::RawPrinter& sistema_;
    std::vector<TZembraR> etichette_;
    std::string stampante_;      // mode 0: the queue's name
    std::string server_;         // mode 1: the print server's address
    std::int32_t numeroStampante_ = 0;
    std::unique_ptr<shipments::TDispenserProxy> proxy_;
};

}  // namespace quarzel::labels
