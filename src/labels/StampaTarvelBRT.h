#pragma once
// BRT labels: the engine sends the shipment to BRT's shipment service
// (one create request, or one per parcel when DPD parcels travel through
// BRT), stores BRT's label and a custom label made from the "BRT*.prn"
// template as the two scripts of each label row, and then writes the label
// archive and marks the shipment like every engine.
//
// Every request and reply is kept on disk in "RestBRT_DirSto", named by
// shipment id and time stamp; the stored requests carry the account's
// password masked, and only the server's user may read the files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "carriers/BrtShipment.h"
#include "db/Query.h"
#include "labels/StampaTarvel.h"
#include "shipments/service/ConnessioniLinea.h"
#include "shipments/data/DMFerrant.h"
#include "shipments/data/FerrantClasses.h"

namespace quarzel::labels {

// The custom label of one BRT label: the template filled from the label
// header, the reply that carried the label and the label row.
class TBRTEtichettaCustom {
public:
    TBRTEtichettaCustom(const TZembraTRecord& testata, const carriers::TCreateResponse& risposta,
                        shipments::TReportTXT& modello)
        : testata_(testata), risposta_(risposta), modello_(modello) {}
    std::string ComponiScriptZPLCustom(const carriers::TLabel& etichetta, const TZembraRRecord& riga);

private:
    const TZembraTRecord& testata_;
    const carriers::TCreateResponse& risposta_;
    shipments::TReportTXT& modello_;
};

class TStampaTarvelBRT : public TStampaTarvel {
public:
    explicit TStampaTarvelBRT(PDataModuleFerrant dataModule);
    ~TStampaTarvelBRT() override;

    bool Inizializza() override;
    bool CaricaDati(std::int32_t idSpedizione) override;
    bool Stampa() override;

    // DPD parcels through BRT: one request per parcel, each numbered from CONTASPEDIZ2.
    bool ModoDPD = false;

    // What the last load prepared, for the tests and the by-hand tool.
    const std::vector<carriers::TCreateRequest>& CreateRequestList() const { return richieste_; }
    // The digits of the principal's code followed by those of the sender's
    // reference, as one number of at most 15 digits; raises with the reason.
    static std::int64_t RiferimentoNumerico(const std::string& codiceCommittente, const std::string& numeroRifMittente);

protected:
    std::string SQLAggiornaRighe() const override;
    void Pulisci() override;
    bool CaricaSpedizione(std::int32_t idSpedizione) override;
    bool CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz) override;
    bool CaricaOrdineDovrel() override;
    bool AggiornaRigheSpedizione(std::string& errore) override;

private:
    bool CaricaAccount();
    bool CaricaDatiDiConsegna();
    void CaricaTipoIncasso();
    bool CaricaModelloCustom();
    shipments::TPrioritaMailSMSAvvisoSped PrioritaAvviso();
    carriers::TCreateRequest NuovaRichiesta();
    // Writes a request or reply copy; false and the message when it cannot.
    bool Archivia(const std::string& tipo, const std::string& json, const std::string& fase);
    shipments::TClientiDepDovrelDB& ClientiDepDB();

    std::string RestBRT_UserId, RestBRT_Password;
    std::int32_t RestBRT_LineaPartenza = 0;
    std::int32_t RestBRT_CodCliMittDefault = 0;
    std::string RestBRT_SenderCustomerCode, RestBRT_PricingConditionCode, Network;
    std::string RestBRT_DirSto;
    std::string DatoConsegna1, DatoConsegna2, Servizio, TipoIncasso, Note;
    shipments::TModoContaSpediz2 ModoContaSpediz2 = shipments::TModoContaSpediz2::mcsGeneratoreFerrant;
    std::unique_ptr<shipments::TReportTXT> reportCustom_;
    std::vector<carriers::TCreateRequest> richieste_;
    std::vector<carriers::TCreateResult> risposte_;
    shipments::TClientiDepDovrelRecord depositante_;
    // The principal's warehouse line, when the shipment names no order of
    // its own: the depositor's alert priority is read there.
    shipments::TConnessioneProxy connessioneAvviso_;
    std::unique_ptr<db::Transaction> tAvviso_;
    std::unique_ptr<shipments::TClientiDepDovrelDB> clientiDepDB_;
    std::unique_ptr<db::Query> albaran_;
};

}  // namespace quarzel::labels
