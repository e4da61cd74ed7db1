/*
 * Exchanges shipments with the Travont service as JSON over HTTP, both reading them back and
 * sending them. A call passes from TRestTravont or TTravont_Rest to the proxy, then to the HTTP
 * client; on the way back Risposta turns error replies into exceptions, which the outer classes
 * turn into false plus a text. Login has to come first, because its token goes with the later
 * service calls. For a send, Verifica must succeed before Esegui, since it fills spedizione_ and
 * tipo_, which Esegui reads. Offline, both steps run without contacting the service.
 */
#include "shipments/service/TravontRest.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <spdlog/spdlog.h>

#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"

namespace quarzel::shipments {

// ---------------------------------------------------------------------------
// HTTP client

std::optional<boost::json::object> TKzrHttpResponse::ResponseAsJsonObject() {
    // An empty body is not an error here: nullopt lets the caller choose between an empty result
    // and a message built from the status.
    if (body_.empty()) return std::nullopt;
    boost::system::error_code ec;
    auto v = boost::json::parse(body_, ec);
    if (!ec && v.is_object()) return v.as_object();
    // A body that does not parse, or parses to something other than an object, marks the reply
    // itself as failed and replaces its status with 500. The raw body travels in "message", the
    // same key Risposta reads from a service error.
    hasError_ = true;
    code_ = 500;
    return boost::json::object{{"message", "Body does not contain a valid json or is empty:" + body_}};
}

TKzrHttpResponse TKzrHttpClient::doGet(const std::string& resource, const std::string& body) {
    return SendHTTPCommandWithBody(TKzrHTTPMethodType::httpGET, "", "", "", resource, body);
}
TKzrHttpResponse TKzrHttpClient::doPOST(const std::string& resource, const std::string& body) {
    return SendHTTPCommandWithBody(TKzrHTTPMethodType::httpPOST, "", "", "", resource, body);
}
TKzrHttpResponse TKzrHttpClient::doPUT(const std::string& resource, const std::string& body) {
    return SendHTTPCommandWithBody(TKzrHTTPMethodType::httpPUT, "", "", "", resource, body);
}

// Sends one request and waits for its reply. The unnamed parameter is ignored; the doGet, doPOST
// and doPUT wrappers pass empty strings so that the defaults below apply.
TKzrHttpResponse TKzrHttpClient::SendHTTPCommandWithBody(TKzrHTTPMethodType command, const std::string&,
                                                         const std::string& contentMediaType,
                                                         const std::string& contentCharset,
                                                         const std::string& resource, const std::string& body) {
    platform::HttpCall call;
    call.method = command == TKzrHTTPMethodType::httpGET    ? "GET"
                  : command == TKzrHTTPMethodType::httpPOST ? "POST"
                                                            : "PUT";
    call.url = host_ + resource;  // glued as they stand: the base address carries its own "/"
    // No separator is added between the two parts, so a media type passed in must end with its own
    // ";" as the default does. With both empty the value is "application/json;charset=UTF-8;".
    call.headers.emplace_back("Accept", (contentMediaType.empty() ? std::string("application/json;") : contentMediaType) +
                                            "charset=" + (contentCharset.empty() ? std::string("UTF-8;") : contentCharset));
    // headers_ is not emptied after a call, so what it holds, such as the Authorization set by
    // Bearer, goes out again with the next one.
    for (const auto& [k, v] : headers_) call.headers.emplace_back(k, v);
    call.body = body;
    auto risposta = platform::SendHttp(call, limiti_);
    spdlog::debug("Travont {} {} -> {}", call.method, call.url,
                  risposta.transported ? std::to_string(risposta.status) : risposta.error);
    // An exception here means that no HTTP reply was obtained. A reply with a bad status is
    // returned normally, with its error flag set, and is left to Risposta.
    if (!risposta.transported) throw EKzrHttpError(risposta.error);
    TKzrHttpResponse r;
    r.UpdateResponseCode(static_cast<int>(risposta.status));
    r.UpdateResponseText(std::move(risposta.statusText));
    r.UpdateBody(std::move(risposta.body));
    // Integer division keeps the hundreds: 204 gives 2 and is a success, 302 gives 3 and 404 gives
    // 4, both errors.
    r.UpdateHasError(risposta.status / 100 != 2);
    return r;
}

// ---------------------------------------------------------------------------
// Proxy

boost::json::object TTravontRestServerProxy::Risposta(TKzrHttpResponse reply) {
    // Common exit of the proxy calls: an error reply leaves as ETravontRestException, a good one
    // as its JSON object.
    if (reply.HasError()) {
        auto o = reply.ResponseAsJsonObject();
        // Without a body the message comes from the status line, for example "Errore HTTP 404 Not
        // Found", and the application code is 0.
        if (!o)
            throw ETravontRestException("Errore HTTP " + std::to_string(reply.ResponseCode()) +
                                            (reply.ResponseText().empty() ? "" : " " + reply.ResponseText()),
                                        0, reply.ResponseCode());
        TJsonWrapper w(*o);
        throw ETravontRestException(w.Testo("message"), static_cast<int>(w.Intero("apperrorcode")), reply.ResponseCode());
    }
    // A successful reply with an empty body becomes an empty object, so callers can read keys
    // without a null check; "Success" then reads as false.
    return reply.ResponseAsJsonObject().value_or(boost::json::object{});
}

// Must run before each call that needs authentication; Login is the one that does without. A blank
// token stops the call here with code 403, before anything is sent.
void TTravontRestServerProxy::Bearer() {
    std::string token(text::Trim(token_));
    if (token.empty()) throw ETravontRestException("Token is empty.", 0, 403);
    http_.SetRequestHeader("Authorization", "Bearer " + token);
}

void TTravontRestServerProxy::Login(const std::string& userName, const std::string& password) {
    boost::json::object corpo{{"jwtusername", userName}, {"jwtpassword", password}};
    auto o = Risposta(http_.doPOST("login", boost::json::serialize(corpo)));
    // A reply without "token" does not fail here: the token is stored empty and the next call is
    // refused by Bearer.
    token_ = TJsonWrapper(std::move(o)).Testo("token");
}

boost::json::object TTravontRestServerProxy::NuovaSpedizione(const boost::json::object& data) {
    Bearer();
    return Risposta(http_.doPOST("spedizioni", boost::json::serialize(data)));
}

boost::json::object TTravontRestServerProxy::RiceviSpedizione(const std::string& nrPratica) {
    Bearer();
    return Risposta(http_.doGet("spedizioni/spedizione_completa/" + nrPratica, ""));
}

boost::json::object TTravontRestServerProxy::CompletaSpedizione(const std::string& nrPratica,
                                                                const boost::json::object& data) {
    Bearer();
    return Risposta(http_.doPUT("spedizioni/spedizione_completa/" + nrPratica, boost::json::serialize(data)));
}

boost::json::object TTravontRestServerProxy::CreaSoggettoDoppio(const boost::json::object& oggetto) {
    Bearer();
    return Risposta(http_.doPOST("anagrafiche/creasoggettodoppio", boost::json::serialize(oggetto)));
}

// ---------------------------------------------------------------------------
// Reading shipments back

void TRestTravont::LoadParametri(TDataModuleFerrant& dm) {
    // Overwrites whatever was set before, unlike TTravont_Rest::VerificaParametri, which fills
    // only the empty values.
    User = dm.GetRestTravont_User();
    Password = dm.GetRestTravont_Password();
    IP = dm.GetRestTravont_IP();
    Limiti = dm.Ambiente().http;
}

bool TRestTravont::Connetti(std::string& segnalazione) {
    if (User.empty())
        segnalazione = "User mancante";
    else if (Password.empty())
        segnalazione = "Password mancante";
    else if (IP.empty())
        segnalazione = "IP mancante";
    // The text doubles as the failure flag, so segnalazione must be empty on entry; leftover text
    // would make the connection fail before it is tried.
    if (!segnalazione.empty()) return false;
    try {
        proxy_ = std::make_unique<TTravontRestServerProxy>(IP, Limiti);
        proxy_->Login(User, Password);
    } catch (const std::exception& e) {
        segnalazione = e.what();
        return false;
    }
    connesso_ = true;
    return true;
}

bool TRestTravont::RiceviSpedizione(const std::string& nrPratica, TSpedizioneTravontDati& dati, std::string& errore) {
    // Cleared before anything can fail, so a failed read never leaves the data of an earlier
    // shipment in dati.
    dati.Clear();
    try {
        if (!proxy_) throw Exception("Errore sconosciuto durante la ricezione della risposta");
        TJsonWrapper risposta(proxy_->RiceviSpedizione(nrPratica));
        if (!risposta.Booleano("Success")) {
            errore = risposta.Testo("Err_Message");
            return false;
        }
        const auto* spedizione = risposta.Json().if_contains("spedizione");
        if (!spedizione || !spedizione->is_object()) {
            errore = "Risposta non riconosciuta (non trovato nodo \"spedizione\")";
            return false;
        }
        dati.Testata.SetJson(spedizione->get_object());
        // The indicators are optional. When the array is missing, SpedIndicatori keeps Presente()
        // false, which differs from an array received empty.
        if (const auto* ind = risposta.Json().if_contains("spedindicatori"); ind && ind->is_array())
            dati.SpedIndicatori.SetJsonArray(ind->get_array());
        return true;
    } catch (const std::exception& e) {
        errore = e.what();
        return false;
    }
}

bool ConnettiRestTravont(TDataModuleFerrant& dm, std::unique_ptr<TRestTravont>& rest, std::string& messaggio) {
    // The previous object is replaced at once, so on failure rest is not null but holds an
    // unconnected one.
    rest = std::make_unique<TRestTravont>();
    rest->LoadParametri(dm);
    std::string segnalazione;
    if (rest->Connetti(segnalazione)) return true;
    messaggio = "Connessione rest fallita: " + segnalazione;
    return false;
}

// ---------------------------------------------------------------------------
// Sending

bool TTravont_Rest::VerificaParametri(std::string& errore) {
    if (User.empty()) User = DataModule->GetRestTravont_User();
    if (Password.empty()) Password = DataModule->GetRestTravont_Password();
    if (IP.empty()) IP = DataModule->GetRestTravont_IP();
    // Only the first missing value is named: with both password and IP empty the error is
    // "Parametri incompleti (Password mancante)".
    std::string motivo = User.empty() ? "User mancante" : Password.empty() ? "Password mancante" : IP.empty() ? "IP mancante" : "";
    if (motivo.empty()) return true;
    errore = "Parametri incompleti (" + motivo + ")";
    return false;
}

bool TTravont_Rest::Connetti(std::string& segnalazione) {
    if (!VerificaParametri(segnalazione)) return connesso_ = false;
    try {
        proxy_ = std::make_unique<TTravontRestServerProxy>(IP, DataModule->Ambiente().http);
        proxy_->Login(User, Password);
        connesso_ = true;
    } catch (const std::exception& e) {
        segnalazione = std::string("Impossibile stabilire la connessione al server rest Travont\r\n") + e.what();
        connesso_ = false;
    }
    return connesso_;
}

// Runs one proxy call and turns its exceptions into false plus errore. risposta is assigned only
// when the call returns, so after a failure it still holds what the caller put there.
template <class F>
bool TTravont_Rest::Chiama(F&& chiamata, boost::json::object& risposta, std::string& errore) {
    try {
        if (!proxy_) throw Exception("Errore sconosciuto durante la ricezione della risposta");
        risposta = chiamata(*proxy_);
        return true;
    } catch (const std::exception& e) {
        errore = e.what();
        return false;
    }
}

bool TTravont_Rest::InviaSpedizione(const boost::json::object& richiesta, boost::json::object& risposta,
                                    std::string& errore) {
    return Chiama([&](TTravontRestServerProxy& p) { return p.NuovaSpedizione(richiesta); }, risposta, errore);
}

bool TTravont_Rest::ModificaSpedizione(const std::string& nrPratica, const boost::json::object& richiesta,
                                       boost::json::object& risposta, std::string& errore) {
    return Chiama([&](TTravontRestServerProxy& p) { return p.CompletaSpedizione(nrPratica, richiesta); }, risposta,
                  errore);
}

bool TTravont_Rest::CreaSoggettoDoppio(const boost::json::object& richiesta, boost::json::object& risposta,
                                       std::string& errore) {
    return Chiama([&](TTravontRestServerProxy& p) { return p.CreaSoggettoDoppio(richiesta); }, risposta, errore);
}

bool TTravont_InviaSpedizione::Offline() { return DataModule->GetRestTravont_Offline(); }

// Offline counts as connected, and rest_ may then still be null. Otherwise a live connection is
// reused, and after a failed attempt the same object tries again on the next call.
bool TTravont_InviaSpedizione::ConnettiSeServe(std::string& messaggio) {
    if (Offline()) return true;
    if (!rest_) rest_ = std::make_unique<TTravont_Rest>(DataModule);
    if (rest_->Connesso()) return true;
    return rest_->Connetti(messaggio);
}

// Prepares the send without sending the shipment, though it may log in. Earlier notifications are
// dropped, and Dati.Spediz must not be null.
bool TTravont_InviaSpedizione::Verifica(TNotifiche& notifiche) {
    notifiche.Clear();
    std::string messaggio;
    if (!ConnettiSeServe(messaggio)) {
        notifiche.Add(TSeveritaNotifica::snError, messaggio);
        return false;
    }
    VerificaDatiTravont(*Dati.Spediz, Dati.Righe, notifiche);
    // The document is built only from data that passed the mandatory rules, so after a failure
    // spedizione_ and tipo_ are not updated.
    if (notifiche.FlagError) return false;
    CompilaTravont(Dati, spedizione_);
    // A shipment the service already knows is modified under its practice number.
    const std::string& pratica = Dati.Spediz->Id_Travont;
    tipo_ = pratica.empty() ? TTipoComunicazione::tcCrea : TTipoComunicazione::tcModifica;
    if (!pratica.empty()) nrPratica_ = pratica;
    return true;
}

bool TTravont_InviaSpedizione::Esegui(std::string& errore) {
    try {
        const TDatiSpediz& s = *Dati.Spediz;
        if (Offline()) {
            int y, m, d;
            // Offline the practice number is made locally from the two-digit year and the shipment
            // id: a 2024 date with id 1234 gives "SRL24.1234".
            platform::DecodeDate(s.DataCompetenza, y, m, d);
            char anno[8];
            std::snprintf(anno, sizeof anno, "%04d", y);
            nrPratica_ = "SRL" + std::string(anno + 2, 2) + "." + std::to_string(s.IdSpedizione);
            return true;
        }
        // Past this line rest_ exists and is connected, which the calls below rely on.
        if (std::string m; !ConnettiSeServe(m)) throw Exception("Errore di comunicazione con Travont\r\n" + m);
        auto documento = DocumentoTravont(spedizione_);
        boost::json::object risposta;
        std::string errChiamata;
        bool ok = tipo_ == TTipoComunicazione::tcCrea
                      ? rest_->InviaSpedizione(documento, risposta, errChiamata)
                      : rest_->ModificaSpedizione(nrPratica_, documento, risposta, errChiamata);
        if (!ok) throw Exception("Errore di comunicazione con Travont\r\n" + errChiamata);
        TJsonWrapper r(std::move(risposta));
        // An optional, so that a refusal with an empty Err_Message still counts as a failure.
        std::optional<std::string> motivo;
        if (!r.Booleano("Success")) {
            motivo = r.Testo("Err_Message");
        } else if (tipo_ == TTipoComunicazione::tcCrea) {
            // Only a creation takes its number from the reply, and fails without one. A
            // modification keeps the number set by Verifica.
            nrPratica_ = r.Testo("NPratica");
            if (nrPratica_.empty()) motivo = "Dato Nr. Pratica Travont non ricevuto";
        }
        if (motivo) throw Exception("Risposta negativa da Travont\r\n" + *motivo);
        return true;
    } catch (const std::exception& e) {
        errore = e.what();
        return false;
    }
}

}  // namespace quarzel::shipments
