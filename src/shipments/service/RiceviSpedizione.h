#pragma once
// Reconciliation of a local shipment with its copy on the shipment service:
// the complete shipment is read back from the service, compared field by
// field with the local one, and every difference is written into the local
// shipment and told as a line the back office shows the operator. A service
// value with no counterpart in the local code tables refuses the whole
// update (the error lines say which), so a shipment never names a code the
// shipment screens, labels and trips cannot resolve. The delivery data
// ("indicators") are aligned with the service's list.
//
// The caller connects the service's client, gives the shipment loader on its
// own write transaction, then runs Carica, EseguiConfronto and, unless
// refused, Salva; it commits. Nothing here commits.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "shipments/data/SpedizioniDB.h"
#include "shipments/service/TravontRest.h"

namespace quarzel::shipments {

// A reconciler used without the service's client or the shipment loader its
// caller must give it.
QUARZEL_ERROR_KIND(EInterscambioTravont, Exception);

// The exchange with the service on the request's data module.
class TInterscambioDatiTravont : public TComponenteBase {
public:
    explicit TInterscambioDatiTravont(PDataModuleFerrant dataModule) : TComponenteBase(dataModule) {}

    TRestTravont* RestTravont = nullptr;  // connected by the caller, not owned

protected:
    TRestTravont& Rest() const;  // raises EInterscambioTravont without one
};

// The exchange of one shipment: loaded and saved through the caller's loader.
class TInterscambioSpedizioneTravont : public TInterscambioDatiTravont {
public:
    using TInterscambioDatiTravont::TInterscambioDatiTravont;

    TSpedizioneDatiDB* SpedizioneDatiDB = nullptr;  // the caller's, on its transactions; not owned

    // The whole shipment (header with its lookups, rows, delivery data);
    // false when there is no such shipment.
    virtual bool Carica(std::int32_t idSpedizione, TSpedizioneDati& dati);
    // The whole shipment; false and the loader's message on failure.
    virtual bool Salva(TSpedizioneDati& dati, std::string& errore);

protected:
    TSpedizioneDatiDB& Archivio() const;  // raises EInterscambioTravont without one
};

// The outcomes of EseguiConfronto.
inline constexpr int kConfrontoRifiutato = -1;  // error lines: nothing may be saved
inline constexpr int kConfrontoVariato = 1;     // change lines
inline constexpr int kConfrontoInvariato = 2;   // only the status and the update stamps changed

class TRiceviSpedizioneTravont : public TInterscambioSpedizioneTravont {
public:
    // Reads the customer-mark prefix (system parameter StEticQYV_SiglaSegnaCartone).
    explicit TRiceviSpedizioneTravont(PDataModuleFerrant dataModule);

    using TInterscambioSpedizioneTravont::Carica;
    // The local shipment (it must carry a practice number and be neither
    // cancelled nor confirmed) and the service's copy of it; false and the
    // reason otherwise.
    bool Carica(std::int32_t idSpedizione, TSpedizioneDati& datiLocali, TSpedizioneTravontDati& datiTravont,
                std::string& segnalazione);
    // Writes the service's values into the local shipment and gives
    // kConfrontoRifiutato with the error lines, or kConfrontoVariato with
    // the change lines, or kConfrontoInvariato (Segnalazioni empty).
    // Unless refused, the shipment is marked received from the service
    // with a new update stamp. A member the service's copy leaves out (or
    // sends as null) changes nothing.
    int EseguiConfronto(TSpedizioneDati& datiLocali, TSpedizioneTravontDati& datiTravont,
                        std::vector<std::string>& segnalazioni);
    // The header, then, unless the labels are printed, the delivery-data
    // changes of the last comparison; the first failure's message.
    bool Salva(TSpedizioneDati& datiLocali, std::string& errore) override;

    // The shipment's labels already exist: their delivery data must stay as
    // printed, so indicator differences are only reported.
    bool FlagStampataEtichetta = false;
    const std::string& SiglaSegnaCartone() const { return siglaSegnaCartone_; }

private:
    // One comparison: change lines and error lines.
    void Variazione(std::string riga) { variazioni_.push_back(std::move(riga)); }
    void Errore(std::string riga) { errori_.push_back(std::move(riga)); }

    template <class T>
    void ConfrontaTesto(const TSpedizTravont& t, const char* chiave, T& locale, const char* prefisso);
    // A coded text: `codificato` tells whether the local table has the code.
    template <class T, class F>
    void ConfrontaCodice(const TSpedizTravont& t, const char* chiave, T& locale, const char* prefisso,
                         F&& codificato, const char* prefissoErrore, bool femminile);
    void ConfrontaReale(const TSpedizTravont& t, const char* chiave, double& locale, double tolleranza, int decimali,
                        const char* prefisso);
    void ConfrontaCommittente(const TSpedizTravont& t, TSpedizDati& testata);
    void ConfrontaSoggetto(const TSpedizTravont& t, TSpedizDati& testata, bool mittente);
    bool ConfrontaTelefonoDestinatario(const TSpedizTravont& t, TSoggettiRecord& locale);
    void ConfrontaColliPallet(const TSpedizTravont& t, TSpedizRecord& c);
    void ConfrontaTariffa(const TSpedizTravont& t, TSpedizRecord& c);
    void ConfrontaIndicatori(const TSpedizioneDati& datiLocali, TSpedizioneTravontDati& datiTravont);
    std::string Reale(double valore, int decimali) const;
    TDatiDiConsegnaDB& DatiDiConsegnaDB();

    std::vector<std::string> variazioni_, errori_;
    // Delivery-data changes between EseguiConfronto and Salva: export values
    // with no local delivery datum, ids to link, ids to unlink.
    std::vector<std::string> FDatiConsegna_New, FDatiConsegna_Add, FDatiConsegna_Del;
    std::string siglaSegnaCartone_;
    std::string migliaia_ = ".";  // the regional thousands separator of the lines' numbers
    std::unique_ptr<TDatiDiConsegnaDB> datiDiConsegnaDB_;
};

}  // namespace quarzel::shipments
