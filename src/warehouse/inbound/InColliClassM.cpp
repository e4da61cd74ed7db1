/*
 * Checks in one class-M parcel, which already has its row in DETTCOLL, and answers the product
 * scan that comes before it. A parcel scan runs under two locks: it finishes work left open for
 * the barcode, validates, then hands the chosen pre-loaded piece to a single-use object that does
 * the check-in. Two databases are written, with no common transaction: the warehouse archive gets
 * the parcel, the document archive the consumed piece. An open-work record, committed with the
 * parcel, bridges the gap between them. Once that commit has taken place the parcel stays in, and
 * later failures change only the answer.
 */
#include "warehouse/inbound/InColliClassM.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "users/KvrDBUtility.h"
#include "warehouse/inbound/IngressoCollo.h"

namespace quarzel::warehouse {

using users::CreaQuery;
using users::CreaQueryLettura;
using users::ValoreTabXDb;

namespace {

// Half of the record's key, the barcode being the other half. Opening, finding and closing must
// all use this same value, or a record already stored would no longer be found by the next scan.
constexpr const char* kFlusso = "INCOLLI_M";  // the check-in's open work (TLavoriAperti)

// An empty text goes to the database as NULL, so a parcel without pallet, recipient or value gets
// no empty string in those columns.
db::Value TestoONull(const std::string& v) { return v.empty() ? db::Value::Null() : db::Value::Text(v); }

// Shared by the first check-in and by the resumed one, so the operator reads the same refusal in
// both cases.
std::string TestoPrecaricoNonAggiornato(const TTestiMessaggi& testi, const std::string& progressivo) {
    return testi.TestoMessaggio(kSituazioneIngresso, 38, {progressivo},
                                "Impossibile settare\rin quenby lo\rstatus del collo\r" + progressivo);
}

// The pre-loaded piece the parcel consumes: marked in and given the
// parcel's barcode. The same update again changes nothing more.
void ConsumaPrecarico(db::Connection& documenti, const std::string& progressivo, const std::string& barcode) {
    // A unit of its own in the document archive. On failure it is undone and the error passed on
    // unchanged, because the callers treat a lost connection and a refused update differently.
    auto q = CreaQuery(documenti);
    try {
        q->SetSQL("UPDATE COLLIQNB SET STATUS='11', CODICEABARREFERRANT=:BARCODE WHERE PROGRESSIVO=:PROGRESSIVO");
        q->SetString("BARCODE", barcode).SetString("PROGRESSIVO", progressivo).ExecSQL();
        q->Commit();
    } catch (const std::exception&) {
        AnnullaUnita(q->Transazione());
        throw;
    }
}

// Commits on its own, after the piece has been consumed or refused. Removing the record any
// earlier would lose the only trace of a piece still to be consumed.
void ChiudiLavoro(db::Connection& archivio, const std::string& barcode) {
    auto q = CreaQuery(archivio);
    TLavoriAperti::Chiudi(q->Transazione(), kFlusso, barcode);
    q->Commit();
}

// The parcel's validation, stopping at the first refusal; on success
// `ColloQnbCompatibile` names the pre-loaded piece it will consume.
TInColliInputColliResponse ValidaColloClassM(const TArchiviIngresso& archivi, const TInColliInputColliRequest& r) {
    TInColliInputColliResponse risposta;
    const auto& testi = archivi.contesto.testi;
    // Fills the shared answer and returns a copy of it, so each check below can refuse in a single
    // return statement.
    auto rifiuta = [&](const char* status, int numero, const std::string& predefinito) {
        risposta.Status = status;
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, numero, {}, predefinito);
        return risposta;
    };
    // Stands as the status if the announcement check refuses without setting another one.
    risposta.Status = "-1";
    if (!ColloAnnunciato(archivi, r.Barcode, risposta)) return risposta;

    auto collo = CreaQueryLettura(archivi.archivio);
    collo->SetSQL("SELECT ENTRATO,PRODCOLLO FROM DETTCOLL WHERE CODICEABARRE=:BARCODE");
    collo->SetString("BARCODE", r.Barcode).Open();
    if (collo->Eof()) return rifiuta("-39", 31, "Collo non\rpresente in\rDovrel");
    // Tested before the product, because a check-in writes ENTRATO and PRODCOLLO together: a
    // parcel already in would otherwise be reported as one with a product assigned.
    if (collo->Field(0).AsString() == "1") return rifiuta("-39", 32, "Collo già\rentrato");
    if (!collo->Field(1).AsString().empty()) return rifiuta("-39", 33, "Collo con\rprodotto collo\rgià assegnato");

