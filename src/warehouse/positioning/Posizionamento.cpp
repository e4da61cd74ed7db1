/*
 * Checks and carries out two kinds of warehouse move: a whole pallet into a storage position, and
 * a single parcel onto another pallet. Each takes two requests, a first that reads and checks a
 * pallet and a second that validates the target and writes the move. The second holds key locks
 * over its checks and its commit, and its writes go through EseguiSpostamento, which commits them
 * together or not at all. Refusals come back as a negative Status with a message, "1" is success
 * and "0" means that the outcome of the commit is unknown.
 */
#include "warehouse/positioning/Posizionamento.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include <spdlog/spdlog.h>

#include "platform/Text.h"
#include "users/KvrDBUtility.h"
#include "warehouse/inbound/InColli.h"

namespace quarzel::warehouse {

using users::CreaQuery;
using users::CreaQueryLettura;
using users::ValoreTabXDb;

namespace {

// A system parameter as a limit: not a number counts as -1 (no limit).
long long Limite(db::Connection& archivio, std::string_view nome) {
    const std::string valore = ValoreTabXDb(archivio, nome, 0);
    auto t = text::Trim(valore);
    long long n = 0;
    auto [fine, errore] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole trimmed text must be an integer: " 40 " gives 40, while "40 colli", an empty text
    // or a number too large for long long gives -1. Callers test for a value above 0, so 0 also
    // means no limit.
    return errore == std::errc() && fine == t.data() + t.size() ? n : -1;
}
// The whole trimmed text as an integer, or nothing: " 12 " gives 12, while "12a", "" and the ". .
// ." that stands for a parcel on no pallet give nullopt. It serves as a test of pallet codes; the
// callers go on using the original text.
std::optional<long long> Numero(const std::string& s) {
    auto t = text::Trim(s);
    long long n = 0;
    auto [fine, errore] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (errore != std::errc() || fine != t.data() + t.size() || t.empty()) return std::nullopt;
    return n;
}
std::string Contati(long long n, const platform::RegionalSettings& regional) { return platform::FormatCount(n, regional); }
bool Contiene(const std::string& elenco, const std::string& testo) { return elenco.find(testo) != std::string::npos; }

// The answer after a commit whose connection was lost: asked again on a new
// connection; "0" when the database cannot tell.
constexpr const char* kEsitoIncertoSpostamento =
    "Esito incerto:\rconnessione al\rdatabase persa.\rRipetere la lettura";

// A move's writes (`scrivi`, which answers a refusal's message or "") in a
// unit of their own, committed together or rolled back together; the
// commit is held at `punto` in tests and, when it loses its connection,
// asked again with `fatto`. Empty on success, else the message; `incerto`
// when the commit's outcome is unknown.
std::string EseguiSpostamento(const TArchiviMagazzino& archivi, std::string_view punto, const std::string& cosa,
                              const std::function<std::string(db::Transaction&)>& scrivi,
                              const std::function<bool(db::Connection&)>& fatto, bool& incerto) {
    incerto = false;
    auto unita = CreaQuery(archivi.archivio);
    try {
        std::string esito = scrivi(unita->Transazione());
        if (!esito.empty()) {
            // A refusal can come after some writes have run, as when the journal row fails after
            // the pallet's UPDATE, so the unit is undone before the message is returned.
            AnnullaUnita(unita->Transazione());  // none of the move's writes
            return esito;
        }
    } catch (const std::exception&) {
        // Undone here too, and the exception is passed on with `incerto` still false: the commit
        // has not been tried, so nothing is in doubt.
        AnnullaUnita(unita->Transazione());
        throw;
    }
    archivi.contesto.Pausa(punto);
    // `fatto` has to recognise the move by its result in the database, since the first connection
    // may be gone. A false here is reported as uncertain and not as failed, because the writes may
    // have been committed.
    if (CommitVerificato(unita->Transazione(), archivi.archivio, cosa, fatto)) return {};
    incerto = true;
    return kEsitoIncertoSpostamento;
}

// ---- positioning ----

// The move of a pallet into a position, after the validation: the pallet's
// new position and its "POS" journal row commit together in one unit.
class TPosizionaPallet {
public:
    TPosizionaPallet(const TArchiviMagazzino& archivi, std::string pallet, std::string posizione,
                     std::string depositante)
        : archivi_(archivi),
          testi_(archivi.contesto.testi),
          pallet_(std::move(pallet)),
          posizione_(std::move(posizione)),
          depositante_(std::move(depositante)) {}

    // Empty on success, else the message; raises on a lost connection
    // before the commit. `incerto` when the commit's outcome is unknown.
    std::string Esegui(bool& incerto) {
        incerto = false;
        // A code that is not a number is refused before a unit is opened. PassoPosizione binds
        // such a code as NULL in its own read and lets it come this far.
        if (!Numero(pallet_)) return Testo(10, {}, "Pallet invalido");
        return EseguiSpostamento(
            archivi_, "posizione-commit", "Posizione del pallet " + pallet_,
            [this](db::Transaction& unita) { return Scrivi(unita); },
            [this](db::Connection& c) {
                // PassoPosizione refuses a pallet that is already in the target position and holds
                // the pallet's lock, so finding the pallet there after a lost connection is taken
                // as proof of the commit.
                auto v = CreaQueryLettura(c);
                v->SetSQL("SELECT POSIZIONE FROM PALLET WHERE CODICE=:PALLET");
                v->SetString("PALLET", pallet_).Open();
                return !v->Eof() && v->Field(0).AsString() == posizione_;
            },
            incerto);
    }

private:
    std::string Testo(int numero, const std::vector<std::string>& valori, const std::string& predefinito) const {
        return testi_.TestoMessaggio(kSituazionePosizPallet, numero, valori, predefinito);
    }

