#pragma once
// Carton codes of the customer-mark series: the mark the back office
// configured (system parameter "StEticQYV_SiglaSegnaCartone") followed by
// the database's counter CODICEQYVCOUNTER, zero-padded to 10 characters.
// Every code issued is recorded in ETICHETTEQYV with who asked for it and
// for which party and shipment. The counter is a Firebird generator, so two
// requests at the same moment (of this process or another) never get the
// same code; a code taken by a request that then fails is simply not used.
#include <cstdint>
#include <memory>
#include <string>

#include "db/Transaction.h"
#include "platform/Dates.h"
#include "platform/Errors.h"
#include "shipments/data/FerrantClasses.h"
#include "shipments/data/FerrantControllers.h"

namespace quarzel::shipments {

QUARZEL_ERROR_KIND(EEtichetteQYV, Exception);

class TGeneraEtichetteQYV : public TComponenteBase {
public:
    explicit TGeneraEtichetteQYV(PDataModuleFerrant dataModule);
    ~TGeneraEtichetteQYV() override;

    platform::TDateTime DataOraCreazione = 0;  // taken at each Crea
    std::string TipoCreazione = "AUTO";
    std::int32_t CodiceSpedizioneCollegata = 0;
    // The caller's unit of work: Crea writes in it and never commits.
    db::Transaction* Transaction = nullptr;

    const std::string& CodiceSoggettoCollegato() const { return codiceSoggetto_; }
    void SetCodiceSoggettoCollegato(std::string codice);
    const std::string& RagSocSoggetto() const { return ragSoc_; }
    void SetRagSocSoggetto(std::string ragSoc);

    // Reads the mark; raises "Sigla depositante QYV non impostata" without one.
    void Prepara();
    // mark + zeros + the counter's next value, at least 10 characters (a
    // longer one is not cut).
    std::string GeneraBarcode();
    // Issues a code and inserts its record; raises on any failure (the
    // caller rolls back).
    TDatiEtichetteQYV Crea();

private:
    // The name stored with the code: the one given, else the linked
    // party's, else empty.
    const std::string& RagSocRisolta();
    TControllerEtichetteQYV& Controller();

    std::string codiceSoggetto_, ragSoc_;
    std::string sigla_;
    bool preparato_ = false;
    std::string ragSocRisolta_;
    bool ragSocVerificata_ = false;
    std::unique_ptr<TControllerEtichetteQYV> controller_;
};

}  // namespace quarzel::shipments
