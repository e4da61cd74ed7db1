#include "warehouse/palletdata/DatiPallet.h"

#include <algorithm>
#include <vector>

#include <spdlog/spdlog.h>

#include "platform/Text.h"
#include "users/KvrDBUtility.h"
#include "users/KvrUtility.h"

namespace quarzel::warehouse {

using users::CreaQuery;
using users::CreaQueryLettura;

namespace {

constexpr const char* kPalletNonTrovato = "Pallet non trovato";
constexpr const char* kCartoneGiaSuPallet = "Uno dei cartoni sparati risulta già collegato ad un pallet";
constexpr const char* kNonAggiornato = "Impossibile aggiornare dati pallet";
constexpr const char* kSiglaNonTrovata = "Collo non trovato in SIGLESEGNACARTONI";
constexpr const char* kNonInDettcoll = "Collo non trovato in DETTCOLL";
constexpr const char* kTestataNonSalvata = "Impossibile salvare pallet testata";
constexpr const char* kRigaNonSalvata = "Impossibile salvare pallet riga ";
constexpr const char* kEsitoIncerto =
    "Esito incerto:\rconnessione al\rdatabase persa.\rRipetere la lettura\rdel cartone";

// Cartons of one IN list; a pallet seldom holds more, and the list stays
// well below the engine's limit of elements.
constexpr std::size_t kCartoniPerElenco = 200;

TDatiPalletResponse Esito(const char* status, std::string messaggio = {}) {
    TDatiPalletResponse r;
    r.Status = status;
    r.Messaggio = std::move(messaggio);
    return r;
}


// A dimension of a new pallet: NULL when not measured (0 or less).
db::Value Misura(double valore) { return valore > 0 ? db::Value::Float(valore) : db::Value::Null(); }

// Rolls back, when it leaves, a unit that was not committed: a new pallet is
// stored whole or not at all, also when an error escapes (the connection's
// close would otherwise commit what the unit holds).
class TAnnullaSeAperta {
public:
    explicit TAnnullaSeAperta(db::Transaction& unita) : unita_(unita) {}
    ~TAnnullaSeAperta() { AnnullaUnita(unita_); }
    TAnnullaSeAperta(const TAnnullaSeAperta&) = delete;
    TAnnullaSeAperta& operator=(const TAnnullaSeAperta&) = delete;

private:
    db::Transaction& unita_;
};

// The carton that opened the pallet: its first line.
std::string ColloOrdineMadre(db::Query& q, std::int64_t id) {
    q.SetSQL("SELECT CODICEQYV_CRT FROM PALLET_R WHERE ID_PALLET = :ID ORDER BY ID_SEQUENZA");
    q.SetInteger("ID", id).Open();
    std::string collo = q.Eof() ? std::string() : q.Field(0).AsString();
    q.Close();
    return collo;
}

// The data of an existing pallet; its cartons stay as they are.
TDatiPalletResponse AggiornaPallet(db::Connection& dispenser, const TDatiPalletInsRequest& r) {
    auto q = CreaQuery(dispenser);
    TAnnullaSeAperta annulla(q->Transazione());
    try {
        q->SetSQL(
            "UPDATE PALLET_T SET LUPLTVER = :LUPLTVER, LAPLTVER = :LAPLTVER, HPLTVER = :HPLTVER, "
            "VOLPLTVER = :VOLPLTVER, PESOPLTVER = :PESOPLTVER, OPZFILM = :OPZFILM, CRTONPLT = :CRTONPLT "
            "WHERE ID = :ID");
        q->SetDouble("LUPLTVER", r.Lunghezza)
            .SetDouble("LAPLTVER", r.Larghezza)
            .SetDouble("HPLTVER", r.Altezza)
            .SetDouble("VOLPLTVER", r.Volume)
            .SetDouble("PESOPLTVER", r.Peso)
            .SetInteger("OPZFILM", r.FlagFilmatura ? 1 : 0)
            .SetInteger("CRTONPLT", r.NrColli)
            .SetInteger("ID", r.Id)
            .ExecSQL();
    } catch (const std::exception& e) {
        spdlog::warn("Dati pallet {}: aggiornamento non riuscito: {}", r.Id, e.what());
        return Esito("-3", kNonAggiornato);
    }
    TDatiPalletResponse risposta = Esito("1");
    risposta.ColloOrdineMadre = ColloOrdineMadre(*q, r.Id);
    try {
        q->Commit();
    } catch (const std::exception& e) {
        // Storing the same data again is harmless: the operator repeats it.
        spdlog::warn("Dati pallet {}: commit dell'aggiornamento non riuscito: {}", r.Id, e.what());
        return Esito("-3", kNonAggiornato);
    }
    return risposta;
}

// A new pallet with its cartons (or the scanned carton alone): the checks,
// then header and lines in one unit W, committed together.
class TNuovoPallet {
public:
    TNuovoPallet(db::Connection& archivio, db::Connection& dispenser, const TContestoMagazzino& contesto,
                 platform::KeyedLocks& cartoni, const TDatiPalletInsRequest& r)
        : archivio_(archivio), dispenser_(dispenser), contesto_(contesto), cartoni_(cartoni), r_(r) {
        righe_ = r.Cartoni.empty() ? std::vector<std::string>{r.Barcode} : r.Cartoni;
    }