    // IS DISTINCT FROM also accepts a NULL status, which a plain <> '11' would drop. The first row
    // returned is taken, whichever it is. Nothing is marked here: the article lock held by the
    // caller keeps another scan from choosing the same row before it is consumed.
    auto precarico = CreaQueryLettura(archivi.documenti);
    precarico->SetSQL(
        "SELECT PROGRESSIVO FROM COLLIQNB WHERE (DEPOSITANTE=:DEPOSITANTE) AND(ARTICOLO=:ARTICOLO) AND(STATUS IS "
        "DISTINCT FROM '11')");
    precarico->SetString("DEPOSITANTE", r.ClienteDepositante).SetString("ARTICOLO", r.ProdottoCollo).Open();
    if (precarico->Eof())
        return rifiuta("-41", 34, "Per il prodotto\rcollo corrente\rnon c'è disponibilità\rin Quenby");
    risposta.ColloQnbCompatibile = precarico->Field(0).AsString();
    risposta.Status = "1";
    return risposta;
}

// One class-M check-in of a validated parcel. Units of work: the document
// lookups; `magazzino_` = W, which creates the inbound document (committed
// on its own) and then, all or nothing, gives the parcel its product, pallet,
// lot, history and journal with the record of its open work; the pre-load
// piece consumed in the document archive; the record's removal.
class TIngressoColloClassM {
public:
    // Keeps references to the archives, the guards and the request, which must outlive the object;
    // only the piece's number is its own copy.
    TIngressoColloClassM(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                         const TInColliInputColliRequest& richiesta, std::string progressivo)
        : archivi_(archivi),
          testi_(archivi.contesto.testi),
          guardie_(guardie),
          r_(richiesta),
          progressivo_(std::move(progressivo)) {}

    // Runs the steps in their fixed order: document data, inbound document, parcel unit,
    // pre-loaded piece, counts. Each early return gives back the answer as the failed step left
    // it, and the counts are filled in only when everything succeeded.
    TInColliInputColliResponse Esegui() {
        risposta_.Status = "1";
        Documento();
        auto indoc = DocumentoIngresso(
            archivi_, guardie_, *magazzino_, r_.ClienteDepositante, dataDdt_, r_.NDdt,
            ColonneDocumentoIngresso({r_.ClienteDepositante, r_.NDdt, destinatario_, r_.RifDocQnb, dataDdt_, causale_,
                                      fornitore_, cliente_, sospeso_},
                                     [this](const char* c) { return Dettaglio(c); }, true));
        if (!indoc) return Rifiuta("-103", 35, {}, "Impossibile creare\ril documento\rdi ingresso");
        indoc_ = *indoc;

        guardie_.lavoriAperti.Prepara(archivi_.archivio);  // W records the open work
        // The first function is the unit's work, the second tells from a given connection whether
        // the parcel is in. The work may be run again, so it must set afresh whatever it leaves in
        // the members.
        TEsitoCollo esito = EseguiUnitaCollo(
            *magazzino_, archivi_, r_.Barcode, [this] { return ColloNelMagazzino(); },
            [this](db::Connection& c) {
                // The row's existence proves nothing here, since a class-M parcel has its row
                // before the check-in. Only ENTRATO='1' shows that the unit was committed.
                auto q = CreaQueryLettura(c);
                q->SetSQL("SELECT ENTRATO FROM DETTCOLL WHERE CODICEABARRE=:BARCODE");
                q->SetString("BARCODE", r_.Barcode).Open();
                return !q->Eof() && q->Field(0).AsString() == "1";
            });
        if (!ColloEntrato(esito, risposta_)) return risposta_;
        archivi_.contesto.Pausa("ingresso-collo");
        // False also covers a lost connection, where the Status is "1" and the message says what
        // is missing. Returning here keeps that message as it is.
        if (!PrecaricoConsumato()) return risposta_;
        risposta_.Status = "1";
        auto conteggi = ConteggiDopoIngresso(archivi_, indoc_, codiceDocumento_, r_.Barcode, risposta_.Messaggio);
        risposta_.ColliAttesi = conteggi.attesi;
        risposta_.ColliScansionati = conteggi.letti;
        return risposta_;
    }

private:
    TInColliInputColliResponse Rifiuta(const char* status, int numero, const std::vector<std::string>& valori,
                                       const std::string& predefinito) {
        risposta_.Status = status;
        risposta_.Messaggio = testi_.TestoMessaggio(kSituazioneIngresso, numero, valori, predefinito);
        return risposta_;
    }
    // The same refusal as a bool, for the steps of W, where false means that the unit must not be
    // committed.
    bool RifiutaW(const char* status, int numero, const std::vector<std::string>& valori,
                  const std::string& predefinito) {
        Rifiuta(status, numero, valori, predefinito);
        return false;
    }

