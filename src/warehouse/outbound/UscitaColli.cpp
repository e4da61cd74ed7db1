/*
 * Turns a scanned list or carton into a status, a message and counts. PassoCartone compares the
 * scan with two command barcodes, else resolves the mark to a carton code, takes the list's lock
 * and hands the carton to TUscitaCartone, which checks it, locks its parcels and moves them one by
 * one. Refusals travel as negative statuses, "0" means a commit whose outcome is unknown, and
 * other errors escape as exceptions. Locks go into the caller's TBlocchiRichiesta, so they outlive
 * these functions; the list's lock comes before the parcels' locks. Counts are read last, once the
 * exit itself has succeeded.
 */
#include "warehouse/outbound/UscitaColli.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "platform/Text.h"
#include "users/KvrDBUtility.h"
#include "warehouse/core/UscitaCollo.h"

namespace quarzel::warehouse {

using users::CreaQuery;
using users::CreaQueryLettura;

namespace {

// Goes out with Status "0" when UscitaCollo throws EEsitoIncerto. Scanning again is a usable way
// on, because ColliDentro picks up just the parcels not yet marked as out.
constexpr const char* kEsitoIncertoCartone =
    "Esito incerto:\rconnessione al\rdatabase persa.\rRipetere la lettura\rdel cartone";
// Asks for a check of the count, not for a new scan: the update is relative, so a repeat could add
// a second step.
constexpr const char* kEsitoIncertoComando =
    "Esito incerto:\rconnessione al\rdatabase persa.\rVerificare i\rpallet chiusi";
// A note beside an operation that has already been stored; it does not change the Status.
constexpr const char* kConteggiNonDisponibili = "Conteggi non\rdisponibili";

// A value that AsInt64 cannot convert counts as 0, so the step goes on.
std::int32_t Intero(const db::Value& v) {
    try {
        return static_cast<std::int32_t>(v.AsInt64());
    } catch (const std::exception&) {
        return 0;
    }
}

// The list's number: its barcode without any "SL".
std::string NumeroLista(std::string barcode) {
    // Each search resumes where the last removal was made: "SL00123" gives "00123", and "SL12SL3"
    // gives "123".
    for (auto p = barcode.find("SL"); p != std::string::npos; p = barcode.find("SL", p)) barcode.erase(p, 2);
    return barcode;
}

// The list's CODICE, found by its barcode ("" when there is none).
std::string CodiceLista(db::Connection& archivio, const std::string& barcode) {
    auto q = CreaQueryLettura(archivio);
    q->SetSQL("SELECT CODICE, CODICEABARRE FROM LISPREL WHERE CODICEABARRE=:BARCODE");
    q->SetString("BARCODE", barcode).Open();
    // Terminals know the list by CODICEABARRE, while ORDINI.LISTADIPRELIEVO refers to CODICE; this
    // is the step between the two.
    return q->Eof() ? std::string() : q->Field(0).AsString();
}

// Both stay 0 for a barcode that names no list.
struct TConteggiLista {
    std::int32_t presenti = 0;  // ColliPres
    std::int32_t spediti = 0;   // ColliSpa
};

// The two counts have different bases: presenti counts joined rows of orders and cartons, spediti
// counts distinct cartons with at least one parcel out. A carton with 1 of 3 parcels out is
// therefore already in spediti.
TConteggiLista ConteggiLista(db::Connection& archivio, const std::string& barcode) {
    TConteggiLista c;
    std::string lista = CodiceLista(archivio, barcode);
    if (lista.empty()) return c;
    auto q = CreaQueryLettura(archivio);
    q->SetSQL(
        "SELECT COUNT(*) FROM ORDINI A LEFT JOIN CARTONIPKLIST B ON (A.CODICE=B.CODICEORDINE) WHERE "
        "A.LISTADIPRELIEVO=:LISTA");
    q->SetString("LISTA", lista).Open();
    c.presenti = Intero(q->Field(0));
    // The same query object runs the second statement, so the first result is closed before the
    // SQL changes.
    q->Close();
    // The joins give one row per parcel, so three parcels out of one carton are three rows but
    // count once. COUNT(DISTINCT) skips NULL, so a parcel out that lies in no carton adds nothing.
    q->SetSQL(
        "SELECT COUNT(DISTINCT(D.CODICECARTONE)) FROM LISPREL A LEFT JOIN ORDINI B ON A.CODICE=B.LISTADIPRELIEVO "
        "LEFT JOIN DETTCOLL C ON B.CODICE=C.CODICEORDINEIMPEGNO LEFT JOIN DETTPKLIST D ON C.CODICECOLLO=D.CODICECOLLO "
        "WHERE A.CODICEABARRE=:BARCODE AND C.USCITO=1");
    q->SetString("BARCODE", barcode).Open();
    c.spediti = Intero(q->Field(0));
    return c;
}

// Filters by barcode and depositor, the same pair that PalletChiusiComando updates by, so it reads
// back the row that was counted. No matching row gives 0.
std::int32_t PalletChiusi(db::Connection& archivio, const std::string& barcode, const std::string& depositante) {
    auto q = CreaQueryLettura(archivio);
    q->SetSQL("SELECT CLOSEDPALLETS FROM LISPREL WHERE CODICEABARRE=:BARCODE AND CODICEDEPOSITANTE=:DEPOSITANTE");
    q->SetString("BARCODE", barcode).SetString("DEPOSITANTE", depositante).Open();
    return q->Eof() ? 0 : Intero(q->Field(0));
}

// Counts after a carton left; a lost connection leaves them 0 and says so.
template <class Risposta>
void Conteggi(db::Connection& archivio, const std::string& barcode, Risposta& risposta) {
    // The parcels have left by now, so a lost connection must not turn the answer into a failure.
    // Other errors still escape.
    try {
        // Both counts are read into c before either is copied: a connection lost between the two
        // queries leaves both at 0, not one filled and one empty.
        TConteggiLista c = ConteggiLista(archivio, barcode);
        risposta.ColliPres = c.presenti;
        risposta.ColliSpa = c.spediti;
    } catch (const std::exception& e) {
        if (!db::IsLostConnection(e)) throw;
        spdlog::warn("Lista {}: conteggi non letti: {}", barcode, e.what());
        // The "\r" goes in just between two texts, so an empty Messaggio does not begin with a
        // blank line.
        risposta.Messaggio += std::string(risposta.Messaggio.empty() ? "" : "\r") + kConteggiNonDisponibili;
    }
}

// "INCPL" or "DECPL" + the list's number: one pallet more or less closed.
TUscitaColliCartoneResponse PalletChiusiComando(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie,
                                                TBlocchiRichiesta& blocchi, const TUscitaColliCartoneRequest& r,
                                                int passo) {
    // Just the sign of passo is used: the step is one pallet whatever its size. Status "2" means
    // counted and "0" unknown.
    TUscitaColliCartoneResponse risposta;
    // Commands of one list count one at a time (a second would meet the
    // first's uncommitted row).
    blocchi.Blocca(guardie.lista, ChiaveArchivio(archivi.archivio, {"LISTA", r.Lista}));
    auto q = CreaQuery(archivi.archivio);
    // COALESCE lets a list never counted before start from zero: NULL plus one is 1, where plain
    // SQL arithmetic would stay NULL. The operator is one of two fixed characters; the barcode and
    // depositor are bound as parameters.
    q->SetSQL(std::string("UPDATE LISPREL SET CLOSEDPALLETS = COALESCE(CLOSEDPALLETS,0) ") + (passo > 0 ? "+" : "-") +
              " 1 WHERE CODICEABARRE=:BARCODE AND CODICEDEPOSITANTE=:DEPOSITANTE");
    q->SetString("BARCODE", r.Lista).SetString("DEPOSITANTE", r.ClienteDepositante).ExecSQL();
    archivi.contesto.Pausa("uscita-pallet-chiusi");
    try {
        q->Commit();
    } catch (const std::exception& e) {
        if (!db::IsLostConnection(e)) throw;
        // The count may or may not have changed: scanning the command again could count twice.
        spdlog::warn("Lista {}: connessione persa al commit dei pallet chiusi: {}", r.Lista, e.what());
        AnnullaUnita(q->Transazione());
        risposta.Status = "0";
        risposta.Messaggio = kEsitoIncertoComando;
        return risposta;
    }
    // Set before the count is read back: the update is committed, so a connection lost in that
    // read costs the number but not the success, and OperazioneCartone still makes a row for the
    // command.
    risposta.Status = "2";
    try {
        risposta.ClosedPallets = PalletChiusi(archivi.archivio, r.Lista, r.ClienteDepositante);
    } catch (const std::exception& e) {
        if (!db::IsLostConnection(e)) throw;
        risposta.Messaggio = kConteggiNonDisponibili;
    }
    return risposta;
}

// Starts as "-1", which does not reach the caller: a failed check goes through Rifiuta, which
// overwrites it, and Uscita returns values of its own.
struct TEsitoCartone {
    std::string Status = "-1";
    std::string Messaggio;
};

// Every parcel of a carton still in leaves, in turn, under one movement
// sequence. The first refusal stops it: the parcels already out stay out.
class TUscitaCartone {
public:
    // Made for one Esegui call: colli_ is filled but not emptied, so a second call would add the
    // parcels again. The archives, guards and locks are held by reference and must outlive the
    // object. Here lista is the list's CODICE, not its barcode.
    TUscitaCartone(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie, TBlocchiRichiesta& blocchi,
                   std::string cartone, std::string lista)
        : archivi_(archivi),
          testi_(archivi.contesto.testi),
          guardie_(guardie),
          blocchi_(blocchi),
          cartone_(std::move(cartone)),
          lista_(std::move(lista)) {}

