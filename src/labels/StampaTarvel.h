#pragma once
// The print engine: one confirmed shipment becomes one label script per
// parcel, stored in the label archive (header ZEMBRAT, rows ZEMBRAR) where
// terminals find it by carton code, and the shipment is marked labelled.
//
// The engine is a class family: `TStampaTarvel` loads and checks the
// shipment (`CaricaDati`), the variant chosen by the arrival terminal's
// label type fills the label rows, and `Stampa` writes the archive and
// marks the shipment. No step raises to the caller: every failure is a
// line in `Segnalazioni` and a false result.
//
// Units of work: the shipment is read and marked through the shipment
// transactions (the caller's, or the engine's own); the labels are written
// through the label archive's write transaction. `Stampa` commits the
// label archive first and the shipment second. A failure between the two
// leaves labels without a marked shipment: printing again finds the
// shipment's header and rewrites it and its rows in place, so the second
// run completes the first without duplicates.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/Query.h"
#include "db/Transaction.h"
#include "labels/ArchivioEtichette.h"
#include "shipments/data/SpedizioniDB.h"
#include "shipments/service/ConnessioniLinea.h"
#include "shipments/service/Dispenser.h"
#include "shipments/service/Dovrel.h"

namespace quarzel::labels {

using shipments::PDataModuleFerrant;
using shipments::TStatusTarvel;

// An object made on first use and owned, or given by the caller and
// borrowed. Giving another frees the previous one only when it was owned.
template <class T>
class TOggetto {
public:
    template <class F>
    T& Get(F&& crea) {
        if (!p_) {
            owned_ = crea();
            p_ = owned_.get();
        }
        return *p_;
    }
    void Set(T* altro) {
        if (owned_.get() != altro) owned_.reset();
        p_ = altro;
    }
    T* Ptr() const { return p_; }
    bool Posseduto() const { return p_ && owned_.get() == p_; }

private:
    std::unique_ptr<T> owned_;
    T* p_ = nullptr;
};

class TStampaTarvel : public shipments::TComponenteBase {
public:
    explicit TStampaTarvel(PDataModuleFerrant dataModule);
    ~TStampaTarvel() override;

    // Reads the engine's configuration; the base has none.
    virtual bool Inizializza();
    // Loads and checks everything; true only when every step succeeded.
    virtual bool CaricaDati(std::int32_t idSpedizione);
    // Produces, stores and commits (label archive first, then the shipment).
    virtual bool Stampa();
    virtual TStatusTarvel DeterminaStatus(std::int32_t idSpedizione);

    // The messages, one per line, joined with CR LF.
    std::string TestoSegnalazioni() const;

    bool ModalitaConsole = false;
    std::vector<std::string> Segnalazioni;

    // Shipment database: the caller may give its own; otherwise they are
    // made on first use on the data module's shipment connection.
    db::Transaction& TransactionLettura();
    db::Transaction& TransactionScrittura();
    // Replacing either drops the table objects and statements built on the
    // previous one (set the table objects after the transactions).
    void SetTransactionLettura(db::Transaction* t);
    void SetTransactionScrittura(db::Transaction* t);
    shipments::TSpedizDB& SpedizDB();
    shipments::TRSpedizDB& RSpedizDB();
    shipments::TNazioniDB& NazioniDB();
    shipments::TNazioniTerminalDB& NazioniTerminalDB();
    shipments::TTerminalDB& TerminalDB();
    shipments::TLineeDovrelDB& LineeDovrelDB();
    void SetSpedizDB(shipments::TSpedizDB* p) { spedizDB_.Set(p); }
    void SetRSpedizDB(shipments::TRSpedizDB* p) { rspedizDB_.Set(p); }
    void SetNazioniDB(shipments::TNazioniDB* p) { nazioniDB_.Set(p); }
    void SetNazioniTerminalDB(shipments::TNazioniTerminalDB* p) { nazioniTerminalDB_.Set(p); }
    void SetTerminalDB(shipments::TTerminalDB* p) { terminalDB_.Set(p); }
    void SetLineeDovrelDB(shipments::TLineeDovrelDB* p) { lineeDovrelDB_.Set(p); }

    // Label archive, on the dispenser proxy's connection: reads
    // read-committed, writes concurrency no-wait. Replacing either
    // transaction drops the two writers, rebuilt on the new one.
    shipments::TDispenserProxy& DispenserProxy();
    db::Transaction& TransactionLetturaTarvel();
    db::Transaction& TransactionScritturaTarvel();
    void SetTransactionLetturaTarvel(db::Transaction* t);
    void SetTransactionScritturaTarvel(db::Transaction* t);
    TZembraTDB& ZembraTDB();
    TZembraRDB& ZembraRDB();

