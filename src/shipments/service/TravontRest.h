#pragma once
// Everything between the server and the shipment service: a small HTTP
// client with its reply, the proxy that knows the service's resources, its
// bearer-token login and its error replies, the two connection holders, and
// the sender that turns a local shipment into the service's document and
// gives back the practice number. Each request of the server builds its
// own; nothing is shared. Password and token never reach a log or a text.
#include <boost/json/object.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/HttpClient.h"
#include "shipments/service/Travont.h"

namespace quarzel::shipments {

// No answer from the service at all (refused, time limit, certificate...).
QUARZEL_ERROR_KIND(EKzrHttpError, Exception);

class ETravontRestException : public Exception {
public:
    ETravontRestException(const std::string& message, int errorCode, int statusCode)
        : Exception(message), errorCode_(errorCode), statusCode_(statusCode) {}
    std::string_view Kind() const noexcept override { return "ETravontRestException"; }
    int ErroCode() const { return errorCode_; }
    int StatusCode() const { return statusCode_; }

private:
    int errorCode_;
    int statusCode_;
};

enum class TKzrHTTPMethodType { httpGET, httpPOST, httpPUT };

class TKzrHttpResponse {
public:
    int ResponseCode() const { return code_; }
    const std::string& ResponseText() const { return text_; }
    bool HasError() const { return hasError_; }
    const std::string& Body() const { return body_; }
    std::string BodyAsString() const { return body_; }
    // The body as a JSON object: none for an empty body; a body that is no
    // JSON object marks the reply as an error 500 and gives {"message": ...}.
    std::optional<boost::json::object> ResponseAsJsonObject();

    void UpdateResponseCode(int code) { code_ = code; }
    void UpdateResponseText(std::string text) { text_ = std::move(text); }
    void UpdateHasError(bool e) { hasError_ = e; }
    void UpdateBody(std::string text) { body_ = std::move(text); }

private:
    int code_ = 0;
    std::string text_;
    bool hasError_ = false;
    std::string body_;
};

class TKzrHttpClient {
public:
    TKzrHttpClient(std::string host, platform::HttpClientSettings limiti)
        : host_(std::move(host)), limiti_(std::move(limiti)) {}
    TKzrHttpResponse doGet(const std::string& resource, const std::string& body);
    TKzrHttpResponse doPOST(const std::string& resource, const std::string& body);
    TKzrHttpResponse doPUT(const std::string& resource, const std::string& body);
    // The address is the host followed directly by the resource. Raises
    // EKzrHttpError when no answer comes back.
    TKzrHttpResponse SendHTTPCommandWithBody(TKzrHTTPMethodType command, const std::string& accept,
                                             const std::string& contentMediaType, const std::string& contentCharset,
                                             const std::string& resource, const std::string& body);
    void SetRequestHeader(const std::string& key, const std::string& value) { headers_[key] = value; }

private:
    std::string host_;
    platform::HttpClientSettings limiti_;
    std::map<std::string, std::string> headers_;
};

class TTravontRestServerProxy {
public:
    TTravontRestServerProxy(const std::string& host, const platform::HttpClientSettings& limiti)
        : http_(host, limiti) {}
    void Login(const std::string& userName, const std::string& password);
    boost::json::object NuovaSpedizione(const boost::json::object& data);
    boost::json::object RiceviSpedizione(const std::string& nrPratica);
    boost::json::object CompletaSpedizione(const std::string& nrPratica, const boost::json::object& data);
    boost::json::object CreaSoggettoDoppio(const boost::json::object& oggetto);

private:
    void Bearer();
    boost::json::object Risposta(TKzrHttpResponse reply);  // raises on an error reply

    TKzrHttpClient http_;
    std::string token_;
};

// Reads shipments back from the service.
class TRestTravont {
public:
    void LoadParametri(TDataModuleFerrant& dm);
    bool Connetti(std::string& segnalazione);
    bool RiceviSpedizione(const std::string& nrPratica, TSpedizioneTravontDati& dati, std::string& errore);
    bool Connesso() const { return connesso_; }

    std::string User, Password, IP;
    platform::HttpClientSettings Limiti;

private:
    std::unique_ptr<TTravontRestServerProxy> proxy_;
    bool connesso_ = false;
};

// Creates, loads and connects; the caller owns the holder in every case.
bool ConnettiRestTravont(TDataModuleFerrant& dm, std::unique_ptr<TRestTravont>& rest, std::string& messaggio);

// Sends shipments and parties to the service.
class TTravont_Rest : public TComponenteBase {
public:
    explicit TTravont_Rest(PDataModuleFerrant dm) : TComponenteBase(dm) {}
    bool Connetti(std::string& segnalazione);
    bool InviaSpedizione(const boost::json::object& richiesta, boost::json::object& risposta, std::string& errore);
    bool ModificaSpedizione(const std::string& nrPratica, const boost::json::object& richiesta,
                            boost::json::object& risposta, std::string& errore);
    bool CreaSoggettoDoppio(const boost::json::object& richiesta, boost::json::object& risposta, std::string& errore);
    bool Connesso() const { return connesso_; }

    std::string User, Password, IP;

private:
    bool VerificaParametri(std::string& errore);
    template <class F>
    bool Chiama(F&& chiamata, boost::json::object& risposta, std::string& errore);

    std::unique_ptr<TTravontRestServerProxy> proxy_;
    bool connesso_ = false;
};

enum class TTipoComunicazione { tcCrea, tcModifica };

// Turns a local shipment into the service's document, sends it as a create
// or a modify, and gives back the practice number. Set the inputs, then
// Verifica, then Esegui.
class TTravont_InviaSpedizione : public TComponenteBase {
public:
    explicit TTravont_InviaSpedizione(PDataModuleFerrant dm) : TComponenteBase(dm) {}

    TSorgenteTravont Dati;  // the inputs (none owned)

    bool Verifica(TNotifiche& notifiche);
    bool Esegui(std::string& errore);
    const std::string& NrPratica() const { return nrPratica_; }
    TTipoComunicazione TipoComunicazione() const { return tipo_; }
    const TTravont_Spedizione& Documento() const { return spedizione_; }

private:
    bool Offline();
    bool ConnettiSeServe(std::string& messaggio);

    std::unique_ptr<TTravont_Rest> rest_;
    TTipoComunicazione tipo_ = TTipoComunicazione::tcCrea;
    TTravont_Spedizione spedizione_;
    std::string nrPratica_;
};

}  // namespace quarzel::shipments