    // The order counts: Cartone() reads the order, depositor and display name that Ordine() and
    // Uscita() use, and ColliDentro() finds the parcels that BloccaColli() makes keys from. A
    // check that fails has already stored its refusal in esito_.
    TEsitoCartone Esegui() {
        if (!Cartone() || !Ordine()) return esito_;
        ColliDentro();
        if (colli_.empty()) {
            // When Cartone() found a single parcel under the carton's own mark, that parcel
            // exists, and since it is not among those still in, it has left. Otherwise the answer
            // can just say that nothing is there to move. Both cases give "-5".
            if (x_ == segnaPk_)
                return Rifiuta("-5", 8, {cartone_}, FormattaMessaggio("Il cartone %s è già uscito", {segnaPk_}));
            return Rifiuta("-5", 7, {cartone_}, FormattaMessaggio("Il cartone %s non ha colli da far uscire", {cartone_}));
        }
        BloccaColli();
        return Uscita();
    }

private:
    // Stores the refusal and also returns it: Esegui passes the value straight on, while the bool
    // checks ignore it and return false.
    TEsitoCartone Rifiuta(const char* status, int numero, const std::vector<std::string>& valori,
                          const std::string& predefinito) {
        esito_.Status = status;
        esito_.Messaggio = testi_.TestoMessaggio(kSituazioneUscita, numero, valori, predefinito);
        return esito_;
    }

