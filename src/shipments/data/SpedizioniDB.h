#pragma once
// Shipments, their rows and the parties, on the pattern of FerrantDB.h with
// their own rules (generated ids, defaults filled at save, the whole-list
// save of rows, party lookups), and the loaders that fill a party, a
// terminal or a whole shipment in one call and save a whole shipment.
// Nothing here commits: the caller's write transaction decides.
#include <memory>
#include <string>

#include "shipments/data/FerrantDB.h"

namespace quarzel::shipments {

class TSpedizDB : public TTabellaDB<TSpedizRecord, std::int32_t> {
public:
    explicit TSpedizDB(const TComponentDB& base);
    // Raises "Fallito salvataggio dati\r" + the error on failure.
    void SetStatus(std::int32_t id, TSpedizStatus status);
    bool AssegnaNumeroRiepilogo(std::int32_t id, std::int32_t numero, std::string& errore);
    bool AssegnaNumeroSpedizione(std::int32_t id, int anno, std::string& errore);  // changes nothing
    std::int64_t GenIdUltimoAggTravont();

protected:
    bool PrimaDiSalvare(TSpedizRecord& r, std::string& errore) override;
};

class TRSpedizDB : public TComponentDB {
public:
    explicit TRSpedizDB(const TComponentDB& base) : TComponentDB(base) {}
    bool Carica(std::int32_t spedizione, std::int32_t riga, TRSpedizRecord& r);
    bool Carica(std::int32_t spedizione, TRSpedizList& lista);
    bool Salva(TRSpedizRecord& r, std::int32_t spedizione, std::string& errore);
    // Numbers the rows 1, 2, 3... in list order and saves each; stops at the first failure.
    bool Salva(TRSpedizList& lista, std::int32_t spedizione, std::string& errore);
    bool Elimina(std::int32_t spedizione, std::int32_t riga, std::string& errore);
    bool Azzera(std::int32_t spedizione, std::string& errore);

private:
    db::Query& Lettura(std::int32_t spedizione, std::int32_t riga, bool singola);
    bool Cancella(std::int32_t spedizione, std::int32_t riga, bool singola, std::string& errore);
};

class TSoggettiDB : public TTabellaDB<TSoggettiRecord, std::int32_t> {
public:
    explicit TSoggettiDB(const TComponentDB& base);
    bool Carica(std::int32_t id, TSoggettiRecord& r);
    bool Carica(const std::string& codice, TSoggettiRecord& r);
    using TTabellaDB::CheckEsistenza;
    bool CheckEsistenza(const std::string& codice);
    // A sender linked to the customer, by company name or by external code.
    bool CaricaDaCliColl1(const std::string& clienteCollegato, const std::string& ragSoc, TSoggettiRecord& r);
    bool CaricaDaCliColl2(const std::string& clienteCollegato, const std::string& codiceEsterno, TSoggettiRecord& r);

protected:
    bool PrimaDiSalvare(TSoggettiRecord& r, std::string& errore) override;
    void LegaSpeciali(db::Query& q, const TSoggettiRecord& r) override;

private:
    bool Cerca(bool perId, std::int32_t id, const std::string& codice, TSoggettiRecord& r);
};

// An object a loader makes on first use, or one it was given (and does not own).
template <class T>
class TParte {
public:
    T& Get(const TComponentDB& base) {
        if (!p_) {
            owned_ = std::make_unique<T>(base);
            p_ = owned_.get();
        }
        return *p_;
    }
    void Set(T* altro) {
        if (owned_.get() != altro) owned_.reset();
        p_ = altro;
    }

private:
    std::unique_ptr<T> owned_;
    T* p_ = nullptr;
};

class TSoggettoDatiDB : public TComponentDB {
public:
    using TComponentDB::TComponentDB;
    explicit TSoggettoDatiDB(const TComponentDB& base) : TComponentDB(base) {}
    // The party and its country; the result is the party's load.
    bool Carica(std::int32_t id, TSoggettoDati& s);
    bool Carica(const std::string& codice, TSoggettoDati& s);

    TSoggettiDB& SoggettiDB() { return soggetti_.Get(*this); }
    TNazioniDB& NazioniDB() { return nazioni_.Get(*this); }

private:
    void CaricaNazione(TSoggettoDati& s);
    TParte<TSoggettiDB> soggetti_;
    TParte<TNazioniDB> nazioni_;
};

class TTerminalDatiDB : public TComponentDB {
public:
    using TComponentDB::TComponentDB;
    explicit TTerminalDatiDB(const TComponentDB& base) : TComponentDB(base) {}
    // The terminal, its department, trip profile and correspondent.
    bool Carica(const std::string& codice, TTerminalDati& t);

    TTerminalDB& TerminalDB() { return terminal_.Get(*this); }
    TRepartiDB& RepartoDB() { return reparti_.Get(*this); }
    TSoggettoDatiDB& SoggettoDatiDB() { return soggetti_.Get(*this); }
    TProfiliViaggiDB& ProfiliViaggiDB() { return profili_.Get(*this); }

private:
    TParte<TTerminalDB> terminal_;
    TParte<TRepartiDB> reparti_;
    TParte<TSoggettoDatiDB> soggetti_;
    TParte<TProfiliViaggiDB> profili_;
};

class TSpedizioneDatiDB : public TComponentDB {
public:
    using TComponentDB::TComponentDB;
    explicit TSpedizioneDatiDB(const TComponentDB& base) : TComponentDB(base) {}

