/*
 * Records a parcel leaving the warehouse, first letting it take a booked parcel's place when the
 * picking list calls for that. Esegui holds the pallet's lock and runs Tentativo, which goes
 * through Decidi, a possible replacement, Uscita and Conferma. Parcel data is written in unit E
 * and the portal's barcode exchange in unit P; E commits first, carrying an open-work record from
 * which RiprendiUscita can finish P. A conflict with another terminal rolls both units back and
 * starts a new try, but not once E is committed. Refusals travel back as results, conflicts as
 * exceptions.
 */
#include "warehouse/core/UscitaCollo.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

#include <boost/json/array.hpp>
#include <spdlog/spdlog.h>

#include "platform/Text.h"
#include "users/KvrDBUtility.h"

namespace quarzel::warehouse {

using users::CreaQuery;
using users::CreaQueryLettura;

namespace {

// Stored with each open-work record and used again to find and delete it, so records already
// stored would no longer be found under a changed value.
constexpr const char* kFlusso = "USCITA";           // open work of an exit (TLavoriAperti)
constexpr const char* kPrimaDellUscita = "USCITA";  // savepoint between the replacement and the exit
// Counts the first run too: a conflict on the fifth try goes to the caller.
constexpr int kTentativiSuConflitto = 5;

// A code as a number, 0 when it is none.
int Numero(const std::string& s) { return text::StrToIntDef(text::Trim(s), 0); }
// A pallet's code (BIGINT) names a pallet when it is a number above 0.
bool UnPallet(const std::string& s) {
    auto t = text::Trim(s);
    long long n = 0;
    // The whole trimmed text must be digits that fit a long long: "12a" stops before the end and
    // fails, "0" and "-3" parse but are not above 0, and an empty text gives an error.
    auto [fine, errore] = std::from_chars(t.data(), t.data() + t.size(), n);
    return errore == std::errc() && fine == t.data() + t.size() && n > 0;
}
// Work markers as stored: the start to the second ('mm/dd/yyyy hh:nn:ss'),
// and no work id without a start.
struct TLavorazione {
    db::Value inizio = db::Value::Null(), id = db::Value::Null();
    static TLavorazione Da(const db::Value& inizio, const db::Value& id) {
        TLavorazione l;
        // Both members stay null here, so a work id stored without a start is dropped when the
        // markers move to another parcel.
        if (inizio.IsNull()) return l;
        // Date-times count in days, so 86400 turns them into seconds for the floor: 10:15:30.7
        // becomes 10:15:30. The added millionth of a second keeps a whole second that the floating
        // point holds slightly too low from dropping to the one before.
        l.inizio = db::Value::Timestamp(std::floor(inizio.AsDateTime() * 86400.0 + 1e-6) / 86400.0);
        l.id = id;
        return l;
    }
};
// An order field counts as free when it is empty or exactly "0"; other text, even when it is not a
// number, counts as booked.
bool Impegnato(const std::string& ordine) { return !ordine.empty() && ordine != "0"; }
// Keeps empty strings out of the database: a missing consignee, id or barcode is stored as NULL.
db::Value TestoONull(const std::string& v) { return v.empty() ? db::Value::Null() : db::Value::Text(v); }
db::Value Oggi() { return db::Value::Date(platform::Now()); }

// Inside a catch block of a step that turns database errors into refusals:
// a lost connection and a conflict with another terminal are no answer
// about the data (the exit is asked again or run again).
void RilanciaSeNonRifiuto(const std::exception& e) {
    // A bare throw in a called function passes on the exception being handled with its own type.
    // With no exception being handled it would end the program, so the call belongs in a catch
    // block.
    if (db::IsLostConnection(e) || ConflittoConAltroTerminale(e)) throw;
}

// One barcode exchanged in a portal session.
struct TScambio {
    // Iniziale is the barcode the session's row holds before the exchange and Finale the one it
    // gets; the two Collo fields are the matching parcel codes. IdInserimento is empty until
    // Scambia has read it from the row.
    std::string Sessione, IdInserimento, Iniziale, Finale, ColloIniziale, ColloFinale;
};

// The keys written here are the ones ScambiDaJson reads from the stored open-work record, so both
// must change together, and records already stored keep the old keys.
boost::json::array ScambiInJson(const std::vector<TScambio>& scambi) {
    boost::json::array a;
    for (const auto& s : scambi)
        a.push_back(boost::json::object{{"sessione", s.Sessione},
                                        {"id", s.IdInserimento},
                                        {"iniziale", s.Iniziale},
                                        {"finale", s.Finale},
                                        {"colloIniziale", s.ColloIniziale},
                                        {"colloFinale", s.ColloFinale}});
    return a;
}

std::vector<TScambio> ScambiDaJson(const boost::json::object& dati) {
    std::vector<TScambio> scambi;
    auto* a = dati.if_contains("scambi");
    // A record without a usable list gives no exchanges, and Riprendi then only closes it.
    if (!a || !a->is_array()) return scambi;
    for (const auto& v : a->as_array()) {
        if (!v.is_object()) continue;
        const auto& o = v.as_object();
        // A missing key or a value that is not a string becomes an empty string, so an incomplete
        // entry is still returned.
        auto testo = [&o](const char* k) {
            auto* x = o.if_contains(k);
            return x && x->is_string() ? std::string(x->as_string()) : std::string();
        };
        scambi.push_back({testo("sessione"), testo("id"), testo("iniziale"), testo("finale"), testo("colloIniziale"),
                          testo("colloFinale")});
    }
    return scambi;
}

// Writes one exchange in the portal's unit: the log row, then the session's
// barcode. Run again after a lost commit (`primaVolta` false), it writes only
// while the session's row still holds the initial barcode, so nothing is
// exchanged twice.
void ScriviScambio(db::Transaction& portale, const TScambio& s, bool primaVolta) {
    db::Query q(portale);
    if (!primaVolta) {
        // Without the row's id there is no way to tell whether the exchange was already made, so a
        // repeated run leaves the portal as it is.
        if (s.IdInserimento.empty()) return;
        q.SetSQL("SELECT CODICEPRODOTTO FROM P_STOINSCAR WHERE (IDSESSIONE=:SESSIONE) AND(IDINSERIMENTO=:ID)");
        q.SetString("SESSIONE", s.Sessione).SetString("ID", s.IdInserimento).Open();
        // With an exchange from 800 to 900, a row still reading 800 means the first commit was
        // lost and the work is due; a row reading 900, or no row, means there is nothing to do.
        bool daFare = !q.Eof() && q.Field(0).AsString() == s.Iniziale;
        q.Close();
        if (!daFare) return;
    }
    q.SetSQL(
        "INSERT INTO P_LOGSWAP(ID,DATAORA,IDSESSIONESTOINSCAR,IDRECORDSTOINSCAR,CODICECOLLOINIZIALE,BARCODEINIZIALE,"
        "CODICECOLLOFINALE,BARCODEFINALE) VALUES (GEN_ID(IDP_LOGSWAPCOUNTER,1),:ORA,:SESSIONE,:ID,:COLLOINIZIALE,"
        ":INIZIALE,:COLLOFINALE,:FINALE)");
    q.SetParam("ORA", db::Value::Timestamp(platform::Now()))
        .SetString("SESSIONE", s.Sessione)
        .SetParam("ID", TestoONull(s.IdInserimento))
        .SetParam("COLLOINIZIALE", TestoONull(s.ColloIniziale))
        .SetParam("INIZIALE", TestoONull(s.Iniziale))
        .SetParam("COLLOFINALE", TestoONull(s.ColloFinale))
        .SetParam("FINALE", TestoONull(s.Finale));
    q.ExecSQL();
    q.SetSQL("UPDATE P_STOINSCAR SET CODICEPRODOTTO=:FINALE WHERE (IDSESSIONE=:SESSIONE) AND(CODICEPRODOTTO=:INIZIALE)");
    q.SetString("FINALE", s.Finale).SetString("SESSIONE", s.Sessione).SetString("INIZIALE", s.Iniziale).ExecSQL();
}

// The same, all or nothing: a failed update takes its log row with it.
void ApplicaScambio(db::Transaction& portale, const TScambio& s, bool primaVolta) {
    // The savepoint limits the undo to this one exchange: an earlier exchange in the same portal
    // unit survives when this one fails.
    db::Query(portale, "SAVEPOINT SCAMBIO").ExecSQL();
    try {
        ScriviScambio(portale, s, primaVolta);
    } catch (const std::exception& e) {
        // No statement can run on a lost connection, so the rollback is left out and the original
        // error goes up instead of a second one.
        if (!db::IsLostConnection(e)) db::Query(portale, "ROLLBACK TO SAVEPOINT SCAMBIO").ExecSQL();
        throw;
    }
}

// Shared by the first exchange and by its later completion, so the operator reads the same message
// in both cases.
std::string TestoSwapFallito(const TTestiMessaggi& testi) {
    return testi.TestoMessaggio(kSituazioneServiziColli, 30, {}, "Impossibile\reffettuare swap\rdel collo\rsul portale");
}

// The booked parcel whose place the scanned parcel takes.
struct TSostituzione {
    std::string Collo;         // N, the scanned parcel
    std::string Sostituito;    // B, the booked parcel
    std::string Ordine;        // O, B's order
    std::string Destinatario;  // O's consignee
};

// One parcel's exit: the steps as methods, the run's values as members, the
// units E (`uscita_`) and P (`portale_`).
class TUscitaCollo {
public:
    // Takes references only; the archives, guards and values must outlive the object.
    TUscitaCollo(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie, const TValoriUscita& valori)
        : archivi_(archivi), ctx_(archivi.contesto), testi_(archivi.contesto.testi), guardie_(guardie), v_(valori) {}

