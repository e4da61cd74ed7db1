/*
 * Books a parcel to a customer order and, for a link, adds it to the order as its next line. One
 * template checks the parcel, writes the booking to DETTCOLL and passes an "IMP" movement to a
 * callable; the other checks the order and the parcel, books through a second callable and then
 * inserts the RIGORD row. Each template has two wrappers that differ in who owns the unit of work:
 * one creates its own from the connection, the other runs in the caller's. A refused step ends the
 * run, and its TRisultato is the answer.
 */
#include "warehouse/core/ImpegnoOrdini.h"

#include "platform/Text.h"
#include "users/KvrDBUtility.h"

namespace quarzel::warehouse {

using users::CreaQuery;

namespace {

std::string Oggi(const platform::RegionalSettings& regional) { return platform::DateToStr(platform::Now(), regional); }

// The booking's steps on the parcel, in `unita`; `giornale` writes the "IMP" row.
template <class Giornale>
TRisultato ImpegnaColloIn(db::Connection& archivio, db::Transaction& unita, const TContestoMagazzino& contesto,
                          bool perBarcode, const std::string& codice, const std::string& ordine,
                          const TValoriImpegno& valori, Giornale giornale) {
    const auto& testi = contesto.testi;
    TRisultato r = ControllaStatoCollo(archivio, contesto, "IMP", perBarcode, codice);
    if (!r.Esito) return r;

    // The state check takes the code as scanned; from here on `collo` is the parcel code in both
    // modes, since every statement below selects by CODICECOLLO.
    std::string collo = perBarcode ? CaricaCollo(archivio, codice, true).Collo : codice;
    auto numeroOrdine = text::StrToInt(ordine);
    // The order's text, not the parsed number, is what gets written, so it must be plain decimal:
    // "$1F" or "0x1F" is refused even where StrToInt can read it.
    if (!numeroOrdine || ordine.find_first_of("$xX") != std::string::npos) {
        r.Rifiuta(testi.TestoMessaggio(kSituazioneServiziColli, 14, {collo},
                                       "Impossibile impegnare\ril collo\r" + collo + "\r" + "perchè manca il" + "\r" +
                                           "riferimento all'ordine"));
        return r;
    }

    db::Query q(unita);
    q.SetSQL(
        "SELECT COALESCE(CODICEORDINEIMPEGNO,0) AS CODICEORDINEIMPEGNO, COALESCE(STATUSAPPARTAGGIO,0) AS "
        "APPARTAGGIO, IDLISTAAPPARTAGGIO FROM DETTCOLL WHERE CODICECOLLO=:COLLO");
    q.SetString("COLLO", collo).Open();
    bool appartato = false;
    std::string listaAppartaggio;
    // A missing row is not refused here: the pallet query below then finds nothing, and the parcel
    // is refused as not positioned.
    if (!q.Eof()) {
        std::string impegnato = q.FieldByName("CODICEORDINEIMPEGNO").AsString();
        // A null booking reads as "0", which means free. Orders are compared as numbers, so with
        // 123 stored both "123" and "0123" go on, and the parcel is booked again with another
        // journal row; 124 is refused.
        if (impegnato != "0" && text::StrToInt(impegnato) != numeroOrdine) {
            r.Rifiuta(testi.TestoMessaggio(kSituazioneServiziColli, 15, {collo, impegnato},
                                           "Il collo\r" + collo + "\r" + "è già impegnato" + "\r" + "con l'ordine" +
                                               "\r" + impegnato));
            return r;
        }
        // Both set-aside values must be read before the update, which clears STATUSAPPARTAGGIO;
        // the list id is needed afterwards to find the row of DETTLISTEAPP.
        appartato = q.FieldByName("APPARTAGGIO").AsString() == "1";
        listaAppartaggio = q.FieldByName("IDLISTAAPPARTAGGIO").AsString();
    }
    q.Close();

    // The position belongs to the pallet, not to the parcel, so a parcel without a pallet fails
    // this check just like one whose pallet has an empty position.
    q.SetSQL("SELECT POSIZIONE FROM PALLET WHERE CODICE IN(SELECT PALLET FROM DETTCOLL WHERE CODICECOLLO=:COLLO)");
    q.SetString("COLLO", collo).Open();
    bool posizionato = !q.Eof() && !q.Field(0).AsString().empty();
    q.Close();
    if (!posizionato) {
        r.Rifiuta(testi.TestoMessaggio(kSituazioneServiziColli, 12, {collo},
                                       "Il collo\r" + collo + "\r" + "non può essere" + "\r" + "impegnato perchè" +
                                           "\r" + "non è posizionato"));
        return r;
    }

    std::string mancaCollegamento = testi.TestoMessaggio(
        kSituazioneServiziColli, 13, {collo, ordine},
        "Impossibile collegare\ril collo\r" + collo + "\r" + "con l'ordine" + "\r" + ordine);
    try {
        // The old recipient moves to DESTINATARIOPRECEDENTE as the new one is written: a parcel
        // for A booked for B ends with A as previous and B as current. Booking it once more for B
        // makes both B, and A is gone.
        q.SetSQL(std::string("UPDATE DETTCOLL SET CODICEORDINEIMPEGNO=:ORDINE, DATAULTIMAMODIFICA=:OGGI, "
                             "DESTINATARIOPRECEDENTE=DESTINATARIO, DESTINATARIO=:DESTINATARIO") +
                 (appartato ? ", STATUSAPPARTAGGIO=NULL" : "") + ", OP2=:OP WHERE CODICECOLLO=:COLLO");
        q.SetString("ORDINE", ordine).SetParam("OGGI", db::Value::Date(platform::Now()));
        // An empty recipient is stored as null and still replaces the parcel's current one.
        q.SetParam("DESTINATARIO", valori.NuovoDestinatario.empty() ? db::Value::Null()
                                                                    : db::Value::Text(valori.NuovoDestinatario));
        q.SetString("OP", std::to_string(contesto.operatore)).SetString("COLLO", collo).ExecSQL();
    } catch (const std::exception& e) {
        RilanciaSePersa(e);
        r.Rifiuta(mancaCollegamento);
        return r;
    }
    if (appartato) {
        try {
            // The parcel leaves the set-aside state through its booking, so the list's row gets
            // the time of it. If this statement fails, the parcel's update stays in the unit:
            // nothing here rolls it back.
            q.SetSQL(
                "UPDATE DETTLISTEAPP SET DATAORAIMPEGNO=CURRENT_TIMESTAMP WHERE (CODICECOLLO=:COLLO) "
                "AND(IDLISTA=:LISTA)");
            q.SetString("COLLO", collo).SetString("LISTA", listaAppartaggio).ExecSQL();
        } catch (const std::exception& e) {
            RilanciaSePersa(e);
            r.Rifiuta(mancaCollegamento);
            return r;
        }
    }

    // The journal comes last, so a refusal in the steps above writes no movement. Its result is
    // the booking's result, and if it refuses, the parcel's update is still in `unita`.
    TMovimento m;
    m.Causale = "IMP";
    m.Data = valori.DataMovimento;
    m.NSequenza = valori.NSequenza;
    m.Depositante = valori.Depositante;
    m.CodiceCollo = collo;
    m.CodicePalletOrigine = valori.PalletOrigine;
    m.CodicePalletDestinaz = valori.PalletDestinazione;
    m.CodiceOrdine = ordine;
    m.DataConsegnaOScadenza = valori.DataConsegnaOScadenza;
    m.DataDoc = valori.DataDoc;
    m.NDoc = valori.NDoc;
    m.TipoDoc = valori.TipoDoc;
    m.ListaOrigine = valori.Lista;
    m.NuovoDestinatario = valori.NuovoDestinatario;
    m.Sostituzione = "0";
    return giornale(m);
}

}  // namespace

// The parcel's update runs in the unit of `q`, while RegistraMovimento gets the connection and not
// that unit: the two writes do not share one commit.
TRisultato ImpegnaCollo(db::Connection& archivio, const TContestoMagazzino& contesto, bool perBarcode,
                        const std::string& codice, const std::string& ordine, const TValoriImpegno& valori,
                        bool commitMovimento) {
    auto q = CreaQuery(archivio);  // the booking's own unit of work, committed at close
    return ImpegnaColloIn(archivio, q->Transazione(), contesto, perBarcode, codice, ordine, valori,
                          [&](const TMovimento& m) { return RegistraMovimento(archivio, contesto, m, commitMovimento); });
}

// Booking and journal row share `unita`, so a rollback by the caller drops both.
TRisultato ImpegnaCollo(db::Transaction& unita, const TContestoMagazzino& contesto, bool perBarcode,
                        const std::string& codice, const std::string& ordine, const TValoriImpegno& valori) {
    return ImpegnaColloIn(unita.Conn(), unita, contesto, perBarcode, codice, ordine, valori,
                          [&](const TMovimento& m) { return RegistraMovimento(unita, contesto, m); });
}

namespace {

// The link's steps in `unita`; `impegna` books the parcel, `conferma` ends
// the unit after the order line and `ripristina` after a failed one.
template <class Impegna, class Conferma, class Ripristina>
TRisultato CollegaColloOrdineIn(db::Connection& archivio, db::Transaction& unita, const TContestoMagazzino& contesto,
                                const std::string& collo, const std::string& ordine, Impegna impegna,
                                Conferma conferma, Ripristina ripristina) {
    const auto& testi = contesto.testi;
    TRisultato r;
    db::Query q(unita);

    q.SetSQL("SELECT CLIENTEDEPOSITANTE,CLIENTEDESTINATARIO FROM ORDINI WHERE CODICE=:ORDINE");
    q.SetString("ORDINE", ordine).Open();
    if (q.Eof()) {
        r.Rifiuta(testi.TestoMessaggio(kSituazioneServiziColli, 3, {ordine},
                                       "L'ordine\r" + ordine + "\r" + "non esiste"));
        return r;
    }
    std::string depositante = q.FieldByName("CLIENTEDEPOSITANTE").AsString();
    std::string destinatario = q.FieldByName("CLIENTEDESTINATARIO").AsString();
    q.Close();

    q.SetSQL("SELECT CODICECOLLO FROM DETTCOLL WHERE CODICECOLLO=:COLLO");
    q.SetString("COLLO", collo).Open();
    if (q.Eof()) {
        r.Rifiuta(testi.TestoMessaggio(kSituazioneServiziColli, 4, {collo}, "Il collo\r" + collo + "\r" + "non esiste"));
        return r;
    }
    q.Close();

    q.SetSQL("SELECT MAX(NRIGA) FROM RIGORD WHERE ORDINE=:ORDINE");
    q.SetString("ORDINE", ordine).Open();
    long long riga = (q.Eof() || q.Field(0).IsNull()) ? 1 : q.Field(0).AsInt64() + 1;
    q.Close();

    TValoriImpegno valori;
    valori.NuovoDestinatario = destinatario;
    valori.Depositante = depositante;
    // The sequence is asked for after both existence checks, so an unknown order or parcel does
    // not use one up.
    valori.NSequenza = NuovaSequenzaMovimento(archivio);
    valori.DataMovimento = Oggi(contesto.regional);
    // The booking precedes the order line: a parcel whose booking is refused never gets a row in
    // RIGORD.
    r = impegna(valori);
    if (!r.Esito) return r;

    try {
        // A Firebird generator does not go back with a rollback, so a failed insert can leave a
        // gap in CODICE. The operator fills both OP1 and OP2 through the one :OP parameter.
        q.SetSQL(
            "INSERT INTO RIGORD (CODICE,ORDINE,NRIGA,CODICECOLLO,OP1,OP2) "
            "VALUES(GEN_ID(CODICERIGORDCOUNTER,1),:ORDINE,:RIGA,:COLLO,:OP,:OP)");
        q.SetString("ORDINE", ordine).SetString("RIGA", std::to_string(riga)).SetString("COLLO", collo);
        q.SetString("OP", std::to_string(contesto.operatore)).ExecSQL();
        q.Close();
        // Inside the try on purpose: a commit that fails counts as a failed order line and gets
        // the same refusal.
        conferma();
    } catch (const std::exception& e) {
        RilanciaSePersa(e);
        // This replaces the successful booking result, but `ripristina` does not touch the booking
        // itself: it stays as `impegna` left it.
        r.Rifiuta(testi.TestoMessaggio(kSituazioneServiziColli, 5, {ordine},
                                       "Impossibile inserire\ril collo\rtra le righe dell'ordine\r" + ordine));
        ripristina();
    }
    return r;
}

}  // namespace

// Order line and booking are separate units: `conferma` commits the line's, while ImpegnaCollo
// creates its own and, with false as last argument, does not have the journal row committed at
// once. The link's unit has written nothing yet when the booking runs.
TRisultato CollegaColloOrdine(db::Connection& archivio, const TContestoMagazzino& contesto, const std::string& collo,
                              const std::string& ordine) {
    auto q = CreaQuery(archivio);  // the link's own unit of work
    q->Riavvia();
    TRisultato r = CollegaColloOrdineIn(
        archivio, q->Transazione(), contesto, collo, ordine,
        [&](const TValoriImpegno& valori) {
            return ImpegnaCollo(archivio, contesto, false, collo, ordine, valori, false);
        },
        [&] { q->Commit(); }, [&] { q->Riavvia(); });
    return r;
}

// With an empty `conferma`, an error of the insert still becomes a refusal, but one raised by the
// caller's later commit does not: the caller must handle it.
TRisultato CollegaColloOrdine(db::Transaction& unita, const TContestoMagazzino& contesto, const std::string& collo,
                              const std::string& ordine) {
    // One unit: a failed order line is undone by the statement's own failure.
    return CollegaColloOrdineIn(
        unita.Conn(), unita, contesto, collo, ordine,
        [&](const TValoriImpegno& valori) { return ImpegnaCollo(unita, contesto, false, collo, ordine, valori); },
        [] {}, [] {});
}

}  // namespace quarzel::warehouse