    // 1. The carton must be closed.
    bool Cartone() {
        auto q = CreaQueryLettura(archivi_.archivio);
        q->Riavvia();
        q->SetSQL("SELECT CODICEDEPOSITANTE, CHIUSURACARTONE, CODICEORDINE, SEGNAPK FROM CARTONIPKLIST WHERE CODICE=:CARTONE");
        q->SetString("CARTONE", cartone_).Open();
        if (q->Eof()) {
            Rifiuta("-2", 3, {}, "Il cartone sparato\rnon è presente\rin archivio");
            return false;
        }
        // The fields are copied before Close(), because q then runs a second statement.
        depositante_ = q->FieldByName("CODICEDEPOSITANTE").AsString();
        std::string chiuso = q->FieldByName("CHIUSURACARTONE").AsString();
        ordine_ = q->FieldByName("CODICEORDINE").AsString();
        segnaPk_ = q->FieldByName("SEGNAPK").AsString();
        q->Close();
        // Just the text "1" counts as closed; any other value is refused.
        if (chiuso != "1") {
            Rifiuta("-2", 4, {cartone_}, "Il cartone\r" + cartone_ + "\r" + "non è ancora" + "\r" + "chiuso");
            return false;
        }
        // A carton that is one parcel under its own barcode is named by it.
        q->SetSQL(
            "SELECT LIST(B.CODICEABARRE) FROM DETTPKLIST A INNER JOIN DETTCOLL B ON A.CODICECOLLO=B.CODICECOLLO WHERE "
            "A.CODICECARTONE=:CARTONE GROUP BY A.CODICECARTONE");
        q->SetString("CARTONE", cartone_).Open();
        // LIST joins the barcodes with commas: one parcel "A1" in a carton marked "A1" makes x_
        // "A1", while two parcels give "A1,A2", which differs from the mark, so x_ is the carton's
        // code. A carton without parcels forms no group and ends in Eof.
        bool unico = !q->Eof() && !segnaPk_.empty() && q->Field(0).AsString() == segnaPk_;
        x_ = unico ? segnaPk_ : cartone_;
        return true;
    }

