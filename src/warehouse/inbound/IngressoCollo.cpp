/*
 * Takes a scanned parcel from its first check to its history, with the variant's own writes passed
 * in as callbacks. `DocumentoIngresso` commits the document row by itself before the parcel's unit
 * runs, so a parcel refused later leaves that row behind for the next scan to find.
 * `EseguiUnitaCollo` then runs the parcel's writes, among them `StoricoEGiornale`, as one
 * transaction. Lost connections and conflicts with other terminals travel up as exceptions, while
 * other errors of the document or history insert become refusals.
 */
#include "warehouse/inbound/IngressoCollo.h"

#include <chrono>
#include <thread>

#include <spdlog/spdlog.h>

#include "warehouse/inbound/InColli.h"

namespace quarzel::warehouse {

namespace {
db::Value TestoONull(const std::string& v) { return v.empty() ? db::Value::Null() : db::Value::Text(v); }
// Only an empty text becomes NULL; a number 0 or a date passes unchanged.
db::Value ValoreONull(const db::Value& v) {
    return v.GetType() == db::Value::Type::Text && v.AsString().empty() ? db::Value::Null() : v;
}
// Quotes become ´ in the free texts copied to the inbound document.
std::string SostituisciApici(const std::string& s) {
    std::string out;
    // Working byte by byte is sound in UTF-8, where the quote's byte never occurs inside a longer
    // character. The replacement takes two bytes, so "L'ORDINE" grows from 8 bytes to 9, which
    // counts where a column's width is measured in bytes.
    for (char c : s) {
        if (c == '\'') out += "\xC2\xB4";
        else out += c;
    }
    return out;
}
}  // namespace

// The pre-loaded rows are asked first and settle the matter: once one matches, DETTCOLL and its
// USCITO are not read.
bool ColloAnnunciato(const TArchiviMagazzino& archivi, const std::string& barcode, server::TResponse& risposta) {
    auto precarico = users::CreaQueryLettura(archivi.documenti);
    for (const char* colonna : {"CODICEABARREFERRANT", "CODICEABARREDEP"}) {
        // A column name cannot be a bound parameter, so it is joined from the fixed list above.
        // The IS NULL test is needed because NULL<>'11' is not true in SQL and would drop parcels
        // without a status.
        precarico->SetSQL(std::string("SELECT * FROM COLLIQNB WHERE (") + colonna +
                          "=:BARCODE)AND ((STATUS<>'11')OR(STATUS IS NULL))");
        precarico->SetString("BARCODE", barcode).Open();
        bool precaricato = !precarico->Eof();
        precarico->Close();
        if (precaricato) return true;
    }
    auto collo = users::CreaQueryLettura(archivi.archivio);
    collo->SetSQL("SELECT USCITO FROM DETTCOLL WHERE CODICEABARRE=:BARCODE");
    collo->SetString("BARCODE", barcode).Open();
    const auto& testi = archivi.contesto.testi;
    if (collo->Eof()) {
        risposta.Status = "-2";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, 29, {}, "Collo inesistente\ro codice a barre\rerrato");
        return false;
    }
    // Only the first row is looked at, and any value other than "1" counts as still here.
    if (collo->Field(0).AsString() == "1") {
        risposta.Status = "-3";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, 30, {}, "Collo già\ruscito");
        return false;
    }
    return true;
}