    // Fixes the parcel, the open-work key and the pallet once, then repeats the check and the exit
    // until there is an answer. A refusal is returned; an error that cannot be retried is thrown
    // after both units are rolled back.
    TEsitoUscita Esegui() {
        // A scanned barcode is first turned into the parcel's code, because the statements below
        // search by CODICECOLLO.
        collo_ = v_.PerBarcode ? CaricaCollo(archivi_.archivio, v_.Collo, true).Collo : v_.Collo;
        // Key of the open-work record. RiprendiUscita must be given the same value to find it,
        // which is the parcel's code when the caller supplied no reference.
        riferimento_ = v_.Riferimento.empty() ? collo_ : v_.Riferimento;
        guardie_.lavoriAperti.Prepara(archivi_.archivio);  // before E: it may record open work
        palletVecchio_ = PalletDelCollo(archivi_.archivio, collo_);
        // The last parcel of a pallet closes it: exits of one pallet run one
        // at a time, each seeing what the one before committed.
        std::optional<platform::KeyedLocks::Lock> pallet;
        // A parcel without a pallet takes no lock. Otherwise the lock lives until Esegui returns,
        // so it covers the retries and their waits as well as the portal's commit.
        if (UnPallet(palletVecchio_))
            pallet.emplace(guardie_.pallet, ChiavePallet(archivi_.archivio, palletVecchio_));

        for (int tentativo = 1;; ++tentativo) {
            try {
                // Asked again on every try, since the terminal that caused the conflict may have
                // changed this same parcel in the meantime.
                TRisultato stato = ControllaStatoCollo(archivi_.archivio, ctx_, "OUT", v_.PerBarcode, v_.Collo);
                if (!stato.Esito) return Esito(stato);
                return Tentativo();
            } catch (const std::exception& e) {
                // Comes before the decision to throw or retry, so neither way out leaves the
                // failed try's writes pending.
                Annulla();
                // After E's commit the exit is already in the data and a new run would start from
                // a parcel that has left, so even a conflict is passed on.
                if (confermato_ || !ConflittoConAltroTerminale(e) || tentativo == kTentativiSuConflitto) throw;
                spdlog::info("Uscita del collo {}: conflitto con un altro terminale, nuovo tentativo", collo_);
                // The wait grows with the tries: 5, 10, 15 and 20 ms after the first four, then
                // the fifth failure is thrown.
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * tentativo));
            }
        }
    }

    // The portal's exchange that a lost connection left after E: applied
    // again (rows already exchanged stay as they are), then the record goes.
    std::string Riprendi(const TLavoroAperto& lavoro) {
        scambi_ = ScambiDaJson(lavoro.Dati);
        spdlog::info("Uscita {}: completamento dello scambio sul portale rimasto aperto", lavoro.Chiave);
        std::string messaggio;
        try {
            // Passing false makes each exchange look at its row first, which allows this method to
            // run any number of times on the same record.
            for (const auto& s : scambi_) ApplicaScambio(Portale(), s, false);
        } catch (const std::exception& e) {
            // The record stays when the connection is lost, so the exchange can be completed by a
            // later call.
            if (db::IsLostConnection(e)) throw;
            // A refusal ends the work: the exchanges done stay, as on the first scan.
            spdlog::warn("Scambio sul portale non riuscito: {}", e.what());
            messaggio = TestoSwapFallito(testi_);
        }
        // The portal commits before the record is deleted. In the opposite order, a failure
        // between the two would lose the exchange with nothing left to complete it from.
        Portale().Commit();
        ChiudiLavoro(lavoro.Chiave);
        return messaggio;
    }

private:
    // Carries a step's result over to the exit's type. Uscito and DaCompletare keep their
    // defaults; Conferma and CommitPortale fill them in. Esito({}) therefore means "go on", as a
    // default result is an accepted one.
    TEsitoUscita Esito(const TRisultato& r) const {
        TEsitoUscita e;
        e.Esito = r.Esito;
        e.Messaggio = r.Messaggio;
        return e;
    }
    // The text comes from the parcel services situation; the default is passed complete, with its
    // values already in it.
    TEsitoUscita Rifiuto(int numero, const std::vector<std::string>& valori, const std::string& predefinito) const {
        TEsitoUscita e;
        e.Rifiuta(testi_.TestoMessaggio(kSituazioneServiziColli, numero, valori, predefinito));
        return e;
    }
    // Opens E on first use and returns the same unit afterwards, so the steps of a try see each
    // other's writes before the commit.
    db::Transaction& E() {
        if (!uscita_) uscita_ = CreaQuery(archivi_.archivio);
        return uscita_->Transazione();
    }
    // Opened only when the replacement reaches the portal. An exit that does not get that far
    // leaves portale_ null, which CommitPortale takes as nothing to do.
    db::Transaction& Portale() {
        if (!portale_) portale_ = CreaQuery(archivi_.documenti);
        return portale_->Transazione();
    }
    void Annulla() {
        if (uscita_) AnnullaUnita(uscita_->Transazione());
        if (portale_) AnnullaUnita(portale_->Transazione());
    }

