#pragma once
// The lighter table family the shipment components use: one controller per
// table moving rows between the database and the row objects of Dati.h.
// The standard statements are generated at first use from the table's
// columns as the database describes them (the description is read once per
// connection and request and kept by the data module, or by the controller
// without one); each controller adds its own statements. Nothing commits.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/Connection.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "shipments/data/Dati.h"
#include "shipments/data/FerrantClasses.h"
#include "shipments/data/RecordSql.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {

// The generated statements, from a table's columns in their order (key
// columns flagged). With no columns (or no key, for the load) the text
// stays empty.
std::string InitSQLLoad(std::string_view tabella, const users::TCampoSQLList& campi);
std::string InitSQLInsert(std::string_view tabella, const users::TCampoSQLList& campi);
std::string InitSQLUpdate(std::string_view tabella, const users::TCampoSQLList& campi);
std::string InitSQLSave(std::string_view tabella, const users::TCampoSQLList& campi);

// Row binding of the controllers: texts and dates null when empty or 0
// (dates also at -1), numbers null when 0, SmallInt flags as they are.
extern const TRegoleLegame kLegameControllori;

class TControllerTabellaBase : public TController {
public:
    TControllerTabellaBase(PDataModuleFerrant dataModule, std::string tabella)
        : TController(dataModule), tabella_(std::move(tabella)) {}

    db::Connection* Database = nullptr;    // set by the creator before use
    db::Transaction* Transaction = nullptr;

    const std::string& Tabella() const { return tabella_; }
    // The table's columns as the database reports them.
    const users::TCampoSQLList& Campi();

protected:
    db::Query& Istruzione(const std::string& nome, const std::string& sql);
    db::Query& Generata(const std::string& nome);  // "load", "insert", "update", "save"
    int CodiceUtente() const;

private:
    std::string tabella_;
    users::TCampoSQLList campi_;
    bool campiLetti_ = false;
    std::map<std::string, std::unique_ptr<db::Query>> istruzioni_;
};

template <class TRow>
class TControllerTabella : public TControllerTabellaBase {
public:
    using TControllerTabellaBase::TControllerTabellaBase;

    // Fills the row from the row with these key values (in key-column
    // order) and gives true; clears it and gives false when none.
    bool CaricaChiave(const std::vector<db::Value>& chiave, TRow& r) {
        auto& q = Generata("load");
        std::size_t i = 0;
        for (const auto& c : Campi())
            if (c.Chiave && i < chiave.size()) q.SetParam(c.Nome, chiave[i++]);
        return Prima(q, r);
    }
    bool Inserisci(TRow& r, std::string& errore) { return Scrivi("insert", r, errore); }
    bool Aggiorna(TRow& r, std::string& errore) { return Scrivi("update", r, errore); }
    bool Salva(TRow& r, std::string& errore) { return Scrivi("save", r, errore); }

    static void AssignDati(const db::Query& q, TRow& r) { LeggiRecord(q, r); }
    void AssignCampi(const TRow& r, db::Query& q) {
        LegaRecord(q, r, kLegameControllori);
        LegaSpeciali(q, r);
    }

protected:
    // Ids and defaults before a write (written back), false and the text to refuse it.
    virtual bool PrimaDiScrivere(TRow&, std::string&) { return true; }
    virtual void LegaSpeciali(db::Query&, const TRow&) {}

    static bool Prima(db::Query& q, TRow& r) {
        q.Close();
        q.Open();
        bool trovato = !q.Eof();
        if (trovato)
            AssignDati(q, r);
        else
            r.Clear();
        q.Close();
        return trovato;
    }
    // A row reached through a LEFT JOIN from its owner row: 0 found, -1 the
    // owner has none (its key column `chiave` is null), -2 no owner; the row
    // is cleared unless found.
    static int Collegata(db::Query& q, std::string_view chiave, TRow& r) {
        q.Close();
        q.Open();
        int esito = q.Eof() ? -2 : q.FieldByName(chiave).IsNull() ? -1 : 0;
        if (esito == 0)
            AssignDati(q, r);
        else
            r.Clear();
        q.Close();
        return esito;
    }
    template <class Lista>
    static bool Tutte(db::Query& q, Lista& lista) {
        lista.clear();
        q.Close();
        for (q.Open(); !q.Eof(); q.Next()) AssignDati(q, lista.emplace_back());
        q.Close();
        return !lista.empty();
    }

private:
    bool Scrivi(const char* tipo, TRow& r, std::string& errore) {
        if (!PrimaDiScrivere(r, errore)) return false;
        return Esegui(
            [&] {
                auto& q = Generata(tipo);
                AssignCampi(r, q);
                q.ExecSQL();
            },
            errore);
    }
};

class TControllerSpediz : public TControllerTabella<TDatiSpediz> {
public:
    explicit TControllerSpediz(PDataModuleFerrant dm) : TControllerTabella(dm, "SPEDIZ") {}
    bool Carica(std::int32_t id, TDatiSpediz& r) { return CaricaChiave({db::Value::Integer(id)}, r); }
    // The shipments of a trip summary, ordered by id (the open statement).
    db::Query& CaricaDettaglioViaggio(std::int32_t numeroRiepilogo);
    void Elimina(std::int32_t id);
    void Annulla(std::int32_t id);  // status ANNULLATA

protected:
    bool PrimaDiScrivere(TDatiSpediz& r, std::string& errore) override;
};

