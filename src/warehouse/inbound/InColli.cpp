/*
 * Answers the document and pallet scans of a parcel check-in and builds the operation records for
 * the document, pallet and parcel scans. PassoDocumento looks up the scanned document and returns
 * its data with the depositor; PassoPallet then checks a pallet against the depositor named in its
 * request. Both report their outcome in Status, "1" for accepted and a negative code for each
 * refusal, with a text for the operator. They share the parameter "PalletUgualiUbicazioni": when
 * it is "1", the first step demands the depositor's carton code that the second builds into the
 * pallet's mark. The queries here only read.
 */
#include "warehouse/inbound/InColli.h"

#include <spdlog/spdlog.h>

#include "platform/Dates.h"
#include "users/KvrDBUtility.h"

namespace quarzel::warehouse {

using users::CreaQueryLettura;
using users::ValoreTabXDb;

// The text starts from the fact that the parcel is in, so the operator does not take the lost
// connection for a refused check-in.
std::string MessaggioDaCompletare(const std::vector<std::string>& mancanti) {
    return MessaggioConnessionePersa("Collo entrato.", mancanti, "collo");
}

TOperazione OperazioneDocumento(const TInColliInputDocRequest& r) {
    // Designated initialisers must follow the order in which TOperazione declares its fields; the
    // same holds for the two records below.
    return {.Barcode = r.SegnaDoc, .TipoBarcode = "DOCUMENTO", .Descrizione = "SELEZIONE DOCUMENTO"};
}

// The position comes from the answer, not the request, so PassoPallet must have run first; it
// fills the position only when it accepts the pallet.
TOperazione OperazionePallet(const TInColliInputPalletRequest& r, const TInColliInputPalletResponse& risposta) {
    return {.Barcode = r.SegnaPallet,
            .TipoBarcode = "PALLET",
            .Depositante = r.ClienteDepositante,
            .Pallet = r.SegnaPallet,
            .Posizione = risposta.Posizione,
            .Descrizione = "SELEZIONE PALLET"};
}

TOperazione OperazioneCollo(const TInColliInputColliRequest& r) {
    return {.Barcode = r.Barcode,
            .TipoBarcode = "COLLO",
            .Depositante = r.ClienteDepositante,
            .Pallet = r.SegnaPallet,
            .Posizione = r.Posizione,
            .Descrizione = "IN. COLLO DA CLASS.",
            .CausaleMovCol = "INC",
            .DataDDT = r.DataDdt,
            .NDDT = r.NDdt};
}

namespace {

// An unknown depositor gives the same empty text as an empty column, and callers treat the two
// alike.
std::string SiglaSegnaCartone(db::Connection& archivio, const std::string& depositante) {
    auto q = CreaQueryLettura(archivio);
    q->SetSQL("SELECT SIGLASEGNACARTONE FROM CLIENTIDEP WHERE CODICE=:CODICE");
    q->SetString("CODICE", depositante).Open();
    return q->Eof() ? std::string() : q->Field(0).AsString();
}

}  // namespace

TInColliInputDocResponse PassoDocumento(const TArchiviIngresso& archivi, const TInColliInputDocRequest& richiesta) {
    TInColliInputDocResponse risposta;
    const auto& testi = archivi.contesto.testi;
    const auto& regional = archivi.contesto.regional;
    std::string destinatarioPredefinito = ValoreTabXDb(archivi.archivio, "CodDestDefault", 0);

    auto documento = CreaQueryLettura(archivi.documenti);
    documento->Riavvia();
    documento->SetSQL("SELECT * FROM DOCQNB WHERE SEGNADOC=:SEGNADOC");
    documento->SetString("SEGNADOC", richiesta.SegnaDoc).Open();
    if (documento->Eof()) {
        risposta.Status = "-2";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, 1, {},
                                                  "Il documento sparato non è presente in archivio");
        return risposta;
    }
    // Reads the query's current row at each call, so it is valid only after the check above has
    // found a row.
    auto campo = [&](const char* colonna) { return TestoCampo(documento->FieldByName(colonna), regional); };
    risposta.DataDoc = campo("DATADOC");
    risposta.NumeroDoc = campo("NUMERODOC");
    risposta.NumeroPezzi = static_cast<std::int32_t>(documento->FieldByName("NUMEROPEZZI").AsInt64());
    risposta.CodiceDepositante = campo("CODICEDEPOSITANTE");
    risposta.RifDocQnb = campo("CODICE");
    risposta.CausaleDocQnb = campo("CAUSALE");
    risposta.DestinatarioCorrente = campo("DESTINATARIO");
    risposta.CodiceFornitoreProvenienzaDocQnb = campo("CODICEFORNITOREPROVENIENZA");
    risposta.CodiceClienteProvenienzaDocQnb = campo("CODICECLIENTEPROVENIENZA");
    // A carriage return separates the parts shown to the operator, as in "Numero DDT: 15\rColli:
    // 3".
    risposta.Messaggio = testi.TestoMessaggio(8, 4, {}, "Data DDT") + ": " + risposta.DataDoc + "   " + "\r" +
                         testi.TestoMessaggio(8, 5, {}, "Numero DDT") + ": " + risposta.NumeroDoc + "\r" +
                         testi.TestoMessaggio(9, 14, {}, "Colli") + ": " +
                         platform::FormatCount(risposta.NumeroPezzi, regional);
    // Suspended goods are not refused: the note is added to the message and the flag set, while
    // Status still becomes "1" below.
    if (campo("SOSPESO") == "1") {
        risposta.Messaggio += "\r(" + testi.TestoMessaggio(9, 15, {}, "Merce sospesa") + ")";
        risposta.Sospeso = 1;
    }
    // Provisional: the two checks that follow can still replace it. The document's fields stay
    // filled in the answer even then.
    risposta.Status = "1";