    // Checks the pallet and the position again inside the unit of the move, then writes the pallet
    // row and the journal row. A returned message makes EseguiSpostamento roll back, so a return
    // after the UPDATE leaves nothing written. One Query object is reused for the statements,
    // which is why results are copied into locals before each Close.
    std::string Scrivi(db::Transaction& unita) {
        db::Query q(unita);
        q.SetSQL(
            "SELECT A.ENTRATO, A.USCITO, A.TIPOREFERENZA, (SELECT COUNT(DISTINCT A1.PRODCOLLO) FROM DETTCOLL A1 WHERE "
            "(A1.PALLET=A.CODICE) AND(COALESCE(A1.USCITO,0)=0)) AS TOT_PRODOTTI FROM PALLET A WHERE A.CODICE=:PALLET");
        q.SetString("PALLET", pallet_).Open();
        // A pallet that is not found leaves both texts empty and is therefore answered as not
        // entered yet.
        std::string entrato = q.Eof() ? std::string() : q.FieldByName("ENTRATO").AsString();
        std::string uscito = q.Eof() ? std::string() : q.FieldByName("USCITO").AsString();
        bool senzaReferenza = !q.Eof() && q.FieldByName("TIPOREFERENZA").IsNull();
        long long prodotti = q.Eof() ? 0 : q.FieldByName("TOT_PRODOTTI").AsInt64();
        q.Close();
        if (entrato != "1")
            return Testo(11, {pallet_}, "Il pallet\r" + pallet_ + "\r" + "non è ancora" + "\r" + "entrato");
        if (uscito == "1") return Testo(12, {pallet_}, "Il pallet\r" + pallet_ + "\r" + "è già uscito");
        // Filled only while TIPOREFERENZA is still NULL: 0 or 1 distinct products among the live
        // parcels give MONO, 2 or more give MULTI. An empty text means that the UPDATE below
        // leaves the column alone.
        std::string referenza = senzaReferenza ? (prodotti < 2 ? "MONO" : "MULTI") : std::string();

        q.SetSQL("SELECT ATTIVA, ESTENDIA FROM POSIZ WHERE CODICE=:POSIZIONE");
        q.SetString("POSIZIONE", posizione_).Open();
        if (q.Eof())
            return Testo(15, {posizione_}, "La posizione\r" + posizione_ + "\r" + "non esiste");
        std::string attiva = q.Field(0).AsString();
        // The position holds one pallet unless ESTENDIA gives another number; NULL, or a value
        // that cannot be read as an integer, keeps the 1.
        long long capienza = 1;
        try {
            if (!q.Field(1).IsNull()) capienza = q.Field(1).AsInt64();
        } catch (const std::exception&) {
            capienza = 1;
        }
        q.Close();
        if (attiva != "1")
            return Testo(13, {posizione_}, "La posizione\r" + posizione_ + "\r" + "non è attiva");
        // Counts the pallets assigned to the position that have not gone out, including those not
        // entered yet, which the count in PassoPosizione leaves out. With ESTENDIA 3, two pallets
        // there let this one in and three refuse it. The position's lock taken by PassoPosizione
        // keeps two such moves from both seeing the last free place.
        q.SetSQL("SELECT COUNT(*) FROM PALLET WHERE (POSIZIONE=:POSIZIONE)AND((USCITO IS NULL)OR(USCITO='0'))");
        q.SetString("POSIZIONE", posizione_).Open();
        long long occupati = q.Field(0).AsInt64();
        q.Close();
        if (occupati >= capienza)
            return Testo(14, {posizione_}, "La posizione\r" + posizione_ + "\r" + "è già occupata");

        try {
            // The REFERENZA column and its parameter depend on the same condition; the text here
            // and the SetString below must change together, or the statement and its bound
            // parameters would no longer match.
            q.SetSQL(std::string("UPDATE PALLET SET POSIZIONE=:POSIZIONE") +
                     (referenza.empty() ? "" : ", TIPOREFERENZA=:REFERENZA") + ", OP2=:OP WHERE CODICE=:PALLET");
            q.SetString("POSIZIONE", posizione_);
            if (!referenza.empty()) q.SetString("REFERENZA", referenza);
            q.SetString("OP", std::to_string(archivi_.contesto.operatore)).SetString("PALLET", pallet_).ExecSQL();
        } catch (const std::exception& e) {
            // A lost connection is raised again instead of becoming a message; other errors are
            // logged and become a refusal that the operator can read.
            RilanciaSePersa(e);
            spdlog::warn("Pallet {}: posizione non assegnata: {}", pallet_, e.what());
            return Testo(16, {}, "Impossibile assegnare\ral pallet la nuova\rposizione");
        }
        // Checked after the UPDATE, which the rollback brought by this message takes back: a
        // pallet is not moved without its journal row.
        if (depositante_.empty())
            return Testo(17, {}, "Impossibile tenere\rtraccia in archivio\rdel movimento per\rinsufficienza di dati");
        try {
            std::string codice = users::ValoreGeneratoreDb(archivi_.archivio, "CODICEMOVPALCOUNTER");
            // The single :OP value fills both OP1 and OP2, so the operator of the move is recorded
            // in the two columns.
            q.SetSQL(
                "INSERT INTO MOVPAL (CODICE,CAUSALE,DATA,TITOLO,DEPOSITANTE,CODICEPALLET,POSIZIONE,DATACONSEGNAOSCADENZA,"
                "DATADOC,NDOC,TIPODOC,LISTAORIGINE,OP1,OP2,NUOVODESTINATARIO) VALUES(:CODICE,'POS',:DATA,NULL,"
                ":DEPOSITANTE,:PALLET,:POSIZIONE,NULL,NULL,NULL,NULL,NULL,:OP,:OP,NULL)");
            q.SetString("CODICE", codice)
                .SetParam("DATA", db::Value::Date(platform::Now()))
                .SetString("DEPOSITANTE", depositante_)
                .SetString("PALLET", pallet_)
                .SetString("POSIZIONE", posizione_)
                .SetString("OP", std::to_string(archivi_.contesto.operatore));
            q.ExecSQL();
        } catch (const std::exception& e) {
            RilanciaSePersa(e);
            spdlog::warn("Pallet {}: movimento non registrato: {}", pallet_, e.what());
            return Testo(18, {}, "Impossibile tenere\rtraccia in archivio\rdel movimento");
        }
        return {};
    }