TColonne ColonneDocumentoIngresso(const TDocumentoPrecaricato& doc,
                                  const std::function<db::Value(const char*)>& dettaglio, bool lottoDefault) {
    // `d` keeps the column's type and turns empty text into NULL; `testo` serves the columns that
    // are compared or rewritten as text.
    auto d = [&](const char* c) { return ValoreONull(dettaglio(c)); };
    auto testo = [&](const char* c) { return dettaglio(c).AsString(); };
    TColonne colonne{
        {"DEPOSITANTE", TestoONull(doc.depositante)},
        {"DATADOC", doc.dataDoc},
        {"NUMERODOC", TestoONull(doc.numeroDoc)},
        {"DESTINATARIO", TestoONull(doc.destinatario)},
        {"TIPODOCUMENTO", db::Value::Text("T")},
        {"RIFDOCQNB", TestoONull(doc.rifDocQnb)},
        {"CAUSALE", ValoreONull(doc.causale)},
        {"CODICEFORNITOREPROVENIENZA", ValoreONull(doc.fornitore)},
        {"CODICECLIENTEPROVENIENZA", ValoreONull(doc.cliente)},
        {"SOSPESO", db::Value::Text(doc.sospeso ? "1" : "0")},
        {"DATASCADENZA", d("DATASCADENZA")},
        {"NUMEROCARTONI", d("NUMEROCARTONI")},
    };
    // The INSERT takes names and values from the same pairs, so the order of the columns has no
    // effect and a variant may add its own.
    if (lottoDefault) {
        colonne.emplace_back("LOTTODEFAULT", d("LOTTODEFAULT"));
    } else {
        colonne.emplace_back("FILECARICO", d("FILECARICO"));
        colonne.emplace_back("ORDINE", d("ORDINE"));
    }
    // The flags here are never stored as NULL: an ETICHETTATURA other than "S" becomes "N", and an
    // NCOLLIDOCND or NCARTONIDOCND other than "1" becomes 0.
    TColonne resto{
        {"ETICHETTATURA", db::Value::Text(testo("ETICHETTATURA") == "S" ? "S" : "N")},
        {"PROTOCOLLO", d("PROTOCOLLO")},
        {"DATAPROTOCOLLO", d("DATAPROTOCOLLO")},
        {"NOPROTOCOLLO", d("NOPROTOCOLLO")},
        {"NOTE_NOPROTOCOLLO", d("NOTE_NOPROTOCOLLO")},
        {"RIFERIMENTIALTRIDOC", TestoONull(SostituisciApici(testo("RIFERIMENTIALTRIDOC")))},
        {"DATACREAZIONEDOCENTRATA", d("DATACREAZIONEDOCENTRATA")},
        {"DATAARRIVOMERCE", d("DATAARRIVOMERCE")},
        {"DATAINIZIOFATTURAZIONE", d("DATAINIZIOFATTURAZIONE")},
        {"NUMEROCARTONIARRIVATI", d("NUMEROCARTONIARRIVATI")},
        {"NCOLLIDOCND", db::Value::Integer(testo("NCOLLIDOCND") == "1" ? 1 : 0)},
        {"NCARTONIDOCND", db::Value::Integer(testo("NCARTONIDOCND") == "1" ? 1 : 0)},
        {"NUMEROINTEGRAZIONE", d("NUMEROINTEGRAZIONE")},
        {"NUMEROPRATICAANOMALIE", TestoONull(SostituisciApici(testo("NUMEROPRATICAANOMALIE")))},
    };
    colonne.insert(colonne.end(), resto.begin(), resto.end());
    return colonne;
}

