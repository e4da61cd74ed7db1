#pragma once
// The shipment database's tables, one small class each, all built on
// `TComponentDB`: statements prepared on first use and kept, a load by key
// into the table's record, a save that updates the row or inserts it, a
// delete, a usage check that tells whether the row is referenced before it
// is deleted, and an existence check. The caller supplies the transactions
// and decides when to commit: no class here commits or rolls back.
//
// A member declares its table, key and the rules that differ (bindings,
// generated ids, usage checks with their messages); loading and binding go
// through the record's description (RecordSql.h). Keys are always bound as
// parameters, also in the deletes and usage checks.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/Query.h"
#include "db/Transaction.h"
#include "shipments/data/FerrantClasses.h"
#include "shipments/data/RecordSql.h"

namespace quarzel::shipments {

class TComponentDB : public TComponenteBase {
public:
    // Separate write and read transactions; one for both; or those of
    // another member (its data module too).
    TComponentDB(db::Transaction& scrittura, db::Transaction& lettura, PDataModuleFerrant dataModule);
    TComponentDB(db::Transaction& transazione, PDataModuleFerrant dataModule);
    explicit TComponentDB(const TComponentDB& altro);
    ~TComponentDB() override;

    db::Connection& Database() const { return lettura_->Conn(); }
    db::Transaction& TransactionLettura() const { return *lettura_; }
    db::Transaction& TransactionScrittura() const { return *scrittura_; }

protected:
    // The statement kept under `nome`, prepared with `sql` on the read or
    // the write transaction the first time it is asked for.
    db::Query& Istruzione(const std::string& nome, std::string_view sql, bool scrive);
    // Runs `q` and reads its first row into r (by the record's description,
    // or with `leggi(q, r)` for a table read by hand); clears r and gives
    // false when none. The cursor is closed whatever happens.
    template <class R, class F>
    static bool PrimaRiga(db::Query& q, R& r, F&& leggi) {
        q.Close();
        q.Open();
        if (q.Eof()) {
            r.Clear();
            q.Close();
            return false;
        }
        try {
            leggi(q, r);
        } catch (...) {
            q.Close();
            throw;
        }
        q.Close();
        return true;
    }
    template <class R>
    static bool PrimaRiga(db::Query& q, R& r) {
        return PrimaRiga(q, r, [](const db::Query& riga, R& record) { LeggiRecord(riga, record); });
    }
    // COUNT(*) AS TOT of `q` greater than 0.
    static bool Conta(db::Query& q);
    int CodiceUtente() const;

private:
    db::Transaction* scrittura_;
    db::Transaction* lettura_;
    std::map<std::string, std::unique_ptr<db::Query>> istruzioni_;
};

// A reference to this row from another table: "SELECT COUNT(*) AS TOT FROM
// tabella WHERE col1=:KEY OR col2=:KEY ..." and the message when found
// (the key goes where the message has "%s").
struct TUtilizzo {
    std::string_view tabella;
    std::vector<std::string_view> colonne;
    std::string_view messaggio;
};

// A table whose rows are found by one key column. K is the key's C++ type
// (a code or a number).
template <class R, class K>
class TTabellaDB : public TComponentDB {
public:
    struct Definizione {
        std::string_view tabella;
        std::string_view chiave;           // the key column
        std::string_view campoChiave;      // the record's key field's column, for the bindings
        TRegoleLegame legame;
        std::vector<TUtilizzo> utilizzi;   // checked in order: the first that finds a reference answers
    };

    TTabellaDB(const TComponentDB& base, Definizione def) : TComponentDB(base), def_(std::move(def)) {}

    bool Carica(const K& chiave, R& r) {
        auto& q = Istruzione("carica", "SELECT\n  *\nFROM\n  " + std::string(def_.tabella) + "\nWHERE\n  " +
                                           std::string(def_.chiave) + "=:" + std::string(def_.chiave),
                             false);
        q.SetParam(def_.chiave, ValoreChiave(chiave));
        return PrimaRiga(q, r);
    }

    bool Salva(R& r, std::string& errore) {
        if (!PrimaDiSalvare(r, errore)) return false;
        return Esegui(
            [&] {
                auto& q = Istruzione("salva", SqlAggiornaOInserisci<R>(def_.tabella), true);
                LegaRecord(q, r, def_.legame);
                LegaSpeciali(q, r);
                q.ExecSQL();
            },
            errore);
    }