    TEsitoUscita Tentativo() {
        // Clears what an earlier try found or wrote, because its units were rolled back. A
        // leftover exchange would be recorded as open work, and a leftover sostituito_ would make
        // a plain refusal commit. The parcel and its pallet stay as Esegui read them.
        sostituzione_ = sostituito_ = false;
        scambi_.clear();
        ordine_.clear();
        nuovoDestinatario_.clear();
        contatoreReset_.clear();
        E();
        uscita_->Riavvia();
        TEsitoUscita r = Decidi();
        if (!r.Esito) {
            // Refused before anything was written, or by the replacement:
            // what the replacement wrote before its refusal stays.
            if (sostituito_ || !scambi_.empty()) return ChiudiRifiuto(r);
            Annulla();
            return r;
        }
        if (sostituzione_) {
            // Set only after a replacement, the one case in which a refused exit must keep earlier
            // writes of the same unit.
            db::Query(E(), std::string("SAVEPOINT ") + kPrimaDellUscita).ExecSQL();
        }
        r = Uscita();
        if (!r.Esito) {
            if (!sostituzione_) {
                Annulla();
                return r;
            }
            // The replacement stays, the exit does not.
            db::Query(E(), std::string("ROLLBACK TO SAVEPOINT ") + kPrimaDellUscita).ExecSQL();
            return ChiudiRifiuto(r);
        }
        return Conferma(r);
    }

    // A refusal after the replacement wrote: E keeps the replacement, P the
    // portal's exchange, committed in that order (P recorded as open work
    // in E until it is in).
    TEsitoUscita ChiudiRifiuto(TEsitoUscita r) {
        // Written before the commit so that the replacement and the note of its unfinished portal
        // part are stored together or not at all.
        if (!scambi_.empty()) ApriLavoro();
        uscita_->Commit();
        confermato_ = true;
        // The refusal stays the answer; a connection lost here only adds to its list of things to
        // complete.
        CommitPortale(r);
        return r;
    }

    // 2-6: the parcel's booking, and the replacement when it takes another's place.
    TEsitoUscita Decidi() {
        db::Query q(E());
        q.SetSQL(
            "SELECT CODICEORDINEIMPEGNO,CONTATORERESET, COALESCE(STATUSAPPARTAGGIO,0) AS STATUSAPPARTAGGIO FROM DETTCOLL "
            "WHERE CODICECOLLO=:COLLO");
        q.SetString("COLLO", collo_).Open();
        std::string ordineImpegno, appartaggio;
        if (!q.Eof()) {
            ordineImpegno = q.FieldByName("CODICEORDINEIMPEGNO").AsString();
            contatoreReset_ = q.FieldByName("CONTATORERESET").AsString();
            appartaggio = q.FieldByName("STATUSAPPARTAGGIO").AsString();
        }
        q.Close();
        // Missing, empty, "0" and non-numeric values all become 0, read as "no order" and "no
        // list". Going through the number also cleans the text: " 4711 " is kept in ordine_ as
        // "4711".
        int ordine = Numero(ordineImpegno);
        int lista = Numero(v_.Lista);
        ordine_ = ordine ? std::to_string(ordine) : std::string();

        if (!lista && !ordine)
            return Rifiuto(16, {collo_},
                           "Il collo\r" + collo_ + "\r" + "non risulta essere" + "\r" + "impegnato");
        // The COALESCE in the query turns NULL into 0, so only a positive status refuses.
        if (Numero(appartaggio) > 0)
            return Rifiuto(17, {collo_}, "Il collo\r" + collo_ + "\r" + "risulta essere" + "\r" + "appartato");

        // With the value "A" the replacement must match product and size, and a parcel booked to
        // an order outside the list may still go on; with other values the product alone counts.
        bool perTaglia = users::ValoreTabXDb(archivi_.archivio, "OUTTipoCollo", 0) == "A";
        // Say the parcel is booked to order 12 and the list is 70. If 12 belongs to 70 the parcel
        // leaves as booked; if not, product mode refuses with message 18 and size mode goes on to
        // the replacement. With list 70 and no order, both modes go straight to the replacement.
        if (lista && ordine) {
            q.SetSQL("SELECT TIPO FROM ORDINI WHERE (LISTADIPRELIEVO=:LISTA)AND(CODICE=:ORDINE)");
            q.SetString("LISTA", v_.Lista).SetString("ORDINE", ordine_).Open();
            bool nellaLista = !q.Eof();
            q.Close();
            if (nellaLista) return Esito({});
            if (!perTaglia)
                return Rifiuto(18, {ordine_, v_.Lista},
                               "Il collo risulta\rimpegnato con\rl'ordine\r" + ordine_ + "\r" + "che non rientra" + "\r" +
                                   "nella lista" + "\r" + v_.Lista);
        } else if (!lista) {
            return Esito({});  // booked, no list: it simply leaves
        }
        // Set before the call because Tentativo and the OUT journal row rely on it once the
        // replacement has succeeded.
        sostituzione_ = true;
        return Sostituzione(perTaglia);
    }

