// GLS Netherlands' label service records and client: the JSON the label
// engine sends and stores (member order, empty texts left out, null objects,
// service flags as text, plain numbers), the limits of the text members and
// their line breaks, the per-field error lines, the replies as read, and the
// calls against a fake GLS service on a loopback port.
#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <functional>
#include <stdexcept>

#include "carriers/GlsNLRest.h"
#include "platform/Settings.h"
#include "support/FakeGlsNL.h"
#include "support/LogCapture.h"
#include "support/ServerProcess.h"

namespace quarzel::carriers {
namespace {

// The text of the EGlsNL that f raises; "" when it raises nothing.
std::string Errore(const std::function<void()>& f) {
    // The order of the handlers matters: EGlsNL has to be tried before the general std::exception,
    // otherwise the general one could take it. An exception of another type comes back with "altro
    // errore: " in front, so a failing check shows that the type was wrong and not only the text.
    try {
        f();
        return "";
    } catch (const EGlsNL& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("altro errore: ") + e.what();
    }
}

// An empty parte is found in every text, so a useful check always passes a non-empty one.
bool Contiene(const std::string& testo, const std::string& parte) { return testo.find(parte) != std::string::npos; }

// A request as the label engine fills it, with the fake service's account:
// some texts left empty, no notification e-mail, no pickup address.
TCreateLabelRequestDTO Piena() {
    // These values and kPienaJson describe the same request, so a change to one needs the same
    // change in the other. The user name and password also have to match the fake's account, or
    // the calls that expect labels get a refusal. Members not assigned here keep their defaults.
    TCreateLabelRequestDTO r;
    r.username = "glsuser";
    r.password = "Gls-s3gr3t0!";
    r.shiptype = TShiptType::stParcel;
    r.customerNo = "12345678";
    r.reference = "0001";
    r.trackingLinkType = TTrackingLinkType::tltShipmentLevel;
    r.labelType = TLabelType::ltZpl300;
    auto& a = r.addresses.deliveryAddress;
    a.name1 = "Bakkerij \"De Molen\"";
    a.street = "Dorpsstraat 12";
    a.zipCode = "1234 AB";
    a.city = "Utrecht";
    a.countryCode = "NL";
    a.contact = "Jan Jansen";
    a.phone = "+31612345678";
    TUnitsDTO u1;
    u1.unitId = "C0001";
    u1.weight = 2.5;
    u1.additionalInfo1 = "Fragile";
    // The three numbers are length, width and height in that order: kPienaJson expects
    // "length":40, "width":30, "height":20.
    u1.dimensions = TDimensionsDTO{40, 30, 20};
    TUnitsDTO u2;
    u2.unitId = "C0002";
    // A small fraction checks the number format: it must come out as 0.036, with no exponent and
    // no trailing digits from the binary value. This unit sets no dimensions, which gives
    // "dimensions":null, whereas an empty text disappears altogether.
    u2.weight = 0.036;
    u2.additionalInfo1 = "Fragile";
    r.units = {u1, u2};
    return r;
}

// Compared character by character, so member order and the lack of blanks count. The adjacent
// literals join with nothing between them. Some members that Piena never touches still appear,
// because only empty texts are dropped: "returnRoutingData":false, "notificationEmail":null and
// "expressService":"none".
const char* const kPienaJson =
    R"({"username":"glsuser","password":"Gls-s3gr3t0!","shiptype":"p","customerNo":"12345678","reference":"0001",)"
    R"("trackingLinkType":"s","units":[)"
    R"({"unitId":"C0001","weight":2.5,"additionalInfo1":"Fragile","dimensions":{"length":40,"width":30,"height":20}},)"
    R"({"unitId":"C0002","weight":0.036,"additionalInfo1":"Fragile","dimensions":null}],)"
    R"("labelType":"zpl300","notificationEmail":null,"returnRoutingData":false,)"
    R"("addresses":{"pickupAddress":null,"deliveryAddress":{"name1":"Bakkerij \"De Molen\"","street":"Dorpsstraat 12",)"
    R"("zipCode":"1234 AB","city":"Utrecht","countryCode":"NL","contact":"Jan Jansen","phone":"+31612345678"}},)"
    R"("services":{"expressService":"none"}})";

TEST(GlsNLCreateLabelRequest, WritesTheFilledRequestLeavingOutEmptyTextsAndNullingAbsentObjects) {
    EXPECT_EQ(Piena().AsJson(), kPienaJson);
}

TEST(GlsNLCreateLabelRequest, OptionalMembersAppearOnlyWhenSet) {
    auto r = Piena();
    // One default unit replaces the two of Piena, to show what a unit writes with almost nothing
    // set: no "unitId", but "weight":0 and "dimensions":null all the same.
    r.units = {TUnitsDTO{}};
    r.units[0].unitType = TUnitType::utOversizedPallet;
    r.labelA4StartPosition = 3;
    r.labelA4MoveYMm = -5;  // X stays 0: left out
    // Once emplaced, the optional is written as an object instead of null, and the empty texts
    // inside it are left out in the same way as elsewhere.
    r.notificationEmail.emplace();
    r.notificationEmail->sendMail = true;
    r.notificationEmail->senderName = "Quarzel";
    r.returnRoutingData = true;
    r.addresses.pickupAddress.emplace();
    r.addresses.pickupAddress->city = "Venezia";
    r.addresses.deliveryAddress.addresseeType = "b";
    r.shippingDate = "2025-03-04";
    r.services.expressService = TExpressService::esS12;
    // The service flags become the text "true", in quotes, unlike returnRoutingData, which is a
    // JSON boolean. A flag left false is not written, as the "services" object of kPienaJson
    // shows.
    r.services.shopReturnService = true;
    r.services.economyParcel = true;
    r.services.shopDeliveryParcelShopId = "NL-0042";
    const auto json = r.AsJson();
    // The piece covers the whole list, so it also proves that no other member of the unit is
    // written.
    EXPECT_TRUE(Contiene(json, R"("units":[{"unitType":"xl","weight":0,"dimensions":null}],)")) << json;
    // One unbroken piece, so it checks absence too: nothing may stand between
    // "labelA4StartPosition" and "labelA4MoveYMm", where a zero X would otherwise show. It stops
    // at the opening of the delivery address, and the next check starts at that address's last
    // members.
    EXPECT_TRUE(Contiene(json, R"("labelType":"zpl300","labelA4StartPosition":3,"labelA4MoveYMm":-5,)"
                               R"("notificationEmail":{"sendMail":true,"senderName":"Quarzel"},"returnRoutingData":true,)"
                               R"("addresses":{"pickupAddress":{"city":"Venezia"},"deliveryAddress":{)"))
        << json;
    // The piece ends with the brace that closes the whole request, so "services" must be the last
    // member and "shippingDate" must come just before it.
    EXPECT_TRUE(Contiene(json, R"("phone":"+31612345678","addresseeType":"b"}},"shippingDate":"2025-03-04",)"
                               R"("services":{"expressService":"s12","shopReturnService":"true","economyParcel":"true",)"
                               R"("shopDeliveryParcelShopId":"NL-0042"}})"))
        << json;

    // A request made from scratch: every default that is not an empty text.
    EXPECT_EQ(TCreateLabelRequestDTO().AsJson(),
              R"({"shiptype":"p","trackingLinkType":"s","units":[],"labelType":"zpl","notificationEmail":null,)"
              R"("returnRoutingData":false,"addresses":{"pickupAddress":null,"deliveryAddress":{}},)"
              R"("services":{"expressService":"none"}})");
}

TEST(GlsNLEnumerations, GlsTexts) {
    EXPECT_EQ(TestoShiptType(TShiptType::stFreight), "f");
    EXPECT_EQ(TestoTrackingLinkType(TTrackingLinkType::tltUnitLevel), "u");
    const std::pair<TLabelType, const char*> etichette[] = {{TLabelType::ltZpl, "zpl"},
                                                            {TLabelType::ltZplUtf8, "zplUtf8"},
                                                            {TLabelType::ltZpl300, "zpl300"},
                                                            {TLabelType::ltZpl300Utf8, "zpl300Utf8"}};
    for (const auto& [t, s] : etichette) EXPECT_EQ(TestoLabelType(t), s);
    const char* espressi[] = {"none", "t9", "t10", "t12", "t17", "s9", "s10", "s12", "s17"};
    // The cast from 0 to 8 ties the table to the declaration order of TExpressService. An
    // enumerator inserted in the middle shifts the ones after it and fails here, and one added at
    // the end needs a larger bound as well as a new text.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(TestoExpressService(static_cast<TExpressService>(i)), espressi[i]);
    // An unassigned type gives an empty text, and empty texts are left out of the JSON. That is
    // why the units of kPienaJson have no "unitType".
    const std::pair<TUnitType, const char*> unita[] = {
        {TUnitType::utNotAssigned, ""},    {TUnitType::utBlockPallet, "bp"},    {TUnitType::utCollo, "co"},
        {TUnitType::utLengthCollo, "lg"},  {TUnitType::utMiniPallet, "mp"},     {TUnitType::utStandardPallet, "pl"},
        {TUnitType::utRollContainer, "rl"}, {TUnitType::utOversizedPallet, "xl"}};
    for (const auto& [t, s] : unita) EXPECT_EQ(TestoUnitType(t), s);
}

TEST(GlsNLRequests, TheArchiveCopyMasksOnlyThePassword) {
    const auto r = Piena();
    std::string atteso = kPienaJson;
    // The mask has a fixed four asterisks whatever the length, here in place of twelve characters,
    // so the copy does not give the length away. If the password were not in the expected text,
    // find would return npos and replace would throw, so the test cannot pass by masking nothing.
    atteso.replace(atteso.find(r.password), r.password.size(), "****");
    EXPECT_EQ(r.AsJsonPerArchivio(), atteso);
    EXPECT_EQ(r.AsJson(), kPienaJson);  // the request itself keeps it

    TConfirmLabelRequestDTO c;
    c.username = "u";
    c.password = "segreta";
    // Eighteen digits on purpose: unitNo keeps the first 14, so 123456789012345678 is written as
    // 12345678901234 in both the request and its archive copy.
    c.unitNo = "123456789012345678";
    c.shippingDate = "2025-03-04";
    EXPECT_EQ(c.AsJson(), R"({"username":"u","password":"segreta","shiptype":"p","unitNo":"12345678901234",)"
                          R"("shippingDate":"2025-03-04"})");
    EXPECT_EQ(c.AsJsonPerArchivio(), R"({"username":"u","password":"****","shiptype":"p","unitNo":"12345678901234",)"
                                     R"("shippingDate":"2025-03-04"})");
    // The user name stays empty and is left out, while the password is still masked: the two do
    // not depend on each other.
    TDeleteLabelRequestDTO d;
    d.password = "segreta";
    d.shiptype = TShiptType::stFreight;
    d.unitNo = "00000000000001";
    EXPECT_EQ(d.AsJsonPerArchivio(), R"({"password":"****","shiptype":"f","unitNo":"00000000000001"})");
    // No password: nothing to mask, and no "password" member appears in the copy.
    d.password.clear();
    EXPECT_EQ(d.AsJsonPerArchivio(), R"({"shiptype":"f","unitNo":"00000000000001"})");
}

// Builds one row of the table below: the member's name as text, its limit, and a function that
// assigns a text to that member of a new object and returns what the member kept. It is a macro
// because the name is needed both as text and as code. Each call starts from a fresh object, so no
// value is left over from an earlier check.
#define TESTO(tipo, m, n)                                                                       \
    {#m, n, [](const std::string& s) {                                                          \
         tipo x;                                                                                \
         x.m = s;                                                                               \
         return std::string(static_cast<const std::string&>(x.m));                             \
     }}

