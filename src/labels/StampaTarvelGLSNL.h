#pragma once
// GLS Netherlands labels: the engine asks GLS's label service for one ZPL
// label per parcel (one request for the whole shipment), keeps the request
// and the reply on disk ("RestGLSNL_DirSto", password and key masked,
// readable by the server's user only), stores GLS's label and a variant
// with the carton code and the replica list number as the two scripts of
// each label row, records GLS's unit number on each shipment row, and then
// writes the label archive and marks the shipment like every engine.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "carriers/GlsNLRest.h"
#include "db/Query.h"
#include "labels/StampaTarvel.h"

namespace quarzel::labels {

// A name split in two texts of at most 30 characters, as GLS's address
// lines take it: wrapped at 30 columns after a tab, space, hyphen or full
// stop (never inside quotes), the breaking character dropped from the first.
std::pair<std::string, std::string> Nomi30(const std::string& testo);
// GLS's shipment reference: the shipment service's id after its last ".".
std::string RiferimentoGLS(const std::string& idTravont);
// GLS's label with the carton code and, when there is one, the replica
// list number printed before its closing "^XZ".
std::string EtichettaCustomGLSNL(const std::string& zpl, const std::string& codiceCartone,
                                 const std::string& listaReplica);

class TStampaTarvelGLSNL : public TStampaTarvel {
public:
    using TStampaTarvel::TStampaTarvel;
    ~TStampaTarvelGLSNL() override;

    bool Inizializza() override;
    bool CaricaDati(std::int32_t idSpedizione) override;
    bool Stampa() override;

    // What the last load prepared, for the tests.
    const std::optional<carriers::TCreateLabelRequestDTO>& Richiesta() const { return richiesta_; }

protected:
    std::string SQLAggiornaRighe() const override;
    bool CaricaSpedizione(std::int32_t idSpedizione) override;
    bool CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz) override;
    bool AggiornaRigheSpedizione(std::string& errore) override;

private:
    std::string MyGLSUsername, MyGLSPassword, MyGLSCustomerNo, APIKey, DirSto;
    std::int32_t APIVersion = 0;
    std::int32_t DensitaEtic = 0;
    platform::TDateTime DataOraFileRif = 0;
    std::optional<carriers::TCreateLabelRequestDTO> richiesta_;
    std::optional<carriers::TCreateLabelResponseDTO> risposta_;
    std::unique_ptr<carriers::TGlsNLRestService> servizio_;
};

}  // namespace quarzel::labels
