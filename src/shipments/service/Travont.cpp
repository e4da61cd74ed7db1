/*
 * Translates shipments between the local records and the JSON of the shipment service, in both
 * directions. On the read side, TJsonWrapper turns loosely typed members into local values with
 * fixed results for missing and unusable data, and the classes built on it fill party records and
 * walk the indicator list. On the write side, VerificaDatiTravont checks the shipment,
 * CompilaTravont gathers the local records into a TTravont_Spedizione, and DocumentoTravont
 * renders that structure as the JSON object. The check is a separate step that neither of the
 * other two calls.
 */
#include "shipments/service/Travont.h"

#include <boost/json/serialize.hpp>

#include "server/JsonMapper.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace quarzel::shipments {

// ---------------------------------------------------------------------------
// Dates

std::string DataTravont(TDateTime locale) {
    // The local time goes through mktime and gmtime_r to reach UTC, so the day can change: 00:30
    // on 1 July, in a zone two hours ahead of UTC, is sent as 22:30 on 30 June.
    int y, mo, d, h, mi, s, ms;
    platform::DecodeDate(locale, y, mo, d);
    platform::DecodeTime(locale, h, mi, s, ms);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;  // the zone's rule for that day
    std::time_t t = std::mktime(&tm);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return buf;
}

// An empty optional stands for unreadable text, which TJsonWrapper::Data turns into -1.
std::optional<TDateTime> DataDaTravont(std::string_view s) { return platform::DataOraIso8601(s); }

// ---------------------------------------------------------------------------
// Read side

std::string TJsonWrapper::Testo(std::string_view chiave) const {
    // A missing member and an explicit null both give empty text; Presente tells them from an
    // empty string that was really sent.
    const auto* v = json_.if_contains(chiave);
    if (!v || v->is_null()) return {};
    if (v->is_string()) return std::string(v->get_string());
    // Numbers and booleans come back as their JSON text, so a code sent as 12 reads "12". Objects
    // and arrays give empty text.
    return Scalare(chiave);
}

// Gives 0 for a missing or null member and -1 for one that is present but is not a whole number,
// so bad data does not pass for absent data.
std::int64_t TJsonWrapper::Intero(std::string_view chiave) const {
    const auto* v = json_.if_contains(chiave);
    if (!v || v->is_null()) return 0;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
    if (v->is_double()) {
        double d = v->get_double();
        // A whole number written with decimals is accepted: 12.0 gives 12, while 12.5 gives -1.
        return std::trunc(d) == d ? static_cast<std::int64_t>(d) : -1;
    }
    if (v->is_string()) {
        std::string_view s = v->get_string();
        std::int64_t out;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        // The text must be consumed to its end: "12" gives 12, but "12kg", " 12" and "" give -1.
        // The error code is tested first because out has no value when parsing fails.
        return (ec == std::errc() && p == s.data() + s.size() && !s.empty()) ? out : -1;
    }
    return -1;
}

// Follows the convention of Intero: 0 when missing or null, -1 when unusable.
double TJsonWrapper::Reale(std::string_view chiave) const {
    const auto* v = json_.if_contains(chiave);
    if (!v || v->is_null()) return 0;
    if (v->is_number()) return v->to_number<double>();
    if (v->is_string()) {
        std::string_view s = v->get_string();
        double out;
        // from_chars ignores the locale and takes only a point as decimal mark: "12.5" is read,
        // while "12,5" stops at the comma and gives -1.
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return (ec == std::errc() && p == s.data() + s.size() && !s.empty()) ? out : -1;
    }
    return -1;
}

// Again 0 for missing or null and -1 for unusable, here meaning a member that is not text or whose
// text is not a readable date.
TDateTime TJsonWrapper::Data(std::string_view chiave) const {
    const auto* v = json_.if_contains(chiave);
    if (!v || v->is_null()) return 0;
    if (!v->is_string()) return -1;
    return DataDaTravont(v->get_string()).value_or(-1);
}

