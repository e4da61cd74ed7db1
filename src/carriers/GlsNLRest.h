#pragma once
// GLS Netherlands' label REST service: the requests and replies the label
// engine exchanges with it, and the client that makes the calls (create,
// confirm and delete labels; the engine uses create only).
//
// The records carry the member names of the service's JSON. A text member
// with a limit keeps only its first N characters (UTF-8 characters, never
// half of one) and THEN has every line break (CR LF, CR or LF) turned into
// one space, so a cut that falls inside a CR LF leaves one space and a text
// never grows past its limit. What is sent and what the engine stores in its
// request files is therefore what GLS accepts.
//
// Writing a request: members in a fixed order; an empty text is left out;
// the three A4 label positions are left out when 0; a member object that was
// not created (notification e-mail, pickup address, a unit's dimensions) is
// written as null; the four service flags are written only when true, then
// as the text "true"; every other boolean is a JSON boolean; numbers are in
// plain decimal notation (2.5, 0.036, 10), never in exponent form.
//
// Reading a reply: a member the reply lacks (or sends as null) reads as
// empty, 0 or false; a text member sent as a number or a boolean reads as
// its JSON text. A body that is not a JSON object, or a member of a type
// that cannot be read (an object where a text is expected), raises EGlsNL.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

QUARZEL_ERROR_KIND(EGlsNL, Exception);

// The first `n` characters of a text (UTF-8 characters), then every CR LF,
// CR or LF as one space.
std::string PrimiCaratteriSuUnaRiga(std::string_view s, std::size_t n);

// A text that keeps at most N characters, on one line (see above).
template <std::size_t N>
class TestoGls {
public:
    TestoGls() = default;
    TestoGls(std::string_view s) : valore_(PrimiCaratteriSuUnaRiga(s, N)) {}
    TestoGls(const std::string& s) : TestoGls(std::string_view(s)) {}
    TestoGls(const char* s) : TestoGls(std::string_view(s)) {}

    const std::string& str() const noexcept { return valore_; }
    operator const std::string&() const noexcept { return valore_; }
    operator std::string_view() const noexcept { return valore_; }
    bool empty() const noexcept { return valore_.empty(); }
    friend bool operator==(const TestoGls& a, std::string_view b) noexcept { return a.valore_ == b; }

private:
    std::string valore_;
};

enum class TShiptType { stParcel, stFreight };
enum class TTrackingLinkType { tltShipmentLevel, tltUnitLevel };
enum class TLabelType { ltZpl, ltZplUtf8, ltZpl300, ltZpl300Utf8 };
enum class TExpressService { esNone, esT9, esT10, esT12, esT17, esS9, esS10, esS12, esS17 };
enum class TUnitType {
    utNotAssigned,
    utBlockPallet,
    utCollo,
    utLengthCollo,
    utMiniPallet,
    utStandardPallet,
    utRollContainer,
    utOversizedPallet,
};

// The texts GLS uses: "p"/"f"; "s"/"u"; "zpl", "zplUtf8", "zpl300",
// "zpl300Utf8"; "none", "t9", ... "s17"; "bp", "co", "lg", "mp", "pl", "rl",
// "xl" and "" for utNotAssigned (then the member is left out).
std::string_view TestoShiptType(TShiptType t) noexcept;
std::string_view TestoTrackingLinkType(TTrackingLinkType t) noexcept;
std::string_view TestoLabelType(TLabelType t) noexcept;
std::string_view TestoExpressService(TExpressService s) noexcept;
std::string_view TestoUnitType(TUnitType t) noexcept;

// The members every request starts with.
struct TRequestDTO {
    std::string username;
    std::string password;
    std::string shippingSystemName;
    std::string shippingSystemVersion;
    TShiptType shiptype = TShiptType::stParcel;
};

struct TDimensionsDTO {
    std::int32_t length = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct TUnitsDTO {
    TestoGls<50> unitId;
    TUnitType unitType = TUnitType::utNotAssigned;
    TestoGls<35> customerUnitReference;
    double weight = 0;
    TestoGls<30> additionalInfo1;
    TestoGls<30> additionalInfo2;
    std::optional<TDimensionsDTO> dimensions;  // null unless created
};

struct TAddressDTO {
    TestoGls<30> name1;
    TestoGls<30> name2;
    TestoGls<30> name3;
    TestoGls<40> street;
    TestoGls<10> houseNo;
    TestoGls<10> houseNoExt;
    TestoGls<8> zipCode;
    TestoGls<30> city;
    TestoGls<2> countryCode;
    TestoGls<30> contact;
    TestoGls<25> phone;
    TestoGls<320> email;
};

struct TDeliveryAddressDTO : TAddressDTO {
    std::string addresseeType;
};

struct TAddressesDTO {
    std::optional<TAddressDTO> pickupAddress;  // null unless created
    TDeliveryAddressDTO deliveryAddress;
};

struct TNotificationEmailDTO {
    bool sendMail = false;
    TestoGls<30> senderName;
    TestoGls<320> senderReplyAddress;
    TestoGls<30> senderContactName;
    TestoGls<25> senderPhoneNo;
    TestoGls<50> emailSubject;
    TestoGls<320> emailAddressCC;
    TestoGls<320> emailAddressBCC;
};

struct TServicesDTO {
    TExpressService expressService = TExpressService::esNone;
    std::string expressConfirmSMS;
    // Written only when true, as the text "true".
    bool shopReturnService = false;
    bool shopDeliveryPlusService = false;
    bool saturdayService = false;
    bool economyParcel = false;
    std::string shopDeliveryParcelShopId;
};

// One create request per shipment, one unit per parcel.
struct TCreateLabelRequestDTO : TRequestDTO {
    TestoGls<8> customerNo;
    TestoGls<50> customerSubjectName;
    TestoGls<20> reference;
    TTrackingLinkType trackingLinkType = TTrackingLinkType::tltShipmentLevel;
    std::vector<TUnitsDTO> units;
    TLabelType labelType = TLabelType::ltZpl;
    std::int32_t labelA4StartPosition = 0;  // the three left out when 0
    std::int32_t labelA4MoveXMm = 0;
    std::int32_t labelA4MoveYMm = 0;
    std::optional<TNotificationEmailDTO> notificationEmail;  // null unless created
    bool returnRoutingData = false;
    TAddressesDTO addresses;
    std::string shippingDate;
    TServicesDTO services;