    // 5-6: the booked parcel of the same product (and size) on the list.
    TEsitoUscita Sostituzione(bool perTaglia) {
        db::Query q(E());
        q.SetSQL("SELECT PRODCOLLO, TAGLIA FROM DETTCOLL WHERE CODICECOLLO=:COLLO");
        q.SetString("COLLO", collo_).Open();
        std::string prodotto = q.Eof() ? std::string() : q.Field(0).AsString();
        std::string taglia = q.Eof() ? std::string() : q.Field(1).AsString();
        q.Close();

        const std::string cosa = perTaglia ? "prod. collo/taglia" : "prodotto collo";
        const std::string& lista = v_.Lista;
        q.SetSQL(std::string("SELECT DISTINCT(B.PRODCOLLO) FROM ORDINI A LEFT JOIN DETTCOLL B ON "
                             "(A.CODICE=B.CODICEORDINEIMPEGNO) WHERE ") +
                 (perTaglia ? "(A.LISTADIPRELIEVO=:LISTA)AND(B.TAGLIA LIKE :TAGLIA)" : "A.LISTADIPRELIEVO=:LISTA"));
        q.SetString("LISTA", lista);
        if (perTaglia) q.SetString("TAGLIA", "%" + taglia + "%");
        bool richiesto = false;
        // The LEFT JOIN gives a NULL product for an order without parcels. The null test stops
        // that row from matching a scanned parcel whose own product is empty.
        for (q.Open(); !q.Eof() && !richiesto; q.Next()) richiesto = !q.Field(0).IsNull() && q.Field(0).AsString() == prodotto;
        q.Close();
        if (!richiesto)
            return Rifiuto(perTaglia ? 23 : 21, {collo_, lista},
                           "Il collo\r" + collo_ + "\r" + "presenta un" + "\r" + cosa + "\r" + "non richiesto" + "\r" +
                               "dalla lista di" + "\r" + "prelievo" + "\r" + lista);

        const std::string taglia1 = perTaglia ? "AND(B.TAGLIA=:TAGLIA)" : "";
        // Unlike the query before, this one leaves out parcels already gone, which separates "not
        // requested" from "already fulfilled". A NULL in USCITO counts as still in.
        q.SetSQL("SELECT COUNT(*) FROM ORDINI A LEFT JOIN DETTCOLL B ON (A.CODICE=B.CODICEORDINEIMPEGNO) WHERE "
                 "(A.LISTADIPRELIEVO=:LISTA)AND(B.PRODCOLLO=:PRODOTTO)" +
                 taglia1 + "AND((B.USCITO='0')OR(B.USCITO IS NULL))");
        q.SetString("LISTA", lista).SetString("PRODOTTO", prodotto);
        if (perTaglia) q.SetString("TAGLIA", taglia);
        q.Open();
        // COUNT without grouping returns one row even when nothing matches, so no end-of-data test
        // is needed.
        long long daEvadere = q.Field(0).AsInt64();
        q.Close();
        if (daEvadere < 1)
            return Rifiuto(perTaglia ? 22 : 20, {lista},
                           "Il collo\r" + collo_ + "\r" + "presenta un" + "\r" + cosa + "\r" + "già evaso" + "\r" +
                               "completamente" + "\r" + "per la lista" + "\r" + lista);

        // The grouping reduces the result to distinct pairs of order and parcel, of which the
        // first is used. The statement asks for no order, so which open parcel is replaced is left
        // to the database.
        q.SetSQL("SELECT O.CODICE, D.CODICECOLLO FROM ORDINI O LEFT JOIN DETTCOLL D ON (O.CODICE=D.CODICEORDINEIMPEGNO) "
                 "WHERE (O.LISTADIPRELIEVO=:LISTA)AND(D.PRODCOLLO=:PRODOTTO)" +
                 std::string(perTaglia ? "AND(D.TAGLIA=:TAGLIA)" : "") +
                 "AND((D.USCITO='0')OR(D.USCITO IS NULL)) GROUP BY O.CODICE, D.CODICECOLLO");
        q.SetString("LISTA", lista).SetString("PRODOTTO", prodotto);
        if (perTaglia) q.SetString("TAGLIA", taglia);
        q.Open();
        if (q.Eof())  // another terminal took the last one meanwhile
            return Rifiuto(perTaglia ? 22 : 20, {lista},
                           "Il collo\r" + collo_ + "\r" + "presenta un" + "\r" + cosa + "\r" + "già evaso" + "\r" +
                               "completamente" + "\r" + "per la lista" + "\r" + lista);
        TSostituzione s;
        s.Collo = collo_;
        s.Ordine = q.Field(0).AsString();
        s.Sostituito = q.Field(1).AsString();
        q.Close();
        q.SetSQL("SELECT CLIENTEDESTINATARIO, TIPO FROM ORDINI WHERE CODICE=:ORDINE");
        q.SetString("ORDINE", s.Ordine).Open();
        s.Destinatario = q.Eof() ? std::string() : q.Field(0).AsString();
        std::string tipo = q.Eof() ? std::string() : q.Field(1).AsString();
        q.Close();
        // An order row that is not found leaves tipo empty and is refused here too.
        if (tipo != "TECNICO")
            return Rifiuto(19, {lista},
                           "Il collo\r" + collo_ + "\r" + "non può essere" + "\r" + "associato alla lista" + "\r" +
                               lista + "\r" + "perchè non risultano" + "\r" + "presenti ordini tecnici" + "\r" +
                               "o sono già stati evasi");
        // From here on the journal's OUT row names the order and consignee the parcel has taken
        // over, no longer its own booking.
        ordine_ = s.Ordine;
        nuovoDestinatario_ = s.Destinatario;
        return Esito(perTaglia ? SostituisciColloPerTaglia(s) : SostituisciCollo(s));
    }

    // A replacement's journal row; the list goes on the scanned parcel's
    // booking only.
    TMovimento Movimento(const char* causale, const std::string& collo, const std::string& ordine,
                         const std::string& destinatario, bool conLista = false) const {
        // In the replacement's calls an IMP row names the order the parcel joins and its
        // consignee, a DIS row the order it leaves with an empty consignee. Sostituzione is "1" on
        // both.
        TMovimento m;
        m.Causale = causale;
        m.Data = v_.DataMovimento;
        m.NSequenza = v_.NSequenza;
        m.Depositante = v_.Depositante;
        m.CodiceCollo = collo;
        m.CodiceOrdine = ordine;
        if (conLista) m.ListaOrigine = v_.Lista;
        m.NuovoDestinatario = destinatario;
        m.Sostituzione = "1";
        return m;
    }

    std::string TestoCollegamento(const std::string& collo, const std::string& ordine) const {
        return "Impossibile collegare\ril collo\r" + collo + "\r" + "con l'ordine" + "\r" + ordine;
    }
    // Counterpart of Rifiuto for the replacement steps, which return the plain result type that
    // Esito converts at the end.
    TRisultato RifiutoSostituzione(int numero, const std::vector<std::string>& valori,
                                   const std::string& predefinito) const {
        TRisultato r;
        r.Rifiuta(testi_.TestoMessaggio(kSituazioneServiziColli, numero, valori, predefinito));
        return r;
    }
    TRisultato NonPosizionato(const std::string& collo) const {
        return RifiutoSostituzione(12, {collo},
                                   "Il collo\r" + collo + "\r" + "non può essere" + "\r" + "impegnato perchè" + "\r" +
                                       "non è posizionato");
    }
    // False when the parcel has no pallet row or the pallet's position is empty. The scanned
    // parcel must pass this before it can be booked.
    bool Posizionato(const std::string& collo) {
        db::Query q(E());
        q.SetSQL("SELECT POSIZIONE FROM PALLET WHERE CODICE IN(SELECT PALLET FROM DETTCOLL WHERE CODICECOLLO=:COLLO)");
        q.SetString("COLLO", collo).Open();
        return !q.Eof() && !q.Field(0).AsString().empty();
    }
    // Runs a write of the replacement; false (and the refusal in `r`) on a database error.
    template <class Scrittura>
    bool Scrivi(TRisultato& r, Scrittura scrittura, int numero, const std::vector<std::string>& valori,
                const std::string& predefinito) {
        // A failure undoes none of the earlier steps: their writes stay in E, and Tentativo
        // decides from sostituito_ whether the unit is committed or rolled back.
        try {
            scrittura();
            return true;
        } catch (const std::exception& e) {
            RilanciaSeNonRifiuto(e);
            spdlog::warn("Sostituzione del collo {}: {}", collo_, e.what());
            r = RifiutoSostituzione(numero, valori, predefinito);
            return false;
        }
    }
    bool Giornale(TRisultato& r, const TMovimento& m) {
        // The row is written in E, so it is committed or undone together with the change it
        // describes. A refusal by the journal replaces the step's result and stops the
        // replacement.
        TRisultato g = RegistraMovimento(E(), ctx_, m);
        if (!g.Esito) r = g;
        return g.Esito;
    }