class TControllerRSpediz : public TControllerTabella<TDatiRSpediz> {
public:
    explicit TControllerRSpediz(PDataModuleFerrant dm) : TControllerTabella(dm, "RSPEDIZ") {}
    bool Carica(std::int32_t spedizione, std::int32_t riga, TDatiRSpediz& r) {
        return CaricaChiave({db::Value::Integer(spedizione), db::Value::Integer(riga)}, r);
    }
    bool CaricaRighe(std::int32_t spedizione, std::vector<TDatiRSpediz>& righe);
    // A carton code used by any row of any shipment.
    bool IsAssegnato(const std::string& codiceCartone);
    void AssegnaCodiceCartone(std::int32_t spedizione, std::int32_t riga, const std::string& codice);
    void Elimina(std::int32_t spedizione, std::int32_t riga);
    void EliminaSpediz(std::int32_t spedizione);
};

class TControllerSoggetti : public TControllerTabella<TDatiSoggetti> {
public:
    explicit TControllerSoggetti(PDataModuleFerrant dm) : TControllerTabella(dm, "SOGGETTI") {}
    bool Carica(const std::string& codice, TDatiSoggetti& r);
    // The terminal's correspondent: 0 found, -1 terminal without one (or
    // naming no party), -2 no such terminal; the row cleared unless found.
    int CaricaCorrispondenteTerminal(const std::string& terminal, TDatiSoggetti& r);
};

class TControllerTerminal : public TControllerTabella<TDatiTerminal> {
public:
    explicit TControllerTerminal(PDataModuleFerrant dm) : TControllerTabella(dm, "TERMINAL") {}
    bool Carica(const std::string& codice, TDatiTerminal& r) { return CaricaChiave({db::Value::Text(codice)}, r); }
};

class TControllerNazioni : public TControllerTabella<TDatiNazioni> {
public:
    explicit TControllerNazioni(PDataModuleFerrant dm) : TControllerTabella(dm, "NAZIONI") {}
    bool Carica(const std::string& codice, TDatiNazioni& r) { return CaricaChiave({db::Value::Text(codice)}, r); }
    bool GetCodiceISO2(const std::string& nazione, std::string& iso2);
};

class TControllerTariffe : public TControllerTabella<TDatiTariffe> {
public:
    explicit TControllerTariffe(PDataModuleFerrant dm) : TControllerTabella(dm, "TARIFFE") {}
    bool Carica(const std::string& codice, TDatiTariffe& r) { return CaricaChiave({db::Value::Text(codice)}, r); }
};

class TControllerLineeDovrel : public TControllerTabella<TDatiLineeDovrel> {
public:
    explicit TControllerLineeDovrel(PDataModuleFerrant dm) : TControllerTabella(dm, "LINEEDOVREL") {}
    bool Carica(std::int32_t id, TDatiLineeDovrel& r) { return CaricaChiave({db::Value::Integer(id)}, r); }
    // The shipment's warehouse line: 0 found, -1 shipment without one, -2 no such shipment.
    int CaricaDaSpedizione(std::int32_t spedizione, TDatiLineeDovrel& r);
};

class TControllerDatiDiConsegna : public TControllerTabella<TDatiDiConsegna> {
public:
    explicit TControllerDatiDiConsegna(PDataModuleFerrant dm) : TControllerTabella(dm, "DATIDICONSEGNA") {}
    bool Carica(std::int32_t id, TDatiDiConsegna& r) { return CaricaChiave({db::Value::Integer(id)}, r); }
    bool CaricaOpzioniSpedizione(std::int32_t spedizione, std::vector<TDatiDiConsegna>& lista);
    bool CaricaLegamiSpedizione(std::int32_t spedizione, std::vector<TDatiDiConsegnaSpediz>& lista);
    bool CaricaValoriTerminal(std::int32_t opzione, std::vector<TDatiDiConsegnaTerminal>& lista);
    bool CaricaValoriSpedizioneTerminal(std::int32_t spedizione, const std::string& terminal,
                                        std::vector<TDatiDiConsegnaTerminal>& lista);
    bool GetDatoPerExportTerminal(const std::string& terminal, std::int32_t opzione, std::string& valore);
    void EliminaSpediz(std::int32_t spedizione);
};

class TControllerEtichetteQYV : public TControllerTabella<TDatiEtichetteQYV> {
public:
    explicit TControllerEtichetteQYV(PDataModuleFerrant dm) : TControllerTabella(dm, "ETICHETTEQYV") {}
    bool Carica(std::int32_t id, TDatiEtichetteQYV& r) { return CaricaChiave({db::Value::Integer(id)}, r); }
    bool CaricaDaCodice(const std::string& codiceQYV, TDatiEtichetteQYV& r);
    void AssegnaSpedizione(std::int32_t id, std::int32_t spedizione);

protected:
    bool PrimaDiScrivere(TDatiEtichetteQYV& r, std::string& errore) override;
    void LegaSpeciali(db::Query& q, const TDatiEtichetteQYV& r) override;
};

}  // namespace quarzel::shipments