    const TArchiviMagazzino& archivi_;
    const TTestiMessaggi& testi_;
    const std::string pallet_, posizione_, depositante_;
};

// ---- repositioning ----

// The target pallet with its live parcels' counts and lists.
struct TPalletDestinazione {
    bool trovato = false;
    std::string codice, depositante, posizione, uscito, listaProdotti, riferimento, prodottiLotto, lottoObbligatorio,
        appartaggio;
    // What is filled depends on the flags given to LeggiPalletDestinazione: `riferimento` and
    // `prodottiLotto` belong to the parcel step, the `riferimenti` count to the pallet step. Where
    // a flag leaves them out they stay empty or 0.
    long long colli = 0, prodotti = 0, riferimenti = 0;
};

// `Ax` is replaced by the alias of a DETTCOLL subquery, while A is the PALLET row of the outer
// query. A parcel is live while its USCITO is NULL or 0.
constexpr const char* kVivi = "(Ax.PALLET=A.CODICE) AND(COALESCE(Ax.USCITO,0)=0)";
std::string Vivi(const char* alias) {
    std::string s = kVivi;
    // Replaces both occurrences: "A1" gives (A1.PALLET=A.CODICE) AND(COALESCE(A1.USCITO,0)=0). The
    // alias must not itself contain "Ax", or the loop would not end.
    for (std::size_t p; (p = s.find("Ax")) != std::string::npos;) s.replace(p, 2, alias);
    return s;
}

// Reads the pallet and the figures its rules are checked against in one query, shared by both
// repositioning steps. `perParcel` selects the columns of the parcel step, and the other two flags
// add a column only when their rule applies. The outer LEFT JOINs keep a pallet whose depositor or
// position has no row; a mark that is not found returns a record with `trovato` false.
TPalletDestinazione LeggiPalletDestinazione(db::Connection& archivio, const std::string& segno, bool unicoRiferimento,
                                            bool perParcel, bool lottoObbligatorio) {
    std::string sql = "SELECT A.CODICE, A.CODICEDEPOSITANTE, A.POSIZIONE, COALESCE(A.USCITO,0) AS USCITO, "
                      "(SELECT COUNT(*) FROM DETTCOLL A1 WHERE " + Vivi("A1") + ") AS TOT_COLLI, "
                      "(SELECT COUNT(DISTINCT A2.PRODCOLLO) FROM DETTCOLL A2 WHERE " + Vivi("A2") + ") AS TOT_PRODOTTI, "
                      "(SELECT LIST(DISTINCT(A3.PRODCOLLO)) FROM DETTCOLL A3 WHERE " + Vivi("A3") + ") AS LISTA_PRODOTTI";
    // The pallet step only asks whether there is more than one entry document, so it counts them;
    // the parcel step needs the document numbers themselves, to compare them with the scanned
    // parcel's.
    if (unicoRiferimento && !perParcel)
        sql += ", (SELECT COUNT(DISTINCT(A4.CODICEDOCUMENTOINGRESSO)) FROM DETTCOLL A4 WHERE " + Vivi("A4") +
               ") AS TOT_RIF";
    if (unicoRiferimento && perParcel)
        sql += ", (SELECT LIST(DISTINCT B4.NUMERODOC) FROM DETTCOLL A4 LEFT JOIN INDOC B4 ON "
               "(A4.CODICEDOCUMENTOINGRESSO=B4.ID) WHERE " + Vivi("A4") + ") AS RIFERIMENTO";
    // Despite its name, TOT_PRODOTTI_ITEM is a list of product and lot joined, such as "P1L7" for
    // product P1 with lot L7. A parcel with no lot gives NULL in the join of the two texts and so
    // adds nothing to the list.
    if (lottoObbligatorio && perParcel)
        sql += ", (SELECT LIST(DISTINCT(A5.PRODCOLLO||B5.LOTTO)) FROM DETTCOLL A5 LEFT JOIN BRENZILASS B5 ON "
               "(A5.CODICEABARRE=B5.BARCODEFERRANT) WHERE " + Vivi("A5") + ") AS TOT_PRODOTTI_ITEM";
    sql += " ,B.LOTTOOBBLIGATORIO ,C.APPARTAGGIO FROM PALLET A LEFT JOIN CLIENTIDEP B ON "
           "(A.CODICEDEPOSITANTE=B.CODICE) LEFT JOIN POSIZ C ON (A.POSIZIONE=C.CODICE) WHERE A.SEGNAPALLET=:SEGNO";
    auto q = CreaQueryLettura(archivio);
    q->SetSQL(sql);
    q->SetString("SEGNO", segno).Open();
    TPalletDestinazione p;
    if (q->Eof()) return p;
    // `f` and `n` read a column that was left out of the query as empty or 0, so the assignments
    // below serve each combination of flags.
    auto f = [&q](const char* c) { return q->HasField(c) ? q->FieldByName(c).AsString() : std::string(); };
    auto n = [&q](const char* c) { return q->HasField(c) && !q->FieldByName(c).IsNull() ? q->FieldByName(c).AsInt64() : 0; };
    p.trovato = true;
    p.codice = f("CODICE");
    p.depositante = f("CODICEDEPOSITANTE");
    p.posizione = f("POSIZIONE");
    p.uscito = f("USCITO");
    p.colli = n("TOT_COLLI");
    p.prodotti = n("TOT_PRODOTTI");
    p.listaProdotti = f("LISTA_PRODOTTI");
    p.riferimenti = n("TOT_RIF");
    p.riferimento = f("RIFERIMENTO");
    p.prodottiLotto = f("TOT_PRODOTTI_ITEM");
    p.lottoObbligatorio = f("LOTTOOBBLIGATORIO");
    p.appartaggio = f("APPARTAGGIO");
    return p;
}

// The move of one parcel onto the target pallet: its pallet entry, the
// parcel's new pallet, the old pallet's exit when it was the last parcel
// and the "POS" journal row commit together in one unit.
class TRiposizionaCollo {
public:
    TRiposizionaCollo(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie, std::string destinazione,
                      std::string origine, std::string depositante, std::string barcode)
        : archivi_(archivi),
          testi_(archivi.contesto.testi),
          guardie_(guardie),
          destinazione_(std::move(destinazione)),
          origine_(std::move(origine)),
          depositante_(std::move(depositante)),
          barcode_(std::move(barcode)) {}