    // The scanned parcel N takes the place of B on order O (product mode).
    TRisultato SostituisciCollo(const TSostituzione& s) {
        const std::string &N = s.Collo, &B = s.Sostituito, &O = s.Ordine;
        db::Query q(E());
        q.SetSQL(
            "SELECT CODICEORDINEIMPEGNO, DATAORDINEDEP, NUMEROORDINEDEP, NUMEROORDINEDEST, RIFERIMENTOSPEDIZIONE1, "
            "RIFERIMENTOSPEDIZIONE2 FROM DETTCOLL WHERE CODICECOLLO=:COLLO");
        q.SetString("COLLO", N).Open();
        std::string ordineN = q.Eof() ? std::string() : q.FieldByName("CODICEORDINEIMPEGNO").AsString();
        db::Value dataOrdineN = q.Eof() ? db::Value::Null() : q.FieldByName("DATAORDINEDEP");
        std::string numeroOrdineN = q.Eof() ? std::string() : q.FieldByName("NUMEROORDINEDEP").AsString();
        q.Close();
        // Decidi has already refused numeric bookings outside the list in this mode. What can
        // still stop here is an order field that Numero reads as 0 but is not free, such as "A12".
        if (Impegnato(ordineN))
            return RifiutoSostituzione(15, {N, ordineN},
                                       "Il collo\r" + N + "\r" + "è già impegnato" + "\r" + "con l'ordine" + "\r" +
                                           ordineN);
        if (!Posizionato(N)) return NonPosizionato(N);

        q.SetSQL(
            "SELECT RIFERIMENTOSPEDIZIONE1, RIFERIMENTOSPEDIZIONE2, DATAORDINEDEP, NUMEROORDINEDEP, NUMEROORDINEDEST "
            "FROM ORDINI WHERE CODICE=:ORDINE");
        q.SetString("ORDINE", O).Open();
        // Reads from whichever result q has open, so the values must be taken before q is closed
        // or given new SQL. A missing order row makes them all NULL.
        auto campo = [&q](const char* c) { return q.Eof() ? db::Value::Null() : q.FieldByName(c); };
        db::Value rif1 = campo("RIFERIMENTOSPEDIZIONE1"), rif2 = campo("RIFERIMENTOSPEDIZIONE2"),
                  dataOrdine = campo("DATAORDINEDEP"), numeroOrdine = campo("NUMEROORDINEDEP"),
                  numeroDest = campo("NUMEROORDINEDEST");
        q.Close();
        // Only data N already carries can conflict. With no date and no number on N every order
        // fits; with number "A7" on N, an order numbered "A8", or one without a number, is refused
        // with message 26.
        bool dataDiversa = !dataOrdineN.IsNull() && (dataOrdine.IsNull() || dataOrdineN.AsString() != dataOrdine.AsString());
        bool numeroDiverso = !numeroOrdineN.empty() && numeroOrdineN != numeroOrdine.AsString();
        if (dataDiversa || numeroDiverso)
            return RifiutoSostituzione(26, {N, O},
                                       "Impossibile collegare\ril collo\r" + N + "\r" + "con l'ordine" + "\r" + O +
                                           "\r" + "per incongruenza dei" + "\r" + "dati ordine");

        TRisultato r;
        auto presente = [](const db::Value& v) { return !v.IsNull() && !v.AsString().empty(); };
        if (!Scrivi(
                r,
                [&] {
                    std::string sql =
                        "UPDATE DETTCOLL SET CODICEORDINEIMPEGNO=:ORDINE, DATAULTIMAMODIFICA=:OGGI, "
                        "DESTINATARIO=:DESTINATARIO, DATAORDINEDEP=:DATAORDINE, NUMEROORDINEDEP=:NUMEROORDINE";
                    // Optional columns are named only when the order has a value, so N keeps its
                    // own references otherwise. The same tests guard the parameters below and must
                    // stay in step, so that each placeholder gets its value.
                    if (presente(rif1)) sql += ", RIFERIMENTOSPEDIZIONE1=:RIF1";
                    if (presente(rif2)) sql += ", RIFERIMENTOSPEDIZIONE2=:RIF2";
                    if (presente(numeroDest)) sql += ", NUMEROORDINEDEST=:NUMERODEST";
                    q.SetSQL(sql + ", OP2=:OP WHERE CODICECOLLO=:COLLO");
                    q.SetString("ORDINE", O).SetParam("OGGI", Oggi()).SetParam("DESTINATARIO", TestoONull(s.Destinatario));
                    q.SetParam("DATAORDINE", dataOrdine).SetParam("NUMEROORDINE", numeroOrdine);
                    if (presente(rif1)) q.SetParam("RIF1", rif1);
                    if (presente(rif2)) q.SetParam("RIF2", rif2);
                    if (presente(numeroDest)) q.SetParam("NUMERODEST", numeroDest);
                    q.SetString("OP", std::to_string(ctx_.operatore)).SetString("COLLO", N).ExecSQL();
                    // Set after the statement has run: if this first write fails the flag stays
                    // false, and the refusal rolls E back instead of committing it.
                    sostituito_ = true;
                },
                13, {N, O}, TestoCollegamento(N, O)))
            return r;
        if (!Giornale(r, Movimento("IMP", N, O, s.Destinatario, true))) return r;
        if (!Scrivi(
                r,
                [&] {
                    // Moves all of B's order lines to N. In this mode N was free, so no lines have
                    // to go the other way.
                    q.SetSQL("UPDATE RIGORD SET CODICECOLLO=:NUOVO WHERE CODICECOLLO=:VECCHIO");
                    q.SetString("NUOVO", N).SetString("VECCHIO", B).ExecSQL();
                },
                27, {B, N, O}, TestoSostituzione(B, N, O)))
            return r;
        std::string ordineB;
        // Must run before the update below, which clears the order that ordineB needs for the DIS
        // row.
        if (GiaUscito(B, ordineB, r)) return r;
        if (!Scrivi(
                r,
                [&] {
                    // Frees B from the order, its date and its number. The consignee and the
                    // shipping references on B are not touched.
                    q.SetSQL(
                        "UPDATE DETTCOLL SET CODICEORDINEIMPEGNO=NULL, DATAORDINEDEP=NULL, NUMEROORDINEDEP=NULL, "
                        "DATAULTIMAMODIFICA=:OGGI, OP2=:OP WHERE CODICECOLLO=:COLLO");
                    q.SetParam("OGGI", Oggi()).SetString("OP", std::to_string(ctx_.operatore)).SetString("COLLO", B);
                    q.ExecSQL();
                },
                28, {B}, "Impossibile\rdisimpegnare\ril collo\r" + B))
            return r;
        if (!Giornale(r, Movimento("DIS", B, ordineB, ""))) return r;
        return ScambiaSuPortale(B, N);
    }

