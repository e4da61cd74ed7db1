// DPD Netherlands' SOAP services: the messages (elements, namespaces,
// limits), the replies and faults, the label split, the token rules, and
// the client against the fake services (login, renewal, shared login,
// pacing, the copies it hands out, failures).
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "carriers/DpdNLWS.h"
#include "platform/Base64.h"
#include "support/FakeDpdNL.h"

namespace quarzel::carriers {
namespace {

using namespace std::chrono_literals;
namespace d = dpdnl;

// The namespace URI an element's prefix stands for, looked up in the
// declarations in scope, and the element's local name.
std::pair<std::string, std::string> Nome(pugi::xml_node n) {
    const std::string nome = n.name();
    const auto due = nome.find(':');
    const std::string prefisso = due == std::string::npos ? "" : nome.substr(0, due);
    const std::string attributo = prefisso.empty() ? "xmlns" : "xmlns:" + prefisso;
    // The search starts at the element itself and climbs, so the nearest declaration wins, as XML
    // scoping requires. With no prefix, due is npos and due + 1 wraps to 0, so substr gives the
    // whole name. If nothing is declared, the URI comes back empty.
    for (auto p = n; p; p = p.parent())
        if (auto a = p.attribute(attributo.c_str())) return {a.value(), nome.substr(due + 1)};
    return {"", due == std::string::npos ? nome : nome.substr(due + 1)};
}

// The children of an element as "name=value" (elements only, values of leaves).
std::vector<std::string> Figli(pugi::xml_node n) {
    std::vector<std::string> out;
    // Three shapes come out: an element with text gives "name=text", an empty one gives "name=",
    // and one that starts with a child element gives the bare name. Tests can therefore compare
    // both the order and the nesting of a message with a plain vector of strings.
    for (auto c : n.children())
        if (c.type() == pugi::node_element)
            out.push_back(std::string(c.name()) + (c.first_child().type() == pugi::node_pcdata || !c.first_child()
                                                        ? "=" + std::string(c.child_value())
                                                        : ""));
    return out;
}

// The order most tests send. The recipient's name holds <, > and & so that escaping is exercised,
// and the two parcels have weights that show the conversion to hundredths. Changing it means
// changing the lists expected in StoreOrdersCarriesHeaderPrintOptionsAndTheOrder, and the two
// labels expected by the concurrent test.
d::order Ordine() {
    d::order o;
    o.generalShipmentData.sendingDepot = "0522";
    o.generalShipmentData.product = "B2B";
    auto& m = o.generalShipmentData.sender;
    m.FitName1("Moda Spa");
    m.FitStreet("Via Roma 1");
    m.FitCountry("IT");
    m.FitZipcode("10100");
    m.FitCity("Torino");
    auto& r = o.generalShipmentData.recipient;
    r.FitName1("Winkel <Bakker> & Zn");
    r.FitStreet("Damrak 1");
    r.FitCountry("NL");
    r.FitZipcode("1012 LG");
    r.FitCity("Amsterdam");
    o.parcels.resize(2);
    o.parcels[0].FitWeight(1.234);
    o.parcels[1].FitWeight(20);
    o.productAndServiceData.orderType = "consignment";
    return o;
}

TEST(DpdNLMessaggi, LoginCarriesTheAccountInTheLoginNamespace) {
    pugi::xml_document doc;
    const std::string xml = d::MessaggioGetAuth("delis-1", "s3gr3t0");
    EXPECT_TRUE(xml.starts_with(R"(<?xml version="1.0" encoding="UTF-8"?>)")) << xml;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    const auto busta = doc.document_element();
    EXPECT_EQ(Nome(busta), std::make_pair(std::string(d::kNsSoap), std::string("Envelope")));
    const auto corpo = busta.first_child();
    EXPECT_EQ(Nome(corpo).second, "Body");
    const auto operazione = corpo.first_child();
    EXPECT_EQ(Nome(operazione), std::make_pair(std::string(d::kNsLogin), std::string("getAuth")));
    // The vector comparison fixes the order of the elements as well as their values, and fails if
    // one more is sent.
    EXPECT_EQ(Figli(operazione),
              (std::vector<std::string>{"delisId=delis-1", "password=s3gr3t0", "messageLanguage=en_EN"}));
    // A child without a prefix looks for a plain xmlns on itself and its ancestors. Declaring the
    // login namespace as the default one on getAuth would thus fail here, even though getAuth
    // itself would still be right.
    for (auto c : operazione.children()) EXPECT_EQ(Nome(c).first, "") << c.name();  // unqualified
}

TEST(DpdNLMessaggi, StoreOrdersCarriesHeaderPrintOptionsAndTheOrder) {
    pugi::xml_document doc;
    const std::string xml = d::MessaggioStoreOrders({"delis-1", "tok-1", "en_EN"}, {"ZPL", "A6"}, Ordine());
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    const auto busta = doc.document_element();
    const auto header = busta.first_child();
    EXPECT_EQ(Nome(header).second, "Header");
    const auto autenticazione = header.first_child();
    EXPECT_EQ(Nome(autenticazione), std::make_pair(std::string(d::kNsAuthentication), std::string("authentication")));
    EXPECT_EQ(Figli(autenticazione),
              (std::vector<std::string>{"delisId=delis-1", "authToken=tok-1", "messageLanguage=en_EN"}));
    // The sibling after Header is Body. pugixml drops whitespace-only text by default, so the step
    // lands on an element even if the message were indented.
    const auto operazione = header.next_sibling().first_child();
    EXPECT_EQ(Nome(operazione), std::make_pair(std::string(d::kNsShipment), std::string("storeOrders")));
    EXPECT_EQ(Figli(operazione), (std::vector<std::string>{"printOptions", "order"}));
    EXPECT_EQ(Figli(operazione.child("printOptions")),
              (std::vector<std::string>{"printerLanguage=ZPL", "paperFormat=A6"}));
    const auto ordine = operazione.child("order");
    // The parcels have no element around them: each is its own "parcels" element, placed directly
    // in the order. Fields that Ordine() leaves unset must not appear at all, not even as empty
    // elements.
    EXPECT_EQ(Figli(ordine), (std::vector<std::string>{"generalShipmentData", "parcels", "parcels",
                                                       "productAndServiceData"}));
    const auto generale = ordine.child("generalShipmentData");
    EXPECT_EQ(Figli(generale), (std::vector<std::string>{"sendingDepot=0522", "product=B2B", "sender", "recipient"}));
    // The values are compared after parsing, so the name must come back exactly as it was set. An
    // unescaped & or < would break the parse or change the text.
    EXPECT_EQ(Figli(generale.child("recipient")),
              (std::vector<std::string>{"name1=Winkel <Bakker> & Zn", "street=Damrak 1", "country=NL",
                                        "zipCode=1012 LG", "city=Amsterdam"}));
    // Weights travel as whole hundredths of a kilogram: 1.234 kg becomes 123 and 20 kg becomes
    // 2000.
    EXPECT_EQ(Figli(ordine.child("parcels")), (std::vector<std::string>{"weight=123"}));
    EXPECT_EQ(Figli(ordine.child("parcels").next_sibling("parcels")), (std::vector<std::string>{"weight=2000"}));
    EXPECT_EQ(Figli(ordine.child("productAndServiceData")), (std::vector<std::string>{"orderType=consignment"}));
}

TEST(DpdNLMessaggi, AddressLimitsKeepLeadingCharactersAndWeightsRoundToEven) {
    d::address a;
    // The limit counts characters, not bytes. The name has 30 + 7 = 37 characters and keeps 35,
    // which is 40 bytes in UTF-8 since each è takes two. A limit of 35 bytes would keep two è and
    // cut the third in half, leaving invalid UTF-8.
    a.FitName1(std::string(30, 'a') + "èèèèèèè");
    EXPECT_EQ(a.name1, std::string(30, 'a') + "èèèèè");
    a.FitStreet(std::string(40, 's'));
    EXPECT_EQ(a.street, std::string(35, 's'));
    // The country is cut like the other fields, not translated: "NLD" gives "NL" only because its
    // first two letters happen to match.
    a.FitCountry("NLD");
    EXPECT_EQ(a.country, "NL");
    // Spaces count towards the nine characters, so "1012 LG AMS", eleven long, loses its last two.
    a.FitZipcode("1012 LG AMS");
    EXPECT_EQ(a.zipCode, "1012 LG A");
    a.FitCity(std::string(36, 'c'));
    EXPECT_EQ(a.city, std::string(35, 'c'));

    // 0.125 and 0.375 are exact in binary, so times 100 they are true ties, 12.5 and 37.5.
    // Rounding to even gives 12 and 38, where rounding half up would give 13 for the first. 31.999
    // is no tie: 3199.9 goes to 3200.
    const std::pair<double, std::int64_t> pesi[] = {{1.234, 123}, {0.125, 12}, {0.375, 38}, {1.5, 150},
                                                     {0, 0},      {31.999, 3200}};
    for (const auto& [kg, centesimi] : pesi) {
        d::parcels p;
        p.FitWeight(kg);
        EXPECT_EQ(p.weight, centesimi) << kg;
    }
}

TEST(DpdNLMessaggi, ControlCharactersAreLeftOutOfTheXml) {
    d::order o = Ordine();
    // XML 1.0 cannot carry these two characters, not even as numeric references, so they have to
    // be dropped rather than escaped. Nothing takes their place: the two halves of the name join
    // up.
    o.generalShipmentData.recipient.FitName1(std::string("Bakker\x01\x1f") + "Zn");
    pugi::xml_document doc;
    const std::string xml = d::MessaggioStoreOrders({"d", "t", "en_EN"}, {"ZPL", "A6"}, o);
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    EXPECT_STREQ(doc.select_node("//recipient/name1").node().child_value(), "BakkerZn");
}

// The expiry in the zone of Amsterdam and Rome (a POSIX rule: no zone
// files needed), whatever the machine's zone.
TEST(DpdNLRisposte, ExpiryIsReadAsLocalTime) {
    // The value is copied before setenv, which may invalidate the pointer getenv returned. After
    // that the pointer only tells whether TZ was set at all.
    const char* prima = std::getenv("TZ");
    const std::string tz = prima ? prima : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // A TDateTime counts days, with the time of day as the fraction, so date and time are simply
    // added.
    const auto locale = [](int a, int me, int g, int h, int mi) {
        return *platform::EncodeDate(a, me, g) + platform::EncodeTime(h, mi, 0, 0);
    };
    // The rule puts local time at UTC+1 in winter and UTC+2 in summer, so 10:00Z reads as 11:00 in
    // December and 12:00 in July. 23:30 at -02:30 is 02:00Z of the next day, hence 03:00 local on
    // the 16th: the date has to move along with the hour.
    const struct {
        const char* testo;
        platform::TDateTime atteso;
    } casi[] = {
        {"2026-12-15T10:00:00.000+01:00", locale(2026, 12, 15, 10, 0)},
        {"2026-12-15T10:00:00Z", locale(2026, 12, 15, 11, 0)},
        {"2026-07-15T10:00:00Z", locale(2026, 7, 15, 12, 0)},  // summer time
        {"2026-12-15T23:30:00-02:30", locale(2026, 12, 16, 3, 0)},
        {"2026-12-15T10:00:00", locale(2026, 12, 15, 10, 0)},  // no zone: local as written
    };
    for (const auto& c : casi) {
        // The result is tested for a value before it is dereferenced. The tolerance of 1e-9 days
        // is under a tenth of a millisecond, enough for the rounding of day fractions but not for
        // a real difference.
        const auto letto = platform::DataOraIso8601(c.testo);
        EXPECT_TRUE(letto && std::fabs(*letto - c.atteso) < 1e-9) << c.testo;
    }
    // The parser must refuse a bad text as a whole rather than read the part it understands: a
    // short day, a month or hour out of range, a one-digit offset, a point with no decimals after
    // it. The last one is well formed, but its offset of 15 hours is too large.
    for (const char* sbagliato : {"", "2026-12-1", "2026-13-15T10:00:00Z", "2026-12-15T25:00:00Z",
                                  "2026-12-15T10:00:00+1", "domani", "2026-12-15T10:00:00.+01:00",
                                  "2026-12-15T10:00:00+15:00"})
        EXPECT_FALSE(platform::DataOraIso8601(sbagliato)) << sbagliato;
    // An unset TZ and an empty one mean different things to the C library, so each is restored as
    // it was. The checks above use EXPECT because an ASSERT that failed would return early and
    // leave this zone in force for the tests that follow.
    if (prima)
        ::setenv("TZ", tz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(DpdNLRisposte, LoginReplyAndFaults) {
    const std::string risposta =
        R"(<?xml version="1.0"?><S:Envelope xmlns:S="http://schemas.xmlsoap.org/soap/envelope/"><S:Body>)"
        R"(<x:getAuthResponse xmlns:x="http://dpd.com/common/service/types/LoginService/2.1"><return>)"
        R"(<delisId>delis-1</delisId><customerUid>C1</customerUid><authToken>tok-9</authToken><depot>0522</depot>)"
        R"(<authTokenExpires>2026-12-15T10:00:00Z</authTokenExpires></return></x:getAuthResponse></S:Body></S:Envelope>)";
    // The prefixes S and x differ from those in the faults below, so the reader cannot depend on a
    // particular prefix.
    const auto r = d::LeggiGetAuth(risposta);
    EXPECT_EQ(r.authToken, "tok-9");
    EXPECT_EQ(r.depot, "0522");
    EXPECT_EQ(r.customerUid, "C1");
    // The expected value goes through the same conversion, so the check holds in any time zone of
    // the machine.
    EXPECT_NEAR(r.authTokenExpires, *platform::DataOraIso8601("2026-12-15T10:00:00Z"), 1e-9);
    // Masking replaces the token's text only: the copy is still a well-formed reply that can be
    // read like the original.
    EXPECT_EQ(d::LeggiGetAuth(d::TokenMascherato(risposta)).authToken, "****");

    const std::string fault =
        R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><soap:Fault>)"
        R"(<faultcode>soap:Server</faultcode><faultstring>Fault occured</faultstring><detail>)"
        R"(<ns2:authenticationFault xmlns:ns2="http://dpd.com/common/service/types/Authentication/2.0">)"
        R"(<errorCode>LOGIN_5</errorCode><errorMessage>Wrong password</errorMessage></ns2:authenticationFault>)"
        R"(</detail></soap:Fault></soap:Body></soap:Envelope>)";
    try {
        // The authenticationFault element inside the detail is what makes this a typed exception
        // with its own errorCode. The faultstring, which says nothing useful here, is left out of
        // the text, and a lone carriage return separates the two parts.
        d::LeggiGetAuth(fault);
        ADD_FAILURE() << "no fault raised";
    } catch (const d::authenticationFault& e) {
        EXPECT_EQ(e.errorCode, "LOGIN_5");
        EXPECT_STREQ(e.what(), "Error Code: LOGIN_5\rError Message: Wrong password");
    }
    // Replies that fail without that detail must give a plain EDpdNL. The envelopes here bind soap
    // to "x" and are still accepted, so the envelope's namespace is not checked. "No document
    // element found" and "Start-end tags mismatch" are pugixml's own descriptions, so a change in
    // the library's wording would show up here.
    const struct {
        const char* corpo;
        const char* testo;
    } rotte[] = {
        {R"(<soap:Envelope xmlns:soap="x"><soap:Body><soap:Fault><faultcode>soap:Client</faultcode>)"
         R"(<faultstring>Unmarshalling Error</faultstring></soap:Fault></soap:Body></soap:Envelope>)",
         "SOAP Fault soap:Client: Unmarshalling Error"},
        {"<html>Bad gateway</html>", "Risposta DPD NL non leggibile: manca l'envelope SOAP"},
        {"", "Risposta DPD NL non leggibile: No document element found"},
        {"<soap:Envelope xmlns:soap='x'><soap:Body><storeOrdersResponse/></soap:Body></soap:Envelope>",
         "Risposta DPD NL inattesa: storeOrdersResponse invece di getAuthResponse"},
        {"<a><b>", "Risposta DPD NL non leggibile: Start-end tags mismatch"},
    };
    for (const auto& c : rotte) {
        try {
            d::LeggiGetAuth(c.corpo);
            ADD_FAILURE() << c.corpo;
        } catch (const d::authenticationFault& e) {
            // Caught separately so that a reply wrongly raised as an authentication fault fails
            // the case, whatever its text says.
            ADD_FAILURE() << e.what();
        } catch (const EDpdNL& e) {
            EXPECT_STREQ(e.what(), c.testo) << c.corpo;
        }
    }
}

TEST(DpdNLRisposte, TheTokenIsMaskedInTheCopies) {
    // The masking must work on text that does not parse, such as the unclosed element, where
    // everything to the end is hidden. The element's name has to match in full after any prefix,
    // so authTokenExpires and myauthToken keep their values. Markup inside the token goes with it,
    // and an empty element stays as it is.
    const struct {
        std::string xml, copia;
    } casi[] = {
        {"<return><authToken>tok-9</authToken><depot>1</depot></return>",
         "<return><authToken>****</authToken><depot>1</depot></return>"},
        {"<h><ns:authToken a='1'>tok</ns:authToken><authTokenExpires>x</authTokenExpires></h>",
         "<h><ns:authToken a='1'>****</ns:authToken><authTokenExpires>x</authTokenExpires></h>"},
        {"<authToken>ab<!-- c -->cd</authToken>", "<authToken>****</authToken>"},
        {"<a><authToken/><myauthToken>v</myauthToken></a>", "<a><authToken/><myauthToken>v</myauthToken></a>"},
        {"broken <authToken>tok-9 and more", "broken <authToken>****"},
        {"<x><authToken>t1</authToken><authToken>t2</authToken></x>",
         "<x><authToken>****</authToken><authToken>****</authToken></x>"},
        {"", ""},
    };
    for (const auto& c : casi) EXPECT_EQ(d::TokenMascherato(c.xml), c.copia) << c.xml;
}

TEST(DpdNLRisposte, StoreOrdersReplyWithFaultsPerShipment) {
    const std::string risposta =
        R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)"
        R"(<ns2:storeOrdersResponse xmlns:ns2="http://dpd.com/common/service/types/ShipmentService/3.3"><orderResult>)"
        R"(<parcellabelsPDF>QUJD</parcellabelsPDF><shipmentResponses><identificationNumber>ID1</identificationNumber>)"
        R"(<mpsId>MPS1</mpsId><parcelInformation><parcelLabelNumber>0522001</parcelLabelNumber><dpdReference>R1)"
        R"(</dpdReference></parcelInformation><parcelInformation><parcelLabelNumber>0522002</parcelLabelNumber>)"
        R"(</parcelInformation></shipmentResponses><shipmentResponses><faults><faultCode>F1</faultCode><message>M1)"
        R"(</message></faults><faults><faultCode>F2</faultCode><message>M2</message></faults></shipmentResponses>)"
        R"(</orderResult></ns2:storeOrdersResponse></soap:Body></soap:Envelope>)";
    // A shipment that DPD refuses is not an exception: the call returns and the faults stay with
    // their own shipment. The caller has to look at each response, since here the first has
    // parcels and the second has only faults.
    const auto r = d::LeggiStoreOrders(risposta);
    // The label field is kept as received, still in Base64; GetZPLScripts does the decoding.
    EXPECT_EQ(r.parcellabelsPDF, "QUJD");
    ASSERT_EQ(r.shipmentResponses.size(), 2u);
    EXPECT_EQ(r.shipmentResponses[0].mpsId, "MPS1");
    ASSERT_EQ(r.shipmentResponses[0].parcelInformation.size(), 2u);
    EXPECT_EQ(r.shipmentResponses[0].parcelInformation[1].parcelLabelNumber, "0522002");
    EXPECT_TRUE(r.shipmentResponses[0].faults.empty());
    ASSERT_EQ(r.shipmentResponses[1].faults.size(), 2u);
    EXPECT_EQ(r.shipmentResponses[1].faults[1].faultCode, "F2");
    EXPECT_EQ(r.shipmentResponses[1].faults[1].message, "M2");
}

// Text as DPD sends its labels: UTF-16 little endian, in Base64.
std::string Etichette(const std::u16string& testo) {
    std::string byte;
    // Each UTF-16 unit gives its low byte first: è (U+00E8) becomes E8 00 and € (U+20AC) becomes
    // AC 20.
    for (const char16_t c : testo) {
        byte.push_back(static_cast<char>(c & 0xFF));
        byte.push_back(static_cast<char>(c >> 8));
    }
    return platform::Base64Encode(byte);
}

TEST(DpdNLEtichette, SplitIntoScripts) {
    // A script runs from ^XA or ~XA to the next ^XZ or ~XZ, both included, and text outside is
    // discarded. A script with no end yields nothing, so a truncated reply cannot produce half a
    // label.
    const struct {
        std::u16string testo;
        std::vector<std::string> script;
    } casi[] = {
        {u"^XA^FDuno^FS^XZ^XA^FDdue^FS^XZ", {"^XA^FDuno^FS^XZ", "^XA^FDdue^FS^XZ"}},
        {u"prima ~XA^FDtilde~XZ fra ^XA^FDè€^XZ dopo", {"~XA^FDtilde~XZ", "^XA^FDè€^XZ"}},
        // A new start inside an unfinished script starts it again.
        {u"^XA^FDperso^XA^FDtenuto^XZ", {"^XA^FDtenuto^XZ"}},
        {u"^XA^FDsenza fine", {}},
        {u"^XA^XZ", {"^XA^XZ"}},
        {u"^XA^X", {}},  // five characters: nothing
        {u"", {}},
    };
    // The input is UTF-16 but the scripts come back as UTF-8, which the case with è and € would
    // show if the conversion went wrong.
    for (const auto& c : casi) EXPECT_EQ(d::GetZPLScripts(Etichette(c.testo)), c.script);
    // Text that is not Base64 must raise an error, since an empty list would look like a reply
    // without labels.
    EXPECT_THROW(d::GetZPLScripts("non è base64!"), std::exception);
}

TEST(DpdNLToken, RenewalRule) {
    const platform::TDateTime ora = *platform::EncodeDate(2026, 12, 14) + platform::EncodeTime(12, 0, 0, 0);
    const double secondo = 1.0 / 86400;
    // The present time is passed in, so the rule can be tried at exact distances. An expiry is
    // tolerated for a short while: 2 s late still passes and 4 s late does not, with the exact
    // limit somewhere between. An empty token is renewed even if its expiry lies ahead.
    const struct {
        const char* caso;
        std::string token;
        platform::TDateTime scadenza;
        bool rinnova;
    } casi[] = {
        {"valid", "tok", ora + 3600 * secondo, false},
        {"expired 2 s ago", "tok", ora - 2 * secondo, false},
        {"expired 4 s ago", "tok", ora - 4 * secondo, true},
        {"empty token", "", ora + 3600 * secondo, true},
        {"expiry 0", "tok", 0, true},
    };
    for (const auto& c : casi) EXPECT_EQ(TDpdNLWS::TokenDaRinnovare(c.token, c.scadenza, ora), c.rinnova) << c.caso;
    for (const char* codice : {"ERR_DELICOM_TOKEN_EXPIRED", "ERR_DELICOM_TOKEN_INCORRECT", "DELICOM_ERR_AUTHENTICATION"})
        EXPECT_TRUE(d::CodiceRinnovoToken(codice)) << codice;
    // LOGIN_5 is the refusal of a wrong password, which another login with the same password would
    // only repeat.
    EXPECT_FALSE(d::CodiceRinnovoToken("LOGIN_5"));
}

// The client against the fake services; each test its own account, since
// the token and the pacing are shared per account in the process.
struct DpdNLClient : ::testing::Test {
    // GoogleTest sets the current test before it builds the fixture, so this already works in the
    // initializer of dpd.
    static std::string Account() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("delis-") + test->test_suite_name() + "." + test->name();
    }
    // The fake's address goes in as the stage one and the live one stays empty. The limit also
    // covers the wait for a turn: with orders two seconds apart, the last of four concurrent
    // prints waits about six, which the default of ten allows. Tests that need a call to run out
    // of time pass a shorter one.
    TDpdNLWS Client(std::chrono::seconds limite = 10s) {
        TDpdNLWS ws(TDpdNLEnvironment::eStage, dpd.Indirizzo(), "", {2s, limite, ""});
        ws.DelisId = dpd.delisId;
        ws.Password = dpd.password;
        return ws;
    }
    std::vector<test::ChiamataDpdNL> Ordini() const {
        auto c = dpd.Chiamate();
        std::erase_if(c, [](const auto& x) { return x.tipo != test::ChiamataDpdNL::Tipo::Shipment; });
        return c;
    }
    test::FakeDpdNL dpd{Account()};
};

TEST_F(DpdNLClient, ConcurrentPrintsShareOneLoginAndArePaced) {
    // Four prints that read an expired token before any of them logged in.
    std::vector<TDpdNLWS> clients;
    std::atomic<int> aggiornamenti{0};
    // The token is not empty, so it is the expiry, far in the past, that calls for the login. The
    // vector must be full before any thread starts, because the threads use its elements by
    // reference and a later push_back could move them.
    for (int i = 0; i < 4; ++i) {
        clients.push_back(Client());
        clients.back().AuthToken = "scaduto";
        clients.back().AuthTokenExpires = 1;
        clients.back().OnTokenUpdate = [&] { ++aggiornamenti; };
    }
    // When each order left, as the client hands it out after its turn.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> partenze;
    for (auto& c : clients)
        c.OnShipmentRequest = [&](const std::string&) {
            // The handlers run on four threads. Taking the time inside the lock also keeps the
            // list in ascending order, which the differences below rely on.
            std::lock_guard lock(mutex);
            partenze.push_back(std::chrono::steady_clock::now());
        };
    // Sized in advance so that each thread writes only its own slot and needs no lock.
    std::vector<std::string> errori(clients.size());
    std::vector<std::thread> stampe;
    for (std::size_t i = 0; i < clients.size(); ++i)
        stampe.emplace_back([&, i] {
            // An exception that left the thread's function would end the whole process, so its
            // text is kept and compared after the joins.
            try {
                const auto r = clients[i].ShipmentService(Ordine());
                if (d::GetZPLScripts(r.parcellabelsPDF).size() != 2) errori[i] = "etichette";
            } catch (const std::exception& e) {
                errori[i] = e.what();
            }
        });
    for (auto& t : stampe) t.join();
    EXPECT_EQ(errori, std::vector<std::string>(clients.size()));

    EXPECT_EQ(dpd.LogIn(), 1u);
    EXPECT_EQ(aggiornamenti.load(), 1);  // only the print that logged in stores the token
    auto ordini = Ordini();
    ASSERT_EQ(ordini.size(), clients.size());
    for (const auto& o : ordini) EXPECT_EQ(o.token, ordini[0].token);
    // The prints that waited take over the new token too, although their OnTokenUpdate was not
    // called.
    for (const auto& c : clients) EXPECT_EQ(c.AuthToken, ordini[0].token);
    // The orders leave two seconds apart, and so reach DPD: the slack is
    // for a thread that wakes late on a busy machine, not for the pacing.
    ASSERT_EQ(partenze.size(), clients.size());
    for (std::size_t i = 1; i < partenze.size(); ++i) {
        EXPECT_GE(partenze[i] - partenze[i - 1], 1800ms) << i;
        EXPECT_GE(ordini[i].ricevuta - ordini[i - 1].ricevuta, 1800ms) << i;
    }
}

TEST_F(DpdNLClient, TheCopiesHaveNoSecretAndAFailedCopySendsNothing) {
    auto ws = Client();
    std::vector<std::string> copie;
    auto copia = [&](const std::string& xml) { copie.push_back(xml); };
    // One handler serves all four events, so the position in copie tells them apart: login
    // request, login reply, order, order reply.
    ws.OnLogInRequest = ws.OnLogInResponse = ws.OnShipmentRequest = ws.OnShipmentResponse = copia;
    ws.ShipmentService(Ordine());
    ASSERT_EQ(copie.size(), 4u);
    // The token is known only after the call, so the copies are searched afterwards and not inside
    // the handler.
    const std::string token = ws.AuthToken;
    ASSERT_FALSE(token.empty());
    for (const auto& c : copie) {
        EXPECT_EQ(c.find(dpd.password), std::string::npos) << c;
        EXPECT_EQ(c.find(token), std::string::npos) << c;
    }
    EXPECT_NE(copie[0].find("<password>****</password>"), std::string::npos);
    EXPECT_NE(copie[1].find("<authToken>****</authToken>"), std::string::npos);
    EXPECT_NE(copie[2].find("<authToken>****</authToken>"), std::string::npos);
    // What DPD received carries the real ones.
    const auto chiamate = dpd.Chiamate();
    ASSERT_EQ(chiamate.size(), 2u);
    EXPECT_EQ(chiamate[0].password, dpd.password);
    EXPECT_EQ(chiamate[1].token, token);
    // The quotes are part of the SOAPAction header's value, as SOAP 1.1 wants it.
    EXPECT_EQ(chiamate[0].soapAction, "\"" + std::string(d::kNsLogin) + "/getAuth\"");
    EXPECT_EQ(chiamate[1].soapAction, "\"" + std::string(d::kNsShipment) + "/storeOrders\"");

    // The handler runs before the order is sent, so its failure stops the call, and the text says
    // plainly that nothing left. The token from the first call is still good, so no login is made
    // either and the count stays at two.
    ws.OnShipmentRequest = [](const std::string&) { throw Exception("disco pieno"); };
    try {
        ws.ShipmentService(Ordine());
        ADD_FAILURE() << "no error";
    } catch (const EDpdNL& e) {
        EXPECT_STREQ(e.what(), "Richiesta a DPD NL non inviata, errore prima dell'invio: disco pieno");
    }
    EXPECT_EQ(dpd.Chiamate().size(), 2u);
}

TEST_F(DpdNLClient, FailuresOfTheService) {
    // In "other answer" a getAuth request serves as a reply that is valid XML with the wrong
    // element in its body; the error names it with its prefix, as received. "slow" holds its reply
    // for 3 s against a limit of 2 s, and must read the same as a closed connection.
    const struct {
        const char* caso;
        test::RispostaFinta risposta;
        std::string testo;  // the start of the error's text
    } casi[] = {
        {"closed", {.chiudi = true}, "Nessuna risposta dal servizio DPD NL"},
        {"gateway", {.status = 502, .reason = "Bad Gateway", .body = "<html>down</html>"},
         "Il servizio DPD NL ha risposto HTTP 502 Bad Gateway"},
        {"not XML", {.body = "{\"ok\":true}"}, "Risposta DPD NL non leggibile: "},
        {"other answer", {.body = d::MessaggioGetAuth("a", "b")}, "Risposta DPD NL inattesa: ns:getAuth invece di storeOrdersResponse"},
        // Last: the fake answers one request at a time.
        {"slow", {.body = "", .ritardo = 3s}, "Nessuna risposta dal servizio DPD NL"},
    };
    for (const auto& c : casi) {
        auto ws = Client(2s);  // long enough to wait for its turn, short enough for "slow"
        // A token good for one more day (a TDateTime counts in days) avoids a login. Otherwise the
        // scripted reply would answer the login, and the error would not be about the order.
        ws.AuthToken = "valido";
        ws.AuthTokenExpires = platform::Now() + 1;
        dpd.Copione([&](const test::RichiestaRicevuta&) { return c.risposta; });
        try {
            ws.ShipmentService(Ordine());
            ADD_FAILURE() << c.caso;
        } catch (const EDpdNL& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.testo)) << c.caso << ": " << e.what();
        }
    }
    // No address for the environment: nothing is called.
    dpd.Copione(nullptr);
    const auto prima = dpd.Ricevute().size();
    // A blank address counts as none. The stage address is the fake's, so a client that fell back
    // to it would be noticed in the count of requests.
    TDpdNLWS live(TDpdNLEnvironment::eLive, dpd.Indirizzo(), " ", {});
    live.DelisId = dpd.delisId;
    live.Password = dpd.password;
    // The inner handler checks the text and throws again, so that EXPECT_THROW still sees the
    // exception and its type.
    EXPECT_THROW(
        {
            try {
                live.ShipmentService(Ordine());
            } catch (const EDpdNL& e) {
                EXPECT_STREQ(e.what(), "DPD NL - indirizzo del servizio non impostato ([CORRIERI] DPDNL_URL_LIVE)");
                throw;
            }
        },
        EDpdNL);
    EXPECT_EQ(dpd.Ricevute().size(), prima);
}