    // Empty on success, else the message; `incerto` when the commit's outcome is unknown.
    std::string Esegui(bool& incerto) {
        incerto = false;
        const auto& ctx = archivi_.contesto;
        TRisultato stato = ControllaStatoCollo(archivi_.archivio, ctx, "POS", true, barcode_);
        if (!stato.Esito) return stato.Messaggio;
        collo_ = CaricaCollo(archivi_.archivio, barcode_, true).Collo;
        // The old pallet is read again here and not taken from `origine_`, which is the text found
        // at the scan and may be ". . .". The exit of the old pallet goes by `vecchio`, the
        // journal row by `origine_`.
        std::string vecchio = PalletDelCollo(archivi_.archivio, collo_);
        // Anything but a positive number means that there is no old pallet, and then neither a
        // lock nor an exit is needed for it.
        if (!Numero(vecchio) || *Numero(vecchio) <= 0) vecchio.clear();
        // Parcels arriving on or leaving a pallet move one at a time, each
        // seeing the others' commits (the last one out closes the pallet).
        std::vector<std::string> chiavi{ChiavePallet(archivi_.archivio, destinazione_)};
        // The key is added only for a different pallet; otherwise this request would take two
        // locks on one key.
        if (!vecchio.empty() && vecchio != destinazione_) chiavi.push_back(ChiavePallet(archivi_.archivio, vecchio));
        // Sorted so that opposite moves, one from pallet 10 to 20 and one from 20 to 10, take the
        // two locks in the same order. Taken as target first, each could hold one lock and wait
        // for the other.
        std::sort(chiavi.begin(), chiavi.end());
        std::vector<std::unique_ptr<platform::KeyedLocks::Lock>> blocchi;
        // The local vector holds the locks until Esegui returns, so they also cover the commit
        // and, when it is needed, the check on a new connection.
        for (auto& k : chiavi) blocchi.push_back(std::make_unique<platform::KeyedLocks::Lock>(guardie_.pallet, k));

        return EseguiSpostamento(
            archivi_, "riposizione-commit", "Spostamento del collo " + barcode_,
            [this, &vecchio](db::Transaction& unita) { return Scrivi(unita, vecchio); },
            [this](db::Connection& c) {
                // PassoColloRiposizionamento refuses a parcel that is already on the target
                // pallet, so finding it there now is taken as proof of the commit.
                auto v = CreaQueryLettura(c);
                v->SetSQL("SELECT PALLET FROM DETTCOLL WHERE CODICEABARRE=:BARCODE");
                v->SetString("BARCODE", barcode_).Open();
                return !v->Eof() && v->Field(0).AsString() == destinazione_;
            },
            incerto);
    }

private:
    std::string Testo(int numero, const std::vector<std::string>& valori, const std::string& predefinito) const {
        return testi_.TestoMessaggio(kSituazioneRiposizColli, numero, valori, predefinito);
    }

    // Runs the four writes in the unit of the move: the target pallet's entry, the parcel's new
    // pallet, the old pallet's exit and the journal row. An error in one of the first three is
    // logged and turned into its own message, which makes EseguiSpostamento undo the writes before
    // it; a lost connection is raised instead.
    std::string Scrivi(db::Transaction& unita, const std::string& vecchio) {
        const auto& ctx = archivi_.contesto;
        try {
            EntrataPallet(unita, ctx.operatore, collo_, destinazione_);
        } catch (const std::exception& e) {
            RilanciaSePersa(e);
            spdlog::warn("Pallet {}: entrata non registrata: {}", destinazione_, e.what());
            return Testo(19, {}, "Impossibile creare\ril movimento\rd'entrata del\rpallet" + std::string("\r") +
                                     destinazione_);
        }
        try {
            db::Query q(unita, "UPDATE DETTCOLL SET PALLET=:PALLET, DATAULTIMAMODIFICA=:OGGI, OP2=:OP WHERE "
                               "CODICECOLLO=:COLLO");
            q.SetString("PALLET", destinazione_)
                .SetParam("OGGI", db::Value::Date(platform::Now()))
                .SetString("OP", std::to_string(ctx.operatore))
                .SetString("COLLO", collo_)
                .ExecSQL();
        } catch (const std::exception& e) {
            RilanciaSePersa(e);
            spdlog::warn("Collo {}: pallet non aggiornato: {}", collo_, e.what());
            return Testo(20, {collo_, destinazione_},
                         "Impossibile posizionare\ril collo\r" + collo_ + "\r" + "sul pallet" + "\r" + destinazione_);
        }
        // Comes after the UPDATE, so within this unit the parcel is already off the old pallet
        // when that pallet's exit is handled. In the other order the parcel would still be found
        // there.
        if (!vecchio.empty()) {
            try {
                UscitaPallet(unita, ctx.operatore, collo_, vecchio);
            } catch (const std::exception& e) {
                RilanciaSePersa(e);
                spdlog::warn("Pallet {}: uscita non registrata: {}", vecchio, e.what());
                return Testo(21, {vecchio, collo_},
                             "Impossibile far\ruscire il pallet\r" + vecchio + "\r" + "che conteneva il collo" + "\r" +
                                 collo_);
            }
        }
        TMovimento m;
        m.Causale = "POS";
        m.Data = platform::DateToStr(platform::Now(), ctx.regional);
        m.NSequenza = NuovaSequenzaMovimento(archivi_.archivio);
        m.Depositante = depositante_;
        m.CodiceCollo = collo_;
        m.CodicePalletOrigine = origine_;
        m.CodicePalletDestinaz = destinazione_;
        m.Sostituzione = "0";
        // The journal row belongs to the same unit: if it is refused, its message is returned and
        // the parcel's new pallet is taken back as well.
        TRisultato giornale = RegistraMovimento(unita, ctx, m);
        return giornale.Esito ? std::string() : giornale.Messaggio;
    }

