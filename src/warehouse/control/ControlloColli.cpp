/*
 * Answers the terminal's stock checks from the archives and turns the answers into operation-log
 * rows. Each step fills a response whose Status and Messaggio give the outcome, and the first test
 * that fails decides it, so the order of the tests is their precedence. A pallet check goes
 * through PassoControlloPallet, PassoControlloPalletCollo for each parcel, then
 * PassoControlloPalletColloFine. No state is kept between these calls: the terminal sends the
 * pallet every time and all scanned barcodes at the end.
 */
#include "warehouse/control/ControlloColli.h"

#include <charconv>
#include <set>

#include "platform/Text.h"
#include "users/KvrDBUtility.h"

namespace quarzel::warehouse {

using users::CreaQueryLettura;

namespace {

// A pallet code as the number PALLET and DETTCOLL.PALLET hold; none for a
// text that is no number (no pallet has such a code).
std::optional<std::int64_t> CodicePallet(std::string_view testo) {
    // Trimming comes first because from_chars skips no leading blanks.
    testo = text::Trim(testo);
    std::int64_t codice = 0;
    auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), codice);
    // The whole text must be used up: "007" gives 7, while "42A" stops at the A and gives none. A
    // number too large for 64 bits sets errore and gives none too.
    if (testo.empty() || errore != std::errc() || fine != testo.data() + testo.size()) return std::nullopt;
    return codice;
}

// The pallet a parcel lies on (DETTCOLL.PALLET) is the one a terminal sent:
// as numbers when both are, else as texts.
bool StessoPallet(const std::string& palletCollo, const std::string& palletRichiesta) {
    auto a = CodicePallet(palletCollo);
    auto b = CodicePallet(palletRichiesta);
    // Comparing as numbers makes "007" and "7" the same pallet, which a text comparison would not.
    if (a && b) return *a == *b;
    return text::Trim(palletCollo) == text::Trim(palletRichiesta);
}

// Flags hold 1 or 0, NULL counting as 0.
bool Attivo(const db::Value& flag) { return std::string(text::Trim(flag.AsString())) == "1"; }

// The barcodes of the parcels still on a pallet.
std::set<std::string> BarcodeSulPallet(db::Connection& archivio, const std::string& pallet) {
    std::set<std::string> barcode;
    auto codice = CodicePallet(pallet);
    // The column is compared with an integer, so a text that is no number ends here without a
    // query.
    if (!codice) return barcode;
    auto q = CreaQueryLettura(archivio);
    q->SetSQL("SELECT CODICEABARRE FROM DETTCOLL WHERE (PALLET=:PALLET)AND((USCITO='0')OR(USCITO IS NULL))");
    q->SetInteger("PALLET", *codice);
    // The set keeps one entry for each barcode text, which is what the closing compares with the
    // scans.
    for (q->Open(); !q->Eof(); q->Next()) barcode.insert(q->Field(0).AsString());
    return barcode;
}

// Just "1" is logged as OK; the other statuses are logged as NO, including "-5" of a pallet that
// is found but not yet received.
TOperazione OperazioneControllo(const std::string& status) {
    return TOperazione{.TipoBarcode = "COLLO",
                       .Descrizione = status == "1" ? "CONTR. COLLO OK" : "CONTR. COLLO NO",
                       .CausaleMovCol = "TC"};
}

}  // namespace

