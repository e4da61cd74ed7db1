/*
 * Turns an order into a SOAP call to DPD, reads the reply into plain structs and cuts the label
 * text into ZPL scripts. ShipmentService is the way in: it runs LogIn when the token needs
 * renewing, then StoreOrders, which builds the message, takes a turn from the pacer and sends it
 * through Chiama, the path GetAuth uses too. The readers load the body, let Risposta pick the
 * answer or raise the fault, and copy the fields out. Clients of one account meet in a TCondiviso,
 * found by service addresses and DelisId, so DelisId must be set before the first order. Decoding
 * the labels with GetZPLScripts is left to the caller.
 */
#include "carriers/DpdNLWS.h"

#include <pugixml.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/Base64.h"
#include "platform/Settings.h"
#include "platform/Text.h"

namespace quarzel::carriers {

namespace {
constexpr const char* kMascherato = "****";
constexpr const char* kLingua = "en_EN";
}  // namespace

namespace dpdnl {

namespace {

// ---- Writing

pugi::xml_node Elemento(pugi::xml_node padre, const char* nome) { return padre.append_child(nome); }

// An empty value still writes its element. Characters such as & and < are escaped by pugixml when
// the document is saved, so callers pass plain text.
void Testo(pugi::xml_node padre, const char* nome, const std::string& valore) {
    padre.append_child(nome).text().set(valore.c_str());
}

// The envelope with its namespaces declared on it: "soapenv" and, in order,
// the prefixes given.
pugi::xml_node Busta(pugi::xml_document& doc, std::initializer_list<std::pair<const char*, std::string_view>> ns) {
    // Nodes are saved in the order they are appended, and an XML declaration is only valid at the
    // very start, so it goes in before the envelope.
    auto dichiarazione = doc.append_child(pugi::node_declaration);
    dichiarazione.append_attribute("version").set_value("1.0");
    dichiarazione.append_attribute("encoding").set_value("UTF-8");
    auto busta = doc.append_child("soapenv:Envelope");
    busta.append_attribute("xmlns:soapenv").set_value(std::string(kNsSoap).c_str());
    for (const auto& [prefisso, uri] : ns)
        busta.append_attribute((std::string("xmlns:") + prefisso).c_str()).set_value(std::string(uri).c_str());
    return busta;
}

std::string Serializza(const pugi::xml_document& doc) {
    std::ostringstream out;
    // Control characters have no place in XML 1.0: they are left out
    // rather than written as references DPD's parser would refuse.
    doc.save(out, "", pugi::format_raw | pugi::format_skip_control_chars, pugi::encoding_utf8);
    return out.str();
}

// Writes the fields as they stand: any shortening must already have been done through the
// address's Fit setters.
void ScriviIndirizzo(pugi::xml_node padre, const char* nome, const address& a) {
    auto n = Elemento(padre, nome);
    Testo(n, "name1", a.name1);
    Testo(n, "street", a.street);
    Testo(n, "country", a.country);
    Testo(n, "zipCode", a.zipCode);
    Testo(n, "city", a.city);
}

// ---- Reading: by local name, whatever the prefixes.

std::string_view Locale(const char* nome) {
    // "ns:getAuth" gives "getAuth"; a name without a colon comes back whole. The view points into
    // the caller's string, so it lasts no longer than the document that owns the name.
    std::string_view n(nome);
    const auto due = n.find(':');
    return due == std::string_view::npos ? n : n.substr(due + 1);
}

// Looks at direct children only. A missing child gives a null node, on which pugixml lookups
// simply find nothing, so calls can be chained and tested once at the end.
pugi::xml_node Figlio(pugi::xml_node padre, std::string_view nome) {
    for (auto n = padre.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && Locale(n.name()) == nome) return n;
    return {};
}

template <class F>
void PerOgni(pugi::xml_node padre, std::string_view nome, F f) {
    for (auto n = padre.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && Locale(n.name()) == nome) f(n);
}

// A missing element and an empty one both give an empty string; a caller that must tell them apart
// has to use Figlio.
std::string TestoDi(pugi::xml_node padre, std::string_view nome) {
    const auto n = Figlio(padre, nome);
    return n ? std::string(n.child_value()) : std::string();
}

pugi::xml_node PrimoElemento(pugi::xml_node padre) {
    for (auto n = padre.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return n;
    return {};
}

// The element the Body carries: the expected answer, or a fault raised.
pugi::xml_node Risposta(const pugi::xml_document& doc, std::string_view attesa) {
    // The Body is sought by name, so a Header in front of it does no harm. The fault is tested
    // before the expected name, so that DPD's own reason reaches the caller instead of a message
    // about an unexpected element.
    const auto busta = PrimoElemento(doc);
    if (!busta || Locale(busta.name()) != "Envelope") throw EDpdNL("Risposta DPD NL non leggibile: manca l'envelope SOAP");
    const auto corpo = Figlio(busta, "Body");
    if (!corpo) throw EDpdNL("Risposta DPD NL non leggibile: manca il body SOAP");
    const auto contenuto = PrimoElemento(corpo);
    if (contenuto && Locale(contenuto.name()) == "Fault") {
        // The detail may be absent; the null node then yields no authenticationFault and the
        // general fault below is raised.
        const auto dettaglio = Figlio(contenuto, "detail");
        if (const auto autenticazione = Figlio(dettaglio, "authenticationFault"))
            throw authenticationFault(TestoDi(autenticazione, "errorCode"), TestoDi(autenticazione, "errorMessage"));
        const std::string codice = TestoDi(contenuto, "faultcode");
        const std::string testo = TestoDi(contenuto, "faultstring");
        throw EDpdNL("SOAP Fault " + codice + (testo.empty() ? std::string() : ": " + testo));
    }
    if (!contenuto || Locale(contenuto.name()) != attesa)
        throw EDpdNL("Risposta DPD NL inattesa: " +
                     (contenuto ? std::string(contenuto.name()) : std::string("body vuoto")) + " invece di " +
                     std::string(attesa));
    // The node is only a handle into doc, so the caller must keep the document alive while reading
    // it.
    return contenuto;
}

// load_buffer works on its own copy, so xml need not outlive the call. The encoding is fixed to
// UTF-8 whatever the declaration in the reply says.
void Carica(pugi::xml_document& doc, std::string_view xml) {
    const auto esito = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!esito) throw EDpdNL(std::string("Risposta DPD NL non leggibile: ") + esito.description());
}

std::string Fit(std::string_view s, std::size_t n) { return std::string(text::PrimiCaratteri(s, n)); }

}  // namespace

// Exact, case-sensitive match. ShipmentService uses it to choose between a new login with a second
// attempt and passing the fault on.
bool CodiceRinnovoToken(std::string_view errorCode) noexcept {
    return errorCode == "ERR_DELICOM_TOKEN_EXPIRED" || errorCode == "ERR_DELICOM_TOKEN_INCORRECT" ||
           errorCode == "DELICOM_ERR_AUTHENTICATION";
}

// The base class is built before the members, so its text reads both parameters while they are
// still whole; only then are they moved into the fields.
authenticationFault::authenticationFault(std::string errorCode_, std::string errorMessage_)
    : EDpdNL("Error Code: " + errorCode_ + "\rError Message: " + errorMessage_),
      errorCode(std::move(errorCode_)),
      errorMessage(std::move(errorMessage_)) {}

void address::FitName1(std::string_view s) { name1 = Fit(s, 35); }
void address::FitStreet(std::string_view s) { street = Fit(s, 35); }
void address::FitCountry(std::string_view s) { country = Fit(s, 2); }
void address::FitZipcode(std::string_view s) { zipCode = Fit(s, 9); }
void address::FitCity(std::string_view s) { city = Fit(s, 35); }

void parcels::FitWeight(double kg) {
    // nearbyint rounds in the current mode, which is to nearest, ties to even.
    weight = static_cast<std::int64_t>(std::nearbyint(kg * 100));
}

std::string MessaggioGetAuth(const std::string& delisId, const std::string& segreto) {
    pugi::xml_document doc;
    auto busta = Busta(doc, {{"ns", kNsLogin}});
    auto operazione = Elemento(Elemento(busta, "soapenv:Body"), "ns:getAuth");
    Testo(operazione, "delisId", delisId);
    Testo(operazione, "password", segreto);
    Testo(operazione, "messageLanguage", kLingua);
    return Serializza(doc);
}

// The envelope declares prefixes but no default namespace, so the elements written without a
// prefix belong to no namespace. StoreOrders calls this twice with the same order, once for the
// call and once for the masked copy, which therefore differ only in the token.
std::string MessaggioStoreOrders(const authentication& header, const printOptions& opzioni, const order& ordine) {
    pugi::xml_document doc;
    auto busta = Busta(doc, {{"ns", kNsAuthentication}, {"ns1", kNsShipment}});
    auto autenticazione = Elemento(Elemento(busta, "soapenv:Header"), "ns:authentication");
    Testo(autenticazione, "delisId", header.delisId);
    Testo(autenticazione, "authToken", header.authToken);
    Testo(autenticazione, "messageLanguage", header.messageLanguage);

    auto operazione = Elemento(Elemento(busta, "soapenv:Body"), "ns1:storeOrders");
    auto stampa = Elemento(operazione, "printOptions");
    Testo(stampa, "printerLanguage", opzioni.printerLanguage);
    Testo(stampa, "paperFormat", opzioni.paperFormat);

    auto o = Elemento(operazione, "order");
    auto generale = Elemento(o, "generalShipmentData");
    Testo(generale, "sendingDepot", ordine.generalShipmentData.sendingDepot);
    Testo(generale, "product", ordine.generalShipmentData.product);
    ScriviIndirizzo(generale, "sender", ordine.generalShipmentData.sender);
    ScriviIndirizzo(generale, "recipient", ordine.generalShipmentData.recipient);
    // One "parcels" element is written for each parcel, in the vector's order; an empty vector
    // writes none.
    for (const auto& collo : ordine.parcels)
        Testo(Elemento(o, "parcels"), "weight", std::to_string(collo.weight));
    Testo(Elemento(o, "productAndServiceData"), "orderType", ordine.productAndServiceData.orderType);
    return Serializza(doc);
}

GetAuthResponseDto LeggiGetAuth(std::string_view xml) {
    pugi::xml_document doc;
    Carica(doc, xml);
    // Risposta has already raised any SOAP fault here, so the check that follows concerns only a
    // proper answer lacking its content.
    const auto ritorno = Figlio(Risposta(doc, "getAuthResponse"), "return");
    if (!ritorno) throw EDpdNL("Risposta DPD NL non leggibile: manca \"return\"");
    GetAuthResponseDto r;
    r.delisId = TestoDi(ritorno, "delisId");
    r.customerUid = TestoDi(ritorno, "customerUid");
    r.authToken = TestoDi(ritorno, "authToken");
    r.depot = TestoDi(ritorno, "depot");
    const std::string scadenza(text::Trim(TestoDi(ritorno, "authTokenExpires")));
    const auto quando = platform::DataOraIso8601(scadenza);
    // The expiry is required: left at 0 it would make TokenDaRinnovare ask for a new login at
    // every order.
    if (!quando) throw EDpdNL("Risposta DPD NL non leggibile: authTokenExpires \"" + scadenza + "\" non è una data e ora");
    r.authTokenExpires = *quando;
    return r;
}

// Faults listed inside a shipment response are returned as data and raise nothing, so the caller
// has to look at them. Only a SOAP fault or a reply of the wrong shape raises.
StoreOrdersResponseDto33 LeggiStoreOrders(std::string_view xml) {
    pugi::xml_document doc;
    Carica(doc, xml);
    const auto esito = Figlio(Risposta(doc, "storeOrdersResponse"), "orderResult");
    if (!esito) throw EDpdNL("Risposta DPD NL non leggibile: manca \"orderResult\"");
    StoreOrdersResponseDto33 r;
    r.parcellabelsPDF = TestoDi(esito, "parcellabelsPDF");
    PerOgni(esito, "shipmentResponses", [&](pugi::xml_node n) {
        shipmentResponses s;
        s.identificationNumber = TestoDi(n, "identificationNumber");
        s.mpsId = TestoDi(n, "mpsId");
        PerOgni(n, "parcelInformation", [&](pugi::xml_node p) {
            s.parcelInformation.push_back({TestoDi(p, "parcelLabelNumber"), TestoDi(p, "dpdReference")});
        });
        PerOgni(n, "faults", [&](pugi::xml_node f) { s.faults.push_back({TestoDi(f, "faultCode"), TestoDi(f, "message")}); });
        r.shipmentResponses.push_back(std::move(s));
    });
    return r;
}

// For example "<a:authToken>xyz</a:authToken>" becomes "<a:authToken>****</a:authToken>". The scan
// alternates between copying up to the end of an opening tag and skipping to the matching closing
// tag.
std::string TokenMascherato(std::string_view xml) {
    // Works on the text itself, so a reply that is not XML is masked too and
    // the copy keeps every other byte as it came.
    constexpr std::string_view kNome = "authToken";
    std::string out;
    // Everything before this position has already been copied or masked; each round moves it
    // forward.
    std::size_t da = 0;
    for (;;) {
        // An opening tag: "<authToken" or "<prefix:authToken", then ">" or attributes.
        std::size_t nome = xml.find(kNome, da);
        while (nome != std::string_view::npos) {
            // Walks back from the match to the start of the tag name: in "<ns:authToken>" it stops
            // at the "n" after "<".
            std::size_t inizio = nome;
            while (inizio > 0 && xml[inizio - 1] != '<' && xml[inizio - 1] != '/' && xml[inizio - 1] != '>' &&
                   xml[inizio - 1] != ' ')
                --inizio;
            const std::size_t dopo = nome + kNome.size();
            // Three tests keep out look-alikes. "</authToken>" fails because "/" comes before the
            // name, "authTokenExpires" because "E" follows it, and "<myauthToken>" because the
            // character before the match is neither the tag's "<" nor a prefix's colon.
            const bool apertura = inizio > 0 && xml[inizio - 1] == '<' && dopo < xml.size() &&
                                  (xml[dopo] == '>' || xml[dopo] == ' ') &&
                                  (inizio == nome || xml[nome - 1] == ':');
            if (apertura) break;
            nome = xml.find(kNome, dopo);
        }
        if (nome == std::string_view::npos) break;
        const std::size_t chiusaTag = xml.find('>', nome);
        // A tag cut off before its ">" is handled here too: the remainder is copied and the next
        // round ends the loop.
        if (chiusaTag == std::string_view::npos || xml[chiusaTag - 1] == '/') {  // <authToken/>: nothing to mask
            const std::size_t fine = chiusaTag == std::string_view::npos ? xml.size() : chiusaTag + 1;
            out.append(xml.substr(da, fine - da));
            da = fine;
            continue;
        }
        out.append(xml.substr(da, chiusaTag + 1 - da));
        // The text runs to the closing tag of the element, comments and all.
        std::size_t chiusura = chiusaTag + 1;
        // Passes over closing tags of other elements: a "</" counts only if the name occurs before
        // the next ">". Anything nested inside the element is therefore masked with it.
        for (;;) {
            chiusura = xml.find("</", chiusura);
            if (chiusura == std::string_view::npos) break;
            const std::size_t n = xml.find(kNome, chiusura);
            const std::size_t gt = xml.find('>', chiusura);
            if (n != std::string_view::npos && gt != std::string_view::npos && n < gt) break;
            chiusura += 2;
        }
        // Written even when the element holds no text, so the copy does not show whether a token
        // was there.
        out += kMascherato;
        // Without a closing tag the rest of the input is left out, because the token's end cannot
        // be told in a truncated reply.
        if (chiusura == std::string_view::npos) return out;
        // Resumes at the closing tag itself, which is copied by the next round and not mistaken
        // for an opening one because of its "/".
        da = chiusura;
    }
    out.append(xml.substr(da));
    return out;
}

std::vector<std::string> GetZPLScripts(std::string_view parcellabelsPDF) {
    const std::string byte = platform::Base64Decode(parcellabelsPDF);
    // UTF-16 code units, scanned as characters: the markers are ASCII.
    std::u16string testo;
    // Low byte first: 5E 00 gives U+005E, "^". Going through unsigned char prevents sign extension
    // for bytes from 80 up, and an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < byte.size(); i += 2)
        testo.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte[i]) |
                                              (static_cast<unsigned char>(byte[i + 1]) << 8)));
    std::vector<std::string> script;
    // The shortest script, "^XA^XZ", is six units long, so five or fewer cannot hold one.
    if (testo.size() <= 5) return script;
    // Reads up to testo[i + 2]; callers must check that bound first, as both do.
    auto comando = [&](std::size_t i, char16_t a, char16_t b) {
        return (testo[i] == u'^' || testo[i] == u'~') && testo[i + 1] == a && testo[i + 2] == b;
    };
    // Puts each unit back into two bytes, low one first, since the conversion takes bytes and not
    // char16_t.
    auto utf8 = [](const std::u16string& s) {
        std::string byteLE;
        for (const char16_t c : s) {
            byteLE.push_back(static_cast<char>(c & 0xFF));
            byteLE.push_back(static_cast<char>(c >> 8));
        }
        return text::Utf8DaUtf16(byteLE, true);
    };
    std::u16string corrente;
    bool aperto = false;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        // With "ab^XA1^XA2^XZ" the first start opens a script, the second replaces it, and the one
        // result is "^XA2^XZ". The step of 2 together with the loop's own increment passes the
        // three-character marker.
        if (i + 2 < testo.size() && comando(i, u'X', u'A')) {
            // A start inside an unfinished script starts it again.
            corrente.assign(testo, i, 3);
            aperto = true;
            i += 2;
            continue;
        }
        if (!aperto) continue;
        if (i + 2 < testo.size() && comando(i, u'X', u'Z')) {
            corrente.append(testo, i, 3);
            script.push_back(utf8(corrente));
            corrente.clear();
            aperto = false;
            i += 2;
            continue;
        }
        corrente.push_back(testo[i]);
    }
    // A script still open when the text ends is not returned.
    return script;
}

}  // namespace dpdnl