    const TArchiviMagazzino& archivi_;
    const TTestiMessaggi& testi_;
    TGuardieMagazzino& guardie_;
    const std::string destinazione_, origine_, depositante_, barcode_;
    std::string collo_;
};

}  // namespace

// Finds a pallet by its mark and refuses one that is unknown, not entered or gone out. The answer
// carries the code, depositor, present position and count of set-apart parcels, the same data that
// PassoPosizione takes from its own request. Nothing is written, so no lock is taken.
TPosizPalletPalletResponse PassoPalletPosizionamento(const TArchiviMagazzino& archivi,
                                                     const TPosizPalletPalletRequest& r) {
    TPosizPalletPalletResponse risposta;
    const auto& testi = archivi.contesto.testi;
    risposta.Status = "1";
    auto q = CreaQueryLettura(archivi.archivio);
    // COLLI_APP counts the live parcels that have an IDLISTAAPPARTAGGIO and no row in DETTPKLIST.
    // With 5 live parcels, 2 of them having that id and one of these 2 also in DETTPKLIST,
    // COLLI_PRES is 5 and COLLI_APP is 1.
    q->SetSQL(
        "SELECT A.CODICE, A.CODICEDEPOSITANTE, A.POSIZIONE, COALESCE(A.ENTRATO,0) AS ENTRATO, COALESCE(A.USCITO,0) AS "
        "USCITO, (SELECT COUNT(*) FROM DETTCOLL B WHERE (B.PALLET=A.CODICE) AND(COALESCE(B.USCITO,0)=0)) AS "
        "COLLI_PRES, (SELECT COUNT(*) FROM DETTCOLL B WHERE (B.PALLET=A.CODICE) AND(B.IDLISTAAPPARTAGGIO IS NOT NULL) "
        "AND(COALESCE(B.USCITO,0)=0) AND(NOT EXISTS(SELECT * FROM DETTPKLIST C WHERE C.CODICECOLLO=B.CODICECOLLO))) AS "
        "COLLI_APP FROM PALLET A WHERE A.SEGNAPALLET=:SEGNO");
    q->SetString("SEGNO", r.SegnaPallet).Open();
    // Fills the answer and returns a copy of it, so each check can refuse in a single statement.
    // The text goes to TestoMessaggio as the default for the message number.
    auto rifiuta = [&](const char* status, int numero, const char* testo) {
        risposta.Status = status;
        risposta.Messaggio = testi.TestoMessaggio(kSituazionePosizPallet, numero, {}, testo);
        return risposta;
    };
    if (q->Eof()) return rifiuta("-2", 1, "Pallet non trovato");
    if (q->FieldByName("ENTRATO").AsString() == "0") return rifiuta("-3", 2, "Pallet non entrato");
    if (q->FieldByName("USCITO").AsString() == "1") return rifiuta("-4", 3, "Pallet uscito");
    risposta.Codice = q->FieldByName("CODICE").AsString();
    risposta.SegnaPallet = r.SegnaPallet;
    risposta.Depositante = q->FieldByName("CODICEDEPOSITANTE").AsString();
    risposta.Posizione = q->FieldByName("POSIZIONE").AsString();
    risposta.ColliPresenti = static_cast<std::int32_t>(q->FieldByName("COLLI_PRES").AsInt64());
    risposta.ColliAppartati = static_cast<std::int32_t>(q->FieldByName("COLLI_APP").AsInt64());
    return risposta;
}

TPosizPalletPosizResponse PassoPosizione(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie,
                                         const TPosizPalletPosizRequest& r) {
    TPosizPalletPosizResponse risposta;
    const auto& testi = archivi.contesto.testi;
    risposta.Status = "1";
    // One move of a pallet at a time, and one pallet at a time taking a
    // position's places: validated and moved under both locks.
    platform::KeyedLocks::Lock pallet(guardie.pallet, ChiavePallet(archivi.archivio, r.Codice));
    // Taken after the pallet's lock. Code that needs both must keep this order, or two requests
    // could each hold one lock and wait for the other.
    platform::KeyedLocks::Lock posizione(guardie.posizione, ChiaveArchivio(archivi.archivio, {"POSIZ", r.Posiz}));
    auto rifiuta = [&](const char* status, int numero, const char* testo) {
        risposta.Status = status;
        risposta.Messaggio = testi.TestoMessaggio(kSituazionePosizPallet, numero, {}, testo);
        return risposta;
    };
    std::string attuale;  // where the pallet is now (another terminal may have moved it)
    {
        auto p = CreaQueryLettura(archivi.archivio);
        p->SetSQL("SELECT POSIZIONE FROM PALLET WHERE CODICE=:PALLET");
        // A code that is not a number is bound as NULL, which equals no CODICE, so `attuale` stays
        // empty and TPosizionaPallet::Esegui refuses the code later.
        p->SetParam("PALLET", Numero(r.Codice) ? db::Value::Text(r.Codice) : db::Value::Null()).Open();
        attuale = p->Eof() ? std::string() : p->Field(0).AsString();
    }
    auto q = CreaQueryLettura(archivi.archivio);
    q->SetSQL(
        "SELECT COALESCE(A.ATTIVA,0) AS ATTIVA, COALESCE(A.ESTENDIA,0) AS ESTENDIA, (SELECT COUNT(*) FROM PALLET A1 "
        "WHERE (A1.POSIZIONE=A.CODICE) AND(A1.ENTRATO=1) AND(COALESCE(A1.USCITO,0)=0)) AS TOT_PALLET, "
        "COALESCE(A.APPARTAGGIO,0) AS APPARTAGGIO FROM POSIZ A WHERE A.CODICE=:POSIZIONE");
    q->SetString("POSIZIONE", r.Posiz).Open();
    if (q->Eof()) return rifiuta("-2", 4, "Posizione non trovata");
    // The target is compared with the position in the request and with the one just read. An empty
    // `attuale`, from a pallet not found or in no position, is left out of the comparison.
    if (r.Posiz == r.Posizione || (!attuale.empty() && r.Posiz == attuale))
        return rifiuta("-3", 5, "Posizione già occupata da questo pallet");
    if (q->FieldByName("ATTIVA").AsString() == "0") return rifiuta("-4", 6, "Posizione non attiva");
    bool appartaggio = q->FieldByName("APPARTAGGIO").AsString() != "0";
    // Set-apart parcels and dedicated positions must match both ways: a pallet with 2 such parcels
    // is refused where APPARTAGGIO is 0, and a pallet with none is refused where it is 1.
    if (r.ColliAppartati > 0 && !appartaggio)
        return rifiuta("-5", 7,
                       "Un pallet con colli appartati può essere posizionato solo su ubicazioni dedicate agli "
                       "appartaggi");
    if (r.ColliAppartati == 0 && appartaggio) return rifiuta("-6", 8, "La posizione scansionata è dedicata agli appartaggi");
    // A first check of the room, counting entered pallets only, which refuses before a unit is
    // opened; TPosizionaPallet counts again inside the unit.
    if (q->FieldByName("TOT_PALLET").AsInt64() >= q->FieldByName("ESTENDIA").AsInt64())
        return rifiuta("-7", 9, "Posizione già occupata");
    q->Close();
    risposta.Posizione = r.Posiz;

    bool incerto = false;
    std::string esito = TPosizionaPallet(archivi, r.Codice, r.Posiz, r.Depositante).Esegui(incerto);
    if (!esito.empty()) {
        // "0" tells that the pallet may or may not have moved; "-1" that the move was refused and
        // its writes undone.
        risposta.Status = incerto ? "0" : "-1";
        risposta.Messaggio = esito;
    }
    return risposta;
}

// Checks whether the scanned pallet can receive parcels and answers its data for the parcel scans
// that follow. The limits are tested here on the pallet alone; PassoColloRiposizionamento tests
// them again with each parcel, whose product, document and lot are known only then.
TRiposizColliPalletResponse PassoPalletRiposizionamento(const TArchiviMagazzino& archivi,
                                                        const TRiposizColliPalletRequest& r) {
    TRiposizColliPalletResponse risposta;
    const auto& testi = archivi.contesto.testi;
    const auto& regional = archivi.contesto.regional;
    risposta.Status = "1";
    auto rifiuta = [&](const char* status, int numero, const std::vector<std::string>& valori,
                       const std::string& testo) {
        risposta.Status = status;
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneRiposizColli, numero, valori, testo);
        return risposta;
    };
    try {
        std::string segno = r.SegnaPallet;
        if (ValoreTabXDb(archivi.archivio, "PalletUgualiUbicazioni", 0) == "1") {
            std::string depositante = ValoreTabXDb(archivi.archivio, "DepositanteCorrente", archivi.contesto.operatore);
            auto d = CreaQueryLettura(archivi.archivio);
            d->SetSQL("SELECT SIGLASEGNACARTONE FROM CLIENTIDEP WHERE CODICE=:CODICE");
            d->SetString("CODICE", depositante).Open();
            const std::string modalita = "E' attiva la Modalità pallet uguali a ubicazioni ma il depositante corrente \"";
            if (d->Eof()) return rifiuta("-2", 1, {depositante}, modalita + depositante + "\" non è codificato");
            std::string sigla = d->Field(0).AsString();
            if (sigla.empty())
                return rifiuta("-3", 2, {depositante},
                               modalita + depositante + "\" non ha la sigla " + "segnacartone assegnata");
            // In this mode the scanned mark is completed with the current depositor's code: "P12"
            // and the code "AB" give "P12XABX". A depositor that is not found or has no code
            // leaves nothing to complete the mark with, hence the two refusals before the pallet
            // is looked up.
            segno += "X" + sigla + "X";
        }
        bool unico = ValoreTabXDb(archivi.archivio, "PalletRiferimentoUnico", 0) == "1";
        long long limite = Limite(archivi.archivio, "NColliPalletPieno");
        TPalletDestinazione p = LeggiPalletDestinazione(archivi.archivio, segno, unico, false, false);
        if (!p.trovato) return rifiuta("-4", 3, {}, "Il pallet scansionato non è codificato");
        if (p.uscito == "1") return rifiuta("-5", 4, {}, "Il pallet scansionato è già uscito");
        if (p.appartaggio == "1") return rifiuta("-6", 5, {}, "Il pallet scansionato è dedicato agli appartaggi");
        // With a limit of 40, a pallet with 39 live parcels passes and one with 40 is refused. A
        // limit that is 0, negative or not a number switches the check off.
        if (limite > 0 && p.colli >= limite) {
            std::string l = Contati(limite, regional);
            return rifiuta("-7", 6, {l}, "Il pallet scansionato ha raggiunto la soglia massima di colli (" + l + ")");
        }
        // Parcels without an entry document do not count as a reference, since COUNT(DISTINCT)
        // skips NULL.
        if (unico && p.riferimenti > 1) return rifiuta("-8", 7, {}, "Il pallet contiene più di un riferimento doc. entrata");
        if (ValoreTabXDb(archivi.archivio, "RiposizColliPalletPopolati", 0) == "1" && p.colli == 0)
            return rifiuta("-9", 8, {}, "Il pallet scansionato non è popolato");
        risposta.Codice = p.codice;
        risposta.Depositante = p.depositante;
        // The completed mark and not the scanned one: the parcel step looks the pallet up by the
        // mark in its request and does not complete it again.
        risposta.SegnaPallet = segno;
        risposta.Posizione = p.posizione;
        risposta.LottoObbligatorio = p.lottoObbligatorio == "1";
    } catch (const std::exception& e) {
        // A lost connection goes on to the caller; another exception is answered as "-1" with its
        // own text.
        RilanciaSePersa(e);
        risposta.Status = "-1";
        risposta.Messaggio = e.what();
    }
    return risposta;
}

