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
    if (!ApriConnessioniLinea()) return false;
    if (DovrelAperto()) CaricaOrdineDovrel();
    if (CRMAperto()) CaricaPraticaCRM();
    return true;
}

std::string TStampaTarvelGenerica::NumeroPO(std::int32_t progNr) {
    if (!CRMAperto()) return "";
    if (!po_ || &po_->Tran() != &TransazioneCRM()) po_ = std::make_unique<db::Query>(TransazioneCRM(), kSqlPO);
    po_->Close();
    po_->SetInteger("PROG_NR", progNr).Open();
    std::string valore;
    if (!po_->Eof()) {
        valore = po_->FieldByName("VALORE").AsString();
        if (po_->FieldByName("VARIAZIONI").AsInteger() > 1) valore = "mix - " + valore;
    }
    po_->Close();
    return valore;
}

bool TStampaTarvelGenerica::CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz) {
    TStampaTarvel::CompilaRiga(riga, rspediz);
    riga.Esito = "000 - Completato";
    riga.Shipment_Number = pratica_.Prog_Nr;

    // Data from customers and the shipment service go into the label as
    // field data only: the printer's command characters "^" and "~" in a
    // value would end the field and run commands, so they print as blanks.
    auto dato = [](std::string v) {
        for (auto& c : v)
            if (c == '^' || c == '~') c = ' ';
        return v;
    };
    const std::string linea =
        terminal_.NomeCorrierePerEtic.empty() ? terminal_.Descrizione.str() : terminal_.NomeCorrierePerEtic.str();
    const std::string& replica = zembraT_.CodiceListaPrelievoReplica;
    const auto numeroLista = text::StrToInt(replica);
    auto& modello = Modello();
    modello.Clear();
    modello.SetVariabili({
        {"<CODICECARTONE>", dato(riga.CodiceCartone)},
        {"<TOTALE_CARTONI>", std::to_string(zembraT_.Totale_Segna_Colli)},
        {"<RAGSOC_CLI>", dato(zembraT_.Dest_RagSoc)},
        {"<INDIRIZZO>", dato(zembraT_.Dest_Via)},
        {"<NAZIONE>", dato(zembraT_.Dest_Nazione)},
        {"<CAP>", dato(zembraT_.Dest_Cap)},
        {"<CITTA>", dato(zembraT_.Dest_Citta)},
        {"<PROVINCIA>", dato(zembraT_.Dest_Provincia)},
        {"<SHIPMENT_NUMBER>", std::to_string(riga.Shipment_Number)},
        {"<MITTENTE>", dato(zembraT_.Mitt_RagSoc)},
        {"<LINEA>", dato(linea)},
        {"<CARTONI>", std::to_string(riga.Riga) + "/" + std::to_string(righe_.Count())},
        {"<PO_NUMBER>", dato(NumeroPO(riga.Shipment_Number))},
        {"<SPED_NUMBER>", std::to_string(spediz_.IdSpedizione)},
        {"<NUMLISTA>", numeroLista ? std::to_string(*numeroLista) : dato(replica)},
    });
    riga.Report_Etichetta = modello.GetStr();
    riga.Report_Custom = modello.GetStr();
    return true;
}

bool TStampaTarvelGenericaFerrant::Inizializza() {
    return TStampaTarvelGenerica::Inizializza() && CaricaModello(modello_, "GenericaFerrant.txt");
}

bool TStampaTarvelGenericaVaskel::Inizializza() {
    return TStampaTarvelGenerica::Inizializza() && CaricaModello(ita_, "GenericaVaskel_ITA.txt") &&
           CaricaModello(eng_, "GenericaVaskel_ENG.txt");
}

bool TStampaTarvelGenericaVaskel::CaricaDestinatario() {
    if (!TStampaTarvelGenerica::CaricaDestinatario()) return false;
    estero_ = Estero(zembraT_.Dest_Nazione);
    return true;
}

bool TStampaTarvelGenericaVaskel::CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz) {
    if (!TStampaTarvelGenerica::CompilaRiga(riga, rspediz)) return false;
    riga.SuffissoReport = estero_ ? "_ENG" : "_ITA";
    return true;
}

}  // namespace quarzel::labels
