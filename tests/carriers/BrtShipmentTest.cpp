// BRT's shipment service messages and the create call: the JSON the label
// engine sends and stores (member order, booleans as text, plain numbers),
// the limits and roundings applied on assignment, the enumerations' texts,
// the execution codes' texts, the labels' decoding, the reply as read, and
// the call against a fake BRT service on a loopback port.
#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <functional>
#include <limits>

#include "carriers/BrtShipment.h"
#include "platform/Base64.h"
#include "platform/Settings.h"
#include "support/FakeBrt.h"
#include "support/LogCapture.h"
#include "support/ServerProcess.h"

namespace quarzel::carriers {
namespace {

// The text of the EBrtShipment that f raises; "" when it raises nothing.
std::string Errore(const std::function<void()>& f) {
    // Another std::exception comes back with the prefix "altro errore: ", so a comparison with the
    // exact text fails and shows that the wrong type was raised. A search with Contiene can still
    // find its part behind the prefix.
    try {
        f();
        return "";
    } catch (const EBrtShipment& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("altro errore: ") + e.what();
    }
}

// Compares bytes, so case and blanks count. An empty part is found in every text, which would make
// a check pass without proving anything.
bool Contiene(const std::string& testo, const std::string& parte) { return testo.find(parte) != std::string::npos; }

// A request as the label engine fills it, with the fake service's account.
TCreateRequest Piena() {
    // Most values pass through unchanged, but a few are chosen to be altered or to be hard to
    // write. A change here must be matched in kPienaJson, which spells out the expected result.
    TCreateRequest r;
    r.account = {"1020304", "Brt-s3gr3t0!"};
    auto& d = r.createData;
    d.network = "";
    d.departureDepot = 172;
    d.senderCustomerCode = 1720001;
    d.deliveryFreightTypeCode = "DAP";
    // The quotes need escaping in JSON and the accented letter takes two bytes, so the text covers
    // both cases at once.
    d.consigneeCompanyName = "Caffè \"Il Moro\" S.r.l.";
    d.consigneeAddress = "Via Roma 1";
    d.consigneeZIPCode = "37100";
    d.consigneeCity = "Verona";
    // One character over the limit of two: kPienaJson expects "VR", which shows that the cut
    // happens on assignment and not in a later step.
    d.consigneeProvinceAbbreviation = "VRX";
    d.consigneeCountryAbbreviationISOAlpha2 = "IT";
    d.consigneeContactName = "Mario Rossi";
    d.consigneeTelephone = "045123456";
    d.consigneeEMail = "mario@example.it";
    d.consigneeMobilePhoneNumber = "3331234567";
    // True here and false for isCODMandatory below, so both "1" and "0" appear in createData.
    d.isAlertRequired = true;
    d.pricingConditionCode = "000";
    d.serviceType = "E";
    d.numberOfParcels = 3;
    // Exactly halfway between 1.2 and 1.3; the even digit wins, so kPienaJson has 1.2.
    d.weightKG = 1.25;
    d.volumeM3 = 0.036;
    d.cashOnDelivery = 10;
    d.isCODMandatory = false;
    d.codPaymentType = "BM";
    d.codCurrency = "EUR";
    // Fifteen digits do not fit in 32 bits, and they must come out in full, without an exponent.
    d.numericSenderReference = 123456789012345;
    d.alphanumericSenderReference = "TRV25.0001";
    d.notes = "Consegna al piano";
    d.parcelsHandlingCode = "";
    d.particularDelivery1 = "AP";
    d.particularDelivery2 = "";
    d.originalSenderCompanyName = "Quarzel Logistica";
    d.originalSenderZIPCode = "30030";
    d.originalSenderCountryAbbreviationISOAlpha2 = "IT";
    r.isLabelRequired = true;
    return r;
}

// Compared byte for byte, so the member order and the absence of blanks are part of the
// expectation. It also serves as input when the request is read back, and as the base of the
// masked copy. labelParameters shows the defaults, because Piena does not touch them.
const char* const kPienaJson =
    R"({"account":{"userID":"1020304","password":"Brt-s3gr3t0!"},)"
    R"("createData":{"network":"","departureDepot":172,"senderCustomerCode":1720001,"deliveryFreightTypeCode":"DAP",)"
    R"("consigneeCompanyName":"Caffè \"Il Moro\" S.r.l.","consigneeAddress":"Via Roma 1","consigneeZIPCode":"37100",)"
    R"("consigneeCity":"Verona","consigneeProvinceAbbreviation":"VR","consigneeCountryAbbreviationISOAlpha2":"IT",)"
    R"("consigneeContactName":"Mario Rossi","consigneeTelephone":"045123456","consigneeEMail":"mario@example.it",)"
    R"("consigneeMobilePhoneNumber":"3331234567","isAlertRequired":"1","pricingConditionCode":"000","serviceType":"E",)"
    R"("numberOfParcels":3,"weightKG":1.2,"volumeM3":0.036,"cashOnDelivery":10,"isCODMandatory":"0",)"
    R"("codPaymentType":"BM","codCurrency":"EUR","numericSenderReference":123456789012345,)"
    R"("alphanumericSenderReference":"TRV25.0001","notes":"Consegna al piano","parcelsHandlingCode":"",)"
    R"("particularDelivery1":"AP","particularDelivery2":"","originalSenderCompanyName":"Quarzel Logistica",)"
    R"("originalSenderZIPCode":"30030","originalSenderCountryAbbreviationISOAlpha2":"IT"},)"
    R"("isLabelRequired":"1",)"
    R"("labelParameters":{"outputType":"ZPL","offsetX":0,"offsetY":0,"isBorderRequired":"0","isLogoRequired":"0",)"
    R"("isBarcodeControlRowRequired":"0"}})";

TEST(BrtCreateRequest, WritesEveryMemberInOrderWithBooleansAsTextAndPlainNumbers) {
    // One comparison covers order, escaping, limits and rounding together; a failure here may
    // therefore come from a changed limit as well as from the writer.
    EXPECT_EQ(Piena().AsJson(), kPienaJson);

    // A request made from scratch already asks for ZPL without offsets, border, logo or control row.
    auto vuota = TCreateRequest().AsJson();
    // Empty texts and zero numbers are written as members and not left out.
    EXPECT_TRUE(Contiene(vuota, R"("account":{"userID":"","password":""},"createData":{"network":"","departureDepot":0,)"))
        << vuota;
    EXPECT_TRUE(Contiene(vuota, R"("weightKG":0,"volumeM3":0,"cashOnDelivery":0,)")) << vuota;
    EXPECT_TRUE(Contiene(vuota, R"("isLabelRequired":"0","labelParameters":{"outputType":"ZPL","offsetX":0,"offsetY":0,)"
                                R"("isBorderRequired":"0","isLogoRequired":"0","isBarcodeControlRowRequired":"0"}})"))
        << vuota;
}

TEST(BrtCreateRequest, TheArchiveCopyMasksOnlyThePassword) {
    auto r = Piena();
    // Taken before the request is written normally below, so that last check also shows that
    // masking works on a copy.
    const auto copia = r.AsJsonPerArchivio();
    EXPECT_FALSE(Contiene(copia, r.account.password));
    std::string atteso = kPienaJson;
    // Replaces the first occurrence only, which is enough because the password occurs once in
    // kPienaJson. The mask has four asterisks whatever the length of the password, so the copy
    // does not tell that length either.
    atteso.replace(atteso.find(r.account.password), r.account.password.size(), "****");
    EXPECT_EQ(copia, atteso);
    EXPECT_EQ(r.AsJson(), kPienaJson);  // the request itself keeps it
}

// Builds one Caso: the member's name for failure messages, its limit, and a function that assigns
// a text and returns what the member then holds. The cast to const std::string& lets the same
// macro serve plain strings and the limited text types, which convert to it.
#define MEMBRO(m, n) \
    {#m, n, [](TCreateData& d, const std::string& s) { d.m = s; return std::string(static_cast<const std::string&>(d.m)); }}

TEST(BrtCreateData, TextsKeepTheirFirstCharactersOnAssignment) {
    // The limit stands beside each member, so a new text member of TCreateData needs a row here to
    // be covered.
    struct Caso {
        const char* membro;
        std::size_t massimo;  // 0: kept whole
        std::function<std::string(TCreateData&, const std::string&)> assegna;
    } casi[] = {
        MEMBRO(consigneeCompanyName, 70),
        MEMBRO(consigneeAddress, 35),
        MEMBRO(consigneeZIPCode, 9),
        MEMBRO(consigneeCity, 35),
        MEMBRO(consigneeProvinceAbbreviation, 2),
        MEMBRO(consigneeCountryAbbreviationISOAlpha2, 2),
        MEMBRO(consigneeContactName, 35),
        MEMBRO(consigneeTelephone, 16),
        MEMBRO(consigneeEMail, 70),
        MEMBRO(consigneeMobilePhoneNumber, 16),
        MEMBRO(alphanumericSenderReference, 15),
        MEMBRO(notes, 70),
        MEMBRO(originalSenderCompanyName, 25),
        MEMBRO(originalSenderZIPCode, 9),
        MEMBRO(originalSenderCountryAbbreviationISOAlpha2, 2),
        MEMBRO(network, 0),
        MEMBRO(deliveryFreightTypeCode, 0),
        MEMBRO(pricingConditionCode, 0),
        MEMBRO(serviceType, 0),
        MEMBRO(codPaymentType, 0),
        MEMBRO(codCurrency, 0),
        MEMBRO(parcelsHandlingCode, 0),
        MEMBRO(particularDelivery1, 0),
        MEMBRO(particularDelivery2, 0),
    };
    // 90 characters, every other one two bytes long: a cut by bytes would split one.
    auto primi = [](std::size_t n) {
        // Even places get "è" and odd ones "a": primi(3) is "èaè", three characters in five bytes.
        // The length asked for is thus in characters, as the limits are.
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += i % 2 ? "a" : "è";
        return s;
    };
    // Longer than the greatest limit in the table, 70, so every limited member really has
    // something to cut.
    const auto lungo = primi(90);
    for (const auto& c : casi) {
        TCreateData d;
        // With a limit of 2 the result must be "èa", which is three bytes; with 0 all 90
        // characters must come back.
        EXPECT_EQ(c.assegna(d, lungo), c.massimo ? primi(c.massimo) : lungo) << c.membro;
        if (c.massimo) {
            // A text of exactly the limit must stay whole, which catches a cut that is off by one.
            EXPECT_EQ(c.assegna(d, primi(c.massimo)), primi(c.massimo)) << c.membro;
        }
        // The same object is assigned again, so a short text must replace the longer one without
        // leaving its tail behind.
        EXPECT_EQ(c.assegna(d, "X"), "X") << c.membro;
    }
    // Province and country each in their own member.
    TCreateData d;
    // The two members share the limit of 2, so different texts are needed to notice one being
    // stored in the other's place.
    d.consigneeProvinceAbbreviation = "Treviso";
    d.consigneeCountryAbbreviationISOAlpha2 = "ITA";
    EXPECT_EQ(d.consigneeProvinceAbbreviation.str(), "Tr");
    EXPECT_EQ(d.consigneeCountryAbbreviationISOAlpha2.str(), "IT");
}

TEST(BrtCreateData, NumbersAreRoundedToTheirDecimalsTiesToEven) {
    // Chooses which member of TCreateData takes the value, since each one rounds to its own number
    // of decimals.
    enum Membro { Peso, Volume, Contrassegno };
    // Peso keeps one decimal, Volume three and Contrassegno two. On a tie the last kept digit
    // becomes even: 0.0365 lies between 0.036 and 0.037 and gives 0.036, while 0.0375 gives 0.038.
    // A value just past the tie rounds normally, so 1.2500001 gives 1.3. A carry may reach the
    // whole part: 999.995 becomes 1000.
    struct Caso {
        Membro membro;
        double valore;
        // The text expected from NumeroJson: no trailing zeros, no exponent even for 1e20, no
        // minus sign on a result of zero (-0.04 gives "0"), and "0" for NaN, which JSON cannot
        // express.
        const char* json;
    } casi[] = {
        {Peso, 1.25, "1.2"},
        {Peso, 1.35, "1.4"},
        {Peso, 1.15, "1.2"},  // a tie as written, although the nearest double is just below
        {Peso, 1.2499999, "1.2"},
        {Peso, 1.2500001, "1.3"},
        {Peso, -1.25, "-1.2"},
        {Peso, -0.04, "0"},
        {Peso, 9.95, "10"},
        {Peso, 12, "12"},
        {Peso, 0.1 + 0.2, "0.3"},
        {Peso, 1e20, "100000000000000000000"},
        {Peso, std::numeric_limits<double>::quiet_NaN(), "0"},
        {Volume, 0.036, "0.036"},
        {Volume, 0.0365, "0.036"},
        {Volume, 0.0375, "0.038"},
        {Volume, 0.00049, "0"},
        {Volume, 1.5, "1.5"},
        {Contrassegno, 10, "10"},
        {Contrassegno, 3.333333, "3.33"},
        {Contrassegno, 2.675, "2.68"},
        {Contrassegno, 2.665, "2.66"},
        {Contrassegno, 999.995, "1000"},
    };
    for (const auto& c : casi) {
        TCreateData d;
        double letto = 0;
        switch (c.membro) {
            // The member is assigned first and letto then takes the value from it, so letto holds
            // the rounded number and not c.valore.
            case Peso: letto = d.weightKG = c.valore; break;
            case Volume: letto = d.volumeM3 = c.valore; break;
            case Contrassegno: letto = d.cashOnDelivery = c.valore; break;
        }
        EXPECT_EQ(NumeroJson(letto), c.json) << c.valore;
    }
    // Numbers that were not rounded are still written without an exponent.
    EXPECT_EQ(NumeroJson(1e-7), "0.0000001");
    // A negative zero loses its sign, just as the rounded -0.04 does in the table.
    EXPECT_EQ(NumeroJson(-0.0), "0");
    // The same sum gives "0.3" as a weight. Without the rounding, all the digits needed to read
    // back the same double are written.
    EXPECT_EQ(NumeroJson(0.1 + 0.2), "0.30000000000000004");
}

TEST(BrtCreateRequest, ReadsBackWhatItWroteAndOnlyTheText1IsTrue) {
    // Reading applies limits and roundings again, and they must leave values that already respect
    // them alone: "VR" stays "VR" and 1.2 stays 1.2.
    EXPECT_EQ(TCreateRequest::FromJson(kPienaJson).AsJson(), kPienaJson);

    // Only the exact text counts, so "01" and "true" are false. A null is accepted and leaves the
    // flag false, while a real JSON boolean is refused further down.
    struct Caso {
        const char* testo;
        bool vero;
    } casi[] = {{R"("1")", true}, {R"("0")", false}, {R"("")", false}, {R"("x")", false},
                {R"("01")", false}, {R"("true")", false}, {"null", false}};
    for (const auto& c : casi) {
        // Puts the same text in flags at the top level, in createData and in labelParameters, so
        // the rule is checked at every depth where booleans occur.
        const std::string json = std::string(R"({"createData":{"isAlertRequired":)") + c.testo +
                                 R"(,"isCODMandatory":)" + c.testo + R"(},"isLabelRequired":)" + c.testo +
                                 R"(,"labelParameters":{"isLogoRequired":)" + c.testo + "}}";
        auto r = TCreateRequest::FromJson(json);
        EXPECT_EQ(r.createData.isAlertRequired, c.vero) << c.testo;
        EXPECT_EQ(r.createData.isCODMandatory, c.vero) << c.testo;
        EXPECT_EQ(r.isLabelRequired, c.vero) << c.testo;
        EXPECT_EQ(r.labelParameters.isLogoRequired, c.vero) << c.testo;
    }
    // What is read goes through the same limits and roundings.
    auto r = TCreateRequest::FromJson(R"({"createData":{"consigneeProvinceAbbreviation":"VRX","weightKG":1.35}})");
    // Text read from outside gets no other treatment than an assignment in code: "VRX" is cut to
    // two characters.
    EXPECT_EQ(r.createData.consigneeProvinceAbbreviation.str(), "VR");
    EXPECT_EQ(NumeroJson(r.createData.weightKG), "1.4");

    // Refused in turn: no text at all, an array instead of an object, a true boolean where a text
    // is due, a text where a number is due, and a fraction where a whole number is due.
    for (const char* json : {"", "[]", R"({"isLabelRequired":true})", R"({"createData":{"departureDepot":"172"}})",
                             R"({"createData":{"numericSenderReference":1.5}})"})
        EXPECT_TRUE(Contiene(Errore([&] { TCreateRequest::FromJson(json); }), "Richiesta BRT non leggibile")) << json;
}

TEST(BrtEnumerations, TextsBothWays) {
    struct Tipo {
        TOutputType tipo;
        const char* testo;
    } tipi[] = {{TOutputType::otNonDefinito, ""}, {TOutputType::otPDF, "PDF"}, {TOutputType::otZPL, "ZPL"}};
    // Each value goes to its text and back, so the two conversions cannot drift apart. The
    // undefined type is the empty text.
    for (const auto& t : tipi) {
        EXPECT_EQ(TestoOutputType(t.tipo), t.testo);
        EXPECT_EQ(OutputTypeDaTesto(t.testo), t.tipo) << t.testo;
    }
    // Matching is exact: lower case, an unknown format or a leading blank all give otNonDefinito
    // and do not raise.
    for (const char* altro : {"zpl", "EPL", " ZPL"}) EXPECT_EQ(OutputTypeDaTesto(altro), TOutputType::otNonDefinito) << altro;

    struct Gravita {
        TSeverity gravita;
        const char* testo;
    } gravita[] = {{TSeverity::sWarning, "WARNING"}, {TSeverity::sError, "ERROR"}, {TSeverity::sInfo, "INFO"}};
    for (const auto& g : gravita) {
        EXPECT_EQ(TestoSeverity(g.gravita), g.testo);
        // GetSeverity is derived from the text stored in severity; there is no second field to
        // keep in step with it.
        TExecutionMessage m;
        m.severity = g.testo;
        EXPECT_EQ(m.GetSeverity(), g.gravita) << g.testo;
    }
    // Any text outside the three known ones reads as a warning, and so does "error" in lower case.
    // Code that must tell an unknown severity from a real WARNING has to look at the text itself.
    for (const char* altro : {"", "error", "FATAL"}) EXPECT_EQ(SeverityDaTesto(altro), TSeverity::sWarning) << altro;
}

TEST(BrtExecutionMessage, CodeToStrGivesBrtsItalianText) {
    // The last rows, 7, 0 and -2, have no text of their own and fall to the common one. Zero is
    // among them although the fake service answers a good creation with code 0, so the text says
    // something useful only for the listed codes.
    struct Caso {
        std::int32_t code;
        const char* testo;
    } casi[] = {
        {-1, "Errore generico"},
        {-5, "Parametro non valido"},
        {-7, "Login fallito"},
        {-57, "Parametro mancante per il login"},
        {-63, "Errore in calcolo instradamento"},
        {-64, "Errore in numerazione pacco"},
        {-65, "Errore in stampa etichetta"},
        {-67, "Errore su User/Account, il codice impostato come senderCostomerCode deve essere collegato a codice "
              "cliente utilizzato per l'autenticazione (account.userId)"},
        {-68, "Dato errato o inconsistente"},
        {-69, "pudoId non valido o non esistente"},
        {-101, "Spedizione non confermabile"},
        {-102, "Spedizione già confermata"},
        {-151, "Spedizione mai creata oppure creata oltre 40 giorni prima"},
        {-152, "Spedizione già in presa in gestione dalla filiale"},
        {-153, "Spedizione in elaborazione, ritentare"},
        {-154, "Sono state trovate più spedizioni con gli stessi riferimenti"},
        {-155, "Record allocato in fase di cancellazione"},
        {4, "Normalizzazione CAP/Località/Provincia avvenuta"},
        {5, "Indirizzo del destinatario modificato con l'indirizzo del pudo BRTfermopoint"},
        {6, "Impostati i dati del destinatario con i dati del deposito di reso"},
        {7, "Codice errore non riconosciuto"},
        {0, "Codice errore non riconosciuto"},
        {-2, "Codice errore non riconosciuto"},
    };
    for (const auto& c : casi) {
        // Only the code is set: the text does not depend on severity, codeDesc or message.
        TExecutionMessage m;
        m.code = c.code;
        EXPECT_EQ(m.CodeToStr(), c.testo) << c.code;
    }
}

TEST(BrtLabel, GetZPLScriptDecodesTheStreamAsUtf8) {
    const std::string zpl = "^XA^CI28^FO20,20^FDCittà: Forlì, perché così^FS^XZ";
    TLabel e;
    // Set because the last check below expects the error to name the parcel whose label could not
    // be decoded.
    e.parcelID = "059000000000000000001";
    e.stream = platform::Base64Encode(zpl);
    EXPECT_EQ(e.GetZPLScript(), zpl);
    // The hundred added letters make the encoded text longer than one MIME line, so the decoder
    // has to skip line breaks inside the data.
    e.stream = platform::Base64EncodeMime(zpl + std::string(100, 'Z'));  // in lines
    EXPECT_EQ(e.GetZPLScript(), zpl + std::string(100, 'Z'));
    // Bytes that are no UTF-8 character (here è in Latin-1) become U+FFFD, so the script can be stored.
    e.stream = platform::Base64Encode("^FDperch\xE8^FS");
    // The three escaped bytes are U+FFFD in UTF-8. One bad byte gives one replacement, and the
    // "^FS" after it must survive: 0xE8 could open a three-byte character, but "^" does not
    // continue it.
    EXPECT_EQ(e.GetZPLScript(), "^FDperch\xEF\xBF\xBD^FS");
    e.stream = "non è Base64!";
    // The raised text must carry the parcel's identifier, since a reply may hold many labels.
    EXPECT_TRUE(Contiene(Errore([&] { e.GetZPLScript(); }), "059000000000000000001"));
}

// A reply with every member, in the order in which the reply is written back.
const char* const kRispostaJson =
    R"({"createResponse":{"alphanumericSenderReference":"TRV25.0001","arrivalDepot":"166","arrivalTerminal":"66",)"
    R"("consigneeAddress":"Via Roma 1","consigneeCity":"Verona","consigneeCompanyName":"Caffè \"Il Moro\" S.r.l.",)"
    R"("consigneeCountryAbbreviationBRT":"","consigneeProvinceAbbreviation":"VR","consigneeZIPCode":"37100",)"
    R"("currentTimeUTC":"2025-03-04T10:11:12Z","deliveryZone":"5","departureDepot":172,"disclaimer":"Nota legale",)"
    R"("executionMessage":{"code":4,"severity":"WARNING","codeDesc":"Address normalized","message":"CAP corretto"},)"
    R"("labels":{"label":[{"dataLength":41,"parcelID":"0590000000000000000001","stream":"XlhBXlha"},)"
    R"({"dataLength":42,"parcelID":"0590000000000000000002","stream":"XlhBXlhaXlha"}]},)"
    R"("numberOfParcels":2,"parcelNumberFrom":"000000000000001","parcelNumberTo":"000000000000002",)"
    R"("senderCompanyName":"MITTENTE SRL","senderProvinceAbbreviation":"VE","seriesNumber":10,"serviceType":"E",)"
    R"("volumeM3":0.036,"weightKG":12}})";

TEST(BrtCreateResult, ReadsEveryMemberAndWritesItBack) {
    // Starts from a reply with no member left at its default by omission, so a member that is not
    // read shows up in the checks below or in the final comparison.
    auto r = TCreateResult::FromJson(kRispostaJson);
    const auto& c = r.createResponse;
    EXPECT_EQ(c.alphanumericSenderReference, "TRV25.0001");
    EXPECT_EQ(c.arrivalDepot, "166");
    EXPECT_EQ(c.arrivalTerminal, "66");
    EXPECT_EQ(c.consigneeAddress, "Via Roma 1");
    EXPECT_EQ(c.consigneeCity, "Verona");
    EXPECT_EQ(c.consigneeCompanyName, "Caffè \"Il Moro\" S.r.l.");
    // Present but empty in the reply, and kept in the written copy as an empty text.
    EXPECT_EQ(c.consigneeCountryAbbreviationBRT, "");
    EXPECT_EQ(c.consigneeProvinceAbbreviation, "VR");
    EXPECT_EQ(c.consigneeZIPCode, "37100");
    EXPECT_EQ(c.currentTimeUTC, "2025-03-04T10:11:12Z");
    EXPECT_EQ(c.deliveryZone, "5");
    EXPECT_EQ(c.departureDepot, 172);
    EXPECT_EQ(c.disclaimer, "Nota legale");
    EXPECT_EQ(c.executionMessage.code, 4);
    EXPECT_EQ(c.executionMessage.GetSeverity(), TSeverity::sWarning);
    EXPECT_EQ(c.executionMessage.codeDesc, "Address normalized");
    EXPECT_EQ(c.executionMessage.message, "CAP corretto");
    // The Italian text comes from code 4 and not from the English codeDesc received beside it.
    EXPECT_EQ(c.executionMessage.CodeToStr(), "Normalizzazione CAP/Località/Provincia avvenuta");
    ASSERT_EQ(c.labels.label.size(), 2u);
    // The length is kept as the service sent it and not checked against the stream: 42 here, while
    // the decoded script has 9 characters.
    EXPECT_EQ(c.labels.label[1].dataLength, 42);
    EXPECT_EQ(c.labels.label[1].parcelID, "0590000000000000000002");
    EXPECT_EQ(c.labels.label[1].GetZPLScript(), "^XA^XZ^XZ");
    EXPECT_EQ(c.numberOfParcels, 2);
    EXPECT_EQ(c.parcelNumberFrom, "000000000000001");
    EXPECT_EQ(c.parcelNumberTo, "000000000000002");
    EXPECT_EQ(c.senderCompanyName, "MITTENTE SRL");
    EXPECT_EQ(c.senderProvinceAbbreviation, "VE");
    EXPECT_EQ(c.seriesNumber, 10);
    EXPECT_EQ(c.serviceType, "E");
    EXPECT_DOUBLE_EQ(c.volumeM3, 0.036);
    EXPECT_DOUBLE_EQ(c.weightKG, 12);
    // These flags tell a member that did not come from one that came empty; here both members
    // came.
    EXPECT_FALSE(c.executionMessageMancante);
    EXPECT_FALSE(c.labelsMancanti);
    // Byte for byte again, so the numbers must come out as they were written: 12 and not 12.0.
    EXPECT_EQ(r.AsJson(), kRispostaJson);

    // Numbers in exponent form, unknown members and nulls are read too.
    auto e = TCreateResult::FromJson(
        R"({"createResponse":{"weightKG":1.2E0,"volumeM3":3.6E-2,"nuovo":{"a":[1]},"disclaimer":null,"seriesNumber":5.0}})");
    EXPECT_DOUBLE_EQ(e.createResponse.weightKG, 1.2);
    // 5.0 is accepted for a whole number because its fraction is zero; 1.5 for such a member
    // raises, as the unreadable cases show.
    EXPECT_EQ(e.createResponse.seriesNumber, 5);
    // The exponent form is not kept: 3.6E-2 is written back as 0.036.
    EXPECT_TRUE(Contiene(e.AsJson(), R"("volumeM3":0.036,"weightKG":1.2})")) << e.AsJson();
}

TEST(BrtCreateResult, AReplyWithoutExecutionMessageOrLabelsSaysSo) {
    // An explicit null and an absent member are treated alike: the first stands for
    // executionMessage, the second for labels.
    auto vuota = TCreateResult::FromJson(R"({"createResponse":{"executionMessage":null}})");
    EXPECT_TRUE(vuota.createResponse.executionMessageMancante);
    EXPECT_TRUE(vuota.createResponse.labelsMancanti);
    // The code stays 0, the same as in a successful reply, so a caller must look at
    // executionMessageMancante before trusting the code.
    EXPECT_EQ(vuota.createResponse.executionMessage.code, 0);
    EXPECT_TRUE(vuota.createResponse.labels.label.empty());
    // The stored copy shows what came: neither member is made up.
    const auto scritta = vuota.AsJson();
    EXPECT_FALSE(Contiene(scritta, "executionMessage")) << scritta;
    EXPECT_FALSE(Contiene(scritta, "labels")) << scritta;
    EXPECT_TRUE(Contiene(scritta, R"({"createResponse":{"alphanumericSenderReference":"",)")) << scritta;
    // Reading the stored copy gives the same answer as the first reading: the absence survives the
    // round trip.
    EXPECT_TRUE(TCreateResult::FromJson(scritta).createResponse.labelsMancanti);

    // Empty objects count as received, so the flags stay false and the copy is written with both
    // members at their defaults.
    auto senzaLista = TCreateResult::FromJson(R"({"createResponse":{"executionMessage":{},"labels":{}}})");
    EXPECT_FALSE(senzaLista.createResponse.executionMessageMancante);
    EXPECT_FALSE(senzaLista.createResponse.labelsMancanti);
    EXPECT_TRUE(Contiene(senzaLista.AsJson(), R"("executionMessage":{"code":0,"severity":"","codeDesc":"","message":""},)"
                                              R"("labels":{"label":[]})"));
    // A hand-made reply has both.
    EXPECT_TRUE(Contiene(TCreateResult().AsJson(), R"("labels":{"label":[]})"));
}

TEST(BrtCreateResult, UnreadableRepliesRaise) {
    // perche is the part of the message that points to the cause. For a wrong type it is the path
    // of the member, with list places counted from zero: in [{},"x"] the faulty element is
    // label[1]. The value 3000000000 is refused because it exceeds 2147483647, the greatest 32-bit
    // signed number.
    struct Caso {
        const char* json;
        const char* perche;
    } casi[] = {
        {"", "vuoto"},
        {"  \r\n", "vuoto"},
        {"<html>Bad gateway</html>", "JSON non valido"},
        {R"({"createResponse":{}} x)", "JSON non valido"},
        {"[]", "non è un oggetto"},
        {"null", "non è un oggetto"},
        {"{}", "\"createResponse\""},
        {R"({"createResponse":null})", "\"createResponse\""},
        {R"({"createResponse":[]})", "\"createResponse\""},
        {R"({"createResponse":{"arrivalDepot":166}})", "createResponse.arrivalDepot"},
        {R"({"createResponse":{"departureDepot":"172"}})", "createResponse.departureDepot"},
        {R"({"createResponse":{"departureDepot":1.5}})", "createResponse.departureDepot"},
        {R"({"createResponse":{"seriesNumber":3000000000}})", "createResponse.seriesNumber"},
        {R"({"createResponse":{"weightKG":"1.2"}})", "createResponse.weightKG"},
        {R"({"createResponse":{"executionMessage":"OK"}})", "createResponse.executionMessage"},
        {R"({"createResponse":{"executionMessage":{"code":"-7"}}})", "createResponse.executionMessage.code"},
        {R"({"createResponse":{"labels":[]}})", "createResponse.labels"},
        {R"({"createResponse":{"labels":{"label":{}}}})", "createResponse.labels.label"},
        {R"({"createResponse":{"labels":{"label":[{},"x"]}}})", "createResponse.labels.label[1]"},
        {R"({"createResponse":{"labels":{"label":[{"stream":5}]}}})", "createResponse.labels.label[0].stream"},
    };
    for (const auto& c : casi) {
        const auto errore = Errore([&] { TCreateResult::FromJson(c.json); });
        // The common beginning is checked apart from the cause, because callers show or search the
        // two together.
        EXPECT_TRUE(Contiene(errore, "Risposta BRT non leggibile: ")) << c.json << " -> " << errore;
        EXPECT_TRUE(Contiene(errore, c.perche)) << c.json << " -> " << errore;
    }
}

TEST(BrtSettings, TheServiceAddressComesFromCorrieri) {
    test::TempDir home;
    // With no settings file in the directory the address is empty and loading does not raise; the
    // missing address is reported only when a call is made.
    EXPECT_EQ(platform::LoadServerEnvironment(home.Path()).corrieri.brtUrl, "");
    home.Write("ParametriQuarzelFerrant.ini",
               "[SERVIZI]\nTimeoutConnessioneSecondi=3\nTimeoutRichiestaSecondi=7\n[CORRIERI]\nBRT_URL=https://api.brt.it/\n");
    const auto env = platform::LoadServerEnvironment(home.Path());
    EXPECT_EQ(env.corrieri.brtUrl, "https://api.brt.it/");
    const auto servizio = TBrtShipmentService::DaAmbiente(env);
    // The configured address ends in "/", yet the joined one has a single slash before "rest".
    EXPECT_EQ(servizio.CreateUrl(), "https://api.brt.it/rest/v1/shipments/shipment");
    // The limits come from the [SERVIZI] section, in seconds, and not from [CORRIERI], where the
    // address is.
    EXPECT_EQ(servizio.Limiti.connectTimeout, std::chrono::seconds(3));
    EXPECT_EQ(servizio.Limiti.requestTimeout, std::chrono::seconds(7));
}

// GoogleTest builds a new fixture for each test, so the list of received requests and the parcel
// numbering of the fake start afresh every time.
struct BrtCreateCall : ::testing::Test {
    BrtCreateCall() : servizio(fake.Indirizzo(), platform::HttpClientSettings{}) {
        // Set explicitly, so that a fake that stops answering fails the test within seconds.
        servizio.Limiti.connectTimeout = std::chrono::seconds(2);
        servizio.Limiti.requestTimeout = std::chrono::seconds(5);
    }
    // Must stay above servizio: members are built in the order of declaration, and the constructor
    // asks the fake for its address to build the service.
    test::FakeBrt fake;
    TBrtShipmentService servizio;
};

TEST_F(BrtCreateCall, PostsTheRequestAndReadsOneLabelPerParcel) {
    const auto richiesta = Piena();
    const auto r = servizio.Create(richiesta);

    const auto ricevute = fake.Ricevute();
    // ASSERT and not EXPECT, because the lines below index the list and would read past its end if
    // nothing had arrived.
    ASSERT_EQ(ricevute.size(), 1u);
    EXPECT_EQ(ricevute[0].method, "POST");
    EXPECT_EQ(ricevute[0].target, "/rest/v1/shipments/shipment");
    EXPECT_EQ(ricevute[0].Header("Content-Type"), "application/json");
    // No credentials travel in the headers; the account is inside the body.
    EXPECT_EQ(ricevute[0].Header("Authorization"), "");
    // The body is the full request with the real password. The masked copy is for storage only,
    // and sending it would make the login fail.
    EXPECT_EQ(ricevute[0].body, richiesta.AsJson());
    ASSERT_EQ(fake.Creazioni().size(), 1u);
    // The fake has parsed the body, so this shows the weight arriving as a JSON number, already
    // rounded from 1.25.
    EXPECT_EQ(fake.Creazioni()[0].at("createData").at("weightKG"), 1.2);

    const auto& c = r.createResponse;
    EXPECT_EQ(c.executionMessage.code, 0) << c.executionMessage.message;
    EXPECT_EQ(c.executionMessage.GetSeverity(), TSeverity::sInfo);
    EXPECT_EQ(c.consigneeCompanyName, "Caffè \"Il Moro\" S.r.l.");
    EXPECT_EQ(c.consigneeProvinceAbbreviation, "VR");
    EXPECT_EQ(c.departureDepot, 172);
    EXPECT_EQ(c.numberOfParcels, 3);
    EXPECT_DOUBLE_EQ(c.weightKG, 1.2);
    EXPECT_DOUBLE_EQ(c.volumeM3, 0.036);
    EXPECT_EQ(c.arrivalTerminal, "66");
    EXPECT_EQ(c.seriesNumber, 10);
    ASSERT_EQ(c.labels.label.size(), 3u);
    // The expected script depends on the parcel's identifier, so a stream attached to the wrong
    // label would be noticed.
    for (const auto& e : c.labels.label) EXPECT_EQ(e.GetZPLScript(), test::FakeBrt::ScriptEtichetta(e.parcelID));
    EXPECT_EQ(c.labels.label[0].parcelID, "0590000000000000001");
    EXPECT_EQ(c.labels.label[2].parcelID, "0590000000000000003");

    // An address written with a final "/" reaches the same resource.
    servizio.BaseUrl = fake.Indirizzo() + "/";
    auto richiesta2 = richiesta;
    richiesta2.createData.numberOfParcels = 1;
    const auto r2 = servizio.Create(richiesta2);
    EXPECT_EQ(fake.Ricevute().at(1).target, "/rest/v1/shipments/shipment");
    ASSERT_EQ(r2.createResponse.labels.label.size(), 1u);
    // The fake goes on counting: the first call used parcels 1 to 3, so the only parcel of the
    // second is number 4.
    EXPECT_EQ(r2.createResponse.labels.label[0].parcelID, "0590000000000000004");
}

TEST_F(BrtCreateCall, RefusalsAndScriptedOutcomesAreReadWhateverTheStatus) {
    // A wrong password: BRT answers 401 with its refusal in the usual form.
    auto sbagliata = Piena();
    sbagliata.account.password = "altra";
    // Create returns normally here. A refusal by the service is a result and not an exception, so
    // every caller has to examine the execution message.
    auto r = servizio.Create(sbagliata);
    EXPECT_EQ(r.createResponse.executionMessage.code, -7);
    EXPECT_EQ(r.createResponse.executionMessage.CodeToStr(), "Login fallito");
    EXPECT_EQ(r.createResponse.executionMessage.GetSeverity(), TSeverity::sError);

    // A normalised address with fewer labels than parcels.
    fake.Esito({4, "WARNING", "Address normalized", "", 2});
    r = servizio.Create(Piena());
    EXPECT_EQ(r.createResponse.executionMessage.code, 4);
    EXPECT_EQ(r.createResponse.labels.label.size(), 2u);

    // No number of labels is given and the code is an error, so the fake sends none. The Italian
    // text comes from the code, while message carries the service's own detail.
    fake.Esito({-64, "ERROR", "Parcel numbering error", "Numerazione esaurita"});
    r = servizio.Create(Piena());
    EXPECT_EQ(r.createResponse.executionMessage.CodeToStr(), "Errore in numerazione pacco");
    EXPECT_EQ(r.createResponse.executionMessage.message, "Numerazione esaurita");
    EXPECT_TRUE(r.createResponse.labels.label.empty());

    // The fake refuses a request that lacks a member the service needs.
    platform::HttpCall a_mano{"POST", fake.Indirizzo() + test::FakeBrt::kRisorsa, {{"Content-Type", "application/json"}},
                              R"({"account":{"userID":"1020304","password":"Brt-s3gr3t0!"},"createData":{}})"};
    // Goes through SendHttp directly, because Create would write every member and could not
    // produce this incomplete request.
    auto risposta = TCreateResult::FromJson(platform::SendHttp(a_mano, servizio.Limiti).body);
    EXPECT_EQ(risposta.createResponse.executionMessage.code, -5);
    EXPECT_EQ(risposta.createResponse.executionMessage.message, "createData.network mancante");
    // Counts the wrong password, the two scripted outcomes and the hand-made call: the fake
    // records refused creations too.
    EXPECT_EQ(fake.Creazioni().size(), 4u);
}

TEST_F(BrtCreateCall, NoAnswerOrAnUnreadableOneRaisesWithoutThePassword) {
    // The first rows show that the status and the size of the body enter the message: "<html>Bad
    // gateway</html>" is 24 bytes. A 200 with a wrong member raises just the same. In the last row
    // no answer reaches the client, so the status given there does not matter.
    struct Caso {
        test::RispostaFinta risposta;
        const char* perche;
    } casi[] = {
        {{500, "Internal Server Error", ""}, "Risposta del servizio BRT non leggibile (HTTP 500, 0 byte): testo vuoto"},
        {{502, "Bad Gateway", "<html>Bad gateway</html>"}, "(HTTP 502, 24 byte): JSON non valido"},
        {{200, "OK", R"({"createResponse":{"labels":{"label":[{"stream":5}]}}})"}, "createResponse.labels.label[0].stream"},
        {{200, "OK", "", std::chrono::milliseconds(0), true}, "Nessuna risposta dal servizio BRT (http://127.0.0.1:"},
    };
    test::LogCapture log;
    // At debug level the log holds as much as possible, which is the hardest case for keeping the
    // password out of it. The level is global to the process, so it is set back to info below.
    spdlog::set_level(spdlog::level::debug);
    for (const auto& c : casi) {
        // The handler captures this copy by value, so it does not depend on the loop's row for as
        // long as the fake keeps it.
        const auto risposta = c.risposta;
        fake.Copione([risposta](const test::RichiestaRicevuta&) { return risposta; });
        const auto errore = Errore([&] { servizio.Create(Piena()); });
        EXPECT_TRUE(Contiene(errore, c.perche)) << errore;
        EXPECT_FALSE(Contiene(errore, "Brt-s3gr3t0!")) << errore;
    }
    // Nothing listens on this port, so the connection itself fails; the message begins like that
    // of a connection lost later.
    servizio.BaseUrl = "http://127.0.0.1:" + std::to_string(test::PortaChiusa());
    EXPECT_TRUE(Contiene(Errore([&] { servizio.Create(Piena()); }), "Nessuna risposta dal servizio BRT"));
    spdlog::set_level(spdlog::level::info);
    // Shows that the call was logged and captured; without it the next check could pass on an
    // empty log.
    EXPECT_TRUE(log.Contains("BRT POST http://127.0.0.1:")) << log.Text();
    EXPECT_FALSE(log.Contains("Brt-s3gr3t0!")) << log.Text();
}

TEST_F(BrtCreateCall, AnEmptyAddressRaisesBeforeAnyTraffic) {
    // Blanks alone count as no address.
    for (const char* indirizzo : {"", "  "}) {
        servizio.BaseUrl = indirizzo;
        // Compared whole, because the message tells the user which section and key to fill in.
        EXPECT_EQ(Errore([&] { servizio.Create(Piena()); }),
                  "BRT Shipment Rest API - indirizzo del servizio non impostato ([CORRIERI] BRT_URL)");
    }
    // The address is checked before anything is sent, so the request with its password does not
    // leave the process.
    EXPECT_TRUE(fake.Ricevute().empty());
}

TEST_F(BrtCreateCall, ASlowServiceEndsAtTheTimeLimit) {
    // The limit of 1 second must stay well below the delay of 2500 ms, and the bound checked at
    // the end must lie between the two.
    servizio.Limiti.connectTimeout = std::chrono::seconds(1);
    servizio.Limiti.requestTimeout = std::chrono::seconds(1);
    // Lets the fake build its regular good answer and only delays it, so the time limit is the one
    // thing that can make the call fail.
    fake.Copione([this](const test::RichiestaRicevuta& r) {
        auto risposta = fake.Servizio(r);
        risposta.ritardo = std::chrono::milliseconds(2500);
        return risposta;
    });
    // A steady clock, so an adjustment of the system time during the test cannot falsify the
    // duration.
    const auto inizio = std::chrono::steady_clock::now();
    const auto errore = Errore([&] { servizio.Create(Piena()); });
    const auto durata = std::chrono::steady_clock::now() - inizio;
    // Without the limit the late answer, a good one, would be read.
    EXPECT_TRUE(Contiene(errore, "Nessuna risposta dal servizio BRT")) << errore;
    // The limit is 1000 ms and the answer is due after 2500 ms. Ending before 2300 ms proves that
    // the call did not wait for the answer, and leaves 1300 ms of slack for a slow machine.
    EXPECT_LT(durata, std::chrono::milliseconds(2300));
}

}  // namespace
}  // namespace quarzel::carriers