    TDatiPalletResponse Esegui() {
        // Until W has committed, no other terminal stores a new pallet with
        // one of these cartons: it then finds them on this pallet.
        Blocca();
        // W starts after the locks, so it sees every pallet committed before.
        auto q = CreaQuery(dispenser_);
        TAnnullaSeAperta annulla(q->Transazione());

        if (SuUnPallet(*q)) return Esito("-6", kCartoneGiaSuPallet);
        if (!Sigla(*q)) return Esito("-2", kSiglaNonTrovata);
        if (!InDettcoll()) return Esito("-7", kNonInDettcoll);

        q->SetSQL("SELECT GEN_ID(PALLET_T_ID, 1) FROM RDB$DATABASE");
        q->Open();
        const std::int64_t id = q->Field(0).AsInt64();
        q->Close();
        const std::string segna = "P" + sigla_ + users::ZeriASinistra(std::to_string(id), 7);

        if (!Testata(*q, id, segna)) return Esito("-4", kTestataNonSalvata);
        for (const auto& cartone : righe_)
            if (!Riga(*q, id, cartone)) return Esito("-5", kRigaNonSalvata + cartone);

        TDatiPalletResponse risposta = Esito("1");
        risposta.ColloOrdineMadre = ColloOrdineMadre(*q, id);
        contesto_.Pausa("dati-pallet-commit");
        try {
            q->Commit();
        } catch (const std::exception& e) {
            if (!db::IsLostConnection(e)) throw;
            spdlog::warn("Pallet {}: connessione persa al commit: {}", segna, e.what());
            auto salvato = VerificaSuNuovaConnessione(dispenser_, [id](db::Connection& c) {
                auto v = CreaQueryLettura(c);
                v->SetSQL("SELECT COUNT(*) FROM PALLET_T WHERE ID = :ID");
                v->SetInteger("ID", id).Open();
                return v->Field(0).AsInt64() > 0;
            });
            if (!salvato) return Esito("0", kEsitoIncerto);
            if (!*salvato) throw;
        }
        return risposta;
    }

private:
    void Blocca() {
        std::vector<std::string> chiavi;
        for (const auto& c : righe_) chiavi.push_back(ChiaveArchivio(dispenser_, {c}));
        // Always in the same order: two terminals with the same cartons in
        // another order never wait for each other.
        std::sort(chiavi.begin(), chiavi.end());
        chiavi.erase(std::unique(chiavi.begin(), chiavi.end()), chiavi.end());
        for (auto& k : chiavi) blocchi_.push_back(std::make_unique<platform::KeyedLocks::Lock>(cartoni_, std::move(k)));
    }