// Status stays "-1" through every early return and becomes "1" at the very end, so a new test can
// simply set Messaggio and return. Whether the parcel was announced matters in one case, when it
// has no row in DETTCOLL.
TControlloColliResponse PassoControlloCollo(const TArchiviMagazzino& archivi, const TControlloColliRequest& r) {
    TControlloColliResponse risposta;
    risposta.Status = "-1";

    // 1. Announced by the depositor, by the warehouse's barcode or the depositor's own.
    bool precaricato = false;
    {
        // One query object serves both columns, so it is closed before its SQL is set again. A
        // column name cannot be a bound parameter, hence the text built from the fixed list; the
        // barcode is bound. The second column is tried when the first finds nothing.
        auto q = CreaQueryLettura(archivi.documenti);
        for (const char* colonna : {"CODICEABARREFERRANT", "CODICEABARREDEP"}) {
            q->SetSQL(std::string("SELECT PROGRESSIVO FROM COLLIQNB WHERE (") + colonna + "=:COLLO)");
            q->SetString("COLLO", r.Collo).Open();
            precaricato = !q->Eof();
            q->Close();
            if (precaricato) break;
        }
    }

    // 2. The parcel in stock. The joined tables repeat column names
    // (DEPOSITANTE, DESTINATARIO, ENTRATO, USCITO...): each one is read from
    // the table it belongs to, the flags being the parcel's.
    auto q = CreaQueryLettura(archivi.archivio);
    // The LEFT JOINs keep the parcel's row when its pallet, document or consignee is missing;
    // inner joins would make such a parcel look unknown. The consignee is matched by depositor and
    // code together.
    q->SetSQL(
        "SELECT A.DEPOSITANTE, B.SEGNAPALLET, C.DATADOC, C.NUMERODOC, A.PRODCOLLO, A.DESTINATARIO, D.RAGSOC, "
        "B.POSIZIONE, A.ENTRATO, A.USCITO, A.CODICEORDINEIMPEGNO\n"
        "FROM DETTCOLL A\n"
        "LEFT JOIN PALLET B ON (A.PALLET=B.CODICE)\n"
        "LEFT JOIN INDOC C ON (A.CODICEDOCUMENTOINGRESSO=C.ID)\n"
        "LEFT JOIN CLIENTIDES D ON (A.DEPOSITANTE=D.CODICEDEP) AND(A.DESTINATARIO=D.CODICE)\n"
        "WHERE A.CODICEABARRE=:COLLO");
    q->SetString("COLLO", r.Collo).Open();
    bool presente = !q->Eof();
    if (!presente) {
        // An announced barcode with no stock row has not arrived yet; one that is in neither place
        // is unknown.
        risposta.Messaggio = precaricato ? "COLLO NON ENTRATO" : "COLLO SCONOSCIUTO";
        return risposta;
    }
    // Tested before USCITO, so a parcel with neither flag set, or with both NULL, is reported as
    // not entered.
    if (!Attivo(q->FieldByName("ENTRATO"))) {
        risposta.Messaggio = "COLLO NON ENTRATO";
        return risposta;
    }
    if (Attivo(q->FieldByName("USCITO"))) {
        risposta.Messaggio = "COLLO USCITO";
        return risposta;
    }
    // NULL or an empty text means the parcel is committed to no order, and the lookup is skipped.
    const db::Value& ordine = q->FieldByName("CODICEORDINEIMPEGNO");
    if (!ordine.IsNull() && !ordine.AsString().empty()) {
        // A separate query object, because q has to stay on the parcel's row for the fields read
        // further down.
        auto o = CreaQueryLettura(archivi.archivio);
        o->SetSQL("SELECT CODICE FROM ORDINI WHERE CODICE=:ORDINE");
        o->SetParam("ORDINE", ordine).Open();
        if (o->Eof()) {
            risposta.Messaggio = "COLLO IMP. CON ORD. MANCANTE";
            return risposta;
        }
    }

    // 4. Only a parcel on its pallet shows its data.
    const auto& regional = archivi.contesto.regional;
    // Filled after the last refusal, so a refused parcel returns these fields unset, and its log
    // row gets no depositor or document from them.
    risposta.Depositante = q->FieldByName("DEPOSITANTE").AsString();
    risposta.Pallet = q->FieldByName("SEGNAPALLET").AsString();
    risposta.Ubicazione = q->FieldByName("POSIZIONE").AsString();
    risposta.DataDocIn = TestoCampo(q->FieldByName("DATADOC"), regional);
    risposta.NumDocIn = q->FieldByName("NUMERODOC").AsString();
    risposta.ProdottoCollo = q->FieldByName("PRODCOLLO").AsString();
    risposta.Destinatario = q->FieldByName("DESTINATARIO").AsString();
    risposta.DestinatarioRagSoc = q->FieldByName("RAGSOC").AsString();
    // Terminals show a name for every consignee, known or not.
    if (risposta.DestinatarioRagSoc.empty()) risposta.DestinatarioRagSoc = "Pelvastro";
    risposta.Messaggio = "COLLO SU PALLET";
    risposta.Status = "1";
    return risposta;
}