TEST(GlsNLTexts, EachLimitedMemberKeepsItsFirstCharacters) {
    struct Caso {
        const char* membro;
        std::size_t massimo;
        std::function<std::string(const std::string&)> assegna;
    } casi[] = {
        TESTO(TCreateLabelRequestDTO, customerNo, 8),
        TESTO(TCreateLabelRequestDTO, customerSubjectName, 50),
        TESTO(TCreateLabelRequestDTO, reference, 20),
        TESTO(TUnitsDTO, unitId, 50),
        TESTO(TUnitsDTO, customerUnitReference, 35),
        TESTO(TUnitsDTO, additionalInfo1, 30),
        TESTO(TUnitsDTO, additionalInfo2, 30),
        TESTO(TDeliveryAddressDTO, name1, 30),
        TESTO(TDeliveryAddressDTO, name2, 30),
        TESTO(TDeliveryAddressDTO, name3, 30),
        TESTO(TDeliveryAddressDTO, street, 40),
        TESTO(TDeliveryAddressDTO, houseNo, 10),
        TESTO(TDeliveryAddressDTO, houseNoExt, 10),
        TESTO(TDeliveryAddressDTO, zipCode, 8),
        TESTO(TDeliveryAddressDTO, city, 30),
        TESTO(TDeliveryAddressDTO, countryCode, 2),
        TESTO(TDeliveryAddressDTO, contact, 30),
        TESTO(TDeliveryAddressDTO, phone, 25),
        TESTO(TDeliveryAddressDTO, email, 320),
        TESTO(TNotificationEmailDTO, senderName, 30),
        TESTO(TNotificationEmailDTO, senderReplyAddress, 320),
        TESTO(TNotificationEmailDTO, senderContactName, 30),
        TESTO(TNotificationEmailDTO, senderPhoneNo, 25),
        TESTO(TNotificationEmailDTO, emailSubject, 50),
        TESTO(TNotificationEmailDTO, emailAddressCC, 320),
        TESTO(TNotificationEmailDTO, emailAddressBCC, 320),
        TESTO(TConfirmLabelRequestDTO, unitNo, 14),
    };
    // Every other character two bytes long: a cut by bytes would split one.
    auto primi = [](std::size_t n) {
        // Even positions hold "ë" and odd ones "a", so primi(3) is "ëaë": three characters in five
        // bytes. A shorter result is always the beginning of a longer one, which lets
        // primi(massimo) serve as the expected cut of any longer text.
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += i % 2 ? "a" : "ë";
        return s;
    };
    // Must be longer than the largest limit in the table, now 320. With a shorter text the members
    // with high limits would never cut and their rows would prove nothing.
    const auto lungo = primi(400);
    for (const auto& c : casi) {
        EXPECT_EQ(c.assegna(lungo), primi(c.massimo)) << c.membro;
        // A text exactly as long as the limit must come through whole, which catches a limit that
        // is one too low.
        EXPECT_EQ(c.assegna(primi(c.massimo)), primi(c.massimo)) << c.membro;
        // The text has four characters. With a limit of 4 or more the whole of it is kept and CR
        // LF becomes one space, giving "A B". The country code, with its limit of 2, keeps "A" and
        // the CR, giving "A ".
        EXPECT_EQ(c.assegna("A\r\nB"), c.massimo >= 4 ? "A B" : "A ") << c.membro;
    }
}