    // 2. Its order must belong to this list.
    bool Ordine() {
        auto q = CreaQueryLettura(archivi_.archivio);
        q->SetSQL("SELECT LISTADIPRELIEVO FROM ORDINI WHERE CODICE=:ORDINE");
        // An empty order code is bound as NULL, which "=" never matches, so a carton without an
        // order gets "-4" and cannot meet an order row whose code is blank.
        q->SetParam("ORDINE", ordine_.empty() ? db::Value::Null() : db::Value::Text(ordine_)).Open();
        if (q->Eof()) {
            Rifiuta("-4", 6, {x_, ordine_},
                    "Il cartone\r" + x_ + "\r" + "si riferisce" + "\r" + "all'ordine" + "\r" + ordine_ + "\r" +
                        "che è" + "\r" + "inesistente");
            return false;
        }
        // Blanks around the stored code do not count: "L12  " belongs to list "L12".
        if (std::string(text::Trim(q->Field(0).AsString())) != lista_) {
            Rifiuta("-3", 5, {x_, lista_},
                    "Il cartone\r" + x_ + "\r" + "non appartiene" + "\r" + "alla lista" + "\r" + lista_);
            return false;
        }
        return true;
    }

    // 3. The parcels still in.
    void ColliDentro() {
        // The LEFT JOIN keeps a carton line that has no DETTCOLL row: its USCITO is NULL, so it
        // counts as still in and goes on to UscitaCollo with the others.
        auto q = CreaQueryLettura(archivi_.archivio);
        q->SetSQL(
            "SELECT A.CODICECOLLO, B.CODICEABARRE FROM DETTPKLIST A LEFT JOIN DETTCOLL B ON "
            "(A.CODICECOLLO=B.CODICECOLLO) WHERE ((B.USCITO IS NULL)OR(B.USCITO='0')) AND(A.CODICECARTONE=:CARTONE)");
        q->SetString("CARTONE", cartone_);
        for (q->Open(); !q->Eof(); q->Next()) colli_.push_back({q->Field(0).AsString(), q->Field(1).AsString()});
    }

    // No other scan of these parcels (a check-in, another carton) runs
    // until this request has closed its archives. Keys are taken in order,
    // so two cartons sharing parcels cannot wait for each other.
    void BloccaColli() {
        std::vector<std::string> chiavi;
        // A parcel without a barcode is locked by "#" and its code; otherwise all such parcels
        // would share one key and block each other.
        for (const auto& c : colli_)
            chiavi.push_back(ChiaveArchivio(archivi_.archivio, {c.barcode.empty() ? "#" + c.codice : c.barcode}));
        std::sort(chiavi.begin(), chiavi.end());
        // std::unique drops just neighbouring repeats, so it relies on the sort above. Without it,
        // a barcode found twice in the carton would be locked twice by the same request.
        chiavi.erase(std::unique(chiavi.begin(), chiavi.end()), chiavi.end());
        for (auto& k : chiavi) blocchi_.Blocca(guardie_.barcode, std::move(k));
    }