    // 1-2. The pre-loaded document and its details.
    void Documento() {
        auto q = CreaQueryLettura(archivi_.documenti);
        q->Riavvia();
        q->SetSQL("SELECT * FROM DOCQNB WHERE CODICE=:CODICE");
        q->SetString("CODICE", r_.RifDocQnb).Open();
        if (!q->Eof()) {
            auto f = [&q](const char* c) { return q->FieldByName(c); };
            codiceDocumento_ = f("CODICE").AsString();
            destinatario_ = f("DESTINATARIO").AsString();
            causale_ = f("CAUSALE");
            fornitore_ = f("CODICEFORNITOREPROVENIENZA");
            cliente_ = f("CODICECLIENTEPROVENIENZA");
            valoreCollo_ = f("VALORECOLLO").AsString();
            // The value is handled as text with a decimal point: "12,50" becomes "12.50".
            std::replace(valoreCollo_.begin(), valoreCollo_.end(), ',', '.');
        }
        q->Close();
        // The configured default recipient fills in when the document names none.
        if (destinatario_.empty()) destinatario_ = ValoreTabXDb(archivi_.archivio, "CodDestDefault", 0);
        // These columns are kept by name, for the inbound document and for the parcel's expiry
        // date and lot.
        q->SetSQL(
            "SELECT SOSPESO,DATASCADENZA,NUMEROCARTONI,LOTTODEFAULT ,ETICHETTATURA ,PROTOCOLLO ,DATAPROTOCOLLO "
            ",NOPROTOCOLLO ,NOTE_NOPROTOCOLLO ,RIFERIMENTIALTRIDOC ,DATACREAZIONEDOCENTRATA ,DATAARRIVOMERCE "
            ",DATAINIZIOFATTURAZIONE ,NUMEROCARTONIARRIVATI ,NCOLLIDOCND ,NCARTONIDOCND ,NUMEROINTEGRAZIONE "
            ",NUMEROPRATICAANOMALIE FROM DOCQNB WHERE (CODICE=:CODICE)");
        q->SetString("CODICE", r_.RifDocQnb).Open();
        if (!q->Eof())
            for (std::size_t i = 0; i < q->FieldCount(); ++i) dettagli_.emplace_back(q->FieldName(i), q->Field(i));
        sospeso_ = Dettaglio("SOSPESO").AsString() == "1";
        // The delivery note's date and number as the terminal scanned them.
        dataDdt_ = DataDaTestoRegionale(r_.DataDdt, archivi_.contesto.regional);
    }
    // The name must match the column exactly as the query returned it. An unknown name raises no
    // error and gives NULL, as does a document without details.
    db::Value Dettaglio(std::string_view colonna) const {
        for (const auto& [nome, valore] : dettagli_)
            if (nome == colonna) return valore;
        return db::Value::Null();
    }
    // Only an empty text turns into NULL; dates, numbers and values already NULL pass through
    // unchanged.
    db::Value ValoreONull(const db::Value& v) const {
        return v.GetType() == db::Value::Type::Text && v.AsString().empty() ? db::Value::Null() : v;
    }