TEST(GlsNLTexts, LineBreaksBecomeOneSpaceAfterTheCut) {
    // The limit applies to the text as it arrives, before line breaks are replaced, so a result
    // can be shorter than the limit: "abc\r\ndef" cut at 5 gives the four characters "abc ".
    // Replacing first would give "abc d" there, so the two steps cannot be swapped.
    struct Caso {
        const char* testo;
        std::size_t massimo;
        const char* atteso;
    } casi[] = {
        {"Via Roma\r\n12", 30, "Via Roma 12"},
        {"Via Roma\r12", 30, "Via Roma 12"},
        {"Via Roma\n12", 30, "Via Roma 12"},
        {"a\n\rb", 30, "a  b"},          // LF then CR: two breaks
        {"a\r\n\r\nb", 30, "a  b"},      // two CR LF
        {"abc\r\ndef", 4, "abc "},       // the cut falls inside CR LF: its CR alone is one space
        {"abc\r\ndef", 5, "abc "},       // CR LF counts two characters before it becomes one space
        {"abc\r\ndef", 6, "abc d"},
        {"\r\n", 30, " "},
        {"", 30, ""},
    };
    for (const auto& c : casi)
        EXPECT_EQ(PrimiCaratteriSuUnaRiga(c.testo, c.massimo), c.atteso) << c.testo << " / " << c.massimo;
    // The same through a member: a name of 31 characters whose 30th and 31st are CR LF.
    TAddressDTO a;
    // The 29 letters fill the places up to 29, CR is the 30th character and LF the 31st. The limit
    // of 30 keeps the CR without its LF, and it still becomes a space.
    a.name1 = std::string(29, 'x') + "\r\nY";
    EXPECT_EQ(a.name1.str(), std::string(29, 'x') + " ");
}