    // 5. One sequence for the whole carton, then each parcel.
    TEsitoCartone Uscita() {
        // The parcels share v and only Collo changes in the loop, so sequence, date and reference
        // are the same for the whole carton. The sequence is drawn after the checks and locks, so
        // a refused carton uses none.
        TValoriUscita v;
        v.Lista = lista_;
        v.OrdineCartone = ordine_;
        v.Depositante = depositante_;
        v.NSequenza = NuovaSequenzaMovimento(archivi_.archivio);
        v.DataMovimento = platform::DateToStr(platform::Now(), archivi_.contesto.regional);
        v.Riferimento = cartone_;
        std::size_t usciti = 0;
        for (const auto& c : colli_) {
            v.Collo = c.codice;
            TEsitoUscita u;
            try {
                u = UscitaCollo(archivi_, guardie_, v);
            } catch (const EEsitoIncerto& e) {
                // Whether this parcel left is unknown, so the answer gives no number of parcels
                // out, and the loop stops rather than move more.
                spdlog::warn("Cartone {}: {}", cartone_, e.what());
                return {"0", kEsitoIncertoCartone};
            } catch (const std::exception& e) {
                // Nothing of the carton left: the failure is the answer.
                if (usciti == 0) throw;
                // Some parcels left: the answer says so.
                spdlog::warn("Cartone {}: interrotto dopo {} colli usciti: {}", cartone_, usciti, e.what());
                // Both answers say how many parcels are out; they differ in how they name the
                // cause.
                if (db::IsLostConnection(e)) return {"-21", MessaggioConnessionePersa(InParte(usciti), {}, "cartone")};
                return {"-21", InParte(usciti) + "\r" + e.what()};
            }
            if (!u.Esito) {
                if (u.DaCompletare.empty()) return {"-21", u.Messaggio};
                // The "\r" is put in here, so substr(1) drops the first character of a text built
                // with an empty opening. It needs that text not to be empty.
                return {"-21", u.Messaggio + "\r" + MessaggioConnessionePersa("", u.DaCompletare, "cartone").substr(1)};
            }
            // Counted before DaCompletare is looked at: the parcel has left even if something of
            // it remains to be completed.
            ++usciti;
            if (!u.DaCompletare.empty()) {
                // With 3 parcels, work left over on the third gives "1" and "Cartone uscito.",
                // while on the second it gives "-21" with 2 of 3 out, and the third is not tried.
                bool tutti = usciti == colli_.size();
                return {tutti ? "1" : "-21",
                        MessaggioConnessionePersa(tutti ? "Cartone uscito." : InParte(usciti), u.DaCompletare,
                                                  "cartone")};
            }
        }
        return {"1", ""};
    }
    // The total is the parcels that were in when this scan began, not all those of the carton:
    // with 5 parcels, 2 gone earlier and 1 out now, it says 1 of 3.
    std::string InParte(std::size_t usciti) const {
        return "Cartone uscito\rin parte: " + std::to_string(usciti) + " colli\rsu " + std::to_string(colli_.size()) +
               ".";
    }

    struct TColloCartone {
        std::string codice, barcode;
    };

