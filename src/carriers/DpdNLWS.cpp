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

void Testo(pugi::xml_node padre, const char* nome, const std::string& valore) {
    padre.append_child(nome).text().set(valore.c_str());
}

// The envelope with its namespaces declared on it: "soapenv" and, in order,
// the prefixes given.
pugi::xml_node Busta(pugi::xml_document& doc, std::initializer_list<std::pair<const char*, std::string_view>> ns) {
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
    std::string_view n(nome);
    const auto due = n.find(':');
    return due == std::string_view::npos ? n : n.substr(due + 1);
}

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
    const auto busta = PrimoElemento(doc);
    if (!busta || Locale(busta.name()) != "Envelope") throw EDpdNL("Risposta DPD NL non leggibile: manca l'envelope SOAP");
    const auto corpo = Figlio(busta, "Body");
    if (!corpo) throw EDpdNL("Risposta DPD NL non leggibile: manca il body SOAP");
    const auto contenuto = PrimoElemento(corpo);
    if (contenuto && Locale(contenuto.name()) == "Fault") {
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
    return contenuto;
}

void Carica(pugi::xml_document& doc, std::string_view xml) {
    const auto esito = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!esito) throw EDpdNL(std::string("Risposta DPD NL non leggibile: ") + esito.description());
}

std::string Fit(std::string_view s, std::size_t n) { return std::string(text::PrimiCaratteri(s, n)); }

bool Cifre(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool CodiceRinnovoToken(std::string_view errorCode) noexcept {
    return errorCode == "ERR_DELICOM_TOKEN_EXPIRED" || errorCode == "ERR_DELICOM_TOKEN_INCORRECT" ||
           errorCode == "DELICOM_ERR_AUTHENTICATION";
}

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
    for (const auto& collo : ordine.parcels)
        Testo(Elemento(o, "parcels"), "weight", std::to_string(collo.weight));
    Testo(Elemento(o, "productAndServiceData"), "orderType", ordine.productAndServiceData.orderType);
    return Serializza(doc);
}

GetAuthResponseDto LeggiGetAuth(std::string_view xml) {
    pugi::xml_document doc;
    Carica(doc, xml);
    const auto ritorno = Figlio(Risposta(doc, "getAuthResponse"), "return");
    if (!ritorno) throw EDpdNL("Risposta DPD NL non leggibile: manca \"return\"");
    GetAuthResponseDto r;
    r.delisId = TestoDi(ritorno, "delisId");
    r.customerUid = TestoDi(ritorno, "customerUid");
    r.authToken = TestoDi(ritorno, "authToken");
    r.depot = TestoDi(ritorno, "depot");
    const std::string scadenza = TestoDi(ritorno, "authTokenExpires");
    const auto quando = DataOraXsd(scadenza);
    if (!quando) throw EDpdNL("Risposta DPD NL non leggibile: authTokenExpires \"" + scadenza + "\" non è una data e ora");
    r.authTokenExpires = *quando;
    return r;
}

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