// A line is the field name in double quotes, a colon, a blank, then the messages joined by commas.
// A message is quoted only when it holds a blank, a comma or a double quote, and its inner quotes
// are doubled: say "hi" becomes "say ""hi""". A field without messages still gives its line,
// ending in the blank.
TEST(GlsNLResponse, GetErrorsQuotesItemsWithSpaceCommaOrDoubleQuote) {
    struct Caso {
        std::vector<std::string> messaggi;
        const char* riga;
    } casi[] = {
        {{"Required"}, R"("name1": Required)"},
        {{"Invalid credentials"}, R"("name1": "Invalid credentials")"},
        {{"a,b"}, R"("name1": "a,b")"},
        {{R"(say "hi")"}, R"("name1": "say ""hi""")"},
        {{R"(x"y)"}, R"("name1": "x""y")"},
        {{"One", "Two words", "Three"}, R"("name1": One,"Two words",Three)"},
        {{}, R"("name1": )"},
    };
    for (const auto& c : casi) {
        TResponseDTO r;
        r.errors = {{"name1", c.messaggi}};
        std::vector<std::string> righe{"prima"};
        r.GetErrors(righe);
        ASSERT_EQ(righe.size(), 2u);
        EXPECT_EQ(righe[0], "prima");  // lines are added, not replaced
        EXPECT_EQ(righe[1], c.riga);
    }
    TResponseDTO r;
    EXPECT_FALSE(r.HasErrors());
    // Only the list is filled and the error flag is left alone, so HasErrors answers from the
    // list. The other way round also occurs: a refused key gives error true with an empty list.
    r.errors = {{"units[0].weight", {"Too heavy"}}, {"zipCode", {"Unknown"}}};
    EXPECT_TRUE(r.HasErrors());
    std::vector<std::string> righe;
    r.GetErrors(righe);
    // One line for each field, in the order of the list.
    EXPECT_EQ(righe, (std::vector<std::string>{R"("units[0].weight": "Too heavy")", R"("zipCode": Unknown)"}));
}

TEST(GlsNLResponse, ReadsEveryMemberAndToleratesMissingOnes) {
    // The body mixes the accepted shapes: messages as a list, as a single text and as null, a unit
    // with just one member, a number for unitNo, and an unknown member "extra" that must not
    // disturb the reading.
    const auto r = TCreateLabelResponseDTO::FromJson(
        R"({"error":true,"status":400,"message":"Validation failed","errors":{"zipCode":["Unknown","Bad format"],)"
        R"("units[0].weight":"Too heavy","city":null},"transactionId":"TX1","shipmentTrackingLink":"https://t/s",)"
        R"("units":[{"gpNo":"GP1","label":"^XA^FDé^FS^XZ","uniqueNo":"U1","unitId":"C1","unitNo":"00000000000001",)"
        R"("unitTrackingLink":"https://t/u1"},{"unitNo":12345678901234}],"extra":{"x":1}})");
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.status, "400");  // a number where a text is expected reads as its digits
    EXPECT_EQ(r.message, "Validation failed");
    ASSERT_EQ(r.errors.size(), 3u);
    // Fields keep the order of the body. Sorting by name would put "city" first.
    EXPECT_EQ(r.errors[0].Field, "zipCode");
    EXPECT_EQ(r.errors[0].messages, (std::vector<std::string>{"Unknown", "Bad format"}));
    EXPECT_EQ(r.errors[1].messages, (std::vector<std::string>{"Too heavy"}));
    // A field whose value is null keeps its entry, with no messages, which is why the count above
    // is 3 and not 2.
    EXPECT_TRUE(r.errors[2].messages.empty());
    EXPECT_EQ(r.transactionId, "TX1");
    EXPECT_EQ(r.shipmentTrackingLink, "https://t/s");
    ASSERT_EQ(r.units.size(), 2u);
    EXPECT_EQ(r.units[0].gpNo, "GP1");
    EXPECT_EQ(r.units[0].label, "^XA^FDé^FS^XZ");
    EXPECT_EQ(r.units[0].uniqueNo, "U1");
    EXPECT_EQ(r.units[0].unitId, "C1");
    EXPECT_EQ(r.units[0].unitNo, "00000000000001");
    EXPECT_EQ(r.units[0].unitTrackingLink, "https://t/u1");
    // A 14-digit number does not fit in 32 bits, so this also checks that no digit is lost on the
    // way to text.
    EXPECT_EQ(r.units[1].unitNo, "12345678901234");
    EXPECT_EQ(r.units[1].label, "");

    // A member that is null reads the same as one that is missing: false, an empty text or an
    // empty list.
    for (const char* vuota : {"{}", R"({"error":null,"status":null,"errors":null,"units":null})"}) {
        const auto v = TCreateLabelResponseDTO::FromJson(vuota);
        EXPECT_FALSE(v.error) << vuota;
        EXPECT_EQ(v.status, "") << vuota;
        EXPECT_FALSE(v.HasErrors()) << vuota;
        EXPECT_TRUE(v.units.empty()) << vuota;
    }
    // The gateway's 401 body has its own shape: "statusCode" as a number, where GLS's replies
    // carry "status" read as text.
    const auto e = TError401::FromJson(R"({"statusCode":401,"message":"Access denied"})");
    EXPECT_EQ(e.statusCode, 401);
    EXPECT_EQ(e.message, "Access denied");
}

// Each row pairs a body with the reason expected in the error. The reason names the member by its
// path, such as "units[0].label" or "errors.zipCode", so a maintainer can find it in a long reply.
// Messages are reported under their field, without their position in the list.
TEST(GlsNLResponse, UnreadableBodiesRaise) {
    struct Caso {
        const char* json;
        const char* perche;
    } casi[] = {
        {"", "testo vuoto"},
        {"  ", "testo vuoto"},
        {"[1,2]", "non è un oggetto JSON"},
        {"\"ok\"", "non è un oggetto JSON"},
        {"{\"error\":", "JSON non valido"},
        {"<html>Bad gateway</html>", "JSON non valido"},
        {R"({"error":"maybe"})", "\"error\" non è un booleano"},
        {R"({"message":{"text":"x"}})", "\"message\" non è un testo"},
        {R"({"errors":["a"]})", "\"errors\" non è un oggetto"},
        {R"({"errors":{"zipCode":[{"a":1}]}})", "\"errors.zipCode\" non è un testo"},
        {R"({"units":{}})", "\"units\" non è una lista"},
        {R"({"units":[5]})", "\"units[0]\" non è un oggetto"},
        {R"({"units":[{"label":[]}]})", "\"units[0].label\" non è un testo"},
    };
    for (const auto& c : casi) {
        // Only the raised text matters, so the record read is dropped. If nothing is raised the
        // text is empty and both checks below fail.
        const auto errore = Errore([&] { TCreateLabelResponseDTO::FromJson(c.json); });
        EXPECT_TRUE(Contiene(errore, "Risposta GLS NL non leggibile: ")) << c.json << " -> " << errore;
        EXPECT_TRUE(Contiene(errore, c.perche)) << c.json << " -> " << errore;
    }
    // The status code has a range: 70000 lies above it and -1 below it, and both must raise
    // instead of being turned into some other number.
    EXPECT_TRUE(Contiene(Errore([] { TError401::FromJson(R"({"statusCode":70000})"); }), "statusCode"));
    EXPECT_TRUE(Contiene(Errore([] { TError401::FromJson(R"({"statusCode":-1})"); }), "statusCode"));
    // Null is accepted for a member but not for the whole body, which has to be an object.
    EXPECT_TRUE(Contiene(Errore([] { TResponseDTO::FromJson("null"); }), "non è un oggetto JSON"));
}

TEST(GlsNLSettings, TheServiceAddressComesFromCorrieri) {
    test::TempDir home;
    // Loaded before the settings file is written: a missing file is no error here and leaves the
    // address empty.
    EXPECT_EQ(platform::LoadServerEnvironment(home.Path()).corrieri.glsnlUrl, "");
    home.Write("ParametriQuarzelFerrant.ini", "[SERVIZI]\nTimeoutConnessioneSecondi=3\nTimeoutRichiestaSecondi=7\n"
                                              "[CORRIERI]\nBRT_URL=https://api.brt.it\nGLSNL_URL=https://api.gls.nl/\n");
    // The settings are loaded again, because the first load took place before the file had its
    // contents.
    const auto env = platform::LoadServerEnvironment(home.Path());
    EXPECT_EQ(env.corrieri.glsnlUrl, "https://api.gls.nl/");
    EXPECT_EQ(env.corrieri.brtUrl, "https://api.brt.it");
    auto servizio = TGlsNLRestService::DaAmbiente(env);
    // DaAmbiente takes the address and time limits from the settings. The rest starts at defaults:
    // the test version, and an empty key that the caller has to fill in before calling.
    EXPECT_EQ(servizio.APIVersion, TAPIVersion::avTest);
    EXPECT_FALSE(servizio.ModalitaConsole);
    EXPECT_EQ(servizio.ApiKey, "");
    // The configured address ends with "/" and is kept that way in the settings, yet the full
    // address has no double slash after the host.
    EXPECT_EQ(servizio.Url(TGlsNLRestService::kCreateLabel), "https://api.gls.nl/Test/V1/api/Label/Create?api-version=1.0");
    // The version is looked at each time an address is built, so changing it on an existing
    // service is enough. Production has the same path without the "Test" step.
    servizio.APIVersion = TAPIVersion::avProduction;
    EXPECT_EQ(servizio.Url(TGlsNLRestService::kDeleteLabel), "https://api.gls.nl/V1/api/Label/Delete?api-version=1.0");
    EXPECT_EQ(servizio.Limiti.connectTimeout, std::chrono::seconds(3));
    EXPECT_EQ(servizio.Limiti.requestTimeout, std::chrono::seconds(7));
}

// Each test gets its own fake and its own client already pointed at it, with the right key and
// short time limits. Both callbacks only record what they are given, so a test can compare it with
// what the fake received.
struct GlsNLCall : ::testing::Test {
    GlsNLCall() : servizio(fake.Indirizzo(), platform::HttpClientSettings{}) {
        servizio.ApiKey = fake.apiKey;
        servizio.Limiti.connectTimeout = std::chrono::seconds(2);
        servizio.Limiti.requestTimeout = std::chrono::seconds(5);
        servizio.BeforeExecute = [this](const std::string& json) { prima.push_back(json); };
        servizio.AfterExecute = [this](const std::string& json) { dopo.push_back(json); };
    }
    // Starts from an empty reply at each call, so nothing carries over between calls. When
    // CreateLabel raises, the reply is lost with it; a test that needs to look at it then must
    // call CreateLabel itself.
    TCreateLabelResponseDTO Crea(const TCreateLabelRequestDTO& r = Piena()) {
        TCreateLabelResponseDTO risposta;
        servizio.CreateLabel(r, risposta);
        return risposta;
    }
    // Has to stay declared before servizio: members are built in declaration order, and the
    // client's constructor asks the fake for its address.
    test::FakeGlsNL fake;
    TGlsNLRestService servizio;
    // prima holds what BeforeExecute was given and dopo what AfterExecute was given, one entry a
    // call.
    std::vector<std::string> prima, dopo;
};

TEST_F(GlsNLCall, CreatePostsToTheTestPathWithTheKeyAndReadsOneLabelPerUnit) {
    const auto richiesta = Piena();
    const auto r = Crea(richiesta);

    const auto ricevute = fake.Ricevute();
    ASSERT_EQ(ricevute.size(), 1u);
    EXPECT_EQ(ricevute[0].method, "POST");
    EXPECT_EQ(ricevute[0].target, "/Test/V1/api/Label/Create?api-version=1.0");
    EXPECT_EQ(ricevute[0].Header("Ocp-Apim-Subscription-Key"), fake.apiKey);
    EXPECT_EQ(ricevute[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(ricevute[0].body, richiesta.AsJson());  // the real password is sent
    // The fake also keeps the creations apart from the raw requests, each with the environment it
    // derived from the path.
    ASSERT_EQ(fake.Creazioni().size(), 1u);
    EXPECT_FALSE(fake.Creazioni()[0].produzione);

    // The callbacks: the masked request before, the reply's body as it came after.
    EXPECT_EQ(prima, std::vector<std::string>{richiesta.AsJsonPerArchivio()});
    ASSERT_EQ(dopo.size(), 1u);
    // The comparison above uses the same masking function as the service, so this line checks on
    // its own that the password is really gone.
    EXPECT_FALSE(Contiene(prima[0], richiesta.password));
    EXPECT_TRUE(Contiene(dopo[0], R"("transactionId":"TX00000001")")) << dopo[0];

    EXPECT_FALSE(r.error);
    EXPECT_FALSE(r.HasErrors());
    ASSERT_EQ(r.units.size(), 2u);
    EXPECT_EQ(r.units[0].unitId, "C0001");
    EXPECT_EQ(r.units[0].unitNo, "00000000000001");
    EXPECT_EQ(r.units[0].label, test::FakeGlsNL::ScriptEtichetta("00000000000001"));
    // The same label written out in full. The line above compares the reply with the fake's own
    // helper, and the two could change together unnoticed.
    EXPECT_EQ(r.units[0].label, "^XA^FO50,50^A0N,50,50^FDGLS 00000000000001^FS^XZ");
    EXPECT_EQ(r.units[1].unitId, "C0002");
    EXPECT_EQ(r.units[1].unitNo, "00000000000002");
    EXPECT_FALSE(r.units[1].gpNo.empty());
    EXPECT_FALSE(r.shipmentTrackingLink.empty());

    // Production, with the address written with a final "/": the other path, numbers going on.
    servizio.APIVersion = TAPIVersion::avProduction;
    servizio.BaseUrl = fake.Indirizzo() + "/";
    const auto r2 = Crea();
    EXPECT_EQ(fake.Ricevute().at(1).target, "/V1/api/Label/Create?api-version=1.0");
    ASSERT_EQ(fake.Creazioni().size(), 2u);
    EXPECT_TRUE(fake.Creazioni()[1].produzione);
    ASSERT_EQ(r2.units.size(), 2u);
    // The first call used numbers 1 and 2, so the first unit of the second call gets 3. The fake
    // keeps one count across the test and production paths.
    EXPECT_EQ(r2.units[0].unitNo, "00000000000003");
}

TEST_F(GlsNLCall, ConfirmAndDeleteGoToTheirOwnResources) {
    TConfirmLabelRequestDTO c;
    c.username = "glsuser";
    c.password = "Gls-s3gr3t0!";
    c.unitNo = "00000000000001";
    TDeleteLabelRequestDTO d;
    d.username = "glsuser";
    d.password = "Gls-s3gr3t0!";
    d.unitNo = "00000000000001";
    // The fake knows only the create resource: these get its 404, read as a reply.
    TResponseDTO r;
    // A 404 with a readable JSON body does not raise: the caller gets the reply and its message.
    servizio.ConfirmLabel(c, r);
    EXPECT_EQ(r.message, "Resource not found");
    servizio.APIVersion = TAPIVersion::avProduction;
    servizio.DeleteLabel(d, r);
    const auto ricevute = fake.Ricevute();
    ASSERT_EQ(ricevute.size(), 2u);
    EXPECT_EQ(ricevute[0].target, "/Test/V1/api/Label/Confirm?api-version=1.0");
    EXPECT_EQ(ricevute[0].body, c.AsJson());
    EXPECT_EQ(ricevute[1].target, "/V1/api/Label/Delete?api-version=1.0");
    EXPECT_EQ(ricevute[1].Header("Ocp-Apim-Subscription-Key"), fake.apiKey);
    // Confirm and delete pass through BeforeExecute as well, each with its password masked.
    EXPECT_EQ(prima, (std::vector<std::string>{c.AsJsonPerArchivio(), d.AsJsonPerArchivio()}));
}

TEST_F(GlsNLCall, AWrongKeyIsTheGatewaysRefusalReadAsANegativeReply) {
    for (const char* chiave : {"altra-chiave", ""}) {
        servizio.ApiKey = chiave;
        const auto r = Crea();
        // The gateway's body has only "statusCode" and "message". The service turns it into an
        // ordinary negative reply, with error set and status "401", so a caller can handle it like
        // any refusal from GLS.
        EXPECT_TRUE(r.error) << chiave;
        EXPECT_EQ(r.status, "401") << chiave;
        EXPECT_EQ(r.message, test::FakeGlsNL::kAccessoNegato) << chiave;
        EXPECT_FALSE(r.HasErrors());
        EXPECT_TRUE(r.units.empty());
    }
    // AfterExecute gets the body as the gateway sent it, not the reply made from it. The last
    // entry belongs to the call with the empty key.
    EXPECT_EQ(dopo.back(), R"({"statusCode":401,"message":"Access denied due to invalid subscription key."})");

    // A 401 whose body already says "error" true is GLS's own refusal: kept as it came.
    servizio.ApiKey = fake.apiKey;
    // The key is right and the password wrong, so the request gets past the gateway check and is
    // refused by the service itself, with per-field errors.
    auto sbagliata = Piena();
    sbagliata.password = "altra";
    const auto r = Crea(sbagliata);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.status, "401");
    EXPECT_EQ(r.message, "Unauthorized");
    std::vector<std::string> righe;
    r.GetErrors(righe);
    EXPECT_EQ(righe, std::vector<std::string>{R"("username": "Invalid credentials")"});

    // Any other status with "error" false is read as it is.
    fake.Copione([](const test::RichiestaRicevuta&) {
        return test::RispostaFinta{403, "Forbidden", R"({"statusCode":403,"message":"Quota"})"};
    });
    // This body has the same shape as the gateway's 401, but the conversion into a negative reply
    // is tied to status 401. With 403 the missing "error" reads as false.
    EXPECT_FALSE(Crea().error);
}

TEST_F(GlsNLCall, ScriptedOutcomesFewerUnitsAndPerFieldErrors) {
    fake.Esito({1});
    // Two units were sent and one label came back, without raising. A caller that needs a label
    // for each unit has to compare the counts itself.
    EXPECT_EQ(Crea().units.size(), 1u);

    fake.Esito({-1, true, "Validation failed", {{"addresses.deliveryAddress.zipCode", {"Unknown zip code", "Bad"}}}});
    const auto r = Crea();
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.status, "400");
    EXPECT_EQ(r.message, "Validation failed");
    std::vector<std::string> righe;
    r.GetErrors(righe);
    // Only the first message contains blanks, so it alone is quoted.
    EXPECT_EQ(righe, std::vector<std::string>{R"("addresses.deliveryAddress.zipCode": "Unknown zip code",Bad)"});

    // The fake checks what the records cannot prevent: a request without units.
    fake.Esito({});
    // An empty list is still written, as "units":[], and the refusal comes from the service as a
    // reply, not from the client as an exception.
    auto senza = Piena();
    senza.units.clear();
    const auto r2 = Crea(senza);
    EXPECT_TRUE(r2.error);
    ASSERT_EQ(r2.errors.size(), 1u);
    EXPECT_EQ(r2.errors[0].Field, "units");
}

TEST_F(GlsNLCall, NoAnswerOrAnUnreadableOneRaisesWithoutPasswordOrKey) {
    // The text for an unreadable reply carries the HTTP status, the body's length in bytes and the
    // reason, not the body itself. In the row with two units the label 5.5 is accepted as text, so
    // the error falls on the second unit. The 401 row goes through the gateway's own record, hence
    // "statusCode". The last row ends the exchange without an answer.
    struct Caso {
        test::RispostaFinta risposta;
        const char* perche;
    } casi[] = {
        {{500, "Internal Server Error", ""}, "Risposta del servizio GLS NL non leggibile (HTTP 500, 0 byte): testo vuoto"},
        {{502, "Bad Gateway", "<html>Bad gateway</html>"}, "(HTTP 502, 24 byte): JSON non valido"},
        {{200, "OK", "[]"}, "(HTTP 200, 2 byte): non è un oggetto JSON"},
        {{200, "OK", R"({"units":[{"label":5.5},7]})"}, "\"units[1]\" non è un oggetto"},
        {{401, "Unauthorized", R"({"statusCode":"many"})"}, "(HTTP 401, 21 byte): il membro \"statusCode\""},
        {{200, "OK", "", std::chrono::milliseconds(0), true}, "Nessuna risposta dal servizio GLS NL (http://127.0.0.1:"},
    };
    test::LogCapture log;
    // Debug detail is switched on so that the checks for password and key cover those lines too.
    spdlog::set_level(spdlog::level::debug);
    for (const auto& c : casi) {
        // The script gets its own copy of the reply, so it does not depend on the loop variable.
        const auto risposta = c.risposta;
        fake.Copione([risposta](const test::RichiestaRicevuta&) { return risposta; });
        const auto errore = Errore([&] { Crea(); });
        EXPECT_TRUE(Contiene(errore, c.perche)) << errore;
        EXPECT_FALSE(Contiene(errore, "Gls-s3gr3t0!")) << errore;
        EXPECT_FALSE(Contiene(errore, fake.apiKey)) << errore;
    }
    // Nothing listens on this port. A connection that cannot be opened gives the same message as
    // one that ends without an answer.
    servizio.BaseUrl = "http://127.0.0.1:" + std::to_string(test::PortaChiusa());
    EXPECT_TRUE(Contiene(Errore([&] { Crea(); }), "Nessuna risposta dal servizio GLS NL"));
    // The spdlog level is global to the process, so it is put back for the tests that follow.
    spdlog::set_level(spdlog::level::info);
    // Proves that the capture did record the calls. Without it the two checks below would also
    // pass on an empty log.
    EXPECT_TRUE(log.Contains("GLS NL POST http://127.0.0.1:")) << log.Text();
    EXPECT_FALSE(log.Contains("Gls-s3gr3t0!")) << log.Text();
    EXPECT_FALSE(log.Contains(fake.apiKey)) << log.Text();
}

TEST_F(GlsNLCall, ACallbackFailureRaisesAndBeforeExecuteStopsTheCall) {
    // The service wraps whatever the callback throws in an EGlsNL that keeps the original text.
    // Since the callback runs before sending, its failure means that nothing reached GLS.
    servizio.BeforeExecute = [](const std::string&) { throw std::runtime_error("disco pieno"); };
    auto errore = Errore([&] { Crea(); });
    EXPECT_TRUE(Contiene(errore, "non inviata")) << errore;
    EXPECT_TRUE(Contiene(errore, "disco pieno")) << errore;
    EXPECT_TRUE(fake.Ricevute().empty());

    // An empty std::function throws when called, so the service has to look before calling either
    // of them.
    servizio.BeforeExecute = nullptr;  // no callbacks at all is fine
    servizio.AfterExecute = nullptr;
    EXPECT_EQ(Crea().units.size(), 2u);

    servizio.AfterExecute = [](const std::string&) { throw std::runtime_error("permesso negato"); };
    // Declared here, instead of using Crea, so that the reply can be examined after the exception.
    TCreateLabelResponseDTO risposta;
    errore = Errore([&] { servizio.CreateLabel(Piena(), risposta); });
    EXPECT_TRUE(Contiene(errore, "(HTTP 200): permesso negato")) << errore;
    // Counts the call without callbacks and this one; the one stopped by BeforeExecute never
    // arrived. Here the exception comes after GLS has answered, so repeating the call would send a
    // second request for the same labels.
    EXPECT_EQ(fake.Ricevute().size(), 2u);  // GLS has made the labels; the reply is not read
    EXPECT_TRUE(risposta.units.empty());
}

TEST_F(GlsNLCall, AnEmptyAddressRaisesBeforeAnyTraffic) {
    // An address made only of blanks counts as not set.
    for (const char* indirizzo : {"", "  "}) {
        servizio.BaseUrl = indirizzo;
        // The whole text is compared, because it tells the user which section and key of the
        // settings to fill in.
        EXPECT_EQ(Errore([&] { Crea(); }), "GLS NL - indirizzo del servizio non impostato ([CORRIERI] GLSNL_URL)");
    }
    EXPECT_TRUE(fake.Ricevute().empty());
    EXPECT_TRUE(prima.empty());  // no request file either
}

TEST_F(GlsNLCall, ASlowServiceEndsAtTheTimeLimit) {
    // Shorter than the fixture's limits, to keep the test quick and well below the delay of the
    // answer.
    servizio.Limiti.connectTimeout = std::chrono::seconds(1);
    servizio.Limiti.requestTimeout = std::chrono::seconds(1);
    fake.Copione([this](const test::RichiestaRicevuta& r) {
        // The fake's normal answer, only late, so the time limit is the one thing that can make
        // this call fail.
        auto risposta = fake.Servizio(r);
        risposta.ritardo = std::chrono::milliseconds(2500);
        return risposta;
    });
    const auto inizio = std::chrono::steady_clock::now();
    const auto errore = Errore([&] { Crea(); });
    const auto durata = std::chrono::steady_clock::now() - inizio;
    // Without the limit the late answer, a good one, would be read.
    EXPECT_TRUE(Contiene(errore, "Nessuna risposta dal servizio GLS NL")) << errore;
    // The bound lies between the limit of 1 second and the delay of 2.5 seconds: it leaves a slow
    // machine 1.3 seconds of margin and still shows that the call did not wait for the answer.
    EXPECT_LT(durata, std::chrono::milliseconds(2300));
    // The request had already been handed to BeforeExecute, while AfterExecute is not called when
    // no reply arrives. After a timeout there is therefore a request on record with no reply
    // beside it.
    EXPECT_EQ(prima.size(), 1u);
    EXPECT_TRUE(dopo.empty());
}

}  // namespace
}  // namespace quarzel::carriers