    // 1. Is any of the cartons already on a pallet?
    bool SuUnPallet(db::Query& q) {
        for (std::size_t inizio = 0; inizio < righe_.size(); inizio += kCartoniPerElenco) {
            const std::size_t fine = std::min(righe_.size(), inizio + kCartoniPerElenco);
            std::string elenco;
            for (std::size_t i = inizio; i < fine; ++i)
                elenco += (i > inizio ? ", :C" : ":C") + std::to_string(i - inizio);
            q.SetSQL("SELECT COALESCE(COUNT(*),0) TOT FROM PALLET_R WHERE CODICEQYV_CRT IN (" + elenco + ")");
            for (std::size_t i = inizio; i < fine; ++i) q.SetString("C" + std::to_string(i - inizio), righe_[i]);
            q.Open();
            const bool trovato = q.Field(0).AsInt64() > 0;
            q.Close();
            if (trovato) return true;
        }
        return false;
    }

    // 3. The line and depositor of the carton's prefix.
    bool Sigla(db::Query& q) {
        q.SetSQL("SELECT * FROM SIGLESEGNACARTONI WHERE SIGLA = :SIGLA");
        q.SetString("SIGLA", std::string(text::PrimiCaratteri(r_.Barcode, 3))).Open();
        if (!q.Eof()) {
            sigla_ = q.FieldByName("SIGLA").AsString();
            linea_ = q.FieldByName("LINEA").AsString();
            depositante_ = q.FieldByName("DEPOSITANTE").AsString();
        }
        q.Close();
        return !linea_.empty() && !depositante_.empty();
    }

    // 3. The scanned carton must exist in the warehouse.
    bool InDettcoll() {
        auto q = CreaQueryLettura(archivio_);
        q->SetSQL("SELECT COALESCE(COUNT(*),0) TOT FROM DETTCOLL WHERE CODICEABARRE = :BARCODE");
        q->SetString("BARCODE", r_.Barcode).Open();
        return q->Field(0).AsInt64() > 0;
    }

    // 4. Any failure leaves nothing of the pallet (W is rolled back).
    bool Testata(db::Query& q, std::int64_t id, const std::string& segna) {
        try {
            q.SetSQL(
                "INSERT INTO PALLET_T (ID, LINEA, DEPOSITANTE, CRTONPLT, SEGNAPALLETQYV, LUPLTVER, LAPLTVER, "
                "HPLTVER, VOLPLTVER, PESOPLTVER, OPZFILM, OPERATORE) VALUES (:ID, :LINEA, :DEPOSITANTE, :CRTONPLT, "
                ":SEGNAPALLETQYV, :LUPLTVER, :LAPLTVER, :HPLTVER, :VOLPLTVER, :PESOPLTVER, :OPZFILM, :OPERATORE)");
            q.SetInteger("ID", id)
                .SetString("LINEA", linea_)
                .SetString("DEPOSITANTE", depositante_)
                .SetParam("CRTONPLT", r_.NrColli < 1 ? db::Value::Null() : db::Value::Integer(r_.NrColli))
                .SetString("SEGNAPALLETQYV", segna)
                .SetParam("LUPLTVER", Misura(r_.Lunghezza))
                .SetParam("LAPLTVER", Misura(r_.Larghezza))
                .SetParam("HPLTVER", Misura(r_.Altezza))
                .SetParam("VOLPLTVER", Misura(r_.Volume))
                .SetParam("PESOPLTVER", Misura(r_.Peso))
                .SetInteger("OPZFILM", r_.FlagFilmatura ? 1 : 0)
                .SetInteger("OPERATORE", r_.UtenteId)
                .ExecSQL();
            return true;
        } catch (const std::exception& e) {
            spdlog::warn("Pallet {}: testata non salvata: {}", segna, e.what());
            AnnullaUnita(q.Tran());
            return false;
        }
    }