// Needed wherever 0 or empty text is a legitimate value, because the readers above give the same
// result for a member that was not sent.
bool TJsonWrapper::Presente(std::string_view chiave) const {
    const auto* v = json_.if_contains(chiave);
    return v && !v->is_null();
}

// Only a JSON true counts; the text "true" and the number 1 both read as false.
bool TJsonWrapper::Booleano(std::string_view chiave) const {
    const auto* v = json_.if_contains(chiave);
    return v && v->is_bool() && v->get_bool();
}

// Structured values are excluded so that a nested object never ends up as raw JSON inside a text
// field.
std::string TJsonWrapper::Scalare(std::string_view chiave) const {
    const auto* v = json_.if_contains(chiave);
    if (!v || v->is_null() || v->is_object() || v->is_array()) return {};
    if (v->is_string()) return std::string(v->get_string());
    return boost::json::serialize(*v);
}

void TSpedizTravont::GetMittente(TSoggettiRecord& r) const {
    // The record may be reused by the caller; clearing it first keeps fields not assigned below,
    // such as EMail, from holding another party's data.
    r.Clear();
    r.Codice = MittCodice();
    r.RagSoc = MittRagSoc();
    r.Indirizzo = MittIndirizzo();
    r.Nazione = MittNazione();
    r.Cap = MittCAP();
    r.Citta = MittLocalita();
    r.Provincia = MittProvincia();
    r.Telefono = MittTelefono();
    r.Referente = MittPersona();
}

// Same mapping as GetMittente, plus the e-mail address, which is read for the consignee only.
void TSpedizTravont::GetDestinatario(TSoggettiRecord& r) const {
    r.Clear();
    r.Codice = DestCodice();
    r.RagSoc = DestRagSoc();
    r.Indirizzo = DestIndirizzo();
    r.Nazione = DestNazione();
    r.Cap = DestCAP();
    r.Citta = DestLocalita();
    r.Provincia = DestProvincia();
    r.Telefono = DestTelefono();
    r.Referente = DestPersona();
    r.EMail = DestEmail();
}

// The result points to the one view this object owns, and the next call sets it on another
// element. Use an item before asking for the next, and do not delete it. An index past the end or
// an element that is not an object gives nullptr, so a loop must test each item.
const TSpedIndicatoreTravont* TSpedIndicatoriArrayTravont::Get_Item(std::size_t i) {
    if (i >= array_.size() || !array_[i].is_object()) return nullptr;
    vista_.SetJson(array_[i].get_object());
    return &vista_;
}

// ---------------------------------------------------------------------------
// Write side

bool VerificaDatiTravont(const TDatiSpediz& s, const std::vector<TDatiRSpediz>* righe, TNotifiche& notifiche) {
    bool ok = true;
    // Records the failure and goes on, so a single call reports all broken rules together.
    auto regola = [&](bool rispettata, const char* testo) {
        if (rispettata) return;
        notifiche.Add(TSeveritaNotifica::snError, testo);
        ok = false;
    };
    regola(!s.Mitt_RagSoc.empty() && !s.Mitt_Indirizzo.empty() && !s.Mitt_Citta.empty() && !s.Mitt_Nazione.empty(),
           "Dati mittente incompleti");
    regola(!s.Dest_RagSoc.empty() && !s.Dest_Indirizzo.empty() && !s.Dest_Citta.empty() && !s.Dest_Nazione.empty(),
           "Dati destinatario incompleti");
    // Without detail rows, whether null or empty, there is nothing to compare and the rule holds.
    // With three rows NrColli must be 3. The cast keeps the comparison signed, so a negative
    // NrColli is not converted to a huge unsigned number.
    regola(!righe || righe->empty() || static_cast<std::int64_t>(righe->size()) == s.NrColli,
           "Nr. colli spedizione diverso dal nr. righe di dettaglio");
    return ok;
}

namespace {
// The ISO2 code of the nation when there is one, else the shipment's own code.
std::string Nazione(const TDatiNazioni* n, const std::string& propria) {
    return (n && !n->CodiceISO2.empty()) ? n->CodiceISO2.str() : propria;
}
}  // namespace