    bool Elimina(const K& chiave, std::string& errore) {
        return Esegui(
            [&] {
                db::Query q(TransactionScrittura(), "DELETE FROM " + std::string(def_.tabella) + "\nWHERE\n  " +
                                                        std::string(def_.chiave) + "=:CHIAVE");
                q.SetParam("CHIAVE", ValoreChiave(chiave));
                q.ExecSQL();
            },
            errore);
    }

    bool CheckUtilizzo(const K& chiave, std::string& messaggio) {
        for (const auto& u : def_.utilizzi) {
            std::string sql = "SELECT\n  COUNT(*) AS TOT\nFROM\n  " + std::string(u.tabella) + "\nWHERE\n";
            for (std::size_t i = 0; i < u.colonne.size(); ++i)
                sql += (i ? "  OR\n  " : "  ") + std::string(u.colonne[i]) + "=:CHIAVE\n";
            db::Query q(TransactionLettura(), sql);
            q.SetParam("CHIAVE", ValoreChiave(chiave));
            if (Conta(q)) {
                messaggio = Messaggio(u.messaggio, chiave);
                return true;
            }
        }
        return false;
    }

    bool CheckEsistenza(const K& chiave) {
        R r;
        return Carica(chiave, r);
    }

protected:
    // Ids and defaults filled in before the save (written back to r); false
    // and the error text refuse the save.
    virtual bool PrimaDiSalvare(R&, std::string&) { return true; }
    // Bindings that differ from the type's (after the common ones).
    virtual void LegaSpeciali(db::Query&, const R&) {}