// Validates a scanned parcel against the request's depositor and the target pallet's limits, then
// moves it. The parcel is checked first, so its data are already in the answer when a rule of the
// pallet refuses it. The lot rule and the lot columns apply only when the request has
// LottoObbligatorio set.
TRiposizColliColliResponse PassoColloRiposizionamento(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie,
                                                      TBlocchiRichiesta& blocchi, const TRiposizColliColliRequest& r) {
    TRiposizColliColliResponse risposta;
    const auto& testi = archivi.contesto.testi;
    const auto& regional = archivi.contesto.regional;
    risposta.Status = "1";
    auto rifiuta = [&](const char* status, int numero, const std::vector<std::string>& valori,
                       const std::string& testo) {
        risposta.Status = status;
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneRiposizColli, numero, valori, testo);
        return risposta;
    };
    // One scan or move of a barcode at a time, whatever the flow.
    blocchi.Blocca(guardie.barcode, ChiaveArchivio(archivi.archivio, {r.Barcode}));
    try {
        auto q = CreaQueryLettura(archivi.archivio);
        // LOTTO and its join are added together under the same flag; without them `f("LOTTO")`
        // reads as empty. A parcel on no pallet gets ". . ." for the pallet's code, mark and
        // position.
        q->SetSQL(std::string(
                      "SELECT A.CODICECOLLO, A.DEPOSITANTE, A.STATUS, A.CODICEORDINEIMPEGNO, COALESCE(A.STATUSAPPARTAGGIO,0) "
                      "AS STATUSAPPARTAGGIO, SUBSTRING(A.PRODCOLLO FROM 2 FOR 5) AS ARTICOLO, SUBSTRING(A.PRODCOLLO FROM "
                      "6 FOR 4) AS VARIANTE, A.PRODCOLLO, COALESCE(CAST(A.PALLET AS VARCHAR(20)),'. . .') AS PALLET, "
                      "COALESCE(B.SEGNAPALLET,'. . .') AS SEGNAPALLET, COALESCE(B.POSIZIONE,'. . .') AS POSIZIONE, "
                      "COALESCE(A.USCITO,0) AS USCITO, COALESCE(A.ENTRATO,0) AS ENTRATO, C.NUMERODOC") +
                  (r.LottoObbligatorio ? " ,D.LOTTO" : "") +
                  " FROM DETTCOLL A LEFT JOIN PALLET B ON (A.PALLET=B.CODICE) LEFT JOIN INDOC C ON "
                  "(A.CODICEDOCUMENTOINGRESSO=C.ID)" +
                  (r.LottoObbligatorio ? " LEFT JOIN BRENZILASS D ON (A.CODICEABARRE=D.BARCODEFERRANT)" : "") +
                  " WHERE A.CODICEABARRE=:BARCODE");
        q->SetString("BARCODE", r.Barcode).Open();
        if (q->Eof()) return rifiuta("-2", 9, {}, "Collo non trovato");
        auto f = [&q](const char* c) { return q->HasField(c) ? q->FieldByName(c).AsString() : std::string(); };
        std::string depositante = f("DEPOSITANTE");
        if (depositante != r.ClienteDepositante) {
            // `rifiuta` is called here for its effect on `risposta`; the depositor is appended
            // afterwards, so it follows the text whichever wording TestoMessaggio returns.
            rifiuta("-3", 10, {}, "Il Collo scansionato appartiene al depositante");
            risposta.Messaggio += " " + depositante;
            return risposta;
        }
        if (f("ENTRATO") != "1") return rifiuta("-4", 11, {}, "Collo non ancora entrato");
        if (q->FieldByName("USCITO").AsInt64() >= 1) return rifiuta("-5", 12, {}, "Collo già uscito");
        std::string status = f("STATUS");
        // The two statuses block a parcel of this depositor only; for other depositors the status
        // is not looked at.
        if (depositante == "BRENZIL" && (status == "Hold" || status == "Q.ne")) {
            rifiuta("-5", 13, {}, "Collo con status");
            risposta.Messaggio += " " + status;
            return risposta;
        }
        // Compared as texts: a parcel on no pallet reads as ". . .", which equals no numeric
        // pallet code, and goes on.
        if (f("PALLET") == r.CodicePallet) return rifiuta("-6", 14, {}, "Il collo è già su questo pallet");
        risposta.Codice = f("CODICECOLLO");
        risposta.Depositante = depositante;
        risposta.Barcode = r.Barcode;
        risposta.Pallet = f("PALLET");
        risposta.SegnaPallet = f("SEGNAPALLET");
        risposta.Posizione = f("POSIZIONE");
        risposta.Articolo = f("ARTICOLO");
        risposta.Variante = f("VARIANTE");
        risposta.Prodotto = f("PRODCOLLO");
        risposta.NumeroDoc = f("NUMERODOC");
        risposta.Lotto = f("LOTTO");
        q->Close();

        bool unico = ValoreTabXDb(archivi.archivio, "PalletRiferimentoUnico", 0) == "1";
        long long limiteColli = Limite(archivi.archivio, "NColliPalletPieno");
        long long limiteProdotti = Limite(archivi.archivio, "MaxProdColPallet");
        // Read again for each parcel, because the moves made since the pallet was scanned have
        // changed its counts and lists.
        TPalletDestinazione p = LeggiPalletDestinazione(archivi.archivio, r.SegnaPallet, unico, true, r.LottoObbligatorio);
        if (limiteColli > 0 && p.colli >= limiteColli) {
            std::string l = Contati(limiteColli, regional);
            return rifiuta("-7", 15, {l}, "Il pallet corrente ha raggiunto la soglia massima di colli (" + l + ")");
        }
        // A pallet at its product limit still takes products it already holds. With a limit of 3
        // and the list "A,B,C", a parcel of B passes and one of D is refused.
        if (limiteProdotti > 0 && p.prodotti >= limiteProdotti && !Contiene(p.listaProdotti, risposta.Prodotto)) {
            std::string l = Contati(limiteProdotti, regional);
            return rifiuta("-8", 16, {l},
                           "Il pallet corrente ha raggiunto la soglia massima di prodotti collo (" + l + ")");
        }
        // An empty list, as on a pallet with no live parcels, accepts any document. Otherwise the
        // whole list must equal the parcel's document number, so a pallet that already holds two
        // documents, listed as "A1,A2", takes a parcel of neither.
        if (unico && !p.riferimento.empty() && p.riferimento != risposta.NumeroDoc) {
            rifiuta("-9", 17, {}, "Questo pallet può contenere solo merce con riferimento doc. entrata");
            risposta.Messaggio += " " + p.riferimento;
            return risposta;
        }
        // Refuses a second lot of a product that is already on the pallet. With "P1L7" listed, P1
        // of lot L7 passes, P1 of lot L8 is refused, and P2 passes in any lot because the product
        // is not there yet.
        if (r.LottoObbligatorio && !Contiene(p.prodottiLotto, risposta.Prodotto + risposta.Lotto) &&
            Contiene(p.listaProdotti, risposta.Prodotto)) {
            rifiuta("-10", 18, {}, "Su questo pallet è già presente un altro lotto per il prodotto");
            risposta.Messaggio += " " + risposta.Prodotto;
            return risposta;
        }
    } catch (const std::exception& e) {
        RilanciaSePersa(e);
        risposta.Status = "-1";
        risposta.Messaggio = e.what();
        return risposta;
    }

    bool incerto = false;
    // Runs outside the try, so an exception from the move goes to the caller and is not turned
    // into an answer here. `risposta.Pallet` still holds the pallet found at the scan and becomes
    // the origin in the journal row.
    std::string esito =
        TRiposizionaCollo(archivi, guardie, r.CodicePallet, risposta.Pallet, risposta.Depositante, r.Barcode)
            .Esegui(incerto);
    if (!esito.empty()) {
        risposta.Status = incerto ? "0" : "-1";
        risposta.Messaggio = esito;
    }
    return risposta;
}