    const TArchiviMagazzino& archivi_;
    const TTestiMessaggi& testi_;
    TGuardieMagazzino& guardie_;
    TBlocchiRichiesta& blocchi_;
    const std::string cartone_, lista_;
    TEsitoCartone esito_;
    // Empty until Cartone() has run. x_ is how Ordine() names the carton in its refusals: the mark
    // for a single-parcel carton, otherwise the code.
    std::string depositante_, ordine_, segnaPk_, x_;
    std::vector<TColloCartone> colli_;
};

}  // namespace

// Only reads, and takes no lock. Depositante is set before the check for a confirmed list, so the
// "-4" answer carries it too; both refusals leave the counts at 0.
TUscitaColliListaResponse PassoLista(const TArchiviMagazzino& archivi, const TUscitaColliListaRequest& richiesta) {
    TUscitaColliListaResponse risposta;
    const auto& testi = archivi.contesto.testi;
    risposta.Status = "1";
    risposta.Lista = richiesta.Lista;
    auto q = CreaQueryLettura(archivi.archivio);
    q->Riavvia();
    q->SetSQL("SELECT DATACREAZIONE, CODICEDEPOSITANTE, CONFERMATA FROM LISPREL WHERE CODICEABARRE=:BARCODE");
    q->SetString("BARCODE", richiesta.Lista).Open();
    if (q->Eof()) {
        risposta.Status = "-5";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneUscita, 2, {}, "Lista inesistente\ro codice a barre\rerrato");
        return risposta;
    }
    risposta.Depositante = q->FieldByName("CODICEDEPOSITANTE").AsString();
    if (q->FieldByName("CONFERMATA").AsString() == "1") {
        risposta.Status = "-4";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneUscita, 1, {}, "Lista già\rconfermata");
        return risposta;
    }
    risposta.ListaDataCreazione = TestoCampo(q->FieldByName("DATACREAZIONE"), archivi.contesto.regional);
    q->Close();
    TConteggiLista c = ConteggiLista(archivi.archivio, richiesta.Lista);
    risposta.ColliPres = c.presenti;
    risposta.ColliSpa = c.spediti;
    // The request carries no depositor, so the one just read from the list's row is used.
    risposta.ClosedPallets = PalletChiusi(archivi.archivio, richiesta.Lista, risposta.Depositante);
    return risposta;
}

TUscitaColliCartoneResponse PassoCartone(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie,
                                         TBlocchiRichiesta& blocchi, const TUscitaColliCartoneRequest& richiesta) {
    // For list "SL00123" the commands are "INCPL00123" and "DECPL00123". A command for another
    // list, such as "INCPL00124", matches neither and is looked up as a carton mark.
    std::string numero = NumeroLista(richiesta.Lista);
    if (richiesta.Cartone == "INCPL" + numero) return PalletChiusiComando(archivi, guardie, blocchi, richiesta, +1);
    if (richiesta.Cartone == "DECPL" + numero) return PalletChiusiComando(archivi, guardie, blocchi, richiesta, -1);

    TUscitaColliCartoneResponse risposta;
    {
        // The block ends this query before the wait for the list's lock.
        auto q = CreaQueryLettura(archivi.archivio);
        q->SetSQL(
            "SELECT * FROM CARTONIPKLIST A LEFT JOIN CLIENTIDES B ON (A.CODICEDEPOSITANTE=B.CODICEDEP)AND "
            "(A.CODICEDESTINATARIO=B.CODICE) WHERE A.SEGNAPK=:SEGNAPK");
        q->SetString("SEGNAPK", richiesta.Cartone).Open();
        if (q->Eof()) {
            risposta.Status = "-2";
            risposta.Messaggio = archivi.contesto.testi.TestoMessaggio(
                kSituazioneUscita, 3, {}, "Il cartone sparato\rnon è presente\rin archivio");
            return risposta;
        }
        // Read by position because CLIENTIDES has a CODICE too, so the name would not tell the two
        // apart.
        risposta.Cartone = q->Field(0).AsString();  // A.CODICE: the carton's columns come first
        risposta.Depositante = q->FieldByName("CODICEDEPOSITANTE").AsString();
    }
    risposta.CodiceBarreCartone = richiesta.Cartone;
    risposta.Status = "1";

    // Loadings of one list run one at a time: two terminals on one carton,
    // or two parcels that could take the same booked parcel's place.
    blocchi.Blocca(guardie.lista, ChiaveArchivio(archivi.archivio, {"LISTA", richiesta.Lista}));
    // Runs under the list's lock and before the parcels are read, so ColliDentro sees the state it
    // leaves behind.
    std::string ripresa = RiprendiUscita(archivi, guardie, risposta.Cartone);
    TEsitoCartone uscita =
        TUscitaCartone(archivi, guardie, blocchi, risposta.Cartone, CodiceLista(archivi.archivio, richiesta.Lista))
            .Esegui();
    risposta.Messaggio = uscita.Messaggio;
    // The resumption's text is added to a refusal as well, since it tells of work apart from this
    // carton's outcome.
    if (!ripresa.empty()) risposta.Messaggio += std::string(risposta.Messaggio.empty() ? "" : "\r") + ripresa;
    // Counts are not read for a refused or partly loaded carton, so they stay 0 in that answer.
    if (uscita.Status != "1") {
        risposta.Status = uscita.Status;
        return risposta;
    }
    Conteggi(archivi.archivio, richiesta.Lista, risposta);
    return risposta;
}