std::string GetAuthMascherata(std::string_view xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return std::string(xml);
    bool mascherato = false;
    for (auto n : doc.select_nodes("//*[local-name()='authToken']")) {
        n.node().text().set(kMascherato);
        mascherato = true;
    }
    if (!mascherato) return std::string(xml);
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

std::optional<platform::TDateTime> DataOraXsd(std::string_view t) {
    t = text::Trim(t);
    // yyyy-mm-ddThh:nn:ss
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
    auto numero = [&](std::size_t da, std::size_t n) -> int {
        const auto parte = t.substr(da, n);
        return Cifre(parte) ? *text::StrToInt(parte) : -1;
    };
    const int anno = numero(0, 4), mese = numero(5, 2), giorno = numero(8, 2);
    const int ora = numero(11, 2), minuto = numero(14, 2), secondo = numero(17, 2);
    if (anno < 0 || mese < 0 || giorno < 0 || ora < 0 || ora > 23 || minuto < 0 || minuto > 59 || secondo < 0 ||
        secondo > 59)
        return std::nullopt;
    std::size_t pos = 19;
    int millesimi = 0;
    if (pos < t.size() && t[pos] == '.') {
        std::size_t fine = pos + 1;
        while (fine < t.size() && t[fine] >= '0' && t[fine] <= '9') ++fine;
        if (fine == pos + 1) return std::nullopt;
        std::string frazione(t.substr(pos + 1, fine - pos - 1));
        frazione = (frazione + "000").substr(0, 3);
        millesimi = *text::StrToInt(frazione);
        pos = fine;
    }
    const auto data = platform::EncodeDate(anno, mese, giorno);
    if (!data) return std::nullopt;
    if (pos == t.size()) return *data + platform::EncodeTime(ora, minuto, secondo, millesimi);  // no zone: local

    int scostamento = 0;  // seconds east of UTC
    const auto zona = t.substr(pos);
    if (zona != "Z") {
        if (zona.size() != 6 || (zona[0] != '+' && zona[0] != '-') || zona[3] != ':') return std::nullopt;
        const int h = numero(pos + 1, 2), m = numero(pos + 4, 2);
        if (h < 0 || h > 14 || m < 0 || m > 59) return std::nullopt;
        scostamento = (zona[0] == '-' ? -1 : 1) * (h * 3600 + m * 60);
    }
    std::tm utc{};
    utc.tm_year = anno - 1900;
    utc.tm_mon = mese - 1;
    utc.tm_mday = giorno;
    utc.tm_hour = ora;
    utc.tm_min = minuto;
    utc.tm_sec = secondo;
    const std::time_t istante = ::timegm(&utc) - scostamento;
    std::tm locale{};
    if (!::localtime_r(&istante, &locale)) return std::nullopt;
    const auto giornoLocale = platform::EncodeDate(locale.tm_year + 1900, locale.tm_mon + 1, locale.tm_mday);
    if (!giornoLocale) return std::nullopt;
    return *giornoLocale + platform::EncodeTime(locale.tm_hour, locale.tm_min, locale.tm_sec, millesimi);
}

std::vector<std::string> GetZPLScripts(std::string_view parcellabelsPDF) {
    const std::string byte = platform::Base64Decode(parcellabelsPDF);
    // UTF-16 code units, scanned as characters: the markers are ASCII.
    std::u16string testo;
    for (std::size_t i = 0; i + 1 < byte.size(); i += 2)
        testo.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte[i]) |
                                              (static_cast<unsigned char>(byte[i + 1]) << 8)));
    std::vector<std::string> script;
    if (testo.size() <= 5) return script;
    auto comando = [&](std::size_t i, char16_t a, char16_t b) {
        return (testo[i] == u'^' || testo[i] == u'~') && testo[i + 1] == a && testo[i + 2] == b;
    };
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
    return script;
}

}  // namespace dpdnl

// ---------------------------------------------------------------------------

void TTimingPacer::Attendi() {
    std::chrono::steady_clock::time_point turno;
    {
        std::lock_guard lock(mutex_);
        turno = std::max(std::chrono::steady_clock::now(), prossimo_);
        prossimo_ = turno + std::chrono::milliseconds(Interval);
    }
    std::this_thread::sleep_until(turno);
}

struct TDpdNLWS::TCondiviso {
    TTimingPacer cadenza;

    std::mutex mutex;
    std::condition_variable fine;
    bool loginInCorso = false;
    std::exception_ptr erroreUltimoLogin;  // the failure of the last login, for the prints that waited on it
    // The last login's result and when it was stored.
    std::string token, depot;
    platform::TDateTime scadenza = 0;
    std::chrono::steady_clock::time_point rinnovatoIl{};
};

TDpdNLWS::TCondiviso& TDpdNLWS::Condiviso() const {
    // One per account and pair of services for the life of the process:
    // the pacing and the token are DPD's rules for an account.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<TCondiviso>> tutti;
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
        if (onRequest) onRequest(copiaRichiesta);
    } catch (const std::exception& e) {
        throw EDpdNL(std::string("Richiesta a DPD NL non inviata, errore prima dell'invio: ") + e.what());
    }
    platform::HttpCall call;
    call.method = "POST";
    call.url = url;
    call.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"" + std::string(azione) + "\""}};
    call.body = xml;
    const auto r = platform::SendHttp(call, limiti_);
    // Bodies carry the password or the token: only the address, the action and the outcome are logged.
    spdlog::log(ModalitaConsole ? spdlog::level::info : spdlog::level::debug, "DPD NL {} {} -> {}", azione, url,
                r.transported ? std::to_string(r.status) : r.error);
    if (!r.transported) throw EDpdNL("Nessuna risposta dal servizio DPD NL (" + url + "): " + r.error);
    try {
        if (onResponse) onResponse(copiaRisposta ? copiaRisposta(r.body) : r.body);
    } catch (const std::exception& e) {
        throw EDpdNL("Errore sulla risposta del servizio DPD NL (HTTP " + std::to_string(r.status) + "): " + e.what());
    }
    // A SOAP fault comes with HTTP 500; any other status without a SOAP
    // body is the gateway's, not the service's.
    if ((r.status < 200 || r.status >= 300) && r.body.find("Envelope") == std::string::npos)
        throw EDpdNL("Il servizio DPD NL ha risposto HTTP " + std::to_string(r.status) +
                     (r.statusText.empty() ? std::string() : " " + r.statusText));
    return r.body;
}