void CompilaTravont(const TSorgenteTravont& src, TTravont_Spedizione& out) {
    // Spediz is the one source that must be there; the other pointers are tested before use and
    // may be null.
    const TDatiSpediz& s = *src.Spediz;
    auto& t = out.Testata;
    t.Clear();
    t.Reparto = s.Reparto;
    t.Resa = s.CodiceResa;
    t.CommCodice = s.CodiceCommittente;
    // DocumentoTravont writes this literal itself without reading the field, so a change made only
    // here would not reach the JSON.
    t.FTipoDocumento = "FA";
    t.MarcheNumeri = s.MarcheNumeri;
    t.Contrassegno = s.ValoreContrassegno;
    t.ContrassegnoValuta = s.DivisaContrassegno;
    t.TipoIncasso = s.TipoIncasso;
    // Without a tariff the service is sent as empty text, since DocumentoTravont writes the key
    // regardless.
    t.Servizio = src.Tariffa ? src.Tariffa->ValoreExportTravont.str() : std::string();
    t.TermArr = s.TerminalDiArrivo;
    t.TermPar = s.TerminalDiPartenza;
    t.OrdineDovrel = s.OrdineDovrel;
    t.LinkPkList = src.LinkPkList ? src.LinkPkList->GetLink() : std::string();
    t.MittCodice = s.CodiceMittente;
    t.MittRagSoc = s.Mitt_RagSoc;
    t.MittIndirizzo = s.Mitt_Indirizzo;
    t.MittNazione = Nazione(src.NazioneMitt, s.Mitt_Nazione);
    t.MittCAP = s.Mitt_Cap;
    t.MittLocalita = s.Mitt_Citta;
    t.MittProvincia = s.Mitt_Provincia;
    t.MittTelefono = s.Mitt_Telefono;
    t.MittPersona = s.Mitt_Referente;
    t.Riferimento = s.NumeroRifMittente;
    t.DataRiferimento = s.DataRifMittente;
    t.DestCodice = s.CodiceDestinatario;
    t.DestRagSoc = s.Dest_RagSoc;
    t.DestIndirizzo = s.Dest_Indirizzo;
    t.DestNazione = Nazione(src.NazioneDest, s.Dest_Nazione);
    t.DestCAP = s.Dest_Cap;
    t.DestLocalita = s.Dest_Citta;
    t.DestProvincia = s.Dest_Provincia;
    // One number is sent: the mobile when there is one, otherwise the office number, which may be
    // empty too.
    t.DestTelefono = !s.Dest_TelCell.empty() ? s.Dest_TelCell.str() : s.Dest_TelUff.str();
    t.DestEmail = s.Mail_Destinatario;
    t.DestPersona = s.Dest_Referente;
    // The correspondent's reference falls back to the shipment id, so it is never empty: shipment
    // 4711 without one sends "4711".
    t.RiferimCorrisp = !s.NumeroRifCorrispondente.empty() ? s.NumeroRifCorrispondente.str()
                                                          : std::to_string(s.IdSpedizione);
    t.DataRiferimCorrisp = s.DataRifCorrispondente;
    t.Colli = s.NrColli;
    t.Palette = s.TotalePallet;
    t.TipoPaletta = s.TipoPallet;
    t.Peso = s.GetPeso();
    t.Volume = s.GetVolume();
    t.ValMerce = s.ValoreMerce;
    t.ValMerceValuta = s.DivisaMerce;
    t.TipoMerce = s.CodTipoMerce;
    t.UmQta = s.QuantitaSecondaUDM;
    t.UmTipo = s.TipoSecondaUDM;
    t.TipoImballo = s.CodTipoImballo;
    t.TipoNote1 = s.TipoNote1;
    t.Note1 = s.Note1;
    t.TipoNote2 = s.TipoNote2;
    t.Note2 = s.Note2;

    out.Merce.clear();
    out.Colli.clear();
    if (src.Righe) {
        // Packages are numbered from 1 in list order, while goods keep their own row number: rows
        // 10 and 20 become packages 1 and 2.
        std::int32_t posizione = 0;
        for (const auto& r : *src.Righe) {
            // The values are matched by position, so this order must follow the fields of the
            // goods structure. Swapping two measures would still compile.
            out.Merce.push_back({r.NRiga, r.TipoPaletta, r.Palette, r.Peso, r.Volume, r.CodiceCartone, r.Lunghezza,
                                 r.Larghezza, r.Altezza, r.Colli, r.TipoPalettaCliente, r.MLineari, r.ValMerce,
                                 r.Sovrapponibile});
            out.Colli.push_back({++posizione, r.CodiceCartone, r.NumeroColloDP});
        }
    }

    out.Indicatori.clear();
    // A delivery datum with no export value has nothing to be sent as and is left out of the list.
    if (src.DatiDiConsegna)
        for (const auto& d : *src.DatiDiConsegna)
            if (!d.DatoPerExportTravont.empty()) out.Indicatori.push_back({d.DatoPerExportTravont, ""});

    // An empty record stands in when there are no unique references, so the table below needs no
    // null tests.
    static const TDatiRefUnivoco nessuno;
    const TDatiRefUnivoco& u = src.RefUnivoco ? *src.RefUnivoco : nessuno;
    // An arrival date that is not valid becomes empty text, never a formatted zero date.
    std::string arrivo = DataValidaTravont(u.DataArrivoMerce)
                             ? platform::DateToStr(u.DataArrivoMerce, {"dd/mm/yyyy", "."})
                             : std::string();
    // These twelve entries are sent even when their value is empty. The assignment also replaces
    // whatever an earlier fill left in the list.
    out.Riferimenti = {{"MALVO", std::to_string(s.IdSpedizione)},
                       {"QYV", u.SiglaSegnaCartone},
                       {"NUMDOC", u.NumeroDocEntrata},
                       {"DTARR", arrivo},
                       {"TRBRNX", u.RefTruckBrennix},
                       {"TRMAN", u.RefTruckMan},
                       {"CMR1", u.CMRRefFile1},
                       {"TR1", u.RefTruck1},
                       {"TARGA", u.TargaCamion},
                       {"FILE", u.FileNrBrennix},
                       {"MIX", u.Mix ? "MIX" : ""},
                       {"RIFCLI", u.ShipmentNoCli}};
    // Unlike the fixed entries, these are added only for rows that have a number, and the same
    // code repeats once for each such row.
    if (src.Righe)
        for (const auto& r : *src.Righe)
            if (!r.NumeroColloDP.empty()) out.Riferimenti.push_back({"CDPD", r.NumeroColloDP});
}

