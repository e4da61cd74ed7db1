#pragma once
// The aggregates that gather a shipment with everything it refers to, the
// notification list that collects messages, the text template of the
// labels, and the base of every shipment component.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shipments/data/FerrantTypes.h"

namespace quarzel::shipments {

class TDataModuleFerrant;
using PDataModuleFerrant = TDataModuleFerrant*;

// A component works for one request on the request's data module, which it
// never owns.
class TComponenteBase {
public:
    explicit TComponenteBase(PDataModuleFerrant dataModule) : DataModule(dataModule) {}
    virtual ~TComponenteBase() = default;
    TComponenteBase(const TComponenteBase&) = delete;
    TComponenteBase& operator=(const TComponenteBase&) = delete;

    PDataModuleFerrant DataModule;
};

// The configured user's code, 0 without a data module.
int CodiceUtenteDi(PDataModuleFerrant dataModule);

// Runs a write, catching its error as the text: saves and deletes of the
// table classes and controllers answer false and the message, never raise.
bool Esegui(const std::function<void()>& scrittura, std::string& errore);

class TController : public TComponenteBase {
public:
    using TComponenteBase::TComponenteBase;
};

enum class TSeveritaNotifica { snInformation, snWarning, snError };

struct TNotifica {
    TSeveritaNotifica Severita = TSeveritaNotifica::snInformation;
    std::string Testo;
};

class TNotifiche {
public:
    void Add(std::unique_ptr<TNotifica> notifica);
    void Add(TSeveritaNotifica severita, std::string testo);
    void Clear();
    std::size_t Count() const { return items_.size(); }
    const TNotifica& operator[](std::size_t i) const { return *items_.at(i); }
    void GetLines(std::vector<std::string>& lines) const;
    void GetLines(TSeveritaNotifica severita, std::vector<std::string>& lines) const;
    std::string GetText() const;  // every text, joined by line breaks

    bool FlagInformation = false;
    bool FlagWarning = false;
    bool FlagError = false;

private:
    std::vector<std::unique_ptr<TNotifica>> items_;
};

// A label template: the loaded text and a working copy whose tags are
// replaced one by one.
class TReportTXT {
public:
    // Loads the whole file as the template (UTF-8, its byte-order mark
    // dropped; UTF-16 by its byte-order mark; a file that is not valid
    // UTF-8 is read in the Windows Western code page); false and
    // "Report "<name>" non trovato" when it does not exist. The working
    // copy is left as it was: callers run Clear first.
    bool Carica(const std::string& fileName, std::string& errore);
    void Clear() { lavoro_ = modello_; }  // the working copy starts again from the template
    // Replaces every occurrence of the tag in the working copy (exact, case-sensitive).
    void SetVariabile(const std::string& tag, const std::string& testo);
    void SetVariabile(const std::string& tag, long long valore) { SetVariabile(tag, std::to_string(valore)); }
    // Every tag in one pass over the working copy: at each place the first
    // tag of the list that starts there is replaced, and a value is never
    // searched again for tags.
    void SetVariabili(const std::vector<std::pair<std::string, std::string>>& valori);
    const std::string& GetStr() const { return lavoro_; }

private:
    std::string modello_;
    std::string lavoro_;
};

// A party with its country.
class TSoggettoDati {
public:
    TSoggettoDati() { Clear(); }
    void Clear();
    // Copies the country and sets the party's country code; none clears both.
    void SetNazione(const TNazioniRecord* nazione);

    TSoggettiRecord Campi;
    TNazioniRecord Nazione;
};

// A terminal with its department, trip profile and correspondent.
class TTerminalDati {
public:
    TTerminalDati() { Clear(); }
    void Clear();

    TTerminalRecord Campi;
    TRepartiRecord Reparto;
    TProfiliViaggiRecord ProfiloViaggio;
    TSoggettoDati Corrispondente;
};

// A shipment's header with every lookup resolved.
class TSpedizDati {
public:
    TSpedizDati() { Clear(); }
    void Clear();
    // A new shipment dated `data`: everything cleared, status ENTRANTE,
    // competence year the date's two-digit year.
    void Nuovo(TDateTime data);
    // Copy a party into the sender or consignee fields (none clears them),
    // and back into a cleared party.
    void SetMittente(const TSoggettoDati* soggetto);
    void SetDestinatario(const TSoggettoDati* soggetto);
    void GetMittente(TSoggettoDati& soggetto) const;
    void GetDestinatario(TSoggettoDati& soggetto) const;
    void SetCommittente(const TSoggettoDati* soggetto);
    void SetVariazioneDiDestinazione(const TSoggettoDati* soggetto);

    TSpedizRecord Campi;
    TNazioniRecord NazioneDest, NazioneMitt;
    std::string NazioneDestCodiceTerm, NazioneMittCodiceTerm;
    TRepartiRecord Reparto;
    TReseRecord Resa;
    TTipiImballoRecord TipoImballo;
    TTipiPalletRecord TipoPallet;
    TUnitaDiMisuraRecord TipoSecondaUDM;
    TDiviseRecord DivisaMerce;
    TTipiMerceRecord TipoMerce;
    TTariffeRecord Tariffa;
    TDiviseRecord DivisaContrassegno;
    TTipiIncassoRecord TipoIncasso;
    TTipiNoteRecord TipoNote1, TipoNote2;
    TLineeDovrelRecord LineaDovrel;
    TSoggettoDati VariazioneDiDestinazione;
    TSoggettoDati Committente;
    TTerminalDati TerminalPartenza;
    TTerminalDati TerminalArrivo;
};

// A whole shipment: header, rows and delivery options.
class TSpedizioneDati {
public:
    void Clear();
    void Nuovo(TDateTime data);

    TSpedizDati Testata;
    TRSpedizList Righe;
    TDatiDiConsegnaSpedizList DatiDiConsegna;
};

// The two-digit year of a date; 0 for no date (0) or not a date (-1).
std::int16_t AnnoDueCifre(TDateTime data);

}  // namespace quarzel::shipments