// ---------------------------------------------------------------------------

bool TTimingPacer::Attendi(std::chrono::milliseconds massimo) {
    // The turn is booked under the lock and slept out after its release, so other threads can book
    // theirs meanwhile.
    std::chrono::steady_clock::time_point turno;
    {
        std::lock_guard lock(mutex_);
        const auto ora = std::chrono::steady_clock::now();
        // Three calls at 0, 100 and 200 ms get turns at 0, 2000 and 4000 ms. Taking the later of
        // now and the booked time means an idle spell saves up no turns that could then go out in
        // a burst.
        turno = std::max(ora, prossimo_);
        // Leaves before prossimo_ is moved, so a refused call does not lengthen the queue. With a
        // limit of 10 seconds, six calls arriving together get turns from 0 to 10 seconds, and the
        // seventh, due at 12, is refused.
        if (turno - ora > massimo) return false;
        prossimo_ = turno + std::chrono::milliseconds(Interval);
    }
    std::this_thread::sleep_until(turno);
    return true;
}

// The mutex guards every field below it; the pacer has a lock of its own, so waiting for a turn
// never holds up a login.
struct TDpdNLWS::TCondiviso {
    TTimingPacer cadenza;

    std::mutex mutex;
    std::condition_variable fine;
    bool loginInCorso = false;
    std::exception_ptr erroreUltimoLogin;  // DPD's refusal or silence on the last login, for the prints that waited on it
    // The last login's result and when it was stored.
    std::string token, depot;
    platform::TDateTime scadenza = 0;
    std::chrono::steady_clock::time_point rinnovatoIl{};
};

