#pragma once
// DPD Netherlands' SOAP services: the login service, which gives an access
// token, its expiry and the account's depot, and the shipment service, which
// takes an order and answers with one ZPL label per parcel.
//
// The messages are SOAP 1.1 in UTF-8, built and read with pugixml. Elements
// of an operation are unqualified; the operation, its answer and the header
// `authentication` carry DPD's namespaces, and the SOAP action of a call is
// its namespace + "/" + the operation. Replies are read by local name, so a
// service that picks other prefixes is still understood.
//
// Where the calls go: the settings [CORRIERI] DPDNL_URL_STAGE and
// DPDNL_URL_LIVE hold scheme, host and port of each environment; the
// service paths below are appended.
//
// Tokens and pacing are shared by every print of the process that uses the
// same account on the same services: when the token must be renewed one
// print logs in and the others wait for its result, and the shipment calls
// of all prints start at least `TTimingPacer::Interval` milliseconds apart,
// which is what DPD allows an account; a waiting print sleeps on its own
// thread, no thread is started for the pacing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dates.h"
#include "platform/Errors.h"
#include "platform/HttpClient.h"

namespace quarzel::platform {
struct ServerEnvironment;
}

namespace quarzel::carriers {

QUARZEL_ERROR_KIND(EDpdNL, Exception);
// A failure on this side of a call: its message copy could not be kept.
QUARZEL_ERROR_KIND(EDpdNLCopia, EDpdNL);

namespace dpdnl {

inline constexpr std::string_view kNsSoap = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kNsLogin = "http://dpd.com/common/service/types/LoginService/2.1";
inline constexpr std::string_view kNsAuthentication = "http://dpd.com/common/service/types/Authentication/2.0";
inline constexpr std::string_view kNsShipment = "http://dpd.com/common/service/types/ShipmentService/3.3";

// The error codes of an authentication fault that mean "log in again".
bool CodiceRinnovoToken(std::string_view errorCode) noexcept;

// DPD's authentication fault (the SOAP fault's detail): its text is
// "Error Code: <errorCode>\rError Message: <errorMessage>".
class authenticationFault : public EDpdNL {
public:
    authenticationFault(std::string errorCode_, std::string errorMessage_);
    std::string_view Kind() const noexcept override { return "authenticationFault"; }
    const std::string errorCode, errorMessage;
};

// An address: each setter keeps that many leading characters (UTF-8
// characters, never half of one).
struct address {
    std::string name1, street, country, zipCode, city;

    void FitName1(std::string_view s);    // 35
    void FitStreet(std::string_view s);   // 35
    void FitCountry(std::string_view s);  // 2
    void FitZipcode(std::string_view s);  // 9
    void FitCity(std::string_view s);     // 35
};

struct generalShipmentData {
    std::string sendingDepot;
    std::string product;
    address sender;
    address recipient;
};

struct parcels {
    std::int64_t weight = 0;  // hundredths of a kilogram
    // Kilograms times 100, rounded to a whole number, ties to even.
    void FitWeight(double kg);
};

struct productAndServiceData {
    std::string orderType;
};

struct order {
    dpdnl::generalShipmentData generalShipmentData;
    std::vector<dpdnl::parcels> parcels;
    dpdnl::productAndServiceData productAndServiceData;
};

struct printOptions {
    std::string printerLanguage;
    std::string paperFormat;
};

struct authentication {
    std::string delisId;
    std::string authToken;
    std::string messageLanguage;
};

struct parcelInformation {
    std::string parcelLabelNumber;
    std::string dpdReference;
};

struct faults2 {
    std::string faultCode;
    std::string message;
};

struct shipmentResponses {
    std::string identificationNumber;
    std::string mpsId;
    std::vector<dpdnl::parcelInformation> parcelInformation;
    std::vector<faults2> faults;
};

struct StoreOrdersResponseDto33 {
    std::string parcellabelsPDF;  // the element's text as it came (Base64)
    std::vector<dpdnl::shipmentResponses> shipmentResponses;
};

struct GetAuthResponseDto {
    std::string delisId, customerUid, authToken, depot;
    platform::TDateTime authTokenExpires = 0;  // local time
};

// The messages as sent. `segreto` is what goes where the password (login)
// or the token (shipment) belongs: the real one for the call, "****" for
// the stored copy.
std::string MessaggioGetAuth(const std::string& delisId, const std::string& segreto);
std::string MessaggioStoreOrders(const authentication& header, const printOptions& opzioni, const order& ordine);
// Replies; a SOAP fault raises authenticationFault when its detail is one,
// EDpdNL otherwise, as does a body that is not the expected answer.
GetAuthResponseDto LeggiGetAuth(std::string_view xml);
StoreOrdersResponseDto33 LeggiStoreOrders(std::string_view xml);
// A message with the text of every "authToken" element (whatever its
// prefix) written "****", for the stored copy; the rest as it came, also
// when it is not well-formed XML.
std::string TokenMascherato(std::string_view xml);

// The labels of a reply: the Base64 text decoded, read as UTF-16 little
// endian, cut into the scripts between "^XA"/"~XA" and "^XZ"/"~XZ" (a new
// start drops an unfinished script; text outside scripts is dropped); each
// script as UTF-8. Raises when the text is not Base64.
std::vector<std::string> GetZPLScripts(std::string_view parcellabelsPDF);

}  // namespace dpdnl

// Spaces the calls that share it: each call starts at least `Interval`
// milliseconds after the one before it; the caller sleeps until its turn.
class TTimingPacer {
public:
    static constexpr std::uint16_t Interval = 2000;
    // Takes the next turn and sleeps until it; false (no turn taken) when
    // that turn is more than `massimo` away: the queue is too long.
    bool Attendi(std::chrono::milliseconds massimo);

private:
    std::mutex mutex_;
    std::chrono::steady_clock::time_point prossimo_{};
};

enum class TDpdNLEnvironment { eStage, eLive };

// The client. Not thread-safe itself (one per print); what it shares with
// the other clients of the process is locked.
class TDpdNLWS {
public:
    static constexpr std::string_view kLoginStage = "/PublicAPI/services/LoginService/V2_1/";
    static constexpr std::string_view kShipmentStage = "/PublicAPI/services/ShipmentService/V3_3/";
    static constexpr std::string_view kLoginLive = "/soap/services/LoginService/V2_1/";
    static constexpr std::string_view kShipmentLive = "/soap/services/ShipmentService/V3_3/";