    // The same by product and size; a scanned parcel booked to an order O2
    // of another list (not marked PROPRIETA1 '1') swaps orders with B.
    TRisultato SostituisciColloPerTaglia(const TSostituzione& s) {
        const std::string &N = s.Collo, &B = s.Sostituito, &O = s.Ordine;
        db::Query q(E());
        // The LEFT JOIN keeps the row of a parcel without an order, with the order's columns NULL.
        q.SetSQL(
            "SELECT A.CODICEORDINEIMPEGNO,A.DESTINATARIO, B.LISTADIPRELIEVO,B.PROPRIETA1,A.DATAORAINIZIOLAVORAZIONE, "
            "A.IDLAVORAZIONE FROM DETTCOLL A LEFT JOIN ORDINI B ON (A.CODICEORDINEIMPEGNO=B.CODICE) WHERE "
            "A.CODICECOLLO=:COLLO");
        q.SetString("COLLO", N).Open();
        auto campo = [&q](const char* c) { return q.Eof() ? db::Value::Null() : q.FieldByName(c); };
        std::string O2 = campo("CODICEORDINEIMPEGNO").AsString();
        std::string destinatarioN = campo("DESTINATARIO").AsString();
        std::string proprieta1 = campo("PROPRIETA1").AsString();
        // Both parcels' markers are read before the first write, because the update of N
        // overwrites the values that B is to receive.
        TLavorazione lavorazioneN = TLavorazione::Da(campo("DATAORAINIZIOLAVORAZIONE"), campo("IDLAVORAZIONE"));
        q.Close();
        q.SetSQL("SELECT DATAORAINIZIOLAVORAZIONE,IDLAVORAZIONE FROM DETTCOLL WHERE CODICECOLLO=:COLLO");
        q.SetString("COLLO", B).Open();
        TLavorazione lavorazioneB = TLavorazione::Da(campo("DATAORAINIZIOLAVORAZIONE"), campo("IDLAVORAZIONE"));
        q.Close();

        // Three cases: no O2 gives a plain replacement, O2 with PROPRIETA1 "1" is refused with
        // message 15, and any other O2 gives a swap.
        bool scambio = Impegnato(O2) && proprieta1 != "1";
        if (Impegnato(O2) && !scambio)
            return RifiutoSostituzione(15, {N, O2},
                                       "Il collo\r" + N + "\r" + "è già impegnato" + "\r" + "con l'ordine" + "\r" + O2);
        if (!Posizionato(N)) return NonPosizionato(N);

        TRisultato r;
        if (!Scrivi(
                r,
                [&] {
                    q.SetSQL(
                        "UPDATE DETTCOLL SET CODICEORDINEIMPEGNO=:ORDINE, DATAULTIMAMODIFICA=:OGGI, "
                        "DESTINATARIO=:DESTINATARIO, OP2=:OP, DATAORAINIZIOLAVORAZIONE=:INIZIO, "
                        "IDLAVORAZIONE=:LAVORAZIONE WHERE CODICECOLLO=:COLLO");
                    q.SetString("ORDINE", O).SetParam("OGGI", Oggi()).SetParam("DESTINATARIO", TestoONull(s.Destinatario));
                    q.SetString("OP", std::to_string(ctx_.operatore))
                        .SetParam("INIZIO", lavorazioneB.inizio)
                        .SetParam("LAVORAZIONE", lavorazioneB.id)
                        .SetString("COLLO", N)
                        .ExecSQL();
                    // Set only once N has been changed, so a failure of this first write is still
                    // rolled back as a whole.
                    sostituito_ = true;
                },
                12, {N, O}, TestoCollegamento(N, O)))
            return r;
        // N is journalled out of O2 before it is journalled into O, so the rows read in the order
        // of events. Without a swap there is no earlier booking to close.
        if (scambio && !Giornale(r, Movimento("DIS", N, O2, ""))) return r;
        if (!Giornale(r, Movimento("IMP", N, O, s.Destinatario, true))) return r;
        if (!Scrivi(
                r,
                [&] {
                    if (!scambio) {
                        q.SetSQL("UPDATE RIGORD SET CODICECOLLO=:NUOVO WHERE CODICECOLLO=:VECCHIO");
                        q.SetString("NUOVO", N).SetString("VECCHIO", B).ExecSQL();
                        return;
                    }
                    q.SetSQL("UPDATE RIGORD SET CODICECOLLO=:NUOVO WHERE (CODICECOLLO=:VECCHIO)AND(ORDINE=:ORDINE)");
                    q.SetString("NUOVO", N).SetString("VECCHIO", B).SetString("ORDINE", O).ExecSQL();
                    q.SetSQL("UPDATE RIGORD SET CODICECOLLO=:NUOVO WHERE (CODICECOLLO=:VECCHIO)AND(ORDINE=:ORDINE)");
                    q.SetString("NUOVO", B).SetString("VECCHIO", N).SetString("ORDINE", O2).ExecSQL();
                    if (proprieta1 != "1") {
                        q.SetSQL("UPDATE RIGORDV SET CODICECOLLO=:NUOVO WHERE (CODICECOLLO=:VECCHIO)AND(ORDINE=:ORDINE)");
                        q.SetString("NUOVO", B).SetString("VECCHIO", N).SetString("ORDINE", O2).ExecSQL();
                    }
                },
                27, {B, N, O}, TestoSostituzione(B, N, O)))
            return r;
        std::string ordineB;
        // Reads B's order while B still has it; the update below sets it to O2 or NULL.
        if (GiaUscito(B, ordineB, r)) return r;
        if (!Scrivi(
                r,
                [&] {
                    q.SetSQL(
                        "UPDATE DETTCOLL SET CODICEORDINEIMPEGNO=:ORDINE, DATAULTIMAMODIFICA=:OGGI, "
                        "DESTINATARIO=:DESTINATARIO, OP2=:OP, DATAORAINIZIOLAVORAZIONE=:INIZIO, "
                        "IDLAVORAZIONE=:LAVORAZIONE WHERE CODICECOLLO=:COLLO");
                    // In a swap B takes over O2; otherwise it is left without an order. Either way
                    // it gets the consignee and work markers N had before.
                    q.SetParam("ORDINE", scambio ? db::Value::Text(O2) : db::Value::Null())
                        .SetParam("OGGI", Oggi())
                        .SetParam("DESTINATARIO", TestoONull(destinatarioN))
                        .SetString("OP", std::to_string(ctx_.operatore))
                        .SetParam("INIZIO", lavorazioneN.inizio)
                        .SetParam("LAVORAZIONE", lavorazioneN.id)
                        .SetString("COLLO", B)
                        .ExecSQL();
                },
                scambio ? 29 : 28, scambio ? std::vector<std::string>{B, O2} : std::vector<std::string>{B},
                scambio ? TestoCollegamento(B, O2) : "Impossibile\rdisimpegnare\ril collo\r" + B))
            return r;
        if (!Giornale(r, Movimento("DIS", B, ordineB, ""))) return r;
        // B is journalled out of its old order above and into O2 here, the mirror image of N's two
        // rows.
        if (scambio && !Giornale(r, Movimento("IMP", B, O2, destinatarioN))) return r;
        return ScambiaSuPortale(B, N);
    }