// The static lock covers only the lookup. The reference stays valid after it is released because
// entries are never erased and each one is held through a pointer.
TDpdNLWS::TCondiviso& TDpdNLWS::Condiviso() const {
    // One per account and pair of services for the life of the process:
    // the pacing and the token are DPD's rules for an account.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<TCondiviso>> tutti;
    // Built afresh at each call, so a client whose DelisId changes moves to another entry, with
    // its own token and pacing.
    const std::string chiave = UrlLogin() + '\n' + UrlShipment() + '\n' + DelisId;
    std::lock_guard lock(mutex);
    auto& c = tutti[chiave];
    if (!c) c = std::make_unique<TCondiviso>();
    return *c;
}

TDpdNLWS::TDpdNLWS(TDpdNLEnvironment environment, std::string urlStage, std::string urlLive,
                   platform::HttpClientSettings limiti)
    : Environment(environment), urlStage_(std::move(urlStage)), urlLive_(std::move(urlLive)), limiti_(std::move(limiti)) {}

TDpdNLWS TDpdNLWS::DaAmbiente(TDpdNLEnvironment environment, const platform::ServerEnvironment& env) {
    return TDpdNLWS(environment, env.corrieri.dpdnlUrlStage, env.corrieri.dpdnlUrlLive, env.http);
}