    // 5. A line that fails takes the whole new pallet back with it: terminals
    // never find a pallet that lacks some of its cartons.
    bool Riga(db::Query& q, std::int64_t id, const std::string& cartone) {
        try {
            q.SetSQL(
                "INSERT INTO PALLET_R (ID_SEQUENZA, ID_PALLET, CODICEQYV_CRT) VALUES "
                "(GEN_ID(PALLET_R_ID_SEQUENZA,1), :ID_PALLET, :CARTONE)");
            q.SetInteger("ID_PALLET", id).SetString("CARTONE", cartone).ExecSQL();
            return true;
        } catch (const std::exception& e) {
            spdlog::warn("Pallet {}: riga {} non salvata, pallet annullato: {}", id, cartone, e.what());
            AnnullaUnita(q.Tran());
            return false;
        }
    }

    db::Connection& archivio_;
    db::Connection& dispenser_;
    const TContestoMagazzino& contesto_;
    platform::KeyedLocks& cartoni_;
    const TDatiPalletInsRequest& r_;
    std::vector<std::string> righe_;
    std::vector<std::unique_ptr<platform::KeyedLocks::Lock>> blocchi_;
    std::string sigla_, linea_, depositante_;
};

}  // namespace

TDispenser ApriDispenser(db::Connection& archivio, const platform::DatabaseSettings& settings) {
    TDispenser d;
    const std::string percorso = users::ValoreTabXDb(archivio, "ArchivioDispenser", 0);
    if (percorso.empty()) {
        d.errore = "Parametro \"ArchivioDispenser\" non trovato o non valorizzato nel TABX dell'archivio Dovrel";
        return d;
    }
    auto connessione = std::make_unique<db::Connection>();
    try {
        users::ApriDatabaseDaPercorso(*connessione, percorso, settings);
    } catch (const std::exception& e) {
        d.errore = std::string("Fallita connessione DB Dispenser: ") + e.what();
        return d;
    }
    d.connessione = std::move(connessione);
    return d;
}

TDatiPalletResponse CaricaDatiPallet(db::Connection& dispenser, const TDatiPalletInsRequest& richiesta) {
    auto q = CreaQueryLettura(dispenser);
    q->SetSQL(
        "SELECT T.* FROM PALLET_T T INNER JOIN PALLET_R R ON(T.ID=R.ID_PALLET) "
        "WHERE R.CODICEQYV_CRT = :BARCODE OR T.SEGNAPALLETQYV = :BARCODE");
    q->SetString("BARCODE", richiesta.Barcode).Open();
    if (q->Eof()) {
        // A pallet mark must name a pallet; a carton may simply be on none yet.
        if (richiesta.Barcode.starts_with('P')) return Esito("-3", kPalletNonTrovato);
        return Esito("1");
    }
    TDatiPalletResponse r = Esito("1");
    r.Id = q->FieldByName("ID").AsInteger();
    r.Linea = q->FieldByName("LINEA").AsString();
    r.Depositante = q->FieldByName("DEPOSITANTE").AsString();
    r.SegnaPalletQYV = q->FieldByName("SEGNAPALLETQYV").AsString();
    r.Lunghezza = q->FieldByName("LUPLTVER").AsDouble();
    r.Larghezza = q->FieldByName("LAPLTVER").AsDouble();
    r.Altezza = q->FieldByName("HPLTVER").AsDouble();
    r.Volume = q->FieldByName("VOLPLTVER").AsDouble();
    r.Peso = q->FieldByName("PESOPLTVER").AsDouble();
    r.FlagFilmatura = q->FieldByName("OPZFILM").AsInt64() == 1;
    r.NrColli = q->FieldByName("CRTONPLT").AsInteger();
    return r;
}

TDatiPalletResponse MemorizzaDatiPallet(db::Connection& archivio, db::Connection& dispenser,
                                        const TContestoMagazzino& contesto, platform::KeyedLocks& cartoni,
                                        const TDatiPalletInsRequest& richiesta) {
    if (richiesta.Presente()) return AggiornaPallet(dispenser, richiesta);
    return TNuovoPallet(archivio, dispenser, contesto, cartoni, richiesta).Esegui();
}

}  // namespace quarzel::warehouse