    // Only a document without a recipient needs the fallback: the default recipient's code must
    // exist for this depositor and be marked as fictitious. DestinatarioCorrente stays empty even
    // when it does.
    if (risposta.DestinatarioCorrente.empty()) {
        auto fittizio = CreaQueryLettura(archivi.archivio);
        fittizio->SetSQL(
            "SELECT * FROM CLIENTIDES WHERE (CODICE=:CODICE)AND(CODICEDEP=:DEPOSITANTE)AND(DESTINATARIOFITTIZIO='1')");
        fittizio->SetString("CODICE", destinatarioPredefinito)
            .SetString("DEPOSITANTE", risposta.CodiceDepositante)
            .Open();
        if (fittizio->Eof()) {
            risposta.Status = "-4";
            risposta.Messaggio = testi.TestoMessaggio(
                kSituazioneIngresso, 2, {}, "Attenzione il depositante corrente non ha un destinatario fittizio definito");
        }
    }
    // Testing Status first keeps an earlier "-4" from being overwritten by "-5". The depositor's
    // code is looked up only when the parameter asks for it.
    if (risposta.Status == "1" && ValoreTabXDb(archivi.archivio, "PalletUgualiUbicazioni", 0) == "1" &&
        SiglaSegnaCartone(archivi.archivio, risposta.CodiceDepositante).empty()) {
        risposta.Status = "-5";
        risposta.Messaggio = testi.TestoMessaggio(
            kSituazioneIngresso, 3, {},
            "Attenzione: il depositante corrente non ha una sigla segnacartone configurata");
    }
    return risposta;
}

TInColliInputPalletResponse PassoPallet(const TArchiviIngresso& archivi, const TInColliInputPalletRequest& richiesta) {
    TInColliInputPalletResponse risposta;
    const auto& testi = archivi.contesto.testi;
    risposta.Status = "-1";
    std::string segno = richiesta.SegnaPallet;
    // Under this parameter the stored mark includes the depositor's code between two X: a scanned
    // "P7" with code "AB" is searched as "P7XABX".
    if (ValoreTabXDb(archivi.archivio, "PalletUgualiUbicazioni", 0) == "1")
        segno += "X" + SiglaSegnaCartone(archivi.archivio, richiesta.ClienteDepositante) + "X";

    auto pallet = CreaQueryLettura(archivi.archivio);
    pallet->SetSQL(
        "SELECT A.CODICE, A.SEGNAPALLET, A.CODICEDEPOSITANTE, A.POSIZIONE, A.USCITO, A.ENTRATO FROM PALLET A "
        "WHERE A.SEGNAPALLET=:SEGNO");
    pallet->SetString("SEGNO", segno).Open();
    if (pallet->Eof()) {
        risposta.Status = "-2";
        risposta.Messaggio =
            testi.TestoMessaggio(kSituazioneIngresso, 4, {}, "Pallet inesistente o codice a barre errato");
        return risposta;
    }
    // Comes before the depositor check, so a pallet that has left answers "-3" even if it belongs
    // to someone else.
    if (pallet->FieldByName("USCITO").AsString() == "1") {
        risposta.Status = "-3";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, 6, {}, "Pallet già uscito");
        return risposta;
    }
    // This is the text of an accepted pallet; the depositor check below replaces it when it
    // refuses.
    risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, 5, {}, "Pallet presente in Angrafica Pallet");
    if (pallet->FieldByName("CODICEDEPOSITANTE").AsString() != richiesta.ClienteDepositante) {
        risposta.Status = "-4";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, 7, {},
                                                  "Il pallet selezionato non appartiene al depositante corrente");
        return risposta;
    }
    // Filled only on acceptance. SegnaPallet returns the mark used for the search, which can be
    // longer than the scanned one.
    risposta.Pallet = pallet->FieldByName("CODICE").AsString();
    risposta.Posizione = pallet->FieldByName("POSIZIONE").AsString();
    risposta.SegnaPallet = segno;
    risposta.Status = "1";
    return risposta;
}

}  // namespace quarzel::warehouse