namespace {
// The paths begin with "/", so trailing slashes on the base are dropped: "host//" and "/soap" give
// "host/soap". A blank base would give the bare path, which is why Chiama checks the setting
// itself.
std::string Unisci(const std::string& base, std::string_view percorso) {
    std::string_view b = text::Trim(base);
    while (!b.empty() && b.back() == '/') b.remove_suffix(1);
    return std::string(b) + std::string(percorso);
}
}  // namespace

std::string TDpdNLWS::UrlLogin() const {
    return Environment == TDpdNLEnvironment::eLive ? Unisci(urlLive_, kLoginLive) : Unisci(urlStage_, kLoginStage);
}

std::string TDpdNLWS::UrlShipment() const {
    return Environment == TDpdNLEnvironment::eLive ? Unisci(urlLive_, kShipmentLive)
                                                   : Unisci(urlStage_, kShipmentStage);
}

// The tolerance lengthens the token's life: with an expiry at 12:00:00 it is still used at
// 12:00:02 and renewed at 12:00:04. If DPD refuses it in between with a renewal code,
// ShipmentService logs in again.
bool TDpdNLWS::TokenDaRinnovare(const std::string& token, platform::TDateTime scadenza, platform::TDateTime ora) {
    constexpr double kTolleranza = 3000.0 / 86400000.0;  // 3 seconds, in days
    return token.empty() || scadenza == 0 || ora > scadenza + kTolleranza;
}