    static db::Value ValoreChiave(const K& k) {
        if constexpr (std::is_integral_v<K>)
            return db::Value::Integer(k);
        else
            return db::Value::Text(std::string(k));
    }
    static std::string Messaggio(std::string_view modello, const K& chiave) {
        std::string testo;
        if constexpr (std::is_integral_v<K>)
            testo = std::to_string(chiave);
        else
            testo = std::string(chiave);
        std::string out(modello);
        if (auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, testo);
        return out;
    }
    Definizione def_;
};

// Code tables (key CODICE, a text).
class TDiviseDB : public TTabellaDB<TDiviseRecord, std::string> {
public:
    explicit TDiviseDB(const TComponentDB& base);
};
class TRepartiDB : public TTabellaDB<TRepartiRecord, std::string> {
public:
    explicit TRepartiDB(const TComponentDB& base);
};
class TReseDB : public TTabellaDB<TReseRecord, std::string> {
public:
    explicit TReseDB(const TComponentDB& base);
};
class TTipiImballoDB : public TTabellaDB<TTipiImballoRecord, std::string> {
public:
    explicit TTipiImballoDB(const TComponentDB& base);
};
class TTipiIncassoDB : public TTabellaDB<TTipiIncassoRecord, std::string> {
public:
    explicit TTipiIncassoDB(const TComponentDB& base);
};
class TTipiMerceDB : public TTabellaDB<TTipiMerceRecord, std::string> {
public:
    explicit TTipiMerceDB(const TComponentDB& base);
};
class TTipiNoteDB : public TTabellaDB<TTipiNoteRecord, std::string> {
public:
    explicit TTipiNoteDB(const TComponentDB& base);
};
class TTipiPalletDB : public TTabellaDB<TTipiPalletRecord, std::string> {
public:
    explicit TTipiPalletDB(const TComponentDB& base);
};
class TUnitaDiMisuraDB : public TTabellaDB<TUnitaDiMisuraRecord, std::string> {
public:
    explicit TUnitaDiMisuraDB(const TComponentDB& base);
};

class TNazioniDB : public TTabellaDB<TNazioniRecord, std::string> {
public:
    explicit TNazioniDB(const TComponentDB& base);
    // By ISO code: the row whose CODICEISO2 is the code; failing that, a row
    // with a non-empty CODICEISO2 whose CODICE or CODICEISO3 is the code.
    bool CaricaDaISO(const std::string& iso, TNazioniRecord& r);
};

// Countries as a terminal names them (key TERMINAL + CODICENAZIONE).
class TNazioniTerminalDB : public TComponentDB {
public:
    explicit TNazioniTerminalDB(const TComponentDB& base) : TComponentDB(base) {}
    bool Carica(const std::string& terminal, const std::string& nazione, TNazioniTerminalRecord& r);
    bool Salva(TNazioniTerminalRecord& r, std::string& errore);  // a plain insert
    bool Rimuovi(const std::string& terminal, const std::string& nazione, std::string& errore);
    bool CheckEsistenza(const std::string& terminal, const std::string& nazione);
};

class TProfiliViaggiDB : public TTabellaDB<TProfiliViaggiRecord, std::int32_t> {
public:
    explicit TProfiliViaggiDB(const TComponentDB& base);

protected:
    bool PrimaDiSalvare(TProfiliViaggiRecord& r, std::string& errore) override;
};

class TLineeDovrelDB : public TTabellaDB<TLineeDovrelRecord, std::int32_t> {
public:
    explicit TLineeDovrelDB(const TComponentDB& base);
    bool CaricaTutte(TLineeDovrelList& lista);
    // The first line (by ID) whose principals contain the code.
    bool TrovaLineaDaCommitt(const std::string& committente, TLineeDovrelRecord& r);

protected:
    bool PrimaDiSalvare(TLineeDovrelRecord& r, std::string& errore) override;
};

class TTariffeDB : public TTabellaDB<TTariffeRecord, std::string> {
public:
    explicit TTariffeDB(const TComponentDB& base);
    bool Carica(const std::string& codice, TTariffeRecord& r) { return TTabellaDB::Carica(codice, r); }
    bool Carica(const std::string& codice, const std::string& terminalArrivo, TTariffeRecord& r);
    bool CaricaDaTravont(const std::string& valore, TTariffeRecord& r);
    bool CaricaDaTravont(const std::string& valore, const std::string& terminalArrivo, TTariffeRecord& r);
};

class TTerminalDB : public TTabellaDB<TTerminalRecord, std::string> {
public:
    explicit TTerminalDB(const TComponentDB& base);
    bool CaricaTutti(TTerminalList& lista);
    bool GetList(std::vector<std::string>& codici);
    // The terminal and its terminal-specific delivery values.
    bool Elimina(const std::string& codice, std::string& errore);
};

class TDatiDiConsegnaDB : public TTabellaDB<TDatiDiConsegnaRecord, std::int32_t> {
public:
    explicit TDatiDiConsegnaDB(const TComponentDB& base);
    // The ID of the option exported to the service as `valore`; false when none.
    bool TrovaDaTravont(const std::string& valore, std::int32_t& id);
    // An option counts as used while it exists (no message).
    bool CheckUtilizzo(std::int32_t id, std::string&) { return CheckEsistenza(id); }

protected:
    bool PrimaDiSalvare(TDatiDiConsegnaRecord& r, std::string& errore) override;
    // The kind is bound as its text even when not defined (an empty text, not null).
    void LegaSpeciali(db::Query& q, const TDatiDiConsegnaRecord& r) override {
        q.SetString("TIPODATO", std::string(TestoEnum(r.TipoDato)));
    }
};

// The delivery options chosen for a shipment.
class TDatiDiConsegnaSpedizDB : public TComponentDB {
public:
    explicit TDatiDiConsegnaSpedizDB(const TComponentDB& base) : TComponentDB(base) {}
    // The options with their values and the arrival terminal's export value
    // (`terminal` empty: the values whose terminal is null).
    bool Carica(std::int32_t spedizione, const std::string& terminal, TDatiDiConsegnaSpedizList& lista);
    bool Aggiungi(std::int32_t spedizione, std::int32_t opzione, std::string& errore);
    bool Aggiungi(const TDatiDiConsegnaSpedizList& lista, std::int32_t spedizione, std::string& errore);
    bool Rimuovi(std::int32_t spedizione, std::int32_t opzione, std::string& errore);
    bool Azzera(std::int32_t spedizione, std::string& errore);

private:
    bool Cancella(std::int32_t spedizione, std::int32_t opzione, bool singola, std::string& errore);
};

}  // namespace quarzel::shipments