    // What the last load produced.
    const shipments::TSpedizRecord& Spediz() const { return spediz_; }
    const shipments::TRSpedizList& RSpediz() const { return righe_; }
    const TZembraTRecord& ZembraT() const { return zembraT_; }
    const TZembraRList& ZembraR() const { return zembraR_; }
    const shipments::TTerminalRecord& TerminalArrivo() const { return terminal_; }

protected:
    virtual std::string SQLAggiornaRighe() const;
    virtual std::string SQLAggiornaTestata() const;
    virtual void Pulisci();
    virtual bool CaricaSpedizione(std::int32_t idSpedizione);
    virtual bool CaricaMittente();
    virtual bool CaricaDestinatario();
    virtual bool CaricaRighe();
    virtual bool CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz);
    virtual bool ApriConnessioniLinea();
    virtual bool CaricaOrdineDovrel();
    virtual bool CaricaPraticaCRM();
    virtual bool AggiornaRigheSpedizione(std::string& errore);
    virtual bool AggiornaTestataSpedizione(std::string& errore);
    virtual bool ScriviDati();

    void Segnala(std::string testo) { Segnalazioni.push_back(std::move(testo)); }
    // Runs a step; an error it raises becomes a message and a false result.
    bool Passo(const std::function<bool()>& passo);

    // The warehouse line's archives (made on first use) and their units
    // (concurrency, no wait; restarted each time the line is opened).
    shipments::TConnessioniLinea& ConnessioniLinea();
    bool DovrelAperto() const { return dovrel_ != nullptr; }
    bool CRMAperto() const { return crm_ != nullptr; }
    db::Transaction& TransazioneDovrel() { return *dovrel_; }
    db::Transaction& TransazioneCRM() { return *crm_; }

    shipments::TSpedizRecord spediz_;
    shipments::TRSpedizList righe_;
    shipments::TNazioniRecord nazioneMitt_, nazioneDest_;
    std::string nazioneMittTerm_, nazioneDestTerm_;
    shipments::TTerminalRecord terminal_;
    shipments::TLineeDovrelRecord linea_;
    shipments::TOrdineDovrelRecord ordine_;
    shipments::TPraticaCRMRecord pratica_;
    TZembraTRecord zembraT_;
    TZembraRList zembraR_;

private:
    // The checks of site mode: terminals, their correlation, the line's
    // and the departure terminal's label archives.
    bool VerificaSede();
    // The nation of a party: its record and its code for the arrival
    // terminal; false and the reason when it is unknown.
    bool CaricaNazione(const std::string& codice, shipments::TNazioniRecord& nazione, std::string& codiceTerm,
                       std::string& motivo);
    void DimenticaSpedizioni();
    shipments::TComponentDB BaseSpedizioni();
    shipments::TComponentDB BaseTarvel();

    // Declared in the order they must outlive each other: connections,
    // then units of work, then the statements on them.
    TOggetto<shipments::TDispenserProxy> dispenser_;
    std::unique_ptr<shipments::TConnessioniLinea> connessioniLinea_;
    TOggetto<db::Transaction> tLettura_, tScrittura_, tLetturaTarvel_, tScritturaTarvel_;
    std::unique_ptr<db::Transaction> dovrel_, crm_;
    TOggetto<shipments::TSpedizDB> spedizDB_;
    TOggetto<shipments::TRSpedizDB> rspedizDB_;
    TOggetto<shipments::TNazioniDB> nazioniDB_;
    TOggetto<shipments::TNazioniTerminalDB> nazioniTerminalDB_;
    TOggetto<shipments::TTerminalDB> terminalDB_;
    TOggetto<shipments::TLineeDovrelDB> lineeDovrelDB_;
    std::unique_ptr<TZembraTDB> zembraTDB_;
    std::unique_ptr<TZembraRDB> zembraRDB_;
    std::unique_ptr<shipments::TOrdineDovrelDB> ordineDB_;
    std::unique_ptr<shipments::TPraticaCRMDB> praticaDB_;
    std::unique_ptr<db::Query> aggiornaRighe_, aggiornaTestata_;
};

// Carriers whose labels this server does not make: the engine refuses at
// `Inizializza` with "Etichette <carrier> non gestite", so nothing is
// loaded, written or marked (a shipment is never confirmed without labels).
class TStampaTarvelNonGestita : public TStampaTarvel {
public:
    TStampaTarvelNonGestita(PDataModuleFerrant dataModule, std::string corriere)
        : TStampaTarvel(dataModule), corriere_(std::move(corriere)) {}
    bool Inizializza() override;
    bool CaricaDati(std::int32_t) override { return false; }

protected:
    bool ScriviDati() override { return false; }

private:
    std::string corriere_;
};
class TStampaTarvelDHL : public TStampaTarvelNonGestita {
public:
    explicit TStampaTarvelDHL(PDataModuleFerrant dataModule) : TStampaTarvelNonGestita(dataModule, "DHL") {}
};
class TStampaTarvelGLS : public TStampaTarvelNonGestita {
public:
    explicit TStampaTarvelGLS(PDataModuleFerrant dataModule) : TStampaTarvelNonGestita(dataModule, "GLS") {}
};

// The engine for the arrival terminal's label type, or none for a type
// that prints no labels.
std::unique_ptr<TStampaTarvel> CreaStampaTarvel(PDataModuleFerrant dataModule, shipments::TTipoEticTarvel tipo);

}  // namespace quarzel::labels
