/*
 * Turns label requests into JSON, posts them to the GLS NL service and reads the replies back into
 * records. A request goes through one of the Json builders twice, once with the real password for
 * the wire and once masked for the BeforeExecute callback. Esegui makes the call and runs the
 * callbacks around it, then LeggiCorpo parses the body and treats a gateway 401 as a negative
 * reply. Reading and writing rest on the shared templates of JsonCorrieri.h, with the GLS rules
 * for texts, booleans and nulls added here. Failures in the call, its callbacks or the reading of
 * the body reach the caller as EGlsNL, while a refusal that can be read comes back in the reply's
 * error member.
 */
#include "carriers/GlsNLRest.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <spdlog/spdlog.h>

#include <cmath>

#include "carriers/BrtShipment.h"  // NumeroJson
#include "carriers/JsonCorrieri.h"
#include "platform/Settings.h"

namespace quarzel::carriers {

namespace {

constexpr const char* kPasswordMascherata = "****";

// ---- Writing: members in a fixed order; empty texts left out.

class Scrittore : public TScrittoreJson<Scrittore> {
public:
    // Returning the writer untouched keeps the chain going when a text is empty; an object whose
    // texts are all empty therefore ends as {} from Fine.
    Scrittore& Testo(std::string_view nome, std::string_view valore) {
        return valore.empty() ? *this : Json(nome, StringaJson(valore));
    }
    // Only 0 is left out: a negative value, such as a label shift of -3, is still written.
    Scrittore& InteroSeNonZero(std::string_view nome, std::int64_t valore) {
        return valore == 0 ? *this : Intero(nome, valore);
    }
    Scrittore& Numero(std::string_view nome, double valore) { return Json(nome, NumeroJson(valore)); }
    Scrittore& Booleano(std::string_view nome, bool valore) { return Json(nome, valore ? "true" : "false"); }
    // The four service flags: only when true, and then as a text.
    Scrittore& BandieraSeVera(std::string_view nome, bool valore) { return valore ? Json(nome, R"("true")") : *this; }
    Scrittore& Null(std::string_view nome) { return Json(nome, "null"); }
};

// Leaves the object open so the caller can go on adding members after these. An empty password
// stays empty under masking and is dropped by Testo, so the masked copy has the same members as
// the JSON that is sent.
void ScriviBase(Scrittore& o, const TRequestDTO& r, bool mascherata) {
    o.Testo("username", r.username)
        .Testo("password", mascherata && !r.password.empty() ? std::string(kPasswordMascherata) : r.password)
        .Testo("shippingSystemName", r.shippingSystemName)
        .Testo("shippingSystemVersion", r.shippingSystemVersion)
        .Testo("shiptype", TestoShiptType(r.shiptype));
}

// Does not close the object: the delivery address still needs addresseeType, which TAddressDTO
// does not have.
void ScriviIndirizzo(Scrittore& o, const TAddressDTO& a) {
    o.Testo("name1", a.name1)
        .Testo("name2", a.name2)
        .Testo("name3", a.name3)
        .Testo("street", a.street)
        .Testo("houseNo", a.houseNo)
        .Testo("houseNoExt", a.houseNoExt)
        .Testo("zipCode", a.zipCode)
        .Testo("city", a.city)
        .Testo("countryCode", a.countryCode)
        .Testo("contact", a.contact)
        .Testo("phone", a.phone)
        .Testo("email", a.email);
}

// The weight is written even when 0, whereas utNotAssigned gives an empty text and drops unitType.
// A utCollo unit of 2.5 with nothing else set becomes
// {"unitType":"co","weight":2.5,"dimensions":null}.
std::string JsonUnita(const TUnitsDTO& u) {
    Scrittore o;
    o.Testo("unitId", u.unitId)
        .Testo("unitType", TestoUnitType(u.unitType))
        .Testo("customerUnitReference", u.customerUnitReference)
        .Numero("weight", u.weight)
        .Testo("additionalInfo1", u.additionalInfo1)
        .Testo("additionalInfo2", u.additionalInfo2);
    // Sides go through Intero, so once the record exists a side of 0 is written as 0; only an
    // absent record gives null.
    if (u.dimensions)
        o.Json("dimensions", Scrittore()
                                 .Intero("length", u.dimensions->length)
                                 .Intero("width", u.dimensions->width)
                                 .Intero("height", u.dimensions->height)
                                 .Fine());
    else
        o.Null("dimensions");
    return o.Fine();
}

// sendMail is written even when false, so a record created but not filled in gives
// {"sendMail":false}, which differs from the null written when there is no record.
std::string JsonNotifica(const TNotificationEmailDTO& n) {
    return Scrittore()
        .Booleano("sendMail", n.sendMail)
        .Testo("senderName", n.senderName)
        .Testo("senderReplyAddress", n.senderReplyAddress)
        .Testo("senderContactName", n.senderContactName)
        .Testo("senderPhoneNo", n.senderPhoneNo)
        .Testo("emailSubject", n.emailSubject)
        .Testo("emailAddressCC", n.emailAddressCC)
        .Testo("emailAddressBCC", n.emailAddressBCC)
        .Fine();
}

// The order of the calls below is the order of the members in the JSON, so moving a line changes
// what is sent.
std::string JsonCreate(const TCreateLabelRequestDTO& r, bool mascherata) {
    Scrittore o;
    ScriviBase(o, r, mascherata);
    std::string unita = "[";
    for (const auto& u : r.units) {
        // A size above 1 means a unit already follows the opening bracket, so the comma falls only
        // between units. With no units the text ends as [].
        if (unita.size() > 1) unita += ',';
        unita += JsonUnita(u);
    }
    unita += ']';
    o.Testo("customerNo", r.customerNo)
        .Testo("customerSubjectName", r.customerSubjectName)
        .Testo("reference", r.reference)
        .Testo("trackingLinkType", TestoTrackingLinkType(r.trackingLinkType))
        .Json("units", unita)
        .Testo("labelType", TestoLabelType(r.labelType))
        .InteroSeNonZero("labelA4StartPosition", r.labelA4StartPosition)
        .InteroSeNonZero("labelA4MoveXMm", r.labelA4MoveXMm)
        .InteroSeNonZero("labelA4MoveYMm", r.labelA4MoveYMm);
    if (r.notificationEmail)
        o.Json("notificationEmail", JsonNotifica(*r.notificationEmail));
    else
        o.Null("notificationEmail");
    o.Booleano("returnRoutingData", r.returnRoutingData);

    // Nested objects are built in their own writer and closed with Fine before being added,
    // because Json appends its value as finished JSON text.
    Scrittore indirizzi;
    if (r.addresses.pickupAddress) {
        Scrittore p;
        ScriviIndirizzo(p, *r.addresses.pickupAddress);
        indirizzi.Json("pickupAddress", p.Fine());
    } else {
        indirizzi.Null("pickupAddress");
    }
    // An empty delivery address comes out as {}, unlike a missing pickup address, which is null.
    Scrittore consegna;
    ScriviIndirizzo(consegna, r.addresses.deliveryAddress);
    consegna.Testo("addresseeType", r.addresses.deliveryAddress.addresseeType);
    indirizzi.Json("deliveryAddress", consegna.Fine());
    o.Json("addresses", indirizzi.Fine());

    o.Testo("shippingDate", r.shippingDate);
    const auto& s = r.services;
    // expressService is present even without an express service, since esNone is written as "none"
    // and not as an empty text; the object therefore has at least that member.
    o.Json("services", Scrittore()
                           .Testo("expressService", TestoExpressService(s.expressService))
                           .Testo("expressConfirmSMS", s.expressConfirmSMS)
                           .BandieraSeVera("shopReturnService", s.shopReturnService)
                           .BandieraSeVera("shopDeliveryPlusService", s.shopDeliveryPlusService)
                           .BandieraSeVera("saturdayService", s.saturdayService)
                           .BandieraSeVera("economyParcel", s.economyParcel)
                           .Testo("shopDeliveryParcelShopId", s.shopDeliveryParcelShopId)
                           .Fine());
    return o.Fine();
}

// unitNo was already cut to 14 characters when it was assigned to the request, so nothing is
// shortened here.
std::string JsonConfirm(const TConfirmLabelRequestDTO& r, bool mascherata) {
    Scrittore o;
    ScriviBase(o, r, mascherata);
    return o.Testo("unitNo", r.unitNo).Testo("shippingDate", r.shippingDate).Fine();
}

// Here unitNo is a plain string: unlike in the confirm request, no limit or line-break replacement
// has been applied to it.
std::string JsonDelete(const TDeleteLabelRequestDTO& r, bool mascherata) {
    Scrittore o;
    ScriviBase(o, r, mascherata);
    return o.Testo("unitNo", r.unitNo).Fine();
}

// ---- Reading: a member missing or null reads as empty, 0 or false.

class Lettore : public TLettoreJson<EGlsNL> {
public:
    using TLettoreJson::TLettoreJson;

