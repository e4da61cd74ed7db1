#pragma once
// BRT's shipment REST service: the create request and its reply, and the one
// call the label engine makes (create a shipment with its labels).
//
// The records carry the member names of the service's JSON. A text member
// with a limit keeps only its first N characters (UTF-8 characters, never
// half of one) and a number member with decimals is rounded on assignment
// (to the nearest, ties to even, on the number as written in decimal), so
// what is sent and what the engine stores in its request files is what BRT
// accepts. Booleans travel as the text "1" or "0"; reading one back, only
// "1" is true. Numbers are written in plain decimal notation (1.2, 0.036,
// 10), never in exponent form.
//
// A reply that is not a JSON object of the service's form raises
// EBrtShipment; a member the reply lacks (or sends as null) reads as empty
// or 0, except "executionMessage" and "labels", whose absence is recorded
// (`executionMessageMancante`, `labelsMancanti`) so the engine can report a
// reply that cannot be judged. Writing a reply back leaves out exactly those
// two members when they were missing, so the stored copy shows what came.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/HttpClient.h"
#include "platform/Text.h"

namespace quarzel::platform {
struct ServerEnvironment;
}

namespace quarzel::carriers {

QUARZEL_ERROR_KIND(EBrtShipment, Exception);

// A value rounded to `decimali` decimals, to the nearest with ties to even,
// judged on the shortest decimal form of the value (1.25 -> 1.2, 1.35 -> 1.4,
// 2.675 -> 2.68). A value that is not finite gives 0.
double ArrotondaDecimali(double valore, int decimali);

// A number in plain decimal notation, the shortest that reads back to the
// same value: 1.2, 0.036, 10, -3.5 (never "1.2E0"); -0 is written 0.
std::string NumeroJson(double valore);

// A text that keeps at most N characters.
template <std::size_t N>
class Testo {
public:
    Testo() = default;
    Testo(std::string_view s) : valore_(Taglia(s)) {}
    Testo(const std::string& s) : Testo(std::string_view(s)) {}
    Testo(const char* s) : Testo(std::string_view(s)) {}

    const std::string& str() const noexcept { return valore_; }
    operator const std::string&() const noexcept { return valore_; }
    operator std::string_view() const noexcept { return valore_; }
    bool empty() const noexcept { return valore_.empty(); }
    friend bool operator==(const Testo& a, std::string_view b) noexcept { return a.valore_ == b; }

private:
    static std::string Taglia(std::string_view s) { return std::string(text::PrimiCaratteri(s, N)); }
    std::string valore_;
};

// A number rounded to D decimals on assignment.
template <int D>
class Decimali {
public:
    Decimali() = default;
    Decimali(double v) : valore_(ArrotondaDecimali(v, D)) {}
    operator double() const noexcept { return valore_; }
    double value() const noexcept { return valore_; }

private:
    double valore_ = 0;
};

enum class TOutputType { otNonDefinito, otPDF, otZPL };
enum class TSeverity { sWarning, sError, sInfo };

// "", "PDF", "ZPL"; reading, any other text is otNonDefinito.
std::string_view TestoOutputType(TOutputType t) noexcept;
TOutputType OutputTypeDaTesto(std::string_view s) noexcept;
// "WARNING", "ERROR", "INFO" (exact); reading, any other text (an empty one
// included) is sWarning: neither a confirmation nor a refusal, which only
// the execution code gives.
std::string_view TestoSeverity(TSeverity s) noexcept;
TSeverity SeverityDaTesto(std::string_view s) noexcept;

struct TAccount {
    std::string userID;
    std::string password;
};

// The shipment to create, in the service's member order.
struct TCreateData {
    std::string network;
    std::int32_t departureDepot = 0;
    std::int32_t senderCustomerCode = 0;
    std::string deliveryFreightTypeCode;
    Testo<70> consigneeCompanyName;
    Testo<35> consigneeAddress;
    Testo<9> consigneeZIPCode;
    Testo<35> consigneeCity;
    Testo<2> consigneeProvinceAbbreviation;
    Testo<2> consigneeCountryAbbreviationISOAlpha2;
    Testo<35> consigneeContactName;
    Testo<16> consigneeTelephone;
    Testo<70> consigneeEMail;
    Testo<16> consigneeMobilePhoneNumber;
    bool isAlertRequired = false;
    std::string pricingConditionCode;
    std::string serviceType;
    std::int32_t numberOfParcels = 0;
    Decimali<1> weightKG;
    Decimali<3> volumeM3;
    Decimali<2> cashOnDelivery;
    bool isCODMandatory = false;
    std::string codPaymentType;
    std::string codCurrency;
    std::int64_t numericSenderReference = 0;
    Testo<15> alphanumericSenderReference;
    Testo<70> notes;
    std::string parcelsHandlingCode;
    std::string particularDelivery1;
    std::string particularDelivery2;
    Testo<25> originalSenderCompanyName;
    Testo<9> originalSenderZIPCode;
    Testo<2> originalSenderCountryAbbreviationISOAlpha2;
};

struct TLabelParameters {
    TOutputType outputType = TOutputType::otZPL;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    bool isBorderRequired = false;
    bool isLogoRequired = false;
    bool isBarcodeControlRowRequired = false;
};

struct TCreateRequest {
    TAccount account;
    TCreateData createData;
    bool isLabelRequired = false;
    TLabelParameters labelParameters;

