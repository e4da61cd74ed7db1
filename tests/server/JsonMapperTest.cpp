// Binding JSON bodies to records and rendering records.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "server/JsonMapper.h"
#include "server/MVCErrors.h"
#include "server/Request.h"
#include "server/Response.h"
#include "server/Sessione.h"

namespace quarzel::server {
namespace {

// The mapper reaches the members of a record through its Boost.Describe listing, so a member left
// out of that listing would be neither bound nor rendered. This record appears below both as a
// list element and as a single nested member.
struct TRiga {
    std::string Codice;
    double Peso = 0;
};
BOOST_DESCRIBE_STRUCT(TRiga, (), (Codice, Peso))

struct TProvaRequest : TRequest {
    // The test value 9007199254740993 is 2^53 + 1, which a double cannot hold. A binder that
    // passed integers through a double would give 9007199254740992.
    std::int64_t Grande = 0;
    std::int16_t Piccolo = 0;
    double Importo = 0;
    bool Attivo = false;
    std::vector<std::string> Codici;
    std::vector<TRiga> Righe;
    TRiga Testata;
};
BOOST_DESCRIBE_STRUCT(TProvaRequest, (TRequest), (Grande, Piccolo, Importo, Attivo, Codici, Righe, Testata))

struct TProvaResponse : TResponse {
    std::int32_t Attesi = 0;
    std::vector<TRiga> Righe;
    using TResponse::TResponse;
};
BOOST_DESCRIBE_STRUCT(TProvaResponse, (TResponse), (Attesi, Righe))

TEST(JsonBinding, CopiesEveryTypeAndInheritedMembersFlat) {
    auto r = json::Bind<TProvaRequest>(R"({
        "UtenteId": 5, "Ditta": "Società è", "Grande": 9007199254740993, "Piccolo": -7,
        "Importo": 12.5, "Attivo": true, "Codici": ["a", "b"],
        "Righe": [{"Codice": "R1", "Peso": 1}, {"Codice": "R2"}], "Testata": {"Codice": "T", "Peso": 2.25}})");
    EXPECT_EQ(r.UtenteId, 5);
    EXPECT_EQ(r.Ditta, "Società è");
    EXPECT_EQ(r.Grande, 9007199254740993LL);
    EXPECT_EQ(r.Piccolo, -7);
    EXPECT_DOUBLE_EQ(r.Importo, 12.5);
    EXPECT_TRUE(r.Attivo);
    EXPECT_EQ(r.Codici, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(r.Righe.size(), 2u);
    EXPECT_EQ(r.Righe[0].Codice, "R1");
    EXPECT_DOUBLE_EQ(r.Righe[0].Peso, 1.0);
    EXPECT_EQ(r.Righe[1].Codice, "R2");
    // The second row has no "Peso", so the member keeps its initial 0; absence is not an error in
    // nested records either.
    EXPECT_DOUBLE_EQ(r.Righe[1].Peso, 0.0);
    EXPECT_EQ(r.Testata.Codice, "T");
}

TEST(JsonBinding, AbsentMembersStayEmptyAndUnknownOnesAreIgnored) {
    // Names match by exact case, so "ditta" counts as unknown and Ditta stays empty. An unknown
    // member may hold a nested value, which is skipped whole.
    auto r = json::Bind<TRequest>(R"({"UtenteId": 5, "Sconosciuto": {"x": [1, 2]}, "ditta": "lower case is another name"})");
    EXPECT_EQ(r.UtenteId, 5);
    EXPECT_EQ(r.Ditta, "");
    // A null for a string member binds as the empty string and is not refused.
    auto s = json::Bind<TSessione>(R"({"UserId": 3, "Password": null})");
    EXPECT_EQ(s.UserId, 3);
    EXPECT_EQ(s.Password, "");
    auto e = json::Bind<TProvaRequest>("{}");
    EXPECT_EQ(e.UtenteId, 0);
    EXPECT_FALSE(e.Attivo);
    EXPECT_TRUE(e.Righe.empty());
}

TEST(JsonBinding, IntegralNumbersWrittenAsDecimalsAreIntegers) {
    // The parser gives 5.0 as a double. It is accepted because it has no fractional part, while
    // 5.5 is refused in the next test.
    EXPECT_EQ(json::Bind<TRequest>(R"({"UtenteId": 5.0})").UtenteId, 5);
    EXPECT_EQ(json::Bind<TRequest>(R"({"UtenteId": -2147483648})").UtenteId, INT32_MIN);
}

TEST(JsonBinding, RefusesWhatIsNotAnObjectOrHasWrongTypes) {
    // The first five bodies are not JSON objects or are cut short. The others carry one wrong
    // member each: 2147483648 is one above the int32 maximum, 40000 exceeds the int16 maximum of
    // 32767, and 18446744073709551615 fits only an unsigned 64-bit integer. Strings are not
    // converted to numbers, nor numbers to booleans.
    const char* bad[] = {
        "",
        "not json",
        "[1,2]",
        "\"text\"",
        "{\"UtenteId\": 1",
        R"({"UtenteId": "5"})",
        R"({"UtenteId": 5.5})",
        R"({"UtenteId": 2147483648})",
        R"({"UtenteId": true})",
        R"({"Ditta": 5})",
        R"({"Ditta": ["a"]})",
        R"({"Piccolo": 40000})",
        R"({"Grande": 18446744073709551615})",
        R"({"Attivo": 1})",
        R"({"Importo": "1.5"})",
        R"({"Codici": "a"})",
        R"({"Codici": [1]})",
        R"({"Righe": {"Codice": "x"}})",
        R"({"Righe": [{"Peso": "heavy"}]})",
        R"({"Testata": 3})",
    };
    // Only the deserialization exception is caught, so another exception type would escape the
    // loop and fail the test.
    for (const char* body : bad) {
        try {
            json::Bind<TProvaRequest>(body);
            ADD_FAILURE() << "bound: " << body;
        } catch (const EMVCDeserializationException& e) {
            EXPECT_STRNE(e.what(), "") << body;
        }
    }
}

TEST(JsonRendering, RendersEveryMemberFlatWithStringsNeverNull) {
    TProvaResponse r(-1);
    r.Attesi = 12;
    r.Righe = {{"R1", 1.5}};
    auto v = boost::json::parse(json::Render(r));
    // Comparing parsed values leaves member order and spacing out of the check. Status is a string
    // even though the record was built from the integer -1.
    EXPECT_EQ(v, boost::json::parse(R"({"Status": "-1", "Messaggio": "", "Attesi": 12, "Righe": [{"Codice": "R1", "Peso": 1.5}]})"));
}

TEST(JsonRendering, TResponseIsBuiltThreeWays) {
    EXPECT_EQ(TResponse("1").Status, "1");
    EXPECT_EQ(TResponse(0).Status, "0");
    EXPECT_EQ(TResponse(-2).Status, "-2");
    TResponse m("0", "Collo già\rpresente");
    // Here the exact text is compared, so order, compact form and escaping count. The message
    // holds a real carriage return, which must come out as the two characters \r, while the
    // accented letter stays as it is.
    EXPECT_EQ(json::Render(m), R"({"Status":"0","Messaggio":"Collo già\rpresente"})");
}

TEST(JsonRendering, RoundTripsTheSessionRecord) {
    TSessione s{7, "mario", "Società", "segreto"};
    auto back = json::Bind<TSessione>(json::Render(s));
    EXPECT_EQ(back.UserId, 7);
    EXPECT_EQ(back.Utente, "mario");
    EXPECT_EQ(back.Ditta, "Società");
    EXPECT_EQ(back.Password, "segreto");
}

}  // namespace
}  // namespace quarzel::server