// The lock covers search, insert and commit together; otherwise two terminals could both find
// nothing and both insert. `unita` must hold no pending work of the caller, since it is restarted
// here and, for a new row, committed.
std::optional<std::string> DocumentoIngresso(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie,
                                             users::TQueryTransazione& unita, const std::string& depositante,
                                             const db::Value& dataDoc, const std::string& numeroDoc,
                                             const TColonne& colonne) {
    // The first parcels of one document, scanned at once, create one row.
    platform::KeyedLocks::Lock creazione(
        guardie.documento,
        ChiaveArchivio(archivi.archivio, {depositante, TestoCampo(dataDoc, archivi.contesto.regional), numeroDoc}));
    try {
        // Restarted only once the lock is held, so the search begins after the commit of a
        // terminal that held it before.
        unita.Riavvia();
        unita.SetSQL("SELECT ID FROM INDOC WHERE (DEPOSITANTE=:DEPOSITANTE)AND(DATADOC=:DATADOC)AND(NUMERODOC=:NUMERODOC)");
        unita.SetString("DEPOSITANTE", depositante).SetParam("DATADOC", dataDoc);
        unita.SetString("NUMERODOC", numeroDoc).Open();
        if (!unita.Eof()) {
            std::string id = unita.Field(0).AsString();
            unita.Close();
            return id;
        }
        unita.Close();
        // A generator works outside transactions, so a failed insert leaves a gap in the IDs.
        std::string id = users::ValoreGeneratoreDb(archivi.archivio, "IDINDOCCOUNTER");
        std::string nomi = "ID", valori = ":ID";
        // DEPOSITANTE adds ",DEPOSITANTE" to the names and ",:DEPOSITANTE" to the values. The
        // names enter the SQL text itself, so they must be constants of the code, without repeats
        // and without ID.
        for (const auto& [colonna, valore] : colonne) {
            nomi += "," + colonna;
            valori += ",:" + colonna;
        }
        unita.SetSQL("INSERT INTO INDOC (" + nomi + ")\nVALUES (" + valori + ")");
        unita.SetString("ID", id);
        for (const auto& [colonna, valore] : colonne) unita.SetParam(colonna, valore);
        unita.ExecSQL();
        unita.Commit();
        return id;
    } catch (const std::exception& e) {
        RilanciaSePersa(e);
        spdlog::warn("Documento di ingresso {} non creato: {}", numeroDoc, e.what());
        // Drops the failed work, so the caller gets `unita` back in a fresh transaction.
        unita.Riavvia();
        return std::nullopt;
    }
}

// `passo` may run up to 5 times, so whatever it changes outside W must be set afresh on each run.
// `presente` receives a different connection and cannot rely on W.
TEsitoCollo EseguiUnitaCollo(users::TQueryTransazione& w, const TArchiviMagazzino& archivi, const std::string& barcode,
                             const std::function<bool()>& passo,
                             const std::function<bool(db::Connection&)>& presente) {
    for (int tentativo = 1;; ++tentativo) {
        w.Riavvia();
        try {
            if (!passo()) {
                w.Riavvia();
                return TEsitoCollo::Rifiutato;
            }
        } catch (const std::exception& e) {
            if (db::IsLostConnection(e)) throw;  // nothing of the parcel is in
            w.Riavvia();
            // The fifth conflict goes to the caller as an exception, as does any other error at
            // once.
            if (!ConflittoConAltroTerminale(e) || tentativo == kTentativiSuConflitto) throw;
            spdlog::info("Collo {}: conflitto con un altro terminale, nuovo tentativo", barcode);
            // The waits grow by 5 ms: 5, 10, 15 and 20 after the first four attempts, 50 ms in
            // all.
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * tentativo));
            continue;
        }
        archivi.contesto.Pausa("ingresso-commit-collo");
        // The commit stands outside the try, so an exception from it does not run `passo` again:
        // with the outcome unknown, a second run could put the parcel in twice.
        return CommitVerificato(w.Transazione(), archivi.archivio, "Ingresso del collo " + barcode, presente)
                   ? TEsitoCollo::Entrato
                   : TEsitoCollo::Incerto;
    }
}

// Writes to `risposta` only when the outcome is uncertain, so a refusal keeps the status and text
// that `passo` gave it.
bool ColloEntrato(TEsitoCollo esito, server::TResponse& risposta) {
    if (esito == TEsitoCollo::Incerto) {
        risposta.Status = "0";
        risposta.Messaggio = kMessaggioEsitoIncerto;
    }
    return esito == TEsitoCollo::Entrato;
}

TConteggiIngresso ConteggiDopoIngresso(const TArchiviMagazzino& archivi, const std::string& indoc,
                                       const std::string& codiceDocumento, const std::string& barcode,
                                       std::string& messaggio) {
    TConteggiIngresso c;
    try {
        // If this throws, neither count has been assigned and both stay 0; the added text is then
        // what tells them from real zeros. Even a lost connection stops here, because the parcel
        // is already committed.
        auto conteggi = ConteggiDocumento(archivi.archivio, archivi.documenti, indoc, codiceDocumento);
        c.attesi = conteggi.attesi;
        c.letti = conteggi.letti;
    } catch (const std::exception& e) {
        // The parcel is in whatever the counts say: the answer must not read as a failure.
        spdlog::warn("Collo {} entrato, conteggi non letti: {}", barcode, e.what());
        messaggio += std::string(messaggio.empty() ? "" : "\r") + "Collo entrato.\rConteggi non\rdisponibili";
    }
    return c;
}