    std::string Testo(std::string_view nome) const {
        const auto* v = Valore(nome);
        return v ? ComeTesto(*v, nome) : std::string();
    }
    // Takes a JSON boolean or the texts "true" and "false". Anything else that is present raises,
    // including the number 1 and an empty text.
    bool Booleano(std::string_view nome) const {
        const auto* v = Valore(nome);
        if (!v) return false;
        if (v->is_bool()) return v->get_bool();
        if (v->is_string() && (text::SameText(v->get_string(), "true") || text::SameText(v->get_string(), "false")))
            return text::SameText(v->get_string(), "true");
        Errore(nome, "un booleano");
    }
    // A text, or a number or boolean as its JSON text.
    std::string ComeTesto(const boost::json::value& v, std::string_view nome) const {
        if (v.is_string()) return std::string(v.get_string());
        // Testo has already filtered null out through Valore; this case serves the elements of an
        // "errors" list, which come here directly.
        if (v.is_null()) return {};
        // Must come before the is_number test, which also holds for doubles: Boost.JSON serializes
        // 2.5 as 2.5E0, and NumeroJson keeps the plain decimal form.
        if (v.is_double()) return NumeroJson(v.get_double());
        if (v.is_number() || v.is_bool()) return boost::json::serialize(v);
        // Only objects and lists get this far. Errore does not return, so no value is needed after
        // it.
        Errore(nome, "un testo");
    }
};


// Fills the members common to all replies. Both callers pass a reader at the root of the body with
// an empty path, which is why the "errors." prefix is put on by hand below.
void LeggiBase(const Lettore& l, TResponseDTO& r) {
    r.error = l.Booleano("error");
    r.status = l.Testo("status");
    r.message = l.Testo("message");
    r.errors.clear();
    // An absent or null "errors" leaves the list empty; a list in place of the object raises
    // EGlsNL.
    if (const auto* errori = l.Oggetto("errors")) {
        for (const auto& membro : *errori) {
            TErrorDTO e;
            e.Field = std::string(membro.key());
            const auto nome = "errors." + e.Field;
            const auto& v = membro.value();
            if (v.is_array()) {
                for (const auto& m : v.get_array()) e.messages.push_back(l.ComeTesto(m, nome));
            } else if (!v.is_null()) {
                e.messages.push_back(l.ComeTesto(v, nome));  // a single message not in a list
            }
            // A field whose value is null or an empty list is still added, without messages, so
            // HasErrors is true for it.
            r.errors.push_back(std::move(e));
        }
    }
    r.transactionId = l.Testo("transactionId");
}

// The reader only refers to the object inside radice, so radice must outlive it; the texts are
// copied into the record before both go away.
TResponseDTO LeggiRisposta(std::string_view json) {
    boost::json::value radice;
    TResponseDTO r;
    LeggiBase(Lettore(OggettoRadice<EGlsNL>(json, radice), ""), r);
    return r;
}

TCreateLabelResponseDTO LeggiCreateResponse(std::string_view json) {
    boost::json::value radice;
    Lettore l(OggettoRadice<EGlsNL>(json, radice), "");
    TCreateLabelResponseDTO r;
    LeggiBase(l, r);
    r.shipmentTrackingLink = l.Testo("shipmentTrackingLink");
    if (const auto* lista = l.Array("units")) {
        for (std::size_t i = 0; i < lista->size(); ++i) {
            const auto nome = "units[" + std::to_string(i) + "]";
            // A null element raises here too, although a null member elsewhere reads as missing:
            // skipping it would hide that a unit came back without its data.
            if (!(*lista)[i].is_object()) throw EGlsNL("il membro \"" + nome + "\" non è un oggetto");
            // The path prefix makes an error point at the exact unit: a bad label in the second
            // one is reported as "units[1].label".
            Lettore lu((*lista)[i].get_object(), nome + ".");
            TUnitsResultDTO u;
            u.gpNo = lu.Testo("gpNo");
            u.label = lu.Testo("label");
            u.uniqueNo = lu.Testo("uniqueNo");
            u.unitId = lu.Testo("unitId");
            u.unitNo = lu.Testo("unitNo");
            u.unitTrackingLink = lu.Testo("unitTrackingLink");
            r.units.push_back(std::move(u));
        }
    }
    return r;
}

// A missing or null statusCode leaves 0 in the record. A number or numeric text is accepted when
// it is whole and fits 16 bits, and anything else raises.
TError401 LeggiError401(std::string_view json) {
    boost::json::value radice;
    Lettore l(OggettoRadice<EGlsNL>(json, radice), "");
    TError401 r;
    if (const auto* v = l.Valore("statusCode")) {
        // Starts out of range, so a value that no branch below accepts is refused by the single
        // range check at the end.
        std::int64_t n = -1;
        if (v->is_int64()) n = v->get_int64();
        else if (v->is_uint64() && v->get_uint64() <= 65535) n = static_cast<std::int64_t>(v->get_uint64());
        else if (v->is_double() && std::trunc(v->get_double()) == v->get_double() && std::abs(v->get_double()) < 1e6)
            n = static_cast<std::int64_t>(v->get_double());
        else if (v->is_string()) n = text::StrToIntDef(v->get_string(), -1);
        // Must precede the cast, which would otherwise wrap: 65937 would turn into 401.
        if (n < 0 || n > 65535) l.Errore("statusCode", "un numero da 0 a 65535");
        r.statusCode = static_cast<std::uint16_t>(n);
    }
    r.message = l.Testo("message");
    return r;
}

// Runs f and puts the prefix before the text of an EGlsNL. Exceptions of other kinds pass through
// unchanged.
template <class F>
auto ConPrefisso(const std::string& prefisso, F f) -> decltype(f()) {
    try {
        return f();
    } catch (const EGlsNL& e) {
        throw EGlsNL(prefisso + e.what());
    }
}

// A reply's body read into `resp`; the gateway's 401 refusal made a negative reply.
template <class Risposta>
void LeggiCorpo(long status, const std::string& body, Risposta& resp, Risposta (*leggi)(std::string_view)) {
    // Gives the status and the size of the body but not its content, for example "(HTTP 502, 0
    // byte)".
    const std::string prefisso = "Risposta del servizio GLS NL non leggibile (HTTP " + std::to_string(status) + ", " +
                                 std::to_string(body.size()) + " byte): ";
    // The assignment happens only after the whole body was read, so resp keeps its former content
    // when reading raises. On success it is replaced entirely.
    resp = ConPrefisso(prefisso, [&] { return leggi(body); });
    // The same body is read a second time in the gateway's form. {"statusCode":401,"message":"x"}
    // has no "error", so the first read gives false; here it becomes error true, status "401",
    // message "x". A 401 that already says "error" true keeps its own status and message.
    if (status == 401 && !resp.error) {
        const auto rifiuto = ConPrefisso(prefisso, [&] { return LeggiError401(body); });
        resp.error = true;
        resp.status = std::to_string(rifiuto.statusCode);
        resp.message = rifiuto.message;
    }
}

// A list item of GetErrors, quoted when it holds a space, a comma or a double quote.
std::string Elemento(const std::string& s) {
    if (s.find_first_of(" ,\"") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        // Adds the second quote of the pair: a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

}  // namespace

// The inner call cuts before the outer one joins lines. With n = 3, "ab", CR LF, "cd" is cut after
// the CR and becomes "ab" and a space; the other order would give "ab c" once cut.
std::string PrimiCaratteriSuUnaRiga(std::string_view s, std::size_t n) {
    return text::SuUnaRiga(text::PrimiCaratteri(s, n));
}

std::string_view TestoShiptType(TShiptType t) noexcept { return t == TShiptType::stFreight ? "f" : "p"; }

std::string_view TestoTrackingLinkType(TTrackingLinkType t) noexcept {
    return t == TTrackingLinkType::tltUnitLevel ? "u" : "s";
}

// ltZpl leaves the switch and shares the final return with any value outside the enumeration.
// Without a default label, compilers can warn when a new enumerator has no case.
std::string_view TestoLabelType(TLabelType t) noexcept {
    switch (t) {
        case TLabelType::ltZplUtf8: return "zplUtf8";
        case TLabelType::ltZpl300: return "zpl300";
        case TLabelType::ltZpl300Utf8: return "zpl300Utf8";
        case TLabelType::ltZpl: break;
    }
    return "zpl";
}

std::string_view TestoExpressService(TExpressService s) noexcept {
    switch (s) {
        case TExpressService::esT9: return "t9";
        case TExpressService::esT10: return "t10";
        case TExpressService::esT12: return "t12";
        case TExpressService::esT17: return "t17";
        case TExpressService::esS9: return "s9";
        case TExpressService::esS10: return "s10";
        case TExpressService::esS12: return "s12";
        case TExpressService::esS17: return "s17";
        case TExpressService::esNone: break;
    }
    return "none";
}

// The empty text for utNotAssigned is what makes Testo leave the member out, so replacing it with
// a word would start sending that word.
std::string_view TestoUnitType(TUnitType t) noexcept {
    switch (t) {
        case TUnitType::utBlockPallet: return "bp";
        case TUnitType::utCollo: return "co";
        case TUnitType::utLengthCollo: return "lg";
        case TUnitType::utMiniPallet: return "mp";
        case TUnitType::utStandardPallet: return "pl";
        case TUnitType::utRollContainer: return "rl";
        case TUnitType::utOversizedPallet: return "xl";
        case TUnitType::utNotAssigned: break;
    }
    return "";
}

// Each pair of methods shares one builder and differs only in the flag, so a member added there
// shows up in both the sent and the archived text. The archive form holds the mask and is not
// usable as a request.
std::string TCreateLabelRequestDTO::AsJson() const { return JsonCreate(*this, false); }
std::string TCreateLabelRequestDTO::AsJsonPerArchivio() const { return JsonCreate(*this, true); }
std::string TConfirmLabelRequestDTO::AsJson() const { return JsonConfirm(*this, false); }
std::string TConfirmLabelRequestDTO::AsJsonPerArchivio() const { return JsonConfirm(*this, true); }
std::string TDeleteLabelRequestDTO::AsJson() const { return JsonDelete(*this, false); }
std::string TDeleteLabelRequestDTO::AsJsonPerArchivio() const { return JsonDelete(*this, true); }

// Appends to lines without clearing it. A field zipCode with the messages Required and Max 8 gives
// "zipCode": Required,"Max 8", where only the message with a space is quoted.
void TResponseDTO::GetErrors(std::vector<std::string>& lines) const {
    for (const auto& e : errors) {
        std::string riga = "\"" + e.Field + "\": ";
        for (std::size_t i = 0; i < e.messages.size(); ++i) {
            if (i > 0) riga += ',';
            riga += Elemento(e.messages[i]);
        }
        lines.push_back(std::move(riga));
    }
}

// Reads a text without an HTTP status, so the 401 conversion of LeggiCorpo does not apply: a
// gateway refusal read here has error false.
TResponseDTO TResponseDTO::FromJson(std::string_view json) {
    return ConPrefisso("Risposta GLS NL non leggibile: ", [&] { return LeggiRisposta(json); });
}

TCreateLabelResponseDTO TCreateLabelResponseDTO::FromJson(std::string_view json) {
    return ConPrefisso("Risposta GLS NL non leggibile: ", [&] { return LeggiCreateResponse(json); });
}

TError401 TError401::FromJson(std::string_view json) {
    return ConPrefisso("Risposta GLS NL non leggibile: ", [&] { return LeggiError401(json); });
}

// ApiKey stays empty and APIVersion stays avTest, so a caller must set both on the result before
// production calls.
TGlsNLRestService TGlsNLRestService::DaAmbiente(const platform::ServerEnvironment& env) {
    return TGlsNLRestService(env.corrieri.glsnlUrl, env.http);
}

// Any value other than avProduction leads to the test path. For kCreateLabel in test the part
// after the host is /Test/V1/api/Label/Create?api-version=1.0.
std::string TGlsNLRestService::Url(std::string_view risorsa) const {
    return platform::UrlServizio(BaseUrl, (APIVersion == TAPIVersion::avProduction ? "/V1/api/" : "/Test/V1/api/") +
                                              std::string(risorsa));
}

// json goes only into the call's body and jsonMascherato only to BeforeExecute; swapping them
// would hand the password to the callback and send the mask. Any HTTP status is returned as a
// normal result, leaving its meaning to LeggiCorpo.
std::pair<long, std::string> TGlsNLRestService::Esegui(std::string_view risorsa, const std::string& json,
                                                       const std::string& jsonMascherato) const {
    // Checked before BeforeExecute, so the callback receives no request that has nowhere to go.
    if (text::Trim(BaseUrl).empty())
        throw EGlsNL("GLS NL - indirizzo del servizio non impostato ([CORRIERI] GLSNL_URL)");
    platform::HttpCall call;
    call.method = "POST";
    call.url = Url(risorsa);
    call.headers = {{"Ocp-Apim-Subscription-Key", ApiKey}, {"Content-Type", "application/json"}};
    call.body = json;
    try {
        // Runs before SendHttp, so an exception from the callback stops the request. An unset
        // callback is skipped.
        if (BeforeExecute) BeforeExecute(jsonMascherato);
    } catch (const std::exception& e) {
        throw EGlsNL(std::string("Richiesta a GLS NL non inviata, errore prima dell'invio: ") + e.what());
    } catch (...) {
        throw EGlsNL("Richiesta a GLS NL non inviata, errore sconosciuto prima dell'invio");
    }
    const auto r = platform::SendHttp(call, Limiti);
    // The body carries the password and the header the API key: only the address and the outcome are logged.
    spdlog::log(ModalitaConsole ? spdlog::level::info : spdlog::level::debug, "GLS NL {} {} -> {}", call.method,
                call.url, r.transported ? std::to_string(r.status) : r.error);
    // Comes after the log line so that failed calls are logged as well. A transported reply with
    // an error status goes on to the callback.
    if (!r.transported) throw EGlsNL("Nessuna risposta dal servizio GLS NL (" + call.url + "): " + r.error);
    try {
        // Receives the body before it is parsed, so an unreadable reply has still been handed
        // over. The service has already answered by now: repeating the operation after an
        // exception from here sends a second request.
        if (AfterExecute) AfterExecute(r.body);
    } catch (const std::exception& e) {
        throw EGlsNL("Errore sulla risposta del servizio GLS NL (HTTP " + std::to_string(r.status) + "): " + e.what());
    } catch (...) {
        throw EGlsNL("Errore sconosciuto sulla risposta del servizio GLS NL (HTTP " + std::to_string(r.status) + ")");
    }
    return {r.status, r.body};
}

// Returning without an exception does not mean a label was made: callers must check resp.error,
// since a refusal with a readable body does not raise.
void TGlsNLRestService::CreateLabel(const TCreateLabelRequestDTO& req, TCreateLabelResponseDTO& resp) const {
    const auto [status, body] = Esegui(kCreateLabel, req.AsJson(), req.AsJsonPerArchivio());
    LeggiCorpo<TCreateLabelResponseDTO>(status, body, resp, &LeggiCreateResponse);
}

void TGlsNLRestService::ConfirmLabel(const TConfirmLabelRequestDTO& req, TResponseDTO& resp) const {
    const auto [status, body] = Esegui(kConfirmLabel, req.AsJson(), req.AsJsonPerArchivio());
    LeggiCorpo<TResponseDTO>(status, body, resp, &LeggiRisposta);
}

// Uses the plain reply reader, as ConfirmLabel does, so only the common members are read from the
// body.
void TGlsNLRestService::DeleteLabel(const TDeleteLabelRequestDTO& req, TResponseDTO& resp) const {
    const auto [status, body] = Esegui(kDeleteLabel, req.AsJson(), req.AsJsonPerArchivio());
    LeggiCorpo<TResponseDTO>(status, body, resp, &LeggiRisposta);
}

}  // namespace quarzel::carriers