std::string TDpdNLWS::Chiama(const std::string& url, std::string_view azione, const std::string& xml,
                             const std::string& copiaRichiesta,
                             const std::function<void(const std::string&)>& onRequest,
                             const std::function<void(const std::string&)>& onResponse,
                             const std::function<std::string(const std::string&)>& copiaRisposta) const {
    const bool live = Environment == TDpdNLEnvironment::eLive;
    if (text::Trim(live ? urlLive_ : urlStage_).empty())
        throw EDpdNL(std::string("DPD NL - indirizzo del servizio non impostato ([CORRIERI] ") +
                     (live ? "DPDNL_URL_LIVE" : "DPDNL_URL_STAGE") + ")");
    try {
        // Runs before anything is sent, so an EDpdNLCopia from here means that DPD never saw the
        // request.
        if (onRequest) onRequest(copiaRichiesta);
    } catch (const std::exception& e) {
        throw EDpdNLCopia(std::string("Richiesta a DPD NL non inviata, errore prima dell'invio: ") + e.what());
    }
    platform::HttpCall call;
    call.method = "POST";
    call.url = url;
    // SOAP 1.1 wants the SOAPAction value in double quotes.
    call.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"" + std::string(azione) + "\""}};
    call.body = xml;
    const auto r = platform::SendHttp(call, limiti_);
    // Bodies carry the password or the token: only the address, the action and the outcome are logged.
    spdlog::log(ModalitaConsole ? spdlog::level::info : spdlog::level::debug, "DPD NL {} {} -> {}", azione, url,
                r.transported ? std::to_string(r.status) : r.error);
    if (!r.transported) throw EDpdNL("Nessuna risposta dal servizio DPD NL (" + url + "): " + r.error);
    try {
        // The copy is handed over before the status and any fault are judged, so replies that end
        // in an error are kept as well.
        if (onResponse) onResponse(copiaRisposta ? copiaRisposta(r.body) : r.body);
    } catch (const std::exception& e) {
        // DPD has already answered at this point: for an order, this error does not mean that it
        // was not taken.
        throw EDpdNLCopia("Errore sulla risposta del servizio DPD NL (HTTP " + std::to_string(r.status) + "): " +
                          e.what());
    }
    // A SOAP fault comes with HTTP 500; any other status without a SOAP
    // body is the gateway's, not the service's.
    if ((r.status < 200 || r.status >= 300) && r.body.find("Envelope") == std::string::npos)
        throw EDpdNL("Il servizio DPD NL ha risposto HTTP " + std::to_string(r.status) +
                     (r.statusText.empty() ? std::string() : " " + r.statusText));
    // The body may still be a SOAP fault; Risposta raises it when the caller reads the reply.
    return r.body;
}