// Builds the operation from the answer for the depositor and the mark, as the request holds only
// the scan; a refused scan gives no operation.
std::optional<TOperazione> OperazionePalletPosizionamento(const TPosizPalletPalletRequest& r,
                                                          const TPosizPalletPalletResponse& risposta) {
    if (risposta.Status != "1") return std::nullopt;
    return TOperazione{.Barcode = r.SegnaPallet,
                       .TipoBarcode = "PALLET",
                       .Depositante = risposta.Depositante,
                       .Pallet = risposta.SegnaPallet,
                       .Descrizione = "SELEZIONE PALLET"};
}

std::optional<TOperazione> OperazionePosizione(const TPosizPalletPosizRequest& r,
                                               const TPosizPalletPosizResponse& risposta) {
    // The uncertain outcome "0" gives no operation either, since the move is not known to have
    // taken place.
    if (risposta.Status != "1") return std::nullopt;
    return TOperazione{.Barcode = risposta.Posizione,
                       .TipoBarcode = "POSIZIONE",
                       .Depositante = r.Depositante,
                       .Pallet = r.Segnapallet,
                       .Posizione = risposta.Posizione,
                       .Descrizione = "POSIZ. PALLET"};
}

std::optional<TOperazione> OperazionePalletRiposizionamento(const TRiposizColliPalletRequest& r,
                                                            const TRiposizColliPalletResponse& risposta) {
    if (risposta.Status != "1") return std::nullopt;
    // The barcode is the mark as it was scanned; when the mark was completed with the depositor's
    // code, the completed form is only in the answer.
    return TOperazione{.Barcode = r.SegnaPallet, .TipoBarcode = "PALLET", .Descrizione = "SELEZIONE PALLET"};
}

std::optional<TOperazione> OperazioneColloRiposizionamento(const TRiposizColliColliRequest& r,
                                                           const TRiposizColliColliResponse& risposta) {
    if (risposta.Status != "1") return std::nullopt;
    // Of the four operations here, this is the only one that sets CausaleMovCol.
    return TOperazione{
        .Barcode = r.Barcode, .TipoBarcode = "COLLO", .Descrizione = "SEL.COLLO POS.ASS.", .CausaleMovCol = "PCA"};
}

}  // namespace quarzel::warehouse