    // Header with every lookup, rows, delivery options; the result is the header's load.
    bool Carica(std::int32_t id, TSpedizioneDati& s);
    bool CaricaSpedizDati(std::int32_t id, TSpedizDati& t);
    bool CaricaCampi(std::int32_t id, TSpedizDati& t);
    bool CaricaRighe(std::int32_t id, TRSpedizList& righe);
    bool CaricaDatiDiConsegna(std::int32_t id, const std::string& terminalArrivo, TDatiDiConsegnaSpedizList& lista);
    // Header, rows, options, stopping at the first failure with its message.
    bool Salva(TSpedizioneDati& s, std::string& errore);
    bool SalvaCampi(TSpedizDati& t, std::string& errore);
    bool SalvaRighe(std::int32_t id, TRSpedizList& righe, std::string& errore);
    bool SalvaDatiDiConsegna(std::int32_t id, const TDatiDiConsegnaSpedizList& lista, std::string& errore);
    // The row's weight (volume), then the shipment's measured total as their
    // sum, assigned by hand.
    void AssegnaPesoRiga(std::int32_t id, std::int32_t riga, double valore);
    void AssegnaVolumeRiga(std::int32_t id, std::int32_t riga, double valore);

    TSpedizDB& SpedizDB() { return spediz_.Get(*this); }
    TNazioniDB& NazioniDB() { return nazioni_.Get(*this); }
    TNazioniTerminalDB& NazioniTerminalDB() { return nazioniTerm_.Get(*this); }
    TRepartiDB& RepartoDB() { return reparti_.Get(*this); }
    TReseDB& ResaDB() { return rese_.Get(*this); }
    TTipiImballoDB& TipoImballoDB() { return imballi_.Get(*this); }
    TTipiPalletDB& TipoPalletDB() { return pallet_.Get(*this); }
    TUnitaDiMisuraDB& UnitaDiMisuraDB() { return udm_.Get(*this); }
    TDiviseDB& DivisaDB() { return divise_.Get(*this); }
    TTipiMerceDB& TipoMerceDB() { return merci_.Get(*this); }
    TTariffeDB& TariffaDB() { return tariffe_.Get(*this); }
    TTipiIncassoDB& TipoIncassoDB() { return incassi_.Get(*this); }
    TTipiNoteDB& TipoNoteDB() { return note_.Get(*this); }
    TSoggettoDatiDB& SoggettoDatiDB() { return soggetti_.Get(*this); }
    TTerminalDatiDB& TerminalDatiDB() { return terminal_.Get(*this); }
    TRSpedizDB& RSpedizDB() { return righe_.Get(*this); }
    TDatiDiConsegnaSpedizDB& DatiDiConsegnaDB() { return consegna_.Get(*this); }
    TLineeDovrelDB& LineaDovrelDB() { return linee_.Get(*this); }

private:
    void AssegnaRiga(std::int32_t id, std::int32_t riga, double valore, const char* colonna, const char* totale,
                     const char* tipo);
    // The country of a party's code, and its code as the terminal names it.
    void CaricaNazione(const std::string& codice, const std::string& terminal, TNazioniRecord& nazione,
                       std::string& codiceTerm);

    TParte<TSpedizDB> spediz_;
    TParte<TNazioniDB> nazioni_;
    TParte<TNazioniTerminalDB> nazioniTerm_;
    TParte<TRepartiDB> reparti_;
    TParte<TReseDB> rese_;
    TParte<TTipiImballoDB> imballi_;
    TParte<TTipiPalletDB> pallet_;
    TParte<TUnitaDiMisuraDB> udm_;
    TParte<TDiviseDB> divise_;
    TParte<TTipiMerceDB> merci_;
    TParte<TTariffeDB> tariffe_;
    TParte<TTipiIncassoDB> incassi_;
    TParte<TTipiNoteDB> note_;
    TParte<TSoggettoDatiDB> soggetti_;
    TParte<TTerminalDatiDB> terminal_;
    TParte<TRSpedizDB> righe_;
    TParte<TDatiDiConsegnaSpedizDB> consegna_;
    TParte<TLineeDovrelDB> linee_;
};

// What a shipment gets before it is stored, for the table class and the
// controller alike: a new id when it has none (the partner database's
// CONTASPEDIZ when the data module says so, else the shipment database's
// SPEDIZ_IDSPEDIZIONE_COUNTER on `database`), today as competence date when
// it has none, the user as operator when none; written back. False and the
// error's text when the id cannot be had.
template <class R>
bool PreparaSpedizione(R& r, PDataModuleFerrant dataModule, db::Connection& database, std::string& errore);
bool NuovoIdSpedizione(PDataModuleFerrant dataModule, db::Connection& database, std::int32_t& id, std::string& errore);
TDate DataOggi();

template <class R>
bool PreparaSpedizione(R& r, PDataModuleFerrant dataModule, db::Connection& database, std::string& errore) {
    if (r.IdSpedizione == 0 && !NuovoIdSpedizione(dataModule, database, r.IdSpedizione, errore)) return false;
    if (r.DataCompetenza.Valore == 0 || r.DataCompetenza.Valore == -1) r.DataCompetenza = DataOggi();
    int utente = CodiceUtenteDi(dataModule);
    if (r.Op1 == 0) r.Op1 = utente;
    if (r.Op2 == 0) r.Op2 = utente;
    return true;
}

// The doubled-apostrophe form parties store their names and addresses in.
std::string RaddoppiaApici(const std::string& testo);

}  // namespace quarzel::shipments