    // 4-8 in W: the parcel, its lot, pallet, history and journal, and the
    // record of the piece it still has to consume.
    bool ColloNelMagazzino() {
        const auto& ctx = archivi_.contesto;
        db::Transaction& w = magazzino_->Transazione();
        db::Query q(w);
        q.SetSQL("SELECT CODICECOLLO FROM DETTCOLL WHERE CODICEABARRE=:BARCODE");
        q.SetString("BARCODE", r_.Barcode).Open();
        // Needed by the history and journal rows below, and read again on every run of the unit.
        collo_ = q.Eof() ? std::string() : q.Field(0).AsString();
        q.Close();
        db::Value scadenza = ValoreONull(Dettaglio("DATASCADENZA"));
        try {
            // Sets in one statement the two columns the validation tests, ENTRATO and PRODCOLLO,
            // so a later scan of the barcode is refused.
            q.SetSQL(
                "UPDATE DETTCOLL SET PALLET=:PALLET, PRODCOLLO=:PRODOTTO, DESTINATARIO=:DESTINATARIO, "
                "DATAULTIMAMODIFICA=:OGGI, ENTRATO='1', OP2=:OP, TIPOCOLLO='A', CODICEDOCUMENTOINGRESSO=:INDOC, "
                "VALOREMERCE=:VALORE, INGRESSOCONDESTNOASS='1', SOSPESO=:SOSPESO, DATASCADENZA=:SCADENZA WHERE "
                "CODICEABARRE=:BARCODE");
            q.SetParam("PALLET", TestoONull(r_.Pallet))
                .SetString("PRODOTTO", r_.ProdottoCollo)
                .SetParam("DESTINATARIO", TestoONull(destinatario_))
                .SetParam("OGGI", db::Value::Date(platform::Now()))
                .SetString("OP", std::to_string(ctx.operatore))
                .SetString("INDOC", indoc_)
                .SetParam("VALORE", TestoONull(valoreCollo_))
                .SetString("SOSPESO", sospeso_ ? "1" : "0")
                .SetParam("SCADENZA", scadenza)
                .SetString("BARCODE", r_.Barcode);
            q.ExecSQL();
        } catch (const std::exception& e) {
            // Comes before the refusal, so that an error which must leave the unit is not answered
            // as a problem of this parcel.
            RilanciaInW(e);
            spdlog::warn("Collo {} non aggiornato: {}", r_.Barcode, e.what());
            return RifiutaW("-104", 36, {}, "Impossibile settare\ril collo sparato");
        }
        try {
            // The parcel's own barcode fills both barcode columns. Expiry date and default lot
            // come from the document and may be NULL.
            q.SetSQL(
                "INSERT INTO BRENZILASS( BARCODEFERRANT, BARCODEBRENZIL, CODICEITEMBRENZIL, DATASCADENZA, LOTTO ) "
                "VALUES(:BARCODE,:BARCODE,:PRODOTTO,:SCADENZA,:LOTTO)");
            q.SetString("BARCODE", r_.Barcode)
                .SetString("PRODOTTO", r_.ProdottoCollo)
                .SetParam("SCADENZA", scadenza)
                .SetParam("LOTTO", ValoreONull(Dettaglio("LOTTODEFAULT")));
            q.ExecSQL();
        } catch (const std::exception& e) {
            RilanciaInW(e);
            spdlog::warn("Lotto del collo {} non scritto: {}", r_.Barcode, e.what());
            // Shows the operator the same text as the failed parcel update; only the status, -105
            // instead of -104, tells the two apart.
            return RifiutaW("-105", 36, {}, "Impossibile settare\ril collo sparato");
        }
        // One call writes both history and journal, and `passo` names the one that failed. A
        // history failure gets its text here, while a journal failure brings its own message.
        TEsitoStorico storico = StoricoEGiornale(w, ctx,
                                                 {indoc_, r_.ClienteDepositante, collo_, r_.Barcode, r_.ProdottoCollo,
                                                  valoreCollo_, destinatario_, r_.Pallet, r_.DataDdt, r_.NDdt});
        if (storico.passo == TEsitoStorico::Passo::Storico)
            return RifiutaW("-106", 37, {r_.Barcode, indoc_}, TestoStoricoFallito(r_.Barcode, indoc_));
        if (storico.passo == TEsitoStorico::Passo::Giornale) {
            risposta_.Status = "-107";
            risposta_.Messaggio = storico.messaggio;
            return false;
        }
        // Written in W, so parcel and record are committed together. Written after the commit, a
        // connection lost in between would leave the parcel in and its piece free, with nothing to
        // tell the next scan. The piece's number is all the completion needs besides the barcode.
        TLavoriAperti::Apri(w, {kFlusso, r_.Barcode, ctx.operatore, {{"progressivo", progressivo_}}});
        return true;
    }