// An empty password stays empty in the copy instead of being masked, so a missing setting remains
// visible there. The reply's copy goes through TokenMascherato because this is the answer that
// brings the token.
dpdnl::GetAuthResponseDto TDpdNLWS::GetAuth() {
    const std::string azione = std::string(dpdnl::kNsLogin) + "/getAuth";
    const std::string corpo =
        Chiama(UrlLogin(), azione, dpdnl::MessaggioGetAuth(DelisId, Password),
               dpdnl::MessaggioGetAuth(DelisId, Password.empty() ? std::string() : kMascherato), OnLogInRequest,
               OnLogInResponse, [](const std::string& xml) { return dpdnl::TokenMascherato(xml); });
    return dpdnl::LeggiGetAuth(corpo);
}

void TDpdNLWS::LogIn(const std::string& rifiutato) {
    auto& c = Condiviso();
    std::unique_lock lock(c.mutex);
    // Another print logging in for this account does so for this one too:
    // wait for it, at most as long as a call may last.
    const auto limite = std::chrono::steady_clock::now() + limiti_.connectTimeout + limiti_.requestTimeout;
    // A loop, because a wake-up may be spurious or another waiting print may have started its own
    // login first. The deadline is set once, outside it, so repeated waits do not add up.
    while (c.loginInCorso) {
        if (c.fine.wait_until(lock, limite) == std::cv_status::timeout && c.loginInCorso)
            throw EDpdNL("Login a DPD NL di un'altra stampa ancora senza esito");
        // Only prints that waited get the shared error; one arriving after the failed login skips
        // the loop and tries for itself.
        if (!c.loginInCorso && c.erroreUltimoLogin) std::rethrow_exception(c.erroreUltimoLogin);
    }
    // Two prints hold T1 and one renews it to T2: the other arrives with T1 as rifiutato and takes
    // T2 without a call. The comparison with rifiutato prevents taking back the very token DPD
    // refused, and the date test one that has expired since.
    if (c.rinnovatoIl > TokenLettoIl && !c.token.empty() && c.token != rifiutato &&
        !TokenDaRinnovare(c.token, c.scadenza, platform::Now())) {
        // Renewed by another print after this one read its token.
        AuthToken = c.token;
        AuthTokenExpires = c.scadenza;
        Depot = c.depot;
        return;
    }
    // From here the other prints are held back until the flag is cleared below, so login errors
    // are captured and not allowed to leave at once. The lock is released because the call may be
    // slow and the others need the mutex to wait.
    c.loginInCorso = true;
    c.erroreUltimoLogin = nullptr;
    lock.unlock();
    // DPD's refusal or silence is the answer for the prints that wait; a
    // copy this print could not keep is this print's failure only, and
    // they log in themselves.
    std::exception_ptr erroreDPD, erroreLocale;
    try {
        // The client's fields change only after the whole reply has been read, so a failed login
        // leaves the old token, expiry and depot in place.
        const auto risposta = GetAuth();
        AuthToken = risposta.authToken;
        AuthTokenExpires = risposta.authTokenExpires;
        Depot = risposta.depot;
    } catch (const EDpdNLCopia&) {
        erroreLocale = std::current_exception();
    } catch (...) {
        erroreDPD = std::current_exception();
    }
    const bool riuscito = !erroreDPD && !erroreLocale;
    if (riuscito && OnTokenUpdate) {
        // Stored before the waiting prints go on, so a print that starts
        // afterwards reads the new token; a failure here fails no print.
        try {
            OnTokenUpdate();
        } catch (const std::exception& e) {
            spdlog::warn("DPD NL: token non memorizzato: {}", e.what());
        }
    }
    lock.lock();
    c.loginInCorso = false;
    // Null after a success and also after a purely local failure; in the latter case the waiting
    // prints leave their loop, find no newer token and one of them logs in.
    c.erroreUltimoLogin = erroreDPD;
    // A failed login leaves the shared token and its time as they were.
    if (riuscito) {
        c.token = AuthToken;
        c.scadenza = AuthTokenExpires;
        c.depot = Depot;
        c.rinnovatoIl = std::chrono::steady_clock::now();
    }
    // Unlocked before the notification, so the woken threads do not run straight into a mutex
    // still held.
    lock.unlock();
    c.fine.notify_all();
    if (erroreDPD) std::rethrow_exception(erroreDPD);
    if (erroreLocale) std::rethrow_exception(erroreLocale);
}