// Each part present ends with its own line break: reference "A12" and order 4711 without a link
// give "A12\n4711\n". An order of 0 counts as none.
std::string NoteLinkEsterni(const TTravont_DatiSpedizione& t) {
    std::string note;
    if (!t.Riferimento.empty()) note += t.Riferimento + "\n";
    if (t.OrdineDovrel > 0) note += std::to_string(t.OrdineDovrel) + "\n";
    if (!t.LinkPkList.empty()) note += t.LinkPkList + "\n";
    return note;
}

namespace {
// Works for element types that json::ToJson can convert; the goods rows do not pass through here.
template <class T>
boost::json::array Elenco(const std::vector<T>& voci) {
    boost::json::array a;
    for (const auto& v : voci) a.push_back(json::ToJson(v));
    return a;
}
}  // namespace

boost::json::object DocumentoTravont(const TTravont_Spedizione& s) {
    const auto& t = s.Testata;
    boost::json::object o;
    o["PerDavvero"] = "s";
    o["Reparto"] = t.Reparto;
    o["Resa"] = t.Resa;
    o["CommCodice"] = t.CommCodice;
    o["FTipoDocumento"] = "FA";
    o["MarcheNumeri"] = t.MarcheNumeri;
    o["Contrassegno"] = t.Contrassegno;
    o["ContrassegnoValuta"] = t.ContrassegnoValuta;
    o["TipoIncasso"] = t.TipoIncasso;
    o["Servizio"] = t.Servizio;
    o["TermArr"] = t.TermArr;
    o["TermPar"] = t.TermPar;
    // The order number and the packing list link have no key of their own in the document and
    // travel only inside this text. The reference is also sent separately below.
    o["NoteLinkEsterni"] = NoteLinkEsterni(t);
    o["MittCodice"] = t.MittCodice;
    o["MittRagSoc"] = t.MittRagSoc;
    o["MittIndirizzo"] = t.MittIndirizzo;
    o["MittNazione"] = t.MittNazione;
    o["MittCAP"] = t.MittCAP;
    o["MittLocalita"] = t.MittLocalita;
    o["MittProvincia"] = t.MittProvincia;
    o["MittTelefono"] = t.MittTelefono;
    o["MittPersona"] = t.MittPersona;
    o["Riferimento"] = t.Riferimento;
    // A date that is not valid is left out altogether, while empty texts and zero amounts are
    // still written.
    if (DataValidaTravont(t.DataRiferimento)) o["DataRiferimento"] = DataTravont(t.DataRiferimento);
    o["DestCodice"] = t.DestCodice;
    o["DestRagSoc"] = t.DestRagSoc;
    o["DestIndirizzo"] = t.DestIndirizzo;
    o["DestNazione"] = t.DestNazione;
    o["DestCAP"] = t.DestCAP;
    o["DestLocalita"] = t.DestLocalita;
    o["DestProvincia"] = t.DestProvincia;
    o["DestTelefono"] = t.DestTelefono;
    o["DestPersona"] = t.DestPersona;
    o["DestEmail"] = t.DestEmail;
    o["RiferimCorrisp"] = t.RiferimCorrisp;
    if (DataValidaTravont(t.DataRiferimCorrisp)) o["DataRiferimCorrisp"] = DataTravont(t.DataRiferimCorrisp);
    o["Colli"] = t.Colli;
    o["Palette"] = t.Palette;
    o["TipoPaletta"] = t.TipoPaletta;
    o["Peso"] = t.Peso;
    o["Volume"] = t.Volume;
    o["ValMerce"] = t.ValMerce;
    o["ValMerceValuta"] = t.ValMerceValuta;
    o["TipoMerce"] = t.TipoMerce;
    o["UmQta"] = t.UmQta;
    o["UmTipo"] = t.UmTipo;
    o["TipoImballo"] = t.TipoImballo;
    o["TipoNote1"] = t.TipoNote1;
    o["Note1"] = t.Note1;
    o["TipoNote2"] = t.TipoNote2;
    o["Note2"] = t.Note2;
    // The lists are omitted when empty instead of being sent as empty arrays.
    if (!s.Colli.empty()) o["spedcolli"] = Elenco(s.Colli);
    if (!s.Merce.empty()) {
        boost::json::array merce;
        // Goods are written key by key, so a field added to the goods structure reaches the
        // service only when it is added here too. The row's own pallet type, which CompilaTravont
        // fills, is not among these keys.
        for (const auto& m : s.Merce) {
            boost::json::object e;
            e["PrgMerce"] = m.PrgMerce;
            e["Peso"] = m.Peso;
            e["Volume"] = m.Volume;
            e["MarcheNumeri"] = m.MarcheNumeri;
            e["Lunghezza"] = m.Lunghezza;
            e["Larghezza"] = m.Larghezza;
            e["Altezza"] = m.Altezza;
            e["Palette"] = m.Palette;
            e["Colli"] = m.Colli;
            e["TipoPalettaCliente"] = m.TipoPalettaCliente;
            e["MLineari"] = m.MLineari;
            e["ValMerce"] = m.ValMerce;
            e["Sovrapponibile"] = m.Sovrapponibile;
            merce.push_back(std::move(e));
        }
        o["SpedMerce"] = std::move(merce);
    }
    // After CompilaTravont this list holds at least its fixed entries; the test matters for a
    // structure filled in another way.
    if (!s.Riferimenti.empty()) o["SpedRif"] = Elenco(s.Riferimenti);
    if (!s.Indicatori.empty()) o["SpedIndicatori"] = Elenco(s.Indicatori);
    return o;
}

}  // namespace quarzel::shipments