    std::string AsJson() const;
    // The same with "password":"****": the copy kept on disk.
    std::string AsJsonPerArchivio() const;
};

struct TConfirmLabelRequestDTO : TRequestDTO {
    TestoGls<14> unitNo;
    std::string shippingDate;

    std::string AsJson() const;
    std::string AsJsonPerArchivio() const;
};

struct TDeleteLabelRequestDTO : TRequestDTO {
    std::string unitNo;

    std::string AsJson() const;
    std::string AsJsonPerArchivio() const;
};

// The messages GLS gives for one request field.
struct TErrorDTO {
    std::string Field;
    std::vector<std::string> messages;
};

// The members every reply has.
struct TResponseDTO {
    bool error = false;
    std::string status;
    std::string message;
    std::vector<TErrorDTO> errors;  // "errors": {"field": ["message", ...], ...}, in the reply's order
    std::string transactionId;

    bool HasErrors() const noexcept { return !errors.empty(); }
    // Adds one line per field: "\"" + field + "\": " + its messages as one
    // comma-separated list, a message holding a space, a comma or a double
    // quote enclosed in double quotes with its double quotes doubled.
    void GetErrors(std::vector<std::string>& lines) const;

    // Raises EGlsNL when the text is not a JSON object of this form.
    static TResponseDTO FromJson(std::string_view json);
};

struct TUnitsResultDTO {
    std::string gpNo;
    std::string label;  // the unit's ZPL script, as plain text
    std::string uniqueNo;
    std::string unitId;
    std::string unitNo;
    std::string unitTrackingLink;
};

struct TCreateLabelResponseDTO : TResponseDTO {
    std::string shipmentTrackingLink;
    std::vector<TUnitsResultDTO> units;

    static TCreateLabelResponseDTO FromJson(std::string_view json);
};

// What GLS's gateway answers (HTTP 401) to a missing or wrong subscription key.
struct TError401 {
    std::uint16_t statusCode = 0;
    std::string message;

    static TError401 FromJson(std::string_view json);
};

enum class TAPIVersion { avTest, avProduction };

// The client. Each operation is an HTTP POST to
//   BaseUrl + ("/Test/V1/api" | "/V1/api") + "/" + resource
// (one host serves both environments) with the header
// "Ocp-Apim-Subscription-Key: <ApiKey>" and the request's JSON
// ("Content-Type: application/json"). In order: BeforeExecute receives the
// request's JSON with the password written "****" (the engine keeps what it
// receives on disk, and passwords never reach a disk in the clear; the JSON
// sent carries the real one); the call; AfterExecute receives the reply's
// body as it came; the body is read into the reply whatever the HTTP status.
// An HTTP 401 whose body reads with "error" false is the gateway's refusal
// (TError401): the reply gets error true, status its "statusCode" in
// decimal and message its "message".
//
// Raises EGlsNL when the address is not set, when a callback raises (before
// the call: nothing is sent), when no answer comes (refused, time limit) or
// when the body cannot be read. No error text and no log line carries the
// password or the API key.
class TGlsNLRestService {
public:
    static constexpr std::string_view kCreateLabel = "Label/Create?api-version=1.0";
    static constexpr std::string_view kConfirmLabel = "Label/Confirm?api-version=1.0";
    static constexpr std::string_view kDeleteLabel = "Label/Delete?api-version=1.0";

    // The server has no console: true only logs each call at info level
    // instead of debug, for an engine run by hand.
    bool ModalitaConsole = false;
    TAPIVersion APIVersion = TAPIVersion::avTest;
    std::string ApiKey;
    std::string BaseUrl;                  // [CORRIERI] GLSNL_URL, the host part; a trailing "/" is ignored
    platform::HttpClientSettings Limiti;  // [SERVIZI] time limits
    std::function<void(const std::string& json)> BeforeExecute;  // the request, password masked
    std::function<void(const std::string& json)> AfterExecute;   // the reply's body

    TGlsNLRestService() = default;
    TGlsNLRestService(std::string baseUrl, platform::HttpClientSettings limiti)
        : BaseUrl(std::move(baseUrl)), Limiti(std::move(limiti)) {}
    // The address and time limits of the server's settings (test environment, no key).
    static TGlsNLRestService DaAmbiente(const platform::ServerEnvironment& env);

    // The address of a resource in the chosen environment.
    std::string Url(std::string_view risorsa) const;

    void CreateLabel(const TCreateLabelRequestDTO& req, TCreateLabelResponseDTO& resp) const;
    void ConfirmLabel(const TConfirmLabelRequestDTO& req, TResponseDTO& resp) const;
    void DeleteLabel(const TDeleteLabelRequestDTO& req, TResponseDTO& resp) const;

private:
    // The call; returns the HTTP status and the body.
    std::pair<long, std::string> Esegui(std::string_view risorsa, const std::string& json,
                                        const std::string& jsonMascherato) const;
};

}  // namespace quarzel::carriers