// Reads AuthToken at each call, so the second attempt made by ShipmentService carries the renewed
// token. Each attempt also takes its own turn from the pacer, and a refused turn means that
// nothing was copied or sent.
dpdnl::StoreOrdersResponseDto33 TDpdNLWS::StoreOrders(const dpdnl::order& ordine) {
    const dpdnl::authentication header{DelisId, AuthToken, kLingua};
    dpdnl::authentication headerCopia = header;
    if (!headerCopia.authToken.empty()) headerCopia.authToken = kMascherato;
    const dpdnl::printOptions opzioni{"ZPL", "A6"};
    const std::string azione = std::string(dpdnl::kNsShipment) + "/storeOrders";
    const std::string richiesta = dpdnl::MessaggioStoreOrders(header, opzioni, ordine);
    const std::string copia = dpdnl::MessaggioStoreOrders(headerCopia, opzioni, ordine);
    // DPD takes an account's orders at its pace; a queue longer than a call
    // may last is refused rather than left waiting.
    if (!Condiviso().cadenza.Attendi(std::chrono::duration_cast<std::chrono::milliseconds>(limiti_.requestTimeout)))
        throw EDpdNL("Troppi ordini a DPD NL in attesa del proprio turno: riprovare tra poco");
    return dpdnl::LeggiStoreOrders(
        Chiama(UrlShipment(), azione, richiesta, copia, OnShipmentRequest, OnShipmentResponse, nullptr));
}

dpdnl::StoreOrdersResponseDto33 TDpdNLWS::ShipmentService(const dpdnl::order& ordine) {
    // Avoids a call bound to be refused; passing the current token lets LogIn recognise a newer
    // one obtained by another print.
    if (TokenDaRinnovare(AuthToken, AuthTokenExpires, platform::Now())) LogIn(AuthToken);
    try {
        return StoreOrders(ordine);
    } catch (const dpdnl::authenticationFault& e) {
        if (!dpdnl::CodiceRinnovoToken(e.errorCode)) throw;
    }
    // The token was refused: renewed once, and the order sent once more.
    LogIn(AuthToken);
    // Outside the try block, so a second refusal goes to the caller and cannot start a loop of
    // logins.
    return StoreOrders(ordine);
}

}  // namespace quarzel::carriers
