/*
 * Turns BRT shipment requests and replies into JSON and back, and posts a request to the service.
 * Records are written through Oggetto, which appends members in call order, and read through
 * Lettore, which looks them up by name and checks type and range. Limits on text length and
 * decimals sit in the field types of the header, so they take effect when a record is filled,
 * before anything is written. Create joins the two halves: it checks the address, writes the
 * request, sends it and reads the body with the same reader that FromJson uses for stored replies.
 * The functions share no mutable state, and failures to read a text surface as EBrtShipment with a
 * prefix telling which text it was.
 */
#include "carriers/BrtShipment.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <spdlog/spdlog.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "carriers/JsonCorrieri.h"
#include "platform/Base64.h"
#include "platform/Settings.h"

namespace quarzel::carriers {

namespace {

// A double in fixed notation, the shortest text that reads back to it.
std::string Fisso(double valore) {
    // The longest fixed form of a double (the smallest subnormal) has 1074 decimals.
    char buf[1100];
    // The sign, "0." and 1074 decimals make 1077 characters, so the buffer cannot run out and the
    // error code of to_chars needs no check.
    auto fine = std::to_chars(buf, buf + sizeof buf, valore, std::chars_format::fixed).ptr;
    // to_chars writes no terminating zero, so the end pointer is what delimits the text.
    return std::string(buf, fine);
}

// ---- Writing: members in a fixed order, numbers in plain decimal notation.

class Oggetto : public TScrittoreJson<Oggetto> {
public:
    // Json takes text that is already JSON, so a plain string has to pass through StringaJson
    // first; handing it over raw would break the document at the first quote.
    Oggetto& Stringa(std::string_view nome, std::string_view valore) { return Json(nome, StringaJson(valore)); }
    Oggetto& Numero(std::string_view nome, double valore) { return Json(nome, NumeroJson(valore)); }
    // The raw literals include the quotes: the member is the JSON string "1" or "0", not a number
    // or a JSON boolean, which is also the only type Lettore::Booleano accepts.
    Oggetto& Booleano(std::string_view nome, bool valore) { return Json(nome, valore ? R"("1")" : R"("0")"); }
};

// ---- Reading: a member missing or null reads as empty, 0 or false; a
// member of another type is an error naming it by its path.

class Lettore : public TLettoreJson<EBrtShipment> {
public:
    using TLettoreJson::TLettoreJson;

