#include "labels/TarvelDummyLabel.h"

#include <string>
#include <utility>
#include <vector>

#include "db/Query.h"
#include "db/Transaction.h"
#include "labels/StampaTarvelGenerica.h"
#include "platform/Text.h"
#include "shipments/data/FerrantClasses.h"
#include "users/KvrDBUtility.h"
#include "users/KvrUtility.h"

namespace quarzel::labels {

namespace {

// The carton's label row with its header: consignee, sender, shipment
// number, arrival terminal and the custom label the line is read from.
const char* const kSqlEtichetta =
    "SELECT\n"
    "  A.TESTATA,\n"
    "  B.DEST_RAGSOC     AS RAGSOC_CLI,\n"
    "  B.DEST_VIA        AS INDIRIZZO,\n"
    "  B.DEST_NAZIONE    AS NAZIONE,\n"
    "  B.DEST_PROVINCIA  AS PROVINCIA,\n"
    "  B.DEST_CAP        AS CAP,\n"
    "  A.SHIPMENT_NUMBER AS SHIPMENT_NUMBER,\n"
    "  B.MITT_RAGSOC     AS MITTENTE\n"
    "  ,B.TERMINAL_ARRIVO\n"
    "  ,A.REPORT_CUSTOM\n"
    "  ,B.DEST_CITTA        AS CITTA\n"
    "FROM\n"
    "  ZEMBRAR A\n"
    "  INNER JOIN ZEMBRAT B ON\n"
    "  A.TESTATA=B.ID\n"
    "WHERE\n"
    "  A.CODICECARTONE=:CODICECARTONE";

const char* const kSqlTotaleCartoni =
    "SELECT\n"
    "  COUNT(*) AS TOTALE_CARTONI\n"
    "FROM\n"
    "  ZEMBRAR\n"
    "WHERE\n"
    "  TESTATA=:TESTATA";

// The order the carton was packed for: the depositor's order number and
// the picking list.
const char* const kSqlOrdine =
    "SELECT\n"
    "  D.NUMEROORDINEDEP,\n"
    "  D.LISTADIPRELIEVO AS LISTA_PRELIEVO\n"
    "FROM\n"
    "  CARTONIPKLIST A\n"
    "  INNER JOIN DETTPKLIST B ON\n"
    "  A.CODICE=B.CODICECARTONE\n"
    "  INNER JOIN DETTCOLL C ON\n"
    "  B.CODICECOLLO=C.CODICECOLLO\n"
    "  INNER JOIN ORDINI D ON\n"
    "  C.CODICEORDINEIMPEGNO=D.CODICE\n"
    "WHERE\n"
    "  A.SEGNAPK=:SEGNAPK";

// Where the carrier line stands in the stored custom label when the label
// archive names no other place ("TagLineaDummyLabel").
const char* const kTagLineaPredefinito = "^FT140,770^A0N,80,60^FH\\^";

// The label's variables, each with its template tag, in the order they are
// put in.
struct TZPLLabel {
    std::string TotaleCartoni, RagSocCli, Indirizzo, Nazione, Cap, Citta, Provincia, ShipmentNumber, Mittente,
        PONumber, ListaPrelievo, Linea;