    std::string TestoSostituzione(const std::string& B, const std::string& N, const std::string& O) const {
        return "Impossibile sostituire\ril collo\r" + B + "\r" + "con il collo" + "\r" + N + "per l'ordine" + "\r" + O;
    }
    // B must still be in; its order is read for the "DIS" row.
    bool GiaUscito(const std::string& B, std::string& ordineB, TRisultato& r) {
        // A parcel that is not found counts as still in and gives an empty order. The refusal
        // leaves N's writes in E, so Tentativo commits them with the refusal.
        db::Query q(E());
        q.SetSQL("SELECT USCITO, CODICEORDINEIMPEGNO FROM DETTCOLL WHERE CODICECOLLO=:COLLO");
        q.SetString("COLLO", B).Open();
        bool uscito = !q.Eof() && q.Field(0).AsString() == "1";
        ordineB = q.Eof() ? std::string() : q.Field(1).AsString();
        if (uscito) r = RifiutoSostituzione(7, {B}, "il collo\r" + B + "\r" + "è già uscito");
        return uscito;
    }

    // The portal lists N's barcode in B's place and B's in N's, in the
    // sessions still open. Only when the document archive has its tables.
    TRisultato ScambiaSuPortale(const std::string& B, const std::string& N) {
        TRisultato r;
        // An archive without these tables is a success with no exchange, so scambi_ stays empty
        // and no open work is recorded.
        if (!users::EsisteTabella(archivi_.documenti, "P_ORDINI") ||
            !users::EsisteTabella(archivi_.documenti, "P_STOINSCAR"))
            return r;
        auto barcode = [this](const std::string& collo) {
            db::Query q(E(), "SELECT CODICEABARRE FROM DETTCOLL WHERE CODICECOLLO=:COLLO");
            q.SetString("COLLO", collo).Open();
            return q.Eof() ? std::string() : q.Field(0).AsString();
        };
        std::string barcodeB = barcode(B), barcodeN = barcode(N);
        try {
            // Both sessions are found before either row changes. After the first exchange B's old
            // row carries N's barcode, and a search for N could then find B's session.
            std::string sessioneB = SessioneAperta(barcodeB), sessioneN = SessioneAperta(barcodeN);
            if (!sessioneB.empty()) Scambia({sessioneB, "", barcodeB, barcodeN, B, N});
            if (!sessioneN.empty()) Scambia({sessioneN, "", barcodeN, barcodeB, N, B});
        } catch (const std::exception& e) {
            // A refusal can come after the first exchange was made. That one is already in scambi_
            // and is committed with the replacement; the failed one was undone and is not in the
            // list.
            RilanciaSeNonRifiuto(e);
            spdlog::warn("Scambio sul portale dei colli {} e {}: {}", B, N, e.what());
            r.Rifiuta(TestoSwapFallito(testi_));
        }
        return r;
    }
    std::string SessioneAperta(const std::string& barcode) {
        // Sessions authorised or confirmed, or parked less than three hours ago.
        double limite = platform::Now() - 3.0 / 24.0;
        limite = std::floor(limite * 1440.0 + 1e-7) / 1440.0;
        db::Query q(Portale());
        q.SetSQL(
            "SELECT A.IDSESSIONE FROM P_STOINSCAR A LEFT JOIN P_ORDINI B ON (A.IDSESSIONE=B.IDSESSIONE) WHERE "
            "(A.CODICEPRODOTTO=:BARCODE) AND( (B.STATUS='AUTORIZZATO') OR(B.STATUS='CONFERMA AGE') "
            "OR((B.STATUS='PARCHEGGIATO') AND(B.DATAORAORDINE>:LIMITE)) ) AND(A.STATUS='1')");
        q.SetString("BARCODE", barcode).SetParam("LIMITE", db::Value::Timestamp(limite)).Open();
        // An empty result means no open session holds the barcode, and the caller then skips that
        // exchange. If several match, the first row returned counts.
        return q.Eof() ? std::string() : q.Field(0).AsString();
    }
    void Scambia(TScambio s) {
        db::Query q(Portale());
        // The id must be read before the exchange, as the row is found by the barcode about to be
        // replaced. It goes into the open-work record, where a later completion needs it to check
        // the row.
        q.SetSQL("SELECT IDINSERIMENTO FROM P_STOINSCAR WHERE (IDSESSIONE=:SESSIONE) AND(CODICEPRODOTTO=:BARCODE)");
        q.SetString("SESSIONE", s.Sessione).SetString("BARCODE", s.Iniziale).Open();
        s.IdInserimento = q.Eof() ? std::string() : q.Field(0).AsString();
        q.Close();
        ApplicaScambio(Portale(), s, true);
        // Added only after the exchange succeeded, so the list holds exactly what is written in P
        // and not yet committed.
        scambi_.push_back(std::move(s));
    }