    // 9. The pre-loaded piece consumed, then the record goes. A lost
    // connection leaves the record: the parcel is in, the answer says what
    // is missing, and the next scan of the barcode completes it.
    bool PrecaricoConsumato() {
        try {
            ConsumaPrecarico(archivi_.documenti, progressivo_, r_.Barcode);
            archivi_.contesto.Pausa("ingresso-precarico");
        } catch (const std::exception& e) {
            // Must be told apart from a refusal: here the record has to stay, so the method leaves
            // before the removal below.
            if (db::IsLostConnection(e)) {
                spdlog::warn("Collo {} entrato, precarico {} da completare: {}", r_.Barcode, progressivo_, e.what());
                risposta_.Status = "1";
                risposta_.Messaggio = MessaggioDaCompletare({"stato precarico"});
                return false;
            }
            // The parcel is already committed and stays in; the negative status reports only that
            // its piece was not marked.
            spdlog::warn("Collo precaricato {} non aggiornato: {}", progressivo_, e.what());
            risposta_.Status = "-107";
            risposta_.Messaggio = TestoPrecaricoNonAggiornato(testi_, progressivo_);
            // A refusal ends the work: the record goes all the same.
        }
        try {
            ChiudiLavoro(archivi_.archivio, r_.Barcode);
        } catch (const std::exception& e) {
            // Other errors go up to the caller, although parcel and piece are both committed by
            // now.
            if (!db::IsLostConnection(e)) throw;
            // The piece is consumed; the record left makes the next scan do it once more, harmlessly.
            spdlog::warn("Collo {}: lavoro aperto non rimosso: {}", r_.Barcode, e.what());
        }
        // After a refusal this is false, so Esegui returns the refusal instead of going on to the
        // counts.
        return risposta_.Status == "1";
    }

    const TArchiviIngresso& archivi_;
    const TTestiMessaggi& testi_;
    TGuardieMagazzino& guardie_;
    const TInColliInputColliRequest& r_;
    const std::string progressivo_;
    TInColliInputColliResponse risposta_;

    // Initialised from `archivi_`, so it must stay declared after it: members are built in order
    // of declaration.
    std::unique_ptr<users::TQueryTransazione> magazzino_ = CreaQuery(archivi_.archivio);  // unit W

    std::string codiceDocumento_, destinatario_, valoreCollo_;
    db::Value causale_, fornitore_, cliente_, dataDdt_;
    std::vector<std::pair<std::string, db::Value>> dettagli_;
    bool sospeso_ = false;
    std::string indoc_, collo_;
};

// The piece a lost connection left unconsumed after the parcel entered.
std::string RiprendiIngressoClassM(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                                   const std::string& barcode) {
    // An empty result means either that nothing was open or that the completion succeeded; the
    // caller needs no distinction, as it only appends a text when there is one.
    auto lavoro = guardie.lavoriAperti.Trova(archivi.archivio, kFlusso, barcode);
    if (!lavoro) return {};
    auto* p = lavoro->Dati.if_contains("progressivo");
    std::string progressivo = p && p->is_string() ? std::string(p->as_string()) : std::string();
    spdlog::info("Collo {}: completamento dell'ingresso rimasto aperto", barcode);
    std::string messaggio;
    try {
        ConsumaPrecarico(archivi.documenti, progressivo, barcode);
    } catch (const std::exception& e) {
        // The record is still there, so this scan fails and the next one tries again. A refusal,
        // in contrast, is reported once and closes the work, or every later scan would repeat it.
        if (db::IsLostConnection(e)) throw;
        spdlog::warn("Collo precaricato {} non aggiornato: {}", progressivo, e.what());
        messaggio = TestoPrecaricoNonAggiornato(archivi.contesto.testi, progressivo);
    }
    ChiudiLavoro(archivi.archivio, barcode);
    return messaggio;
}

}  // namespace