// Status starts at "1" and is lowered by the tests. With "-2" and "-3" the pallet fields stay
// unset; with "-5" they are filled and the parcels are still counted.
TControlloPalletPalletResponse PassoControlloPallet(const TArchiviMagazzino& archivi,
                                                    const TControlloPalletPalletRequest& r) {
    TControlloPalletPalletResponse risposta;
    const auto& testi = archivi.contesto.testi;
    risposta.Status = "1";
    {
        auto q = CreaQueryLettura(archivi.archivio);
        q->SetSQL(
            "SELECT A.CODICE, A.SEGNAPALLET, A.CODICEDEPOSITANTE, A.POSIZIONE, A.USCITO, A.ENTRATO FROM PALLET A "
            "WHERE A.SEGNAPALLET=:PALLET");
        // The request holds the label barcode, SEGNAPALLET, while the answer returns CODICE, the
        // key that DETTCOLL.PALLET refers to. The count below and the later steps compare with
        // that key, not with the label.
        q->SetString("PALLET", r.Pallet).Open();
        if (q->Eof()) {
            risposta.Status = "-2";
            risposta.Messaggio =
                testi.TestoMessaggio(kSituazioneControllo, 1, {}, "Pallet inesistente\ro codice a barre\rerrato");
        } else if (Attivo(q->FieldByName("USCITO"))) {
            // Tested before ENTRATO, so a pallet marked as left answers "-3" even if it was never
            // marked as received.
            risposta.Status = "-3";
            risposta.Messaggio = testi.TestoMessaggio(kSituazioneControllo, 3, {}, "Pallet già\ruscito");
        } else {
            risposta.Pallet = q->FieldByName("CODICE").AsString();
            risposta.Depositante = q->FieldByName("CODICEDEPOSITANTE").AsString();
            risposta.Posizione = q->FieldByName("POSIZIONE").AsString();
            risposta.BarcodePallet = r.Pallet;
            // A pallet not yet received keeps its data: the terminal shows it.
            if (!Attivo(q->FieldByName("ENTRATO"))) {
                risposta.Status = "-5";
                risposta.Messaggio = testi.TestoMessaggio(kSituazioneControllo, 4, {}, "Pallet non ancora\rentrato");
            }
        }
    }

    // The count is information only: 0 when it cannot be read.
    auto codice = CodicePallet(risposta.Pallet);
    // Pallets refused with "-2" or "-3" leave here, since their code was not filled.
    if (!codice) return risposta;
    try {
        auto q = CreaQueryLettura(archivi.archivio);
        // The same condition as in BarcodeSulPallet, with NULL counting as still present. This
        // counts rows, whereas the closing works on distinct barcodes.
        q->SetSQL("SELECT COUNT(*) FROM DETTCOLL WHERE (PALLET=:PALLET)AND((USCITO='0')OR(USCITO IS NULL))");
        q->SetInteger("PALLET", *codice).Open();
        risposta.TotaleColliPallet = q->Eof() ? 0 : q->Field(0).AsInteger();
    } catch (const std::exception& e) {
        // RilanciaSePersa sees the error first; an error it lets pass costs just the count, and
        // the Status found above stands.
        RilanciaSePersa(e);
        risposta.TotaleColliPallet = 0;
    }
    return risposta;
}

// The tests run from missing, to not entered, to left, to lying on another pallet, and each branch
// replaces the initial "-1". An accepted parcel gets "1" and no message.
TControlloPalletColloResponse PassoControlloPalletCollo(const TArchiviMagazzino& archivi,
                                                        const TControlloPalletColloRequest& r) {
    TControlloPalletColloResponse risposta;
    const auto& testi = archivi.contesto.testi;
    risposta.Status = "-1";
    // The flags are the parcel's, not those of the pallet it is joined with.
    auto q = CreaQueryLettura(archivi.archivio);
    q->SetSQL(
        "SELECT A.ENTRATO, A.USCITO, A.PALLET, B.SEGNAPALLET FROM DETTCOLL A LEFT JOIN PALLET B ON "
        "(A.PALLET=B.CODICE) WHERE A.CODICEABARRE=:COLLO");
    q->SetString("COLLO", r.Collo).Open();
    if (q->Eof()) {
        risposta.Status = "-2";
        risposta.Messaggio =
            testi.TestoMessaggio(kSituazioneControllo, 5, {}, "Collo non\rtrovato in\rarchivio\rDovrel");
    } else if (!Attivo(q->FieldByName("ENTRATO"))) {
        risposta.Status = "-3";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneControllo, 6, {}, "Collo non\rancora entrato");
    } else if (Attivo(q->FieldByName("USCITO"))) {
        risposta.Status = "-4";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneControllo, 7, {}, "Collo già\ruscito");
    } else if (!StessoPallet(q->FieldByName("PALLET").AsString(), r.Pallet)) {
        risposta.Status = "-5";
        // The message ends with the label of the pallet the parcel really lies on, after a colon
        // and a line break. The comparison above used the code instead, so both columns are
        // selected.
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneControllo, 8, {}, "Collo\rposizionato\rsul pallet") +
                             ":" + "\r" + q->FieldByName("SEGNAPALLET").AsString();
    } else {
        risposta.Status = "1";
    }
    return risposta;
}