    // Tags and values as printed: a value is one line of field data, so
    // its line breaks are spaces and the printer's command characters blanks.
    std::vector<std::pair<std::string, std::string>> Variabili() const {
        auto dato = [](const std::string& v) { return DatoEtichetta(users::SostituisciACapo(v, " ", false)); };
        return {
            {"<TOTALE_CARTONI>", dato(TotaleCartoni)}, {"<RAGSOC_CLI>", dato(RagSocCli)},
            {"<INDIRIZZO>", dato(Indirizzo)},          {"<NAZIONE>", dato(Nazione)},
            {"<CAP>", dato(Cap)},                      {"<CITTA>", dato(Citta)},
            {"<PROVINCIA>", dato(Provincia)},          {"<SHIPMENT_NUMBER>", dato(ShipmentNumber)},
            {"<MITTENTE>", dato(Mittente)},            {"<PO_NUMBER>", dato(PONumber)},
            {"<LISTA_PRELIEVO>", dato(ListaPrelievo)}, {"<LINEA>", dato(Linea)},
        };
    }
};

// The carrier line as the carrier's own label prints it: the text after
// the tag up to the next command; the arrival terminal when the stored
// label has no such text.
std::string LineaEtichetta(const std::string& reportCustom, const std::string& tag, const std::string& terminalArrivo) {
    const auto at = reportCustom.find(tag);
    if (at != std::string::npos) {
        const auto inizio = at + tag.size();
        const auto fine = reportCustom.find('^', inizio);
        if (fine != std::string::npos && fine > inizio) return reportCustom.substr(inizio, fine - inizio);
    }
    return terminalArrivo;
}

// A number that is 0 prints as nothing.
std::string NumeroOVuoto(std::int64_t n) { return n == 0 ? std::string() : std::to_string(n); }

}  // namespace

void TTarvelDummyLabel::ConnettiDispenser() {
    TTarvelExecuter::ConnettiDispenser();
    tabXDispenser_ = std::make_unique<users::TKvrTabX>(DBDispenser());
}

void TTarvelDummyLabel::Elabora() {
    std::string errore;
    if (!TiravonPrintInfo)
        errore = "\"TiravonPrintInfo\" missing";
    else if (Utente == 0)
        errore = "\"Utente\" missing or invalid";
    else if (Ditta.empty())
        errore = "\"Ditta\" missing or not assigned";
    else if (BarcodeQYV.empty())
        errore = "\"BarcodeQYV\" missing or not assigned";
    else
        errore = CompletaTiravonPrintInfo(*TiravonPrintInfo, Utente, Ditta);
    if (!errore.empty()) throw ETarvel("Invalid request: " + errore);

    ConnettiUtente();
    ConnettiDovrel();
    ConnettiDispenser();
    ConnettiCRM();

    const std::string percorso = DirectoryReport() + "DummyLabel.txt";
    shipments::TReportTXT modello;
    if (std::string motivo; !modello.Carica(users::path::LocalPath(percorso), motivo))
        throw ETarvel(text::Formatta("Report %s not found", {percorso}));
    LabelInfo.ShipmentNumber.clear();

    TZPLLabel label;
    {
        db::Transaction& dispenser = TransazioneDispenser();
        db::RollbackOnExit fine(dispenser);
        db::Query etichetta(dispenser, kSqlEtichetta);
        etichetta.SetString("CODICECARTONE", BarcodeQYV).Open();
        if (etichetta.Eof()) throw ETarvel(text::Formatta("Label %s not found in Dispenser", {BarcodeQYV}));
        auto campo = [&etichetta](const char* nome) { return etichetta.FieldByName(nome).AsString(); };
        label.RagSocCli = campo("RAGSOC_CLI");
        label.Indirizzo = campo("INDIRIZZO");
        label.Nazione = campo("NAZIONE");
        label.Cap = campo("CAP");
        label.Citta = campo("CITTA");
        label.Provincia = campo("PROVINCIA");
        label.ShipmentNumber = campo("SHIPMENT_NUMBER");
        label.Mittente = campo("MITTENTE");
        std::string tag = tabXDispenser_->GetParametroTesto("TagLineaDummyLabel", 0);
        if (tag.empty()) tag = kTagLineaPredefinito;
        label.Linea = LineaEtichetta(campo("REPORT_CUSTOM"), tag, campo("TERMINAL_ARRIVO"));

        db::Query totale(dispenser, kSqlTotaleCartoni);
        totale.SetInteger("TESTATA", etichetta.FieldByName("TESTATA").AsInteger()).Open();
        label.TotaleCartoni = NumeroOVuoto(totale.Eof() ? 0 : totale.FieldByName("TOTALE_CARTONI").AsInt64());
    }

    std::string numeroOrdineDep;
    {
        db::Transaction& dovrel = TransazioneDovrel();
        db::RollbackOnExit fine(dovrel);
        db::Query ordine(dovrel, kSqlOrdine);
        ordine.SetString("SEGNAPK", BarcodeQYV).Open();
        if (ordine.Eof()) throw ETarvel(text::Formatta("SKU %s not found in Dovrel", {BarcodeQYV}));
        numeroOrdineDep = ordine.FieldByName("NUMEROORDINEDEP").AsString();
        // The list code is stored as text: a number prints in decimal
        // (nothing for 0), anything else as it is.
        const std::string lista = ordine.FieldByName("LISTA_PRELIEVO").AsString();
        const auto codiceLista = text::StrToInt(lista);
        label.ListaPrelievo = codiceLista ? NumeroOVuoto(*codiceLista) : lista;
    }

    // The purchase order comes from the CRM practice the depositor's order
    // number names; with it the terminal gets the shipment number.
    if (const auto progNr = text::StrToInt(numeroOrdineDep); progNr && *progNr > 0) {
        db::Transaction& crm = TransazioneCRM();
        db::RollbackOnExit fine(crm);
        const auto po = CreaQueryNumeroPO(crm);
        if (const auto numero = LeggiNumeroPO(*po, *progNr)) {
            label.PONumber = *numero;
            LabelInfo.ShipmentNumber = label.ShipmentNumber;
        }
    }

    modello.Clear();
    modello.SetVariabili(label.Variabili());

    // Not a print of the carton: nothing is marked in the label archive.
    try {
        InviaAlTiravon(*TiravonPrintInfo, TiravonPrintInfo->Stampante1, modello.GetStr());
    } catch (const std::exception& e) {
        throw ETarvel(std::string("TiravonPrint failed: ") + e.what());
    }
}

}  // namespace quarzel::labels