    std::string AsJson() const;
    // The same with "password":"****": the copy kept on disk.
    std::string AsJsonPerArchivio() const;
    // Raises EBrtShipment when the text is not a request of this form.
    static TCreateRequest FromJson(std::string_view json);
};

struct TExecutionMessage {
    std::int32_t code = 0;  // below 0: BRT refused the shipment
    std::string severity;   // as received
    std::string codeDesc;
    std::string message;

    TSeverity GetSeverity() const noexcept { return SeverityDaTesto(severity); }
    // The Italian text of the code; "Codice errore non riconosciuto" for a code BRT does not document.
    std::string_view CodeToStr() const noexcept;
};

struct TLabel {
    std::int32_t dataLength = 0;
    std::string parcelID;
    std::string stream;  // the label in Base64

    // BRT's ZPL label: "stream" decoded, read as UTF-8 (a byte sequence that
    // is no UTF-8 character becomes U+FFFD, so the script can be stored).
    // Raises EBrtShipment when "stream" is not Base64.
    std::string GetZPLScript() const;
};

struct TLabels {
    std::vector<TLabel> label;
};

struct TCreateResponse {
    std::string alphanumericSenderReference;
    std::string arrivalDepot;
    std::string arrivalTerminal;
    std::string consigneeAddress;
    std::string consigneeCity;
    std::string consigneeCompanyName;
    std::string consigneeCountryAbbreviationBRT;
    std::string consigneeProvinceAbbreviation;
    std::string consigneeZIPCode;
    std::string currentTimeUTC;
    std::string deliveryZone;
    std::int32_t departureDepot = 0;
    std::string disclaimer;
    TExecutionMessage executionMessage;
    TLabels labels;
    std::int32_t numberOfParcels = 0;
    std::string parcelNumberFrom;
    std::string parcelNumberTo;
    std::string senderCompanyName;
    std::string senderProvinceAbbreviation;
    std::int32_t seriesNumber = 0;
    std::string serviceType;
    double volumeM3 = 0;
    double weightKG = 0;

    // Set when a reply read from JSON lacked the member (or sent null).
    bool executionMessageMancante = false;
    bool labelsMancanti = false;
};

struct TCreateResult {
    TCreateResponse createResponse;

    std::string AsJson() const;
    // Raises EBrtShipment when the text is not a JSON object with a
    // "createResponse" object whose members have the service's types.
    static TCreateResult FromJson(std::string_view json);
};

// The create call: POST <base address>/rest/v1/shipments/shipment with the
// request's JSON ("Content-Type: application/json", no other header of its
// own). The reply body is read whatever the HTTP status, since BRT answers
// its refusals in the same form. Raises EBrtShipment when the address is not
// set, when no answer comes (refused, time limit) or when the body cannot be
// read; the request's password never reaches an error text or the log.
class TBrtShipmentService {
public:
    std::string BaseUrl;                   // [CORRIERI] BRT_URL; a trailing "/" is ignored
    platform::HttpClientSettings Limiti;   // [SERVIZI] time limits

    TBrtShipmentService() = default;
    TBrtShipmentService(std::string baseUrl, platform::HttpClientSettings limiti)
        : BaseUrl(std::move(baseUrl)), Limiti(std::move(limiti)) {}
    // The address and time limits of the server's settings.
    static TBrtShipmentService DaAmbiente(const platform::ServerEnvironment& env);

    std::string CreateUrl() const;
    TCreateResult Create(const TCreateRequest& request) const;
};

}  // namespace quarzel::carriers