    TDpdNLWS(TDpdNLEnvironment environment, std::string urlStage, std::string urlLive,
             platform::HttpClientSettings limiti);
    // The environment with the addresses and time limits of the server's settings.
    static TDpdNLWS DaAmbiente(TDpdNLEnvironment environment, const platform::ServerEnvironment& env);

    const TDpdNLEnvironment Environment;
    std::string DelisId, Password, AuthToken;
    platform::TDateTime AuthTokenExpires = 0;
    std::string Depot;
    // When the token above was read from where prints keep it: a token
    // renewed by another print after this moment is taken instead of
    // logging in again. Construction time unless the owner sets it.
    std::chrono::steady_clock::time_point TokenLettoIl = std::chrono::steady_clock::now();
    bool ModalitaConsole = false;  // logs each call at info level instead of debug

    // After every login of this client, with the new token, expiry and
    // depot, before the prints waiting on this login go on: what it stores
    // is what a print that starts afterwards reads.
    std::function<void()> OnTokenUpdate;
    // The messages as exchanged: the password and the token written "****".
    // One that raises fails its call (a request's: nothing is sent).
    std::function<void(const std::string& xml)> OnLogInRequest, OnLogInResponse, OnShipmentRequest,
        OnShipmentResponse;

    std::string UrlLogin() const;
    std::string UrlShipment() const;

    // Stores the order and returns DPD's answer; logs in first when the
    // token is missing or expired, and once more when DPD refuses the token
    // with a renewal code. Raises EDpdNL (or authenticationFault).
    dpdnl::StoreOrdersResponseDto33 ShipmentService(const dpdnl::order& ordine);

    // Empty token, no expiry, or now later than the expiry plus 3 seconds.
    static bool TokenDaRinnovare(const std::string& token, platform::TDateTime scadenza, platform::TDateTime ora);

private:
    // What the clients of one account on one pair of services share.
    struct TCondiviso;
    TCondiviso& Condiviso() const;

    // Renews the token `rifiutato` unless another print has already done so.
    void LogIn(const std::string& rifiutato);
    dpdnl::GetAuthResponseDto GetAuth();
    dpdnl::StoreOrdersResponseDto33 StoreOrders(const dpdnl::order& ordine);
    // One SOAP call: the request's copy, the call, the reply's copy.
    std::string Chiama(const std::string& url, std::string_view azione, const std::string& xml,
                       const std::string& copiaRichiesta, const std::function<void(const std::string&)>& onRequest,
                       const std::function<void(const std::string&)>& onResponse,
                       const std::function<std::string(const std::string&)>& copiaRisposta) const;

    std::string urlStage_, urlLive_;
    platform::HttpClientSettings limiti_;
};

}  // namespace quarzel::carriers