    // The code after Errore relies on it not returning, here and in the readers below, where some
    // functions end with that call and have no return after it.
    std::string Stringa(std::string_view nome) const {
        const auto* v = Valore(nome);
        if (!v) return {};
        if (!v->is_string()) Errore(nome, "un testo");
        return std::string(v->get_string());
    }
    // Any string other than "1" is false without complaint, "true" included, while a JSON true or
    // the number 1 is an error of type.
    bool Booleano(std::string_view nome) const {
        const auto* v = Valore(nome);
        if (!v) return false;
        if (!v->is_string()) Errore(nome, "un testo (\"1\" o \"0\")");
        return v->get_string() == "1";
    }
    // Boost.JSON stores an integer as int64 when it fits, as uint64 when it is larger, and
    // anything with a point or exponent as double, hence three cases. The double is compared with
    // -minimo because INT64_MAX has no exact double and would round up to 2^63, which cannot be
    // cast back. This needs a negative minimo equal to -massimo - 1, as both callers pass. For 32
    // bits, 5.0 gives 5, while 5.5 and 2147483648.0 reach Errore.
    std::int64_t Intero(std::string_view nome, std::int64_t minimo, std::int64_t massimo) const {
        const auto* v = Valore(nome);
        if (!v) return 0;
        // A value outside the range is not clamped: 3000000000 asked for as 32 bits fails here,
        // matches no later case and ends in Errore.
        if (v->is_int64() && v->get_int64() >= minimo && v->get_int64() <= massimo) return v->get_int64();
        if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(massimo))
            return static_cast<std::int64_t>(v->get_uint64());
        // An integral number written with a decimal point (5.0) is still that integer.
        if (v->is_double() && std::trunc(v->get_double()) == v->get_double() &&
            v->get_double() >= static_cast<double>(minimo) && v->get_double() < -static_cast<double>(minimo))
            if (auto i = static_cast<std::int64_t>(v->get_double()); i >= minimo && i <= massimo) return i;
        Errore(nome, "un numero intero");
    }
    // The cast loses nothing, since Intero has already refused whatever lies outside the 32-bit
    // range.
    std::int32_t Intero32(std::string_view nome) const {
        return static_cast<std::int32_t>(
            Intero(nome, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    std::int64_t Intero64(std::string_view nome) const {
        return Intero(nome, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    }
    // A weight of 2 reaches this point as an integer and 2.5 as a double, so every number kind is
    // taken. A number sent as text, such as "2.5", is refused.
    double Numero(std::string_view nome) const {
        const auto* v = Valore(nome);
        if (!v) return 0;
        if (v->is_double()) return v->get_double();
        if (v->is_int64()) return static_cast<double>(v->get_int64());
        if (v->is_uint64()) return static_cast<double>(v->get_uint64());
        Errore(nome, "un numero");
    }
};


// ---- The request.

std::string JsonCreateData(const TCreateData& d) {
    // The order of the calls is the order of the members in the text. Testo and Decimali fields
    // convert by themselves to string_view and double, already cut and rounded. A new field must
    // be added here and in LeggiCreateData, or it is lost when a stored request is read back.
    return Oggetto()
        .Stringa("network", d.network)
        .Intero("departureDepot", d.departureDepot)
        .Intero("senderCustomerCode", d.senderCustomerCode)
        .Stringa("deliveryFreightTypeCode", d.deliveryFreightTypeCode)
        .Stringa("consigneeCompanyName", d.consigneeCompanyName)
        .Stringa("consigneeAddress", d.consigneeAddress)
        .Stringa("consigneeZIPCode", d.consigneeZIPCode)
        .Stringa("consigneeCity", d.consigneeCity)
        .Stringa("consigneeProvinceAbbreviation", d.consigneeProvinceAbbreviation)
        .Stringa("consigneeCountryAbbreviationISOAlpha2", d.consigneeCountryAbbreviationISOAlpha2)
        .Stringa("consigneeContactName", d.consigneeContactName)
        .Stringa("consigneeTelephone", d.consigneeTelephone)
        .Stringa("consigneeEMail", d.consigneeEMail)
        .Stringa("consigneeMobilePhoneNumber", d.consigneeMobilePhoneNumber)
        .Booleano("isAlertRequired", d.isAlertRequired)
        .Stringa("pricingConditionCode", d.pricingConditionCode)
        .Stringa("serviceType", d.serviceType)
        .Intero("numberOfParcels", d.numberOfParcels)
        .Numero("weightKG", d.weightKG)
        .Numero("volumeM3", d.volumeM3)
        .Numero("cashOnDelivery", d.cashOnDelivery)
        .Booleano("isCODMandatory", d.isCODMandatory)
        .Stringa("codPaymentType", d.codPaymentType)
        .Stringa("codCurrency", d.codCurrency)
        .Intero("numericSenderReference", d.numericSenderReference)
        .Stringa("alphanumericSenderReference", d.alphanumericSenderReference)
        .Stringa("notes", d.notes)
        .Stringa("parcelsHandlingCode", d.parcelsHandlingCode)
        .Stringa("particularDelivery1", d.particularDelivery1)
        .Stringa("particularDelivery2", d.particularDelivery2)
        .Stringa("originalSenderCompanyName", d.originalSenderCompanyName)
        .Stringa("originalSenderZIPCode", d.originalSenderZIPCode)
        .Stringa("originalSenderCountryAbbreviationISOAlpha2", d.originalSenderCountryAbbreviationISOAlpha2)
        .Fine();
}

// One function writes both the text to send and the copy to keep, so the two can differ only in
// the password. The mask is a fixed "****" whatever the password's length, and a request read back
// from such a copy carries "****" as its password: the real one must be set again before sending.
std::string JsonRichiesta(const TCreateRequest& r, bool perArchivio) {
    const auto& p = r.labelParameters;
    return Oggetto()
        .Json("account", Oggetto()
                             .Stringa("userID", r.account.userID)
                             .Stringa("password", perArchivio ? "****" : r.account.password)
                             .Fine())
        .Json("createData", JsonCreateData(r.createData))
        .Booleano("isLabelRequired", r.isLabelRequired)
        .Json("labelParameters", Oggetto()
                                     .Stringa("outputType", TestoOutputType(p.outputType))
                                     .Intero("offsetX", p.offsetX)
                                     .Intero("offsetY", p.offsetY)
                                     .Booleano("isBorderRequired", p.isBorderRequired)
                                     .Booleano("isLogoRequired", p.isLogoRequired)
                                     .Booleano("isBarcodeControlRowRequired", p.isBarcodeControlRowRequired)
                                     .Fine())
        .Fine();
}

// Assigning to the fields applies their limits again, so reading can change a value: a weightKG of
// 1.25 in the text becomes 1.2 in the record. A missing member is not skipped but assigned as
// empty, 0 or false.
TCreateData LeggiCreateData(const Lettore& l) {
    TCreateData d;
    d.network = l.Stringa("network");
    d.departureDepot = l.Intero32("departureDepot");
    d.senderCustomerCode = l.Intero32("senderCustomerCode");
    d.deliveryFreightTypeCode = l.Stringa("deliveryFreightTypeCode");
    d.consigneeCompanyName = l.Stringa("consigneeCompanyName");
    d.consigneeAddress = l.Stringa("consigneeAddress");
    d.consigneeZIPCode = l.Stringa("consigneeZIPCode");
    d.consigneeCity = l.Stringa("consigneeCity");
    d.consigneeProvinceAbbreviation = l.Stringa("consigneeProvinceAbbreviation");
    d.consigneeCountryAbbreviationISOAlpha2 = l.Stringa("consigneeCountryAbbreviationISOAlpha2");
    d.consigneeContactName = l.Stringa("consigneeContactName");
    d.consigneeTelephone = l.Stringa("consigneeTelephone");
    d.consigneeEMail = l.Stringa("consigneeEMail");
    d.consigneeMobilePhoneNumber = l.Stringa("consigneeMobilePhoneNumber");
    d.isAlertRequired = l.Booleano("isAlertRequired");
    d.pricingConditionCode = l.Stringa("pricingConditionCode");
    d.serviceType = l.Stringa("serviceType");
    d.numberOfParcels = l.Intero32("numberOfParcels");
    d.weightKG = l.Numero("weightKG");
    d.volumeM3 = l.Numero("volumeM3");
    d.cashOnDelivery = l.Numero("cashOnDelivery");
    d.isCODMandatory = l.Booleano("isCODMandatory");
    d.codPaymentType = l.Stringa("codPaymentType");
    d.codCurrency = l.Stringa("codCurrency");
    // This is the one 64-bit integer of the request; reading it with Intero32 would refuse
    // references above 2147483647.
    d.numericSenderReference = l.Intero64("numericSenderReference");
    d.alphanumericSenderReference = l.Stringa("alphanumericSenderReference");
    d.notes = l.Stringa("notes");
    d.parcelsHandlingCode = l.Stringa("parcelsHandlingCode");
    d.particularDelivery1 = l.Stringa("particularDelivery1");
    d.particularDelivery2 = l.Stringa("particularDelivery2");
    d.originalSenderCompanyName = l.Stringa("originalSenderCompanyName");
    d.originalSenderZIPCode = l.Stringa("originalSenderZIPCode");
    d.originalSenderCountryAbbreviationISOAlpha2 = l.Stringa("originalSenderCountryAbbreviationISOAlpha2");
    return d;
}

TCreateRequest LeggiRichiesta(std::string_view json) {
    // Declared before the reader because it holds the parsed tree the readers look into, and so
    // must outlive them.
    boost::json::value radice;
    Lettore l(OggettoRadice<EBrtShipment>(json, radice), "");
    TCreateRequest r;
    // An absent object is no error here: the matching part of the record keeps its defaults.
    if (const auto* a = l.Oggetto("account")) {
        Lettore la(*a, "account.");
        r.account.userID = la.Stringa("userID");
        r.account.password = la.Stringa("password");
    }
    if (const auto* d = l.Oggetto("createData")) r.createData = LeggiCreateData(Lettore(*d, "createData."));
    r.isLabelRequired = l.Booleano("isLabelRequired");
    if (const auto* p = l.Oggetto("labelParameters")) {
        Lettore lp(*p, "labelParameters.");
        auto& q = r.labelParameters;
        // Two kinds of absence differ. Without "labelParameters" the output type stays at its
        // default, otZPL; with the object present but no "outputType", the empty text gives
        // otNonDefinito.
        q.outputType = OutputTypeDaTesto(lp.Stringa("outputType"));
        q.offsetX = lp.Intero32("offsetX");
        q.offsetY = lp.Intero32("offsetY");
        q.isBorderRequired = lp.Booleano("isBorderRequired");
        q.isLogoRequired = lp.Booleano("isLogoRequired");
        q.isBarcodeControlRowRequired = lp.Booleano("isBarcodeControlRowRequired");
    }
    return r;
}

// ---- The reply.

std::string JsonRisposta(const TCreateResponse& c) {
    // A named object is used instead of a single chain because two members in the middle are
    // conditional; building in steps keeps them in their place between "disclaimer" and
    // "numberOfParcels".
    Oggetto o;
    o.Stringa("alphanumericSenderReference", c.alphanumericSenderReference)
        .Stringa("arrivalDepot", c.arrivalDepot)
        .Stringa("arrivalTerminal", c.arrivalTerminal)
        .Stringa("consigneeAddress", c.consigneeAddress)
        .Stringa("consigneeCity", c.consigneeCity)
        .Stringa("consigneeCompanyName", c.consigneeCompanyName)
        .Stringa("consigneeCountryAbbreviationBRT", c.consigneeCountryAbbreviationBRT)
        .Stringa("consigneeProvinceAbbreviation", c.consigneeProvinceAbbreviation)
        .Stringa("consigneeZIPCode", c.consigneeZIPCode)
        .Stringa("currentTimeUTC", c.currentTimeUTC)
        .Stringa("deliveryZone", c.deliveryZone)
        .Intero("departureDepot", c.departureDepot)
        .Stringa("disclaimer", c.disclaimer);
    if (!c.executionMessageMancante) {
        const auto& m = c.executionMessage;
        o.Json("executionMessage", Oggetto()
                                       .Intero("code", m.code)
                                       .Stringa("severity", m.severity)
                                       .Stringa("codeDesc", m.codeDesc)
                                       .Stringa("message", m.message)
                                       .Fine());
    }
    // The flag decides, not the number of labels: an empty list with the flag unset is written as
    // {"label":[]}.
    if (!c.labelsMancanti) {
        std::string lista = "[";
        for (const auto& e : c.labels.label) {
            // The text starts as "[", so a length above 1 means an element is already there and a
            // comma is due. The closing bracket is added once, after the loop.
            if (lista.size() > 1) lista += ',';
            lista += Oggetto()
                         .Intero("dataLength", e.dataLength)
                         .Stringa("parcelID", e.parcelID)
                         .Stringa("stream", e.stream)
                         .Fine();
        }
        o.Json("labels", Oggetto().Json("label", lista + "]").Fine());
    }
    return o.Intero("numberOfParcels", c.numberOfParcels)
        .Stringa("parcelNumberFrom", c.parcelNumberFrom)
        .Stringa("parcelNumberTo", c.parcelNumberTo)
        .Stringa("senderCompanyName", c.senderCompanyName)
        .Stringa("senderProvinceAbbreviation", c.senderProvinceAbbreviation)
        .Intero("seriesNumber", c.seriesNumber)
        .Stringa("serviceType", c.serviceType)
        .Numero("volumeM3", c.volumeM3)
        .Numero("weightKG", c.weightKG)
        .Fine();
}

TCreateResult LeggiRisultato(std::string_view json) {
    boost::json::value radice;
    Lettore radiceL(OggettoRadice<EBrtShipment>(json, radice), "");
    const auto* risposta = radiceL.Oggetto("createResponse");
    // The only member a reply must have; without it there is nothing to tell a reply from some
    // other JSON object.
    if (!risposta) throw EBrtShipment("manca l'oggetto \"createResponse\"");
    Lettore l(*risposta, "createResponse.");
    TCreateResult r;
    auto& c = r.createResponse;
    // Unlike the request, the reply's fields are plain strings and doubles, so values are kept as
    // received, neither cut nor rounded.
    c.alphanumericSenderReference = l.Stringa("alphanumericSenderReference");
    c.arrivalDepot = l.Stringa("arrivalDepot");
    c.arrivalTerminal = l.Stringa("arrivalTerminal");
    c.consigneeAddress = l.Stringa("consigneeAddress");
    c.consigneeCity = l.Stringa("consigneeCity");
    c.consigneeCompanyName = l.Stringa("consigneeCompanyName");
    c.consigneeCountryAbbreviationBRT = l.Stringa("consigneeCountryAbbreviationBRT");
    c.consigneeProvinceAbbreviation = l.Stringa("consigneeProvinceAbbreviation");
    c.consigneeZIPCode = l.Stringa("consigneeZIPCode");
    c.currentTimeUTC = l.Stringa("currentTimeUTC");
    c.deliveryZone = l.Stringa("deliveryZone");
    c.departureDepot = l.Intero32("departureDepot");
    c.disclaimer = l.Stringa("disclaimer");
    if (const auto* m = l.Oggetto("executionMessage")) {
        // Percorso extends the path of the outer reader, so a bad member deep inside is reported
        // in full, as in "createResponse.executionMessage.code".
        Lettore lm(*m, l.Percorso("executionMessage."));
        c.executionMessage.code = lm.Intero32("code");
        c.executionMessage.severity = lm.Stringa("severity");
        c.executionMessage.codeDesc = lm.Stringa("codeDesc");
        c.executionMessage.message = lm.Stringa("message");
    } else {
        // The code stays 0, which is not a refusal, so without this flag a reply lacking its
        // outcome would look like an accepted shipment.
        c.executionMessageMancante = true;
    }
    if (const auto* e = l.Oggetto("labels")) {
        Lettore le(*e, l.Percorso("labels."));
        // A "labels" object without its "label" array gives an empty list and leaves
        // labelsMancanti false; only the absence of the outer object sets it.
        if (const auto* lista = le.Array("label")) {
            for (std::size_t i = 0; i < lista->size(); ++i) {
                const auto nome = le.Percorso("label[" + std::to_string(i) + "]");
                // Stricter than for members: a null element is an error too, since skipping it
                // would shift the labels against the parcels without notice.
                if (!(*lista)[i].is_object()) throw EBrtShipment("il membro \"" + nome + "\" non è un oggetto");
                Lettore li((*lista)[i].get_object(), nome + ".");
                TLabel etichetta;
                etichetta.dataLength = li.Intero32("dataLength");
                etichetta.parcelID = li.Stringa("parcelID");
                etichetta.stream = li.Stringa("stream");
                c.labels.label.push_back(std::move(etichetta));
            }
        }
    } else {
        c.labelsMancanti = true;
    }
    c.numberOfParcels = l.Intero32("numberOfParcels");
    c.parcelNumberFrom = l.Stringa("parcelNumberFrom");
    c.parcelNumberTo = l.Stringa("parcelNumberTo");
    c.senderCompanyName = l.Stringa("senderCompanyName");
    c.senderProvinceAbbreviation = l.Stringa("senderProvinceAbbreviation");
    c.seriesNumber = l.Intero32("seriesNumber");
    c.serviceType = l.Stringa("serviceType");
    c.volumeM3 = l.Numero("volumeM3");
    c.weightKG = l.Numero("weightKG");
    return r;
}

// Bytes read as UTF-8: a sequence that is no character becomes U+FFFD, one
// byte at a time, so the text can go to a UTF-8 column.
std::string ComeUtf8(std::string_view s) {
    // Valid text, the usual case, is copied whole; the loop runs only when at least one byte needs
    // replacing.
    if (text::Utf8Valido(s)) return std::string(s);
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length the character should have; 0 marks a byte that cannot
        // start one, such as a continuation byte.
        const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // The length check comes first because substr would silently shorten a sequence cut off by
        // the end of the text.
        if (n > 0 && i + n <= s.size() && text::Utf8Valido(s.substr(i, n))) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Moving by one byte, not n, saves what follows. In E8 41 42 the first byte announces
            // three bytes that are not valid together; it alone becomes U+FFFD, then "AB" is read
            // normally.
            ++i;
        }
    }
    return out;
}

}  // namespace

// Rounds on the decimal digits instead of multiplying by a power of ten, which would bring in
// binary error. For 0.125 with 2 decimals the digits kept are "012", the first dropped is 5 with
// nothing after it, and 2 is even, so the result is 0.12; 0.135 keeps "013", 3 is odd, and gives
// 0.14.
double ArrotondaDecimali(double valore, int decimali) {
    if (!std::isfinite(valore)) return 0;
    if (decimali < 0) decimali = 0;
    std::string t = Fisso(valore);
    // The sign is set aside so the digits are rounded by magnitude, and put back when the text is
    // rebuilt.
    const bool negativo = t.front() == '-';
    if (negativo) t.erase(0, 1);
    const auto punto = t.find('.');
    const auto d = static_cast<std::size_t>(decimali);
    // Nothing to drop, so the value is returned as it is, with -0 turned into 0. Past this point
    // at least d + 1 decimals exist, which makes the index of the first dropped digit valid.
    if (punto == std::string::npos || t.size() - punto - 1 <= d) return valore + 0.0;
    // The digits kept, then the first one dropped and whether any other dropped one is not 0.
    std::string cifre = t.substr(0, punto) + t.substr(punto + 1, d);
    const char prossima = t[punto + 1 + d];
    const bool resto = t.find_first_not_of('0', punto + 2 + d) != std::string::npos;
    // The integer part always has a digit, so cifre is never empty, even with no decimals: 2.5
    // then looks at the 2 and stays 2, while 3.5 becomes 4.
    const bool dispari = (cifre.back() - '0') % 2 == 1;
    if (prossima > '5' || (prossima == '5' && (resto || dispari))) {
        // Trailing nines turn to 0 and the carry moves left. For 9.96 with 1 decimal, "99" becomes
        // "00", no digit is left to raise, and a 1 in front makes "100", read below as 10.0.
        std::size_t i = cifre.size();
        while (i > 0 && cifre[i - 1] == '9') cifre[--i] = '0';
        if (i == 0)
            cifre.insert(cifre.begin(), '1');
        else
            ++cifre[i - 1];
    }
    // The point goes back d digits from the end; counting from the end stays right when the carry
    // has added a digit in front.
    std::string arrotondato = (negativo ? "-" : "") + cifre.substr(0, cifre.size() - d);
    if (d > 0) arrotondato += "." + cifre.substr(cifre.size() - d);
    double risultato = 0;
    std::from_chars(arrotondato.data(), arrotondato.data() + arrotondato.size(), risultato);
    // Needed for small negatives: -0.04 with 1 decimal is rebuilt as "-0.0", which would otherwise
    // come back as -0.
    return risultato + 0.0;  // -0 is 0
}

std::string NumeroJson(double valore) {
    // JSON has no form for NaN or infinity, so they are written as 0 to keep the document
    // readable.
    if (!std::isfinite(valore)) return "0";
    std::string t = Fisso(valore + 0.0);
    return t == "-0" ? "0" : t;
}

std::string_view TestoOutputType(TOutputType t) noexcept {
    switch (t) {
        case TOutputType::otPDF: return "PDF";
        case TOutputType::otZPL: return "ZPL";
        case TOutputType::otNonDefinito: break;
    }
    return "";
}

// The match is exact, so "pdf" gives otNonDefinito and would be written back as an empty text.
TOutputType OutputTypeDaTesto(std::string_view s) noexcept {
    if (s == "PDF") return TOutputType::otPDF;
    if (s == "ZPL") return TOutputType::otZPL;
    return TOutputType::otNonDefinito;
}

std::string_view TestoSeverity(TSeverity s) noexcept {
    switch (s) {
        case TSeverity::sError: return "ERROR";
        case TSeverity::sInfo: return "INFO";
        case TSeverity::sWarning: break;
    }
    return "WARNING";
}

TSeverity SeverityDaTesto(std::string_view s) noexcept {
    if (s == "ERROR") return TSeverity::sError;
    if (s == "INFO") return TSeverity::sInfo;
    return TSeverity::sWarning;
}

// Code 0 has no case and gets the unrecognised-code text, so check the code before showing this
// for an accepted shipment. The views point to literals and stay valid after the record is gone.
std::string_view TExecutionMessage::CodeToStr() const noexcept {
    switch (code) {
        case -1: return "Errore generico";
        case -5: return "Parametro non valido";
        case -7: return "Login fallito";
        case -57: return "Parametro mancante per il login";
        case -63: return "Errore in calcolo instradamento";
        case -64: return "Errore in numerazione pacco";
        case -65: return "Errore in stampa etichetta";
        case -67:
            return "Errore su User/Account, il codice impostato come senderCostomerCode deve essere collegato a codice "
                   "cliente utilizzato per l'autenticazione (account.userId)";
        case -68: return "Dato errato o inconsistente";
        case -69: return "pudoId non valido o non esistente";
        case -101: return "Spedizione non confermabile";
        case -102: return "Spedizione già confermata";
        case -151: return "Spedizione mai creata oppure creata oltre 40 giorni prima";
        case -152: return "Spedizione già in presa in gestione dalla filiale";
        case -153: return "Spedizione in elaborazione, ritentare";
        case -154: return "Sono state trovate più spedizioni con gli stessi riferimenti";
        case -155: return "Record allocato in fase di cancellazione";
        case 4: return "Normalizzazione CAP/Località/Provincia avvenuta";
        case 5: return "Indirizzo del destinatario modificato con l'indirizzo del pudo BRTfermopoint";
        case 6: return "Impostati i dati del destinatario con i dati del deposito di reso";
        default: return "Codice errore non riconosciuto";
    }
}

// Decodes afresh at each call and keeps nothing, so callers needing the script repeatedly should
// hold on to it. Whatever the decoder throws is turned into EBrtShipment with the parcel's ID, to
// tell which label of the reply failed.
std::string TLabel::GetZPLScript() const {
    std::string byte;
    try {
        byte = platform::Base64Decode(stream);
    } catch (const std::exception& e) {
        throw EBrtShipment("Etichetta BRT del collo \"" + parcelID + "\" non in Base64: " + e.what());
    }
    return ComeUtf8(byte);
}

// This text holds the real password and is meant for the call itself, not for storage or logs.
std::string TCreateRequest::AsJson() const { return JsonRichiesta(*this, false); }
std::string TCreateRequest::AsJsonPerArchivio() const { return JsonRichiesta(*this, true); }

TCreateRequest TCreateRequest::FromJson(std::string_view json) {
    try {
        return LeggiRichiesta(json);
    } catch (const EBrtShipment& e) {
        throw EBrtShipment(std::string("Richiesta BRT non leggibile: ") + e.what());
    }
}

// Puts back the outer "createResponse" object that LeggiRisultato requires, so the text can be
// read again by FromJson.
std::string TCreateResult::AsJson() const { return Oggetto().Json("createResponse", JsonRisposta(createResponse)).Fine(); }

TCreateResult TCreateResult::FromJson(std::string_view json) {
    try {
        return LeggiRisultato(json);
    } catch (const EBrtShipment& e) {
        throw EBrtShipment(std::string("Risposta BRT non leggibile: ") + e.what());
    }
}

// The address is not checked here: a service built without one exists normally and fails only when
// Create is called.
TBrtShipmentService TBrtShipmentService::DaAmbiente(const platform::ServerEnvironment& env) {
    return TBrtShipmentService(env.corrieri.brtUrl, env.http);
}

std::string TBrtShipmentService::CreateUrl() const {
    return platform::UrlServizio(BaseUrl, "/rest/v1/shipments/shipment");
}

TCreateResult TBrtShipmentService::Create(const TCreateRequest& request) const {
    // Trimming makes an address of blanks count as not set, and the check comes before the
    // request, password included, is turned into text.
    if (text::Trim(BaseUrl).empty())
        throw EBrtShipment("BRT Shipment Rest API - indirizzo del servizio non impostato ([CORRIERI] BRT_URL)");
    platform::HttpCall call;
    call.method = "POST";
    call.url = CreateUrl();
    call.headers = {{"Content-Type", "application/json"}};
    call.body = request.AsJson();
    const auto r = platform::SendHttp(call, Limiti);
    // The body carries the account's password: only the address and the outcome are logged.
    spdlog::debug("BRT {} {} -> {}", call.method, call.url, r.transported ? std::to_string(r.status) : r.error);
    // With no answer there is no status to report. This does not prove that no shipment was
    // created: a time limit can expire after BRT has received the request, so keep that in mind
    // before sending it again.
    if (!r.transported) throw EBrtShipment("Nessuna risposta dal servizio BRT (" + call.url + "): " + r.error);
    try {
        // LeggiRisultato is called directly, not through FromJson, so that the error below can
        // carry the HTTP status and body size. An HTML page sent with status 502, for example,
        // ends there, while a refusal in JSON form is returned as a normal result for the caller
        // to judge by its code.
        return LeggiRisultato(r.body);
    } catch (const EBrtShipment& e) {
        throw EBrtShipment("Risposta del servizio BRT non leggibile (HTTP " + std::to_string(r.status) + ", " +
                           std::to_string(r.body.size()) + " byte): " + e.what());
    }
}

}  // namespace quarzel::carriers
