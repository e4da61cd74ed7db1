/*
 * Reads and writes the parcels, pallets and journals that the terminal steps work on, and tests
 * scanned barcodes against masks. A step typically checks or loads a parcel, writes its movement,
 * and then updates the pallet it enters or leaves. The writing services come in two forms: one
 * opens a unit of work from a connection, the other joins the caller's unit, so that a move and
 * its journal row stand or fall together. Refusals travel back in TRisultato with the operator's
 * text, while a lost connection is raised, except by the operation log, which only answers false.
 */
#include "warehouse/core/ServiziColli.h"

#include "platform/Errors.h"
#include "platform/Text.h"
#include "users/KvrDBUtility.h"

namespace quarzel::warehouse {

using users::CreaQuery;

namespace {

db::Value TestoONull(const std::string& v) { return v.empty() ? db::Value::Null() : db::Value::Text(v); }
// For columns where "0" means no value just as an empty text does.
db::Value TestoONullAncheZero(const std::string& v) {
    return v.empty() || v == "0" ? db::Value::Null() : db::Value::Text(v);
}
bool Vuoto(const std::string& v) { return v.empty(); }
db::Value Oggi() { return db::Value::Date(platform::Now()); }

// A value that does not read as an integer counts as 0, so an odd column content cannot stop a
// count.
int Intero(const db::Value& v) {
    try {
        return v.AsInteger();
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

// The exception for a bad date ends as a refusal in RegistraMovimento and as false in
// RegistraOperazione, because both call this inside their try block.
db::Value DataDaTestoRegionale(const std::string& testo, const platform::RegionalSettings& regional) {
    if (testo.empty()) return db::Value::Null();
    auto d = platform::StrToDate(testo, regional);
    if (!d) throw Exception("'" + testo + "' non è una data valida");
    return db::Value::Date(*d);
}

// Compares only the positions that both texts have, so length is not tested. With mask "LNN" and
// model "A", the barcode "A12" passes, and so do "A12X" and "A"; "B12" fails on the model and
// "AX2" on the second mask character.
bool VerificaMascheraBarcode(const std::string& barcode, const std::string& maschera, const std::string& modello) {
    if (maschera.empty()) return false;
    // The whole mask is checked first, so an unknown character refuses the barcode even when it
    // lies beyond the barcode's end.
    for (char m : maschera)
        if (m != 'A' && m != 'L' && m != 'N') return false;
    for (std::size_t i = 0; i < maschera.size() && i < barcode.size(); ++i) {
        char c = barcode[i];
        // Plain ASCII ranges: an accented letter does not satisfy 'L', whatever the locale.
        if (maschera[i] == 'N' && !(c >= '0' && c <= '9')) return false;
        if (maschera[i] == 'L' && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    // An empty model refuses, as an empty mask does. A model that should accept anything needs at
    // least one blank.
    if (modello.empty()) return false;
    for (std::size_t i = 0; i < modello.size() && i < barcode.size(); ++i)
        if (modello[i] != ' ' && modello[i] != barcode[i]) return false;
    return true;
}

std::string NuovaSequenzaMovimento(db::Connection& archivio) {
    return users::ValoreGeneratoreDb(archivio, "NSEQUENZAMOVCOLCOUNTER");
}

namespace {

// Fills and runs the journal insert on `q`; raises on a database error.
void InserisciMovimento(db::Query& q, db::Connection& archivio, const TContestoMagazzino& contesto,
                        const TMovimento& m) {
    // Drawn inside the caller's try block, so failing to get a code is refused in the same way as
    // a failed insert.
    std::string codice = users::ValoreGeneratoreDb(archivio, "CODICEMOVCOLCOUNTER");
    // The single parameter :OP appears twice in the values and fills both OP1 and OP2 with the
    // current operator.
    q.SetSQL(
        "INSERT INTO MOVCOL (CODICE,CAUSALE,DATA,NSEQUENZA,DEPOSITANTE,CODICECOLLO,CODICEPALLETORIGINE,"
        "CODICEPALLETDESTINAZ,CODICEORDINE,DATACONSEGNAOSCADENZA,DATADOC,NDOC,TIPODOC,LISTAORIGINE,OP1,OP2,"
        "NUOVODESTINATARIO,SOSTITUZIONE,CONTATORERESET,CODICEVECCHIOCARTONE)\n"
        "VALUES (:CODICE,:CAUSALE,:DATA,:NSEQUENZA,:DEPOSITANTE,:CODICECOLLO,:CODICEPALLETORIGINE,"
        ":CODICEPALLETDESTINAZ,:CODICEORDINE,:DATACONSEGNAOSCADENZA,:DATADOC,:NDOC,:TIPODOC,:LISTAORIGINE,:OP,:OP,"
        ":NUOVODESTINATARIO,:SOSTITUZIONE,:CONTATORERESET,:CODICEVECCHIOCARTONE)");
    // The date texts are converted while the parameters are being set, so a bad date raises before
    // anything is sent to the table.
    q.SetString("CODICE", codice)
        .SetString("CAUSALE", m.Causale)
        .SetParam("DATA", DataDaTestoRegionale(m.Data, contesto.regional))
        .SetString("NSEQUENZA", m.NSequenza)
        .SetString("DEPOSITANTE", m.Depositante)
        .SetString("CODICECOLLO", m.CodiceCollo)
        .SetParam("CODICEPALLETORIGINE", TestoONull(m.CodicePalletOrigine))
        .SetParam("CODICEPALLETDESTINAZ", TestoONullAncheZero(m.CodicePalletDestinaz))
        .SetParam("CODICEORDINE", TestoONull(m.CodiceOrdine))
        .SetParam("DATACONSEGNAOSCADENZA", DataDaTestoRegionale(m.DataConsegnaOScadenza, contesto.regional))
        .SetParam("DATADOC", DataDaTestoRegionale(m.DataDoc, contesto.regional))
        .SetParam("NDOC", TestoONull(m.NDoc))
        .SetParam("TIPODOC", TestoONull(m.TipoDoc))
        .SetParam("LISTAORIGINE", TestoONull(m.ListaOrigine))
        .SetString("OP", std::to_string(contesto.operatore))
        .SetParam("NUOVODESTINATARIO", TestoONull(m.NuovoDestinatario))
        .SetString("SOSTITUZIONE", m.Sostituzione.empty() || m.Sostituzione == "0" ? "0" : "1")
        .SetParam("CONTATORERESET", TestoONullAncheZero(m.ContatoreReset))
        .SetParam("CODICEVECCHIOCARTONE", TestoONull(m.CodiceVecchioCartone));
    q.ExecSQL();
}

// Tests only that the five required fields are filled. A date that is present but malformed gets
// past this check and fails later, in the insert, with the other message.
bool DatiMovimentoInsufficienti(const TMovimento& m) {
    return Vuoto(m.Causale) || Vuoto(m.Data) || Vuoto(m.NSequenza) || Vuoto(m.Depositante) || Vuoto(m.CodiceCollo);
}

std::string TestoDatiInsufficienti(const TContestoMagazzino& contesto) {
    return contesto.testi.TestoMessaggio(
        kSituazioneServiziColli, 1, {}, "Impossibile tenere\rtraccia in archivio\rdel movimento per\rinsufficienza di dati");
}
std::string TestoMovimentoFallito(const TContestoMagazzino& contesto) {
    return contesto.testi.TestoMessaggio(kSituazioneServiziColli, 2, {},
                                         "Impossibile tenere\rtraccia in archivio\rdel movimento");
}

}  // namespace

// Errors other than a lost connection come back as a refusal, not an exception, so the caller has
// to look at Esito. With `commit` false, a good result means the row is inserted but not yet
// committed.
TRisultato RegistraMovimento(db::Connection& archivio, const TContestoMagazzino& contesto, const TMovimento& m,
                             bool commit) {
    TRisultato r;
    if (DatiMovimentoInsufficienti(m)) {
        r.Rifiuta(TestoDatiInsufficienti(contesto));
        return r;
    }
    auto q = CreaQuery(archivio);  // the journal's own unit of work
    try {
        InserisciMovimento(*q, archivio, contesto, m);
        if (commit) q->Commit();
    } catch (const std::exception& e) {
        // Has to come before the refusal: if the connection went during the commit, the row may be
        // in, and telling the operator that it failed could be wrong.
        RilanciaSePersa(e);
        r.Rifiuta(TestoMovimentoFallito(contesto));
        // Rolls the failed unit back, so that closing the archive does not commit something left
        // half done.
        q->Riavvia();
    }
    return r;
}

// Neither commits nor restarts the unit. After a refusal the caller's earlier writes are still in
// it, so the caller must check Esito before it commits, or the move would be saved without its
// journal row.
TRisultato RegistraMovimento(db::Transaction& unita, const TContestoMagazzino& contesto, const TMovimento& m) {
    TRisultato r;
    if (DatiMovimentoInsufficienti(m)) {
        r.Rifiuta(TestoDatiInsufficienti(contesto));
        return r;
    }
    try {
        // Bound to the caller's unit on purpose: a query from CreaQuery would have a unit of its
        // own, and its row would survive a rollback of the move.
        db::Query q(unita);
        InserisciMovimento(q, unita.Conn(), contesto, m);
    } catch (const std::exception& e) {
        RilanciaSePersa(e);
        r.Rifiuta(TestoMovimentoFallito(contesto));
    }
    return r;
}

// The log is best effort. It runs after the step has succeeded, so no failure here, not even a bad
// DataDDT or a lost connection, may turn that success into an error; the caller gets false and can
// ignore it.
bool RegistraOperazione(db::Connection& documenti, const TContestoMagazzino& contesto, const TOperazione& o) {
    try {
        auto q = CreaQuery(documenti);
        // The insert takes its ID from the generator itself, so no separate read is needed
        // beforehand.
        q->SetSQL(
            "INSERT INTO PALLQNB (ID,DATAORA,BARCODE,TIPOBARCODE,DEPOSITANTE,LISTA,PALLET,POSIZIONE,"
            "DESCRIZIONEOPERAZIONE,CAUSALEMOVCOL,DATADDT,NDDT,NRCOLLIDDT,CODOPERATORE)\n"
            "VALUES (GEN_ID(IDPALLQNBCOUNTER,1),:DATAORA,:BARCODE,:TIPOBARCODE,:DEPOSITANTE,:LISTA,:PALLET,"
            ":POSIZIONE,:DESCRIZIONE,:CAUSALE,:DATADDT,:NDDT,:NRCOLLIDDT,:OPERATORE)");
        q->SetParam("DATAORA", db::Value::Timestamp(platform::Now()))
            .SetParam("BARCODE", TestoONull(o.Barcode))
            .SetParam("TIPOBARCODE", TestoONull(o.TipoBarcode))
            .SetParam("DEPOSITANTE", TestoONull(o.Depositante))
            .SetParam("LISTA", TestoONull(o.Lista))
            .SetParam("PALLET", TestoONull(o.Pallet))
            .SetParam("POSIZIONE", TestoONull(o.Posizione))
            .SetParam("DESCRIZIONE", TestoONull(o.Descrizione))
            .SetParam("CAUSALE", TestoONull(o.CausaleMovCol))
            .SetParam("DATADDT", DataDaTestoRegionale(o.DataDDT, contesto.regional))
            .SetParam("NDDT", TestoONull(o.NDDT))
            .SetParam("NRCOLLIDDT", TestoONull(o.NrColliDDT))
            .SetInteger("OPERATORE", contesto.operatore);
        q->ExecSQL();
        q->Commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// An unknown code gives a TCollo with Esito false and empty fields, so Esito has to be tested
// before the rest is used. Database errors raise.
TCollo CaricaCollo(db::Connection& archivio, const std::string& codice, bool perBarcode) {
    TCollo c;
    auto q = users::CreaQueryLettura(archivio);
    // Reads from a unit begun at this call instead of one begun earlier, so the parcel's row is
    // not taken from an older view of the data.
    q->Riavvia();
    q->SetSQL(perBarcode ? "SELECT * FROM DETTCOLL WHERE CODICEABARRE=:CODICE"
                         : "SELECT * FROM DETTCOLL WHERE CODICECOLLO=:CODICE");
    q->SetString("CODICE", codice).Open();
    if (q->Eof()) return c;
    auto f = [&q](const char* column) { return q->FieldByName(column).AsString(); };
    c.Esito = true;
    c.DepCollo = f("DEPOSITANTE");
    c.ProdCollo = f("PRODCOLLO");
    c.PalletCollo = f("PALLET");
    c.DestinatarioCollo = f("DESTINATARIO");
    c.QMerceCollo = f("QUANTITAMERCE");
    c.CodiceOrdineCollo = f("CODICEORDINEIMPEGNO");
    c.NOrdDestCollo = f("NUMEROORDINEDEST");
    c.RifSped1Collo = f("RIFERIMENTOSPEDIZIONE1");
    c.RifSped2Collo = f("RIFERIMENTOSPEDIZIONE2");
    c.DataScadCollo = f("DATASCADENZA");
    c.Collo = f("CODICECOLLO");
    c.CodiceBarre = f("CODICEABARRE");
    c.OUTTipoCollo = f("TIPOCOLLO");
    return c;
}

// Each operation has its own demands on the ENTRATO and USCITO flags, and an operation not named
// in the tests is refused only when the parcel does not exist. The tests do not stop at the first
// refusal and Rifiuta overwrites the message: for "IN" on a parcel that has both entered and left,
// the operator reads that it has left.
TRisultato ControllaStatoCollo(db::Connection& archivio, const TContestoMagazzino& contesto,
                               const std::string& operazione, bool perBarcode, const std::string& codice) {
    TRisultato r;
    auto q = users::CreaQueryLettura(archivio);
    q->SetSQL(perBarcode ? "SELECT * FROM DETTCOLL WHERE CODICEABARRE=:CODICE"
                         : "SELECT * FROM DETTCOLL WHERE CODICECOLLO=:CODICE");
    q->SetString("CODICE", codice).Open();
    const auto& testi = contesto.testi;
    if (q->Eof()) {
        // A barcode that is not found is fine on entry, since the parcel may be new. An entry by
        // parcel code, or another operation, needs an existing row.
        if (!(operazione == "IN" && perBarcode))
            r.Rifiuta(testi.TestoMessaggio(kSituazioneServiziColli, 9, {codice},
                                           "Il collo\r" + codice + "\r" + "è inesistente"));
        return r;
    }
    std::string entrato = q->FieldByName("ENTRATO").AsString();
    std::string uscito = q->FieldByName("USCITO").AsString();
    if (operazione == "IN" && entrato == "1")
        r.Rifiuta(testi.TestoMessaggio(kSituazioneServiziColli, 6, {codice},
                                       "Il collo\r" + codice + "\r" + "risulta già entrato"));
    if ((operazione == "IN" || operazione == "OUT" || operazione == "POS" || operazione == "IMP" ||
         operazione == "DIS") &&
        uscito == "1")
        r.Rifiuta(testi.TestoMessaggio(kSituazioneServiziColli, 7, {codice},
                                       "Il collo\r" + codice + "\r" + "risulta già uscito"));
    // The reverse of the test above: this operation needs a parcel that has left, and an empty
    // flag counts as not left, just like "0".
    if (operazione == "AN" && (uscito.empty() || uscito == "0"))
        r.Rifiuta(testi.TestoMessaggio(kSituazioneServiziColli, 8, {codice},
                                       "Il collo\r" + codice + "\r" + "non risulta uscito"));
    return r;
}

// Does not commit: the unit opened here is left to the closing of the archive.
void EntrataPallet(db::Connection& archivio, int operatore, const std::string& collo, const std::string& pallet) {
    auto q = CreaQuery(archivio);
    EntrataPallet(q->Transazione(), operatore, collo, pallet);
}

// Marks the pallet as entered, with its first parcel. If no parcel is on pallet P, entering C5
// records C5. When C6 follows, C5 is found and already recorded, so the pallet row is not written
// again. If the caller has already put C5 on the pallet in this unit, C5 is found with no first
// parcel recorded, and the second branch records it.
void EntrataPallet(db::Transaction& unita, int operatore, const std::string& collo, const std::string& pallet) {
    db::Query q(unita);
    auto segnaEntrata = [&](const std::string& primo) {
        q.SetSQL(
            "UPDATE PALLET SET PRIMOCOLLOENTRATO=:COLLO, DATAENTRATA=:OGGI, ENTRATO=1, OP2=:OP WHERE CODICE=:PALLET");
        q.SetString("COLLO", primo).SetParam("OGGI", Oggi()).SetString("OP", std::to_string(operatore));
        q.SetString("PALLET", pallet).ExecSQL();
    };
    q.SetSQL("SELECT FIRST 1 CODICECOLLO FROM DETTCOLL WHERE PALLET=:PALLET");
    q.SetString("PALLET", pallet).Open();
    std::string presente = q.Eof() ? std::string() : q.Field(0).AsString();
    q.Close();
    // With no parcel on the pallet the mark is written unconditionally, replacing a first parcel
    // and entry date recorded earlier.
    if (presente.empty()) segnaEntrata(collo);
    q.SetSQL("SELECT PRIMOCOLLOENTRATO FROM PALLET WHERE CODICE=:PALLET");
    q.SetString("PALLET", pallet).Open();
    bool senzaPrimo = !q.Eof() && q.Field(0).AsString().empty();
    q.Close();
    // Records the parcel found on the pallet, not the one entering now, because it was there
    // before or is the same one. A pallet code without a row gives false for `senzaPrimo` and
    // writes nothing.
    if (senzaPrimo && !presente.empty()) segnaEntrata(presente);
    try {
        // IS DISTINCT FROM also matches a NULL flag, which a plain <>0 would skip, so NULL becomes
        // 0 too.
        q.SetSQL(
            "UPDATE POSIZ SET IMPEGNOPROVVISORIO=0 WHERE CODICE=(SELECT FIRST 1 SEGNAPALLET FROM PALLET WHERE "
            "CODICE=:PALLET) AND IMPEGNOPROVVISORIO IS DISTINCT FROM 0");
        q.SetString("PALLET", pallet).ExecSQL();
    } catch (const std::exception& e) {
        RilanciaSePersa(e);
        // the position stays booked; the parcel's entry goes on
    }
    // (A position already free is not written again: parcels put on one
    // pallet at the same time would otherwise wait for each other's row.)
}

void UscitaPallet(db::Connection& archivio, int operatore, const std::string& collo, const std::string& pallet) {
    auto q = CreaQuery(archivio);
    UscitaPallet(q->Transazione(), operatore, collo, pallet);
}

// Marks the pallet as left once its last parcel goes. With C1 and C2 on it, the exit of C1 finds
// C2 and changes nothing; the exit of C2 finds no other and records C2 as the last. Two exits in
// separate units cannot see each other's uncommitted change, and both could leave the pallet
// unmarked, so exits from one pallet have to take turns under its lock.
void UscitaPallet(db::Transaction& unita, int operatore, const std::string& collo, const std::string& pallet) {
    db::Query q(unita);
    q.SetSQL("SELECT NONREMOVIBILE FROM PALLET WHERE CODICE=:PALLET");
    q.SetString("PALLET", pallet).Open();
    bool nonRemovibile = !q.Eof() && q.Field(0).AsString() == "1";
    q.Close();
    if (nonRemovibile) return;
    // Leaving out the parcel in hand makes the answer the same whether or not its USCITO is
    // already set. A NULL flag counts as still on the pallet.
    q.SetSQL(
        "SELECT FIRST 1 CODICECOLLO FROM DETTCOLL WHERE (CODICECOLLO<>:COLLO)AND(PALLET=:PALLET)AND((USCITO=0)OR"
        "(USCITO IS NULL))");
    q.SetString("COLLO", collo).SetString("PALLET", pallet).Open();
    bool altriColli = !q.Eof();
    q.Close();
    if (altriColli) return;
    // A pallet that a CLIENTIDEP row names as its PALLETUNICO stays in the warehouse even when
    // empty. COUNT returns a row in any case, so no Eof test is needed.
    q.SetSQL("SELECT COALESCE(COUNT(*),0) FROM CLIENTIDEP WHERE PALLETUNICO=:PALLET");
    q.SetString("PALLET", pallet).Open();
    bool palletUnico = q.Field(0).AsInt64() > 0;
    q.Close();
    if (palletUnico) return;
    q.SetSQL("UPDATE PALLET SET ULTIMOCOLLOUSCITO=:COLLO, DATAUSCITA=:OGGI, USCITO=1, OP2=:OP WHERE CODICE=:PALLET");
    q.SetString("COLLO", collo).SetParam("OGGI", Oggi()).SetString("OP", std::to_string(operatore));
    q.SetString("PALLET", pallet).ExecSQL();
}

// An empty code and an unknown parcel both give an empty text, so the caller cannot tell them
// apart.
std::string PalletDelCollo(db::Connection& archivio, const std::string& collo) {
    if (collo.empty()) return {};
    auto q = users::CreaQueryLettura(archivio);
    q->SetSQL("SELECT PALLET FROM DETTCOLL WHERE CODICECOLLO=:COLLO");
    q->SetString("COLLO", collo).Open();
    return q->Eof() ? std::string() : q->Field(0).AsString();
}

// Takes the two counts from two databases, and an empty id or code leaves its count at 0 without a
// query. For a document announcing 12 pieces with 5 parcels checked in, `attesi` is 12 and `letti`
// is 5.
TConteggi ConteggiDocumento(db::Connection& archivio, db::Connection& documenti, const std::string& idDocumento,
                            const std::string& codiceDocumento) {
    TConteggi c;
    if (!idDocumento.empty()) {
        try {
            auto q = users::CreaQueryLettura(archivio);
            q->SetSQL("SELECT COUNT(*) FROM DETTCOLL WHERE CODICEDOCUMENTOINGRESSO=:ID");
            q->SetString("ID", idDocumento).Open();
            c.letti = q->Eof() ? 0 : Intero(q->Field(0));
        } catch (const db::EIBInterBaseError& e) {
            // Without this, a lost connection would show the operator 0 parcels read, as if none
            // had been checked in.
            RilanciaSePersa(e);
            c.letti = 0;  // an id that is no number counts nothing
        }
    }
    // Nothing is caught here, so a failed read raises; only a missing document or an unreadable
    // NUMEROPEZZI gives 0.
    if (!codiceDocumento.empty()) {
        auto q = users::CreaQueryLettura(documenti);
        q->SetSQL("SELECT NUMEROPEZZI FROM DOCQNB WHERE CODICE=:CODICE");
        q->SetString("CODICE", codiceDocumento).Open();
        c.attesi = q->Eof() ? 0 : Intero(q->Field(0));
    }
    return c;
}

}  // namespace quarzel::warehouse