// Does not check that the list exists: an unknown barcode gives Status "1" with no rows.
TUscitaColliInterrogaListaResponse InterrogaLista(db::Connection& archivio, const TContestoMagazzino&,
                                                  const TUscitaColliListaRequest& richiesta) {
    TUscitaColliInterrogaListaResponse risposta;
    risposta.Status = "1";
    auto q = CreaQueryLettura(archivio);
    // GROUP BY folds the parcels of a carton into one row for each position and pallet: four on
    // one pallet make one row, split over two pallets they make two. Positions sort by characters
    // 1-2, then 4-5, then 3, so "01A02" and "01B02" both come before "01A03".
    q->SetSQL(
        "SELECT E.SEGNAPK AS CARTONE ,F.POSIZIONE AS POSIZ ,F.PROGSEGNAPALLET AS PALLET FROM LISPREL A LEFT JOIN "
        "ORDINI B ON (A.CODICE=B.LISTADIPRELIEVO) LEFT JOIN DETTCOLL C ON (B.CODICE=C.CODICEORDINEIMPEGNO) LEFT JOIN "
        "DETTPKLIST D ON (C.CODICECOLLO=D.CODICECOLLO) LEFT JOIN CARTONIPKLIST E ON (D.CODICECARTONE=E.CODICE) LEFT "
        "JOIN PALLET F ON (C.PALLET=F.CODICE) WHERE (A.CODICEABARRE=:BARCODE) AND(COALESCE(C.USCITO,0)=0) GROUP BY "
        "CARTONE ,F.POSIZIONE ,F.PROGSEGNAPALLET ORDER BY SUBSTRING(F.POSIZIONE FROM 1 FOR 2), SUBSTRING(F.POSIZIONE "
        "FROM 4 FOR 2), SUBSTRING(F.POSIZIONE FROM 3 FOR 1), CARTONE");
    q->SetString("BARCODE", richiesta.Lista);
    for (q->Open(); !q->Eof(); q->Next()) {
        // An order of the list without parcels joins as a row of nothing.
        if (q->Field(0).IsNull() && q->Field(1).IsNull() && q->Field(2).IsNull()) continue;
        // A parcel that lies in no carton keeps its row as long as it has a position or a pallet.
        risposta.Colli.push_back({q->Field(0).AsString(), q->Field(1).AsString(), q->Field(2).AsString()});
    }
    return risposta;
}

// No row is made for a refused list.
std::optional<TOperazione> OperazioneLista(const TUscitaColliListaRequest& r, const TUscitaColliListaResponse& risposta) {
    if (risposta.Status != "1") return std::nullopt;
    return TOperazione{.Barcode = r.Lista,
                       .TipoBarcode = "LISTA",
                       .Depositante = risposta.Depositante,
                       .Lista = r.Lista,
                       .Descrizione = "SELEZIONE LISTA"};
}

// An uncertain "0" makes no row, even though its change may have been stored. Closed-pallet
// commands get the same description and movement cause as cartons, so just the INCPL or DECPL in
// Barcode tells them apart.
std::optional<TOperazione> OperazioneCartone(const TUscitaColliCartoneRequest& r,
                                             const TUscitaColliCartoneResponse& risposta) {
    // "2": a closed-pallet command was counted.
    if (risposta.Status != "1" && risposta.Status != "2") return std::nullopt;
    return TOperazione{.Barcode = r.Cartone,
                       .TipoBarcode = "CARTONE",
                       .Lista = r.Lista,
                       .Descrizione = "USCITA CARTONE",
                       .CausaleMovCol = "OUC"};
}

}  // namespace quarzel::warehouse