std::string TestoStoricoFallito(const std::string& barcode, const std::string& indoc) {
    return "Impossibile inserire\rnello storico\rl'associazione\rdel collo\r" + barcode + "\r" + "al documento di" +
           "\r" + "ingresso" + "\r" + indoc;
}

// A result other than `Fatto` undoes nothing here: the pallet entry is still in W. The caller's
// `passo` has to return false, so that `EseguiUnitaCollo` restarts W and drops it.
TEsitoStorico StoricoEGiornale(db::Transaction& w, const TContestoMagazzino& contesto, const TStoricoIngresso& s) {
    TEsitoStorico esito;
    // Outside the try, so its exceptions of every kind reach the caller instead of becoming a
    // `Storico` result.
    EntrataPallet(w, contesto.operatore, s.collo, s.pallet);
    try {
        db::Query q(w,
                    "INSERT INTO STOASSIN (ID,DATAORA,IDDOCIN,DEPOSITANTE,CODICECOLLO,CODICEABARRECOLLO,PRODOTTOCOLLO,"
                    "TIPO,VALOREMERCE,DESTINATARIO)\n"
                    "VALUES(GEN_ID(IDSTOASSINCOUNTER,1),:ORA,:INDOC,:DEPOSITANTE,:COLLO,:BARCODE,:ARTICOLO,'T',:VALORE,"
                    ":DESTINATARIO)");
        q.SetParam("ORA", db::Value::Timestamp(platform::Now()))
            .SetString("INDOC", s.indoc)
            .SetString("DEPOSITANTE", s.depositante)
            .SetString("COLLO", s.collo)
            .SetString("BARCODE", s.barcode)
            .SetParam("ARTICOLO", TestoONull(s.prodotto))
            .SetParam("VALORE", TestoONull(s.valore))
            .SetParam("DESTINATARIO", TestoONull(s.destinatario));
        q.ExecSQL();
    } catch (const std::exception& e) {
        // Conflicts must leave this block, or `EseguiUnitaCollo` could not run the unit again.
        RilanciaInW(e);
        spdlog::warn("Storico del collo {} non scritto: {}", s.barcode, e.what());
        esito.passo = TEsitoStorico::Passo::Storico;
        return esito;
    }
    TMovimento m;
    m.Causale = "IN";
    // The journal takes its date as text in the regional format, unlike the timestamp bound for
    // STOASSIN.
    m.Data = platform::DateToStr(platform::Now(), contesto.regional);
    m.NSequenza = NuovaSequenzaMovimento(w.Conn());
    m.Depositante = s.depositante;
    m.CodiceCollo = s.collo;
    m.CodicePalletDestinaz = s.pallet;
    m.DataDoc = s.dataDoc;
    m.NDoc = s.numeroDoc;
    m.Sostituzione = "0";
    TRisultato giornale = RegistraMovimento(w, contesto, m);
    if (!giornale.Esito) {
        esito.passo = TEsitoStorico::Passo::Giornale;
        // Only the journal supplies its own words; after a history failure `messaggio` stays
        // empty, and `TestoStoricoFallito` has the text.
        esito.messaggio = giornale.Messaggio;
    }
    return esito;
}

void BloccaBarcode(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie, TBlocchiRichiesta& blocchi,
                   const std::string& barcode) {
    // Stored in the request's `blocchi`, as a local lock would end on return, before the parcel is
    // even written. It has to be taken before the parcel's state is read, or two scans could both
    // judge it not yet in.
    blocchi.Blocca(guardie.barcode, ChiaveArchivio(archivi.archivio, {barcode}));
}

}  // namespace quarzel::warehouse
