/*
 * Gives the row classes and helper records their derived values: address blocks copied from a
 * shipment, equal shares of a total over its rows, the goods' reference string, the packing-list
 * link and the print server's JSON. The two Split methods share QuotaRighe, and the reference
 * string and its completeness test both treat the dates 0 and -1 as none.
 */
#include "shipments/data/Dati.h"

#include <cmath>
#include <initializer_list>
#include <optional>

#include "platform/Errors.h"
#include "server/JsonMapper.h"

namespace quarzel::shipments {

// The values go in by position, so this list has to follow the field order of TDatiAnagrafici.
TDatiAnagrafici TDatiSpediz::GetMittente() const {
    return {CodiceMittente, Mitt_RagSoc, Mitt_Indirizzo, Mitt_Citta, Mitt_Cap, Mitt_Provincia, Mitt_Nazione};
}

TDatiAnagrafici TDatiSpediz::GetDestinatario() const {
    return {CodiceDestinatario, Dest_RagSoc, Dest_Indirizzo, Dest_Citta, Dest_Cap, Dest_Provincia, Dest_Nazione};
}

namespace {
// The share of each row; nullopt when it is zero (the rows stay as they are).
std::optional<double> QuotaRighe(std::size_t righe, double totale) {
    if (righe == 0) return std::nullopt;
    // A total of 10 over 3 rows gives 3.333333 each, adding up to 9.999999; a total of 0.000001
    // over 3 rounds to zero and gives nullopt.
    double quota = Quota(totale, righe);
    if (std::fabs(quota) <= 1e-12) return std::nullopt;
    return quota;
}
}  // namespace

void TDatiRSpediz::SplitPeso(std::vector<TDatiRSpediz>& righe, double totale) {
    if (auto q = QuotaRighe(righe.size(), totale))
        for (auto& r : righe) r.Peso = *q;
}

void TDatiRSpediz::SplitVolume(std::vector<TDatiRSpediz>& righe, double totale) {
    if (auto q = QuotaRighe(righe.size(), totale))
        for (auto& r : righe) r.Volume = *q;
}

void TDatiEtichetteQYV::Valida() const {
    if (CodiceQYV.empty()) throw Exception("Codice QYV mancante");
}

std::string TDatiRefUnivoco::GetStr() const {
    std::string data;
    if (DataArrivoMerce != 0 && DataArrivoMerce != -1) data = platform::DateToStr(DataArrivoMerce, {"dd/mm/yyyy", "."});
    std::string out;
    // Empty parts still get their "||", which keeps each part at a fixed place: nine here and one
    // after Mix make ten separators before ShipmentNoCli.
    for (const std::string* parte : std::initializer_list<const std::string*>{&SiglaSegnaCartone, &NumeroDocEntrata, &data, &RefTruckBrennix, &RefTruckMan,
                                     &CMRRefFile1, &RefTruck1, &TargaCamion, &FileNrBrennix})
        out += *parte + "||";
    out += (Mix ? "MIX" : "") + std::string("||");
    return out + ShipmentNoCli;
}

bool TDatiRefUnivoco::CheckDatiCompleti() const {
    for (const std::string* parte : {&SiglaSegnaCartone, &NumeroDocEntrata, &RefTruckBrennix, &RefTruckMan,
                                     &CMRRefFile1, &RefTruck1, &TargaCamion, &FileNrBrennix, &ShipmentNoCli})
        if (parte->empty()) return false;
    return DataArrivoMerce != 0 && DataArrivoMerce != -1;
}

std::string TDatiLinkPkList::GetLink() const {
    if (NomeSito.empty() || Depositante.empty() || PkList == 0 || DateDiff.empty() || Destinatario.empty()) return {};
    return NomeSito + "/downloadPDFPackingMail.php?depositante=" + Depositante + "&id=" + std::to_string(PkList) +
           "&data=" + DateDiff + "&destinatario=" + Destinatario;
}

std::string TZplprintRequest::ToJSON() const { return json::Render(*this); }

// Bind finishes before the assignment, so malformed JSON leaves the object as it was.
void TZplprintResponse::FromJSON(const std::string& testo) { *this = json::Bind<TZplprintResponse>(testo); }

}  // namespace quarzel::shipments
