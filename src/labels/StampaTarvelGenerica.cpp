/*
 * Makes carton labels by putting a shipment row's data into a ZPL text template. A shipment load
 * selects the BRT printer, opens the connections and reads the order and practice data; compiling
 * a row then draws on those records and on the purchase order read from the CRM. The subclasses
 * load their templates in Inizializza and hand one out through Modello(), so that step must
 * succeed before rows are compiled.
 */
#include "labels/StampaTarvelGenerica.h"

#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"

namespace quarzel::labels {

namespace {
// The purchase orders of a CRM practice's parcels: the first by
// progressive number and how many different ones there are.
const char* const kSqlPO =
    "WITH ELENCO_PO AS(\n"
    "SELECT\n"
    "  B1.PROGRESSIVO,\n"
    "  B1.RIFORDINE_KESTRO\n"
    "FROM\n"
    "  BRENNIX A1\n"
    "  INNER JOIN BRENNIX_COLLI B1 ON\n"
    "  A1.ID=B1.ID_PRATICA\n"
    "WHERE\n"
    "  A1.PROG_NR=:PROG_NR\n"
    ")\n"
    "SELECT\n"
    "  (\n"
    "    SELECT FIRST 1\n"
    "      RIFORDINE_KESTRO\n"
    "    FROM\n"
    "      ELENCO_PO\n"
    "    ORDER BY\n"
    "      PROGRESSIVO\n"
    "  ) AS VALORE,\n"
    "  (\n"
    "    SELECT\n"
    "      COUNT(DISTINCT COALESCE(RIFORDINE_KESTRO,''))\n"
    "    FROM\n"
    "      ELENCO_PO\n"
    "  ) AS VARIAZIONI\n"
    "FROM\n"
    "  RDB$DATABASE";

bool Estero(const std::string& nazione) {
    return !nazione.empty() && nazione != "I" && nazione != "IT" && nazione != "ITA" && nazione != "ITALY";
}
}  // namespace

std::string DatoEtichetta(std::string valore) {
    // One blank replaces one character, so the length stays the same: "A^B~C" becomes "A B C".
    for (auto& c : valore)
        if (c == '^' || c == '~') c = ' ';
    return valore;
}

std::unique_ptr<db::Query> CreaQueryNumeroPO(db::Transaction& crm) { return std::make_unique<db::Query>(crm, kSqlPO); }

// Parcels with the references "A1", "A1" and "B2" in progressive order give VALORE "A1" and
// VARIAZIONI 2, so the result is "mix - A1". A null reference counts as an empty one, so "A1"
// beside a null also makes two. Closing first lets the same query run again with another number.
std::optional<std::string> LeggiNumeroPO(db::Query& query, std::int32_t progNr) {
    query.Close();
    query.SetInteger("PROG_NR", progNr).Open();
    std::optional<std::string> valore;
    if (!query.Eof()) {
        valore = query.FieldByName("VALORE").AsString();
        if (query.FieldByName("VARIAZIONI").AsInteger() > 1) *valore = "mix - " + *valore;
    }
    query.Close();
    return valore;
}

// Frees the query while the base part of the object, which supplies its CRM transaction, still
// exists.
TStampaTarvelGenerica::~TStampaTarvelGenerica() { po_.reset(); }

bool TStampaTarvelGenerica::CaricaModello(shipments::TReportTXT& modello, const std::string& nome) {
    return Passo([&] {
        std::string errore;
        if (modello.Carica(users::path::LocalPath(DataModule->GetFileReport(nome)), errore)) return true;
        Segnala(errore);
        return false;
    });
}

bool TStampaTarvelGenerica::CaricaSpedizione(std::int32_t idSpedizione) {
    if (!TStampaTarvel::CaricaSpedizione(idSpedizione)) return false;
    zembraT_.Trasportatore = TZembraTrasportatore::ectBRT;
    // The connections must be opened before the two tests below. An archive that is not open only
    // leaves out its data; the load still succeeds.
    if (!ApriConnessioniLinea()) return false;
    if (DovrelAperto()) CaricaOrdineDovrel();
    if (CRMAperto()) CaricaPraticaCRM();
    return true;
}

std::string TStampaTarvelGenerica::NumeroPO(std::int32_t progNr) {
    if (!CRMAperto()) return "";
    // A query belongs to the transaction it was created on, so a new one is made when the CRM
    // transaction is another object; otherwise the rows reuse it.
    if (!po_ || &po_->Tran() != &TransazioneCRM()) po_ = CreaQueryNumeroPO(TransazioneCRM());
    return LeggiNumeroPO(*po_, progNr).value_or("");
}

bool TStampaTarvelGenerica::CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz) {
    TStampaTarvel::CompilaRiga(riga, rspediz);
    riga.Esito = "000 - Completato";
    riga.Shipment_Number = pratica_.Prog_Nr;

    // Data from customers and the shipment service go into the label as
    // field data only (DatoEtichetta).
    const std::string linea =
        terminal_.NomeCorrierePerEtic.empty() ? terminal_.Descrizione.str() : terminal_.NomeCorrierePerEtic.str();
    const std::string& replica = zembraT_.CodiceListaPrelievoReplica;
    const auto numeroLista = text::StrToInt(replica);
    auto& modello = Modello();
    modello.Clear();
    // CARTONI is this row over the rows loaded, such as "2/5", while TOTALE_CARTONI is the
    // header's own total. A list code that is not a number, such as "A-12", goes in as text.
    modello.SetVariabili({
        {"<CODICECARTONE>", DatoEtichetta(riga.CodiceCartone)},
        {"<TOTALE_CARTONI>", std::to_string(zembraT_.Totale_Segna_Colli)},
        {"<RAGSOC_CLI>", DatoEtichetta(zembraT_.Dest_RagSoc)},
        {"<INDIRIZZO>", DatoEtichetta(zembraT_.Dest_Via)},
        {"<NAZIONE>", DatoEtichetta(zembraT_.Dest_Nazione)},
        {"<CAP>", DatoEtichetta(zembraT_.Dest_Cap)},
        {"<CITTA>", DatoEtichetta(zembraT_.Dest_Citta)},
        {"<PROVINCIA>", DatoEtichetta(zembraT_.Dest_Provincia)},
        {"<SHIPMENT_NUMBER>", std::to_string(riga.Shipment_Number)},
        {"<MITTENTE>", DatoEtichetta(zembraT_.Mitt_RagSoc)},
        {"<LINEA>", DatoEtichetta(linea)},
        {"<CARTONI>", std::to_string(riga.Riga) + "/" + std::to_string(righe_.Count())},
        {"<PO_NUMBER>", DatoEtichetta(NumeroPO(riga.Shipment_Number))},
        {"<SPED_NUMBER>", std::to_string(spediz_.IdSpedizione)},
        {"<NUMLISTA>", numeroLista ? std::to_string(*numeroLista) : DatoEtichetta(replica)},
    });
    riga.Report_Etichetta = modello.GetStr();
    riga.Report_Custom = modello.GetStr();
    return true;
}

bool TStampaTarvelGenericaFerrant::Inizializza() {
    return TStampaTarvelGenerica::Inizializza() && CaricaModello(modello_, "GenericaFerrant.txt");
}

bool TStampaTarvelGenericaVaskel::Inizializza() {
    // Both languages are loaded here because the consignee is read later; a missing English
    // template makes the start fail even if only Italian labels would follow.
    return TStampaTarvelGenerica::Inizializza() && CaricaModello(ita_, "GenericaVaskel_ITA.txt") &&
           CaricaModello(eng_, "GenericaVaskel_ENG.txt");
}

bool TStampaTarvelGenericaVaskel::CaricaDestinatario() {
    if (!TStampaTarvelGenerica::CaricaDestinatario()) return false;
    // Modello() and the report suffix both read this flag, so it must be set before a row is
    // compiled, or the previous consignee's language would be used.
    estero_ = Estero(zembraT_.Dest_Nazione);
    return true;
}

bool TStampaTarvelGenericaVaskel::CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz) {
    if (!TStampaTarvelGenerica::CompilaRiga(riga, rspediz)) return false;
    riga.SuffissoReport = estero_ ? "_ENG" : "_ITA";
    return true;
}

}  // namespace quarzel::labels