TEST_F(DpdNLClient, TheExpiryAndTheLoginsOfWaitingPrints) {
    // A token that expired 2 s ago is still used, one that expired 4 s ago is renewed first.
    const double secondo = 1.0 / 86400;
    // The first client logs in normally to obtain a token the fake has really issued, which the
    // next two then present with an expiry moved back.
    auto primo = Client();
    primo.ShipmentService(Ordine());
    ASSERT_EQ(dpd.LogIn(), 1u);
    for (const auto& [fa, login] : {std::pair{2, 0u}, std::pair{4, 1u}}) {
        auto ws = Client();
        ws.AuthToken = primo.AuthToken;
        ws.AuthTokenExpires = platform::Now() - fa * secondo;
        // The fake's count only grows, so each step measures the difference from here.
        const auto prima = dpd.LogIn();
        ws.ShipmentService(Ordine());
        EXPECT_EQ(dpd.LogIn() - prima, login) << fa;
    }

    // A login DPD refuses fails the prints that waited on it, with DPD's words, and is tried once.
    dpd.Copione([&](const test::RichiestaRicevuta& r) {
        // The reply is the fake's usual one, only delayed, so the refusal comes from its own check
        // of the password.
        auto risposta = dpd.Servizio(r);
        risposta.ritardo = 1500ms;  // long enough for every print to be waiting on it
        return risposta;
    });
    std::vector<TDpdNLWS> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(Client());
        clients.back().Password = "sbagliata";
    }
    const auto prima = dpd.LogIn();
    std::vector<std::string> errori(clients.size());
    std::vector<std::thread> stampe;
    for (std::size_t i = 0; i < clients.size(); ++i)
        stampe.emplace_back([&, i] {
            try {
                clients[i].ShipmentService(Ordine());
            } catch (const std::exception& e) {
                errori[i] = e.what();
            }
        });
    for (auto& t : stampe) t.join();
    // The two prints that waited share the outcome of the one attempt, failure included, instead
    // of each trying the same password again.
    EXPECT_EQ(dpd.LogIn() - prima, 1u);
    for (const auto& e : errori) EXPECT_EQ(e, "Error Code: LOGIN_5\rError Message: The given DELIS-ID and password do not match.");
}

TEST_F(DpdNLClient, AQueueLongerThanACallMayLastIsRefused) {
    // On an account not used before, the first order has no turn to wait for, so it fits within
    // one second.
    auto ws = Client(1s);
    ws.ShipmentService(Ordine());
    // The next turn is two seconds away, more than the one second a call may last.
    try {
        ws.ShipmentService(Ordine());
        ADD_FAILURE() << "no error";
    } catch (const EDpdNL& e) {
        EXPECT_STREQ(e.what(), "Troppi ordini a DPD NL in attesa del proprio turno: riprovare tra poco");
    }
    // Only the first order arrived: the refused one never reached the service, so trying it again
    // cannot create a second shipment.
    EXPECT_EQ(Ordini().size(), 1u);
}

}  // namespace
}  // namespace quarzel::carriers