// Compares two sets of barcodes, those on the pallet and those scanned, in both directions. With A
// and B on the pallet, scanning A, A, C gives "-2" because B is missing, even though C is an
// intruder; A, B, C gives "-3"; A, B gives "1".
TControlloPalletColloResponse PassoControlloPalletColloFine(const TArchiviMagazzino& archivi,
                                                            const TControlloPalletColloFineRequest& r) {
    TControlloPalletColloResponse risposta;
    const auto& testi = archivi.contesto.testi;
    risposta.Status = "-1";
    const std::set<std::string> sulPallet = BarcodeSulPallet(archivi.archivio, r.Pallet);
    // Building a set from the list folds repeated scans into one.
    const std::set<std::string> sparati(r.Colli.begin(), r.Colli.end());

    // The check is complete when every parcel on the pallet was scanned; a
    // barcode scanned twice does not stand for one never scanned.
    bool completo = true;
    for (const auto& barcode : sulPallet)
        if (!sparati.contains(barcode)) completo = false;
    if (!completo) {
        risposta.Status = "-2";
        // Two separate texts, 9 and 10, are joined so that the terminal shows the reason and then
        // the question whether to leave.
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneControllo, 9, {},
                                                  "Non sono ancora\rstati sparati\rtutti i colli\rpresenti sul\rPallet") +
                             ":" + "\r" + testi.TestoMessaggio(kSituazioneControllo, 10, {}, "Uscire?");
        return risposta;
    }
    // Intruders: scanned barcodes of parcels that are not on the pallet.
    bool intrusi = false;
    // Reached only when no parcel is missing, so "-3" also tells that the pallet itself was fully
    // scanned.
    for (const auto& barcode : sparati)
        if (!sulPallet.contains(barcode)) intrusi = true;
    if (intrusi) {
        risposta.Status = "-3";
        risposta.Messaggio =
            testi.TestoMessaggio(kSituazioneControllo, 11, {}, "Controllo\rcompletato\rcon intrusi");
        return risposta;
    }
    risposta.Status = "1";
    risposta.Messaggio = testi.TestoMessaggio(kSituazioneControllo, 12, {}, "Controllo\rcompletato");
    return risposta;
}

// The row joins the scanned barcode from the request with what the step found. The result is
// optional to fit callers that may log nothing; this function and the two below always return a
// row.
std::optional<TOperazione> OperazioneControlloCollo(const TControlloColliRequest& r,
                                                    const TControlloColliResponse& risposta) {
    TOperazione o = OperazioneControllo(risposta.Status);
    o.Barcode = r.Collo;
    o.Depositante = risposta.Depositante;
    o.DataDDT = risposta.DataDocIn;
    o.NDDT = risposta.NumDocIn;
    return o;
}

// Barcode and Pallet both take the text that was scanned, not the code in the response, so a
// pallet that was not found is still logged with what was read.
std::optional<TOperazione> OperazioneControlloPallet(const TControlloPalletPalletRequest& r,
                                                     const TControlloPalletPalletResponse& risposta) {
    TOperazione o = OperazioneControllo(risposta.Status);
    o.Barcode = r.Pallet;
    o.Pallet = r.Pallet;
    o.Depositante = risposta.Depositante;
    return o;
}

// Logs the pallet under check as the terminal sent it, even when the parcel turned out to lie on
// another one.
std::optional<TOperazione> OperazioneControlloPalletCollo(const TControlloPalletColloRequest& r,
                                                          const TControlloPalletColloResponse& risposta) {
    TOperazione o = OperazioneControllo(risposta.Status);
    o.Barcode = r.Collo;
    o.Pallet = r.Pallet;
    o.Depositante = risposta.Depositante;  // never filled by this step: the log keeps it empty
    return o;
}

}  // namespace quarzel::warehouse