// Answers -2 when the depositor has no such product, -3 when it exists but no piece is free, and 1
// otherwise. It takes no lock and reserves nothing, so the parcel scan looks for a free piece
// again.
TInColliInputProdColResponse PassoProdottoClassM(const TArchiviIngresso& archivi,
                                                 const TInColliInputProdColRequest& r) {
    TInColliInputProdColResponse risposta;
    const auto& testi = archivi.contesto.testi;
    risposta.Status = "-1";
    auto prodotto = CreaQueryLettura(archivi.archivio);
    prodotto->SetSQL("SELECT * FROM PRODCOL WHERE (CODICEDEPOSITANTE=:DEPOSITANTE) AND(CODICEPRODCOLLO=:PRODOTTO)");
    prodotto->SetString("DEPOSITANTE", r.ClienteDepositante).SetString("PRODOTTO", r.ProdottoCollo).Open();
    if (prodotto->Eof()) {
        risposta.Status = "-2";
        risposta.Messaggio =
            testi.TestoMessaggio(kSituazioneIngresso, 40, {}, "Il prodotto collo\rsparato non è\rpresente in archivio");
        return risposta;
    }
    risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, 39, {}, "Prodotto collo presente in Angrafica");
    // Stays true with status -3 as well: the product is known, only its pieces are used up.
    risposta.ProdColloPresente = true;

    // Counts by the same rule the parcel validation uses. Of five rows, two with '11', one NULL
    // and two with another status, three are free.
    auto disponibili = CreaQueryLettura(archivi.documenti);
    disponibili->SetSQL(
        "SELECT COUNT(*) AS TOT FROM COLLIQNB WHERE (DEPOSITANTE=:DEPOSITANTE) AND(ARTICOLO=:PRODOTTO) AND((STATUS IS "
        "NULL)OR(STATUS<>'11'))");
    disponibili->SetString("DEPOSITANTE", r.ClienteDepositante).SetString("PRODOTTO", r.ProdottoCollo).Open();
    // Read without testing for an empty result, because a COUNT without grouping returns exactly
    // one row, 0 included.
    long long tot = disponibili->Field(0).AsInt64();
    if (tot == 0) {
        risposta.Status = "-3";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, 34, {},
                                                  "Per il prodotto\rcollo sparato\rnon c'è disponibilità\rin Quenby");
        return risposta;
    }
    risposta.Status = "1";
    // Extends the message set above; with three free pieces it ends in ": 3)".
    risposta.Messaggio += "\r(" + testi.TestoMessaggio(kSituazioneIngresso, 41, {}, "Quantità disponibile in Quenby") +
                          ": " + std::to_string(tot) + ")";
    return risposta;
}

// The locks belong to the caller's `blocchi`, so they cover the whole check-in and not just the
// validation. The barcode is locked before the open work is looked up, and the article before a
// piece is chosen: a second parcel of the article then finds the first one's piece already marked
// '11'.
TInColliInputColliResponse RiceviColloClassM(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                                             TBlocchiRichiesta& blocchi, const TInColliInputColliRequest& richiesta) {
    // One scan of a barcode at a time, whatever the check-in variant.
    BloccaBarcode(archivi, guardie, blocchi, richiesta.Barcode);
    std::string ripresa = RiprendiIngressoClassM(archivi, guardie, richiesta.Barcode);
    // Parcels of one article take its free pre-loaded pieces one at a time.
    blocchi.Blocca(guardie.articolo,
                   ChiaveArchivio(archivi.documenti, {richiesta.ClienteDepositante, richiesta.ProdottoCollo}));
    TInColliInputColliResponse validazione = ValidaColloClassM(archivi, richiesta);
    // A parcel whose work was resumed is already in, so the validation normally refuses it; what
    // the completion could not do is added below that answer.
    if (!ripresa.empty()) validazione.Messaggio += "\r" + ripresa;
    if (validazione.Status != "1") return validazione;
    return TIngressoColloClassM(archivi, guardie, richiesta, validazione.ColloQnbCompatibile).Esegui();
}

// The scanned code is a product, not a parcel, so it goes in the Barcode field with PRODCOL as its
// type.
TOperazione OperazioneProdottoClassM(const TInColliInputProdColRequest& r) {
    return {.Barcode = r.ProdottoCollo,
            .TipoBarcode = "PRODCOL",
            .Depositante = r.ClienteDepositante,
            .Pallet = r.SegnaPallet,
            .Descrizione = "SELEZIONE PRODCOL"};
}

}  // namespace quarzel::warehouse