    // 7-9: the parcel leaves, its pallet with it when it was the last, and the journal says so.
    TEsitoUscita Uscita() {
        try {
            db::Query q(E(), "UPDATE DETTCOLL SET USCITO=1, DATAULTIMAMODIFICA=:OGGI, OP2=:OP WHERE CODICECOLLO=:COLLO");
            q.SetParam("OGGI", Oggi()).SetString("OP", std::to_string(ctx_.operatore)).SetString("COLLO", collo_);
            q.ExecSQL();
        } catch (const std::exception& e) {
            RilanciaSeNonRifiuto(e);
            TEsitoUscita r;
            // The database's own text is added after the translated message.
            r.Rifiuta(testi_.TestoMessaggio(kSituazioneServiziColli, 24, {collo_},
                                            "Impossibile creare il movimento d'uscita del collo " + collo_) +
                      "\r" + e.what());
            return r;
        }
        // Uses the pallet read at the start, the one whose lock Esegui holds. The call shares unit
        // E with the parcel's update, so neither is stored without the other.
        if (UnPallet(palletVecchio_)) {
            try {
                UscitaPallet(E(), ctx_.operatore, collo_, palletVecchio_);
            } catch (const std::exception& e) {
                RilanciaSeNonRifiuto(e);
                spdlog::warn("Uscita del pallet {} col collo {}: {}", palletVecchio_, collo_, e.what());
                return Rifiuto(25, {collo_}, "Impossibile far uscire\ril pallet che\rconteneva il collo\r" + collo_);
            }
        }
        TMovimento m;
        m.Causale = "OUT";
        m.Data = v_.DataMovimento;
        m.NSequenza = v_.NSequenza;
        m.Depositante = v_.Depositante;
        m.CodiceCollo = collo_;
        m.CodiceOrdine = ordine_;
        m.ListaOrigine = v_.Lista;
        m.ContatoreReset = contatoreReset_;
        // After a replacement the consignee comes from the order taken over; otherwise the
        // caller's value is used.
        m.NuovoDestinatario = sostituzione_ ? nuovoDestinatario_ : v_.Destinatario;
        m.Sostituzione = sostituzione_ ? "1" : "0";
        m.TipoDoc = v_.TipoDoc;
        m.NDoc = v_.NDoc;
        m.DataDoc = v_.DataDoc;
        m.CodicePalletOrigine = v_.PalletOrigine;
        m.CodicePalletDestinaz = v_.PalletDestinazione;
        return Esito(RegistraMovimento(E(), ctx_, m));
    }

    // 10: E commits; then the portal's unit, recorded as open work until it is in.
    TEsitoUscita Conferma(TEsitoUscita r) {
        // The record goes into E before its commit, so an exit cannot be stored with a pending
        // exchange that nobody knows about.
        if (!scambi_.empty()) ApriLavoro();
        ctx_.Pausa("uscita-commit-collo");
        // The function passed in answers from the data whether the exit was stored: the parcel's
        // USCITO reads 1. It uses the connection it is handed, not unit E.
        bool noto = CommitVerificato(E(), archivi_.archivio, "Uscita del collo " + collo_, [this](db::Connection& c) {
            auto q = CreaQueryLettura(c);
            q->SetSQL("SELECT USCITO FROM DETTCOLL WHERE CODICECOLLO=:COLLO");
            q->SetString("COLLO", collo_).Open();
            return !q->Eof() && q->Field(0).AsString() == "1";
        });
        // Thrown before Uscito is set, so an exit whose commit is in doubt is reported neither as
        // done nor as refused.
        if (!noto) throw EEsitoIncerto("Uscita del collo " + collo_ + ": esito del commit non noto");
        // From here Esegui no longer starts a new try.
        confermato_ = true;
        r.Uscito = true;
        ctx_.Pausa("uscita-collo");
        CommitPortale(r);
        return r;
    }

    // Called only with exchanges to record. Everything the completion needs is in the record
    // itself, since the later call knows just the reference.
    void ApriLavoro() {
        TLavoroAperto l{kFlusso, riferimento_, ctx_.operatore, {}};
        l.Dati = {{"collo", collo_}, {"scambi", ScambiInJson(scambi_)}};
        TLavoriAperti::Apri(E(), l);
    }
    // After E: the portal's unit, then the record of it goes. A lost
    // connection leaves the record for the next scan.
    void CommitPortale(TEsitoUscita& r) {
        if (!portale_) return;
        // Looking for sessions opens P even when none is found, so the unit has to be ended here
        // without a commit.
        if (scambi_.empty()) {
            AnnullaUnita(Portale());  // it only read
            return;
        }
        try {
            // If the connection is lost after this commit but before the record goes, the
            // completion finds rows that already hold the final barcode, writes nothing and
            // deletes the record.
            portale_->Commit();
            ctx_.Pausa("uscita-portale");
            ChiudiLavoro(riferimento_);
        } catch (const std::exception& e) {
            // Only a lost connection is absorbed: E is in, so the answer stands and DaCompletare
            // names what is left. Other errors go up, and confermato_ keeps Esegui from running
            // the exit again.
            if (!db::IsLostConnection(e)) throw;
            spdlog::warn("Collo {}: connessione persa dopo l'uscita, scambio sul portale da completare: {}", collo_,
                         e.what());
            AnnullaUnita(Portale());
            r.DaCompletare.push_back("scambio sul portale");
        }
    }
    void ChiudiLavoro(const std::string& chiave) {
        // Uses a unit of its own, because E has already ended by the time the portal's part is in.
        auto q = CreaQuery(archivi_.archivio);
        TLavoriAperti::Chiudi(q->Transazione(), kFlusso, chiave);
        q->Commit();
    }

    // These refer to the caller's objects and are not owned; both functions below use the object
    // within a single statement, while their arguments are alive.
    const TArchiviMagazzino& archivi_;
    const TContestoMagazzino& ctx_;
    const TTestiMessaggi& testi_;
    TGuardieMagazzino& guardie_;
    const TValoriUscita& v_;

    std::unique_ptr<users::TQueryTransazione> uscita_;  // unit E, started by the first try
    std::unique_ptr<users::TQueryTransazione> portale_;                              // unit P

    // The first three are set once by Esegui and hold for all tries; contatoreReset_ is read again
    // by Decidi in each try and copied to the OUT row.
    std::string collo_, riferimento_, palletVecchio_, contatoreReset_;
    std::string ordine_;             // the booked order, or the target order after a replacement
    std::string nuovoDestinatario_;  // the target order's consignee
    bool sostituzione_ = false;      // the parcel takes another's place
    bool sostituito_ = false;        // the replacement wrote to the parcels
    bool confermato_ = false;        // E committed: nothing is run again
    std::vector<TScambio> scambi_;   // the portal's exchanges written in P
};

}  // namespace

TEsitoUscita UscitaCollo(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie, const TValoriUscita& valori) {
    // A new object for each exit, so no state passes from one parcel to the next.
    return TUscitaCollo(archivi, guardie, valori).Esegui();
}

std::string RiprendiUscita(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie,
                           const std::string& riferimento) {
    // No record under this reference means nothing is pending, and the answer is empty, the same
    // as after a successful completion. A text comes back only when the portal refused the
    // exchange.
    auto lavoro = guardie.lavoriAperti.Trova(archivi.archivio, kFlusso, riferimento);
    if (!lavoro) return {};
    // Only the reference is filled in: Riprendi works from the record and does not read the
    // parcel's other values.
    TValoriUscita valori;
    valori.Riferimento = riferimento;
    return TUscitaCollo(archivi, guardie, valori).Riprendi(*lavoro);
}

}  // namespace quarzel::warehouse