dpdnl::GetAuthResponseDto TDpdNLWS::GetAuth() {
    const std::string azione = std::string(dpdnl::kNsLogin) + "/getAuth";
    const std::string corpo =
        Chiama(UrlLogin(), azione, dpdnl::MessaggioGetAuth(DelisId, Password),
               dpdnl::MessaggioGetAuth(DelisId, Password.empty() ? std::string() : kMascherato), OnLogInRequest,
               OnLogInResponse, [](const std::string& xml) { return dpdnl::GetAuthMascherata(xml); });
    return dpdnl::LeggiGetAuth(corpo);
}

void TDpdNLWS::LogIn(const std::string& rifiutato) {
    auto& c = Condiviso();
    std::unique_lock lock(c.mutex);
    auto prendi = [&] {
        AuthToken = c.token;
        AuthTokenExpires = c.scadenza;
        Depot = c.depot;
    };
    if (c.loginInCorso) {
        // Another print is logging in for this account: its result serves this one too.
        c.fine.wait(lock, [&] { return !c.loginInCorso; });
        if (c.erroreUltimoLogin) std::rethrow_exception(c.erroreUltimoLogin);
        if (!c.token.empty()) return prendi();
    }
    if (c.rinnovatoIl > TokenLettoIl && !c.token.empty() && c.token != rifiutato &&
        !TokenDaRinnovare(c.token, c.scadenza, platform::Now()))
        // Renewed by another print after this one read its token.
        return prendi();
    c.loginInCorso = true;
    lock.unlock();
    std::exception_ptr errore;
    try {
        const auto risposta = GetAuth();
        AuthToken = risposta.authToken;
        AuthTokenExpires = risposta.authTokenExpires;
        Depot = risposta.depot;
        if (OnTokenUpdate) OnTokenUpdate();
    } catch (...) {
        errore = std::current_exception();
    }
    lock.lock();
    c.loginInCorso = false;
    c.erroreUltimoLogin = errore;
    if (!errore) {
        c.token = AuthToken;
        c.scadenza = AuthTokenExpires;
        c.depot = Depot;
        c.rinnovatoIl = std::chrono::steady_clock::now();
    }
    lock.unlock();
    c.fine.notify_all();
    if (errore) std::rethrow_exception(errore);
}

dpdnl::StoreOrdersResponseDto33 TDpdNLWS::StoreOrders(const dpdnl::order& ordine) {
    const dpdnl::authentication header{DelisId, AuthToken, kLingua};
    dpdnl::authentication headerCopia = header;
    if (!headerCopia.authToken.empty()) headerCopia.authToken = kMascherato;
    const dpdnl::printOptions opzioni{"ZPL", "A6"};
    const std::string azione = std::string(dpdnl::kNsShipment) + "/storeOrders";
    const std::string richiesta = dpdnl::MessaggioStoreOrders(header, opzioni, ordine);
    const std::string copia = dpdnl::MessaggioStoreOrders(headerCopia, opzioni, ordine);
    Condiviso().cadenza.Attendi();
    return dpdnl::LeggiStoreOrders(
        Chiama(UrlShipment(), azione, richiesta, copia, OnShipmentRequest, OnShipmentResponse, nullptr));
}

dpdnl::StoreOrdersResponseDto33 TDpdNLWS::ShipmentService(const dpdnl::order& ordine) {
    if (TokenDaRinnovare(AuthToken, AuthTokenExpires, platform::Now())) LogIn(AuthToken);
    try {
        return StoreOrders(ordine);
    } catch (const dpdnl::authenticationFault& e) {
        if (!dpdnl::CodiceRinnovoToken(e.errorCode)) throw;
    }
    // The token was refused: renewed once, and the order sent once more.
    LogIn(AuthToken);
    return StoreOrders(ordine);
}

}  // namespace quarzel::carriers
