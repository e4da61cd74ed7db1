// The five user endpoints through the real server process. The suite runs
// twice: with embedded databases, and with every database on a Firebird
// server named localhost:/path ("tcp:" tests).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "db/Query.h"
#include "db/Transaction.h"
#include "support/HttpTestClient.h"
#include "support/UserHome.h"

namespace quarzel::test {
namespace {

using boost::json::parse;

// Runs a server process over a new home of user data for each test and checks the answers it gives
// over HTTP. Post sends a body with JSON headers, and Json builds on it with the checks of a good
// answer and the parsing, so error answers are tested with Post or the plain client. Answers are
// compared as parsed values: spaces and the order of members do not count, but the order of arrays
// and the difference between "1" and 1 do. The last two tests repeat some requests on a home
// without language data and on a server with no user data prepared.
struct UserEndpoints : ::testing::Test {
    // gtest builds a fixture without arguments, so the default applies to TEST_F(UserEndpoints,
    // ...); the derived fixture further down passes false.
    explicit UserEndpoints(bool languages = true)
        : server([this, languages](const TempDir& home) { data = std::make_unique<UserHome>(home, languages); }) {}

    HttpReply Post(const std::string& path, const std::string& body) {
        auto r = HttpRequestOnce(server.port, "POST", "/user" + path,
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}}, body);
        // A gtest ASSERT cannot be used in a function that returns a value, so a missing answer
        // throws and ends the test here.
        if (!r) throw std::runtime_error("no answer from " + path);
        return *r;
    }
    boost::json::value Json(const std::string& path, const std::string& body) {
        auto r = Post(path, body);
        // A wrong status is reported with the body but does not stop the helper; a body that is
        // not JSON then throws in parse.
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=UTF-8");
        return parse(r.body);
    }

    // Must stay declared before server: the server's initializer assigns it through the lambda,
    // and a pointer constructed later would be reset to null. It also outlives the server, as
    // members are destroyed in reverse order.
    std::unique_ptr<UserHome> data;
    RunningServer server;
};

// A refused login still has HTTP status 200 and says so in Status. A wrong password gives UserId
// 0, while luca is refused with his own id and company. "Mario" logs in as "mario" does, quotes in
// the fields stay plain data, and an empty object counts as a failed login.
TEST_F(UserEndpoints, Login) {
    struct Case {
        const char* body;
        const char* answer;
    } cases[] = {
        {R"({"Utente": "mario", "Password": "segreto"})",
         R"({"Status": "1", "Messaggio": "", "UserId": 1, "Ditta": "MAGAZZINO SUD"})"},
        {R"({"Utente": "Mario", "Password": "segreto"})",
         R"({"Status": "1", "Messaggio": "", "UserId": 1, "Ditta": "MAGAZZINO SUD"})"},
        {R"({"Utente": "mario", "Password": "sbagliata"})", R"({"Status": "0", "Messaggio": "", "UserId": 0, "Ditta": ""})"},
        {R"({"Utente": "luca", "Password": "pw"})",
         R"({"Status": "0", "Messaggio": "", "UserId": 2, "Ditta": "MAGAZZINO SUD"})"},
        {R"({"Utente": "x' OR '1'='1", "Password": "x' OR '1'='1"})",
         R"({"Status": "0", "Messaggio": "", "UserId": 0, "Ditta": ""})"},
        {R"({})", R"({"Status": "0", "Messaggio": "", "UserId": 0, "Ditta": ""})"},
    };
    for (const auto& c : cases) EXPECT_EQ(Json("/login", c.body), parse(c.answer)) << c.body;
    // Neither the passwords tried nor the database's are in the log.
    const std::string log = server.Log();
    // Read after the whole loop, so the log covers the accepted and the refused attempts.
    for (const std::string& segreto : {std::string("segreto"), std::string("sbagliata"), TestDbPassword()})
        EXPECT_EQ(log.find(segreto), std::string::npos) << "secret in the log: " << segreto;
}

TEST_F(UserEndpoints, CompanyListAndChoice) {
    EXPECT_EQ(Json("/ditte", R"({"UserId": 1, "Utente": "mario", "Ditta": "", "Password": ""})"),
              parse(R"({"Status": "1", "Messaggio": "", "Ditte": ["MAGAZZINO SUD", "Società Nord"]})"));
    // An unknown user is no error: Status stays "1" and the list is empty.
    EXPECT_EQ(Json("/ditte", R"({"UserId": 42})"), parse(R"({"Status": "1", "Messaggio": "", "Ditte": []})"));

    EXPECT_EQ(Json("/settaDitta", R"({"UtenteId": 1, "Ditta": "Società Nord"})"),
              parse(R"({"Status": "1", "Messaggio": ""})"));
    EXPECT_EQ(Json("/settaDitta", R"({"UtenteId": 2, "Ditta": "Non sua: perché più è"})"),
              parse(R"({"Status": "1", "Messaggio": ""})"));
    // Reads the table on a connection of its own, next to the server's. Firebird shows no
    // uncommitted data to others, so the new values appear here only if the server has committed
    // them.
    db::Connection c;
    c.Open(data->Users().Params());
    db::Transaction t(c);
    // The order by CODICE makes the first row user 1 and the second user 2.
    db::Query q(t, "SELECT CODICE, DITTA FROM UTENTI WHERE CODICE IN (1, 2) ORDER BY CODICE");
    q.Open();
    EXPECT_EQ(q.FieldByName("DITTA").AsString(), "Società Nord");
    q.Next();
    EXPECT_EQ(q.FieldByName("DITTA").AsString(), "Non sua: perché più è");
    // The new company comes back at the next login, accented letters intact.
    EXPECT_EQ(Json("/login", R"({"Utente": "mario", "Password": "segreto"})").as_object().at("Ditta").as_string(),
              "Società Nord");
    EXPECT_EQ(Json("/login", R"({"Utente": "luca", "Password": "pw"})").as_object().at("Ditta").as_string(),
              "Non sua: perché più è");
}

TEST_F(UserEndpoints, ScreenTextsInTheUsersLanguages) {
    // lblNota has a text in language 1 and none in language 2: it is listed once, with no empty
    // entry for the other. The array must also come in this order, by component and then by
    // language.
    EXPECT_EQ(Json("/lingue", R"({"UtenteId": 1, "Ditta": "MAGAZZINO SUD", "Progetto": 1, "Situazione": 10})"),
              parse(R"({"Lingue": [
                  {"ComponentName": "lblCollo", "CodiceLingua": 1, "Testo": "Collo"},
                  {"ComponentName": "lblCollo", "CodiceLingua": 2, "Testo": "Parcel"},
                  {"ComponentName": "lblNota", "CodiceLingua": 1, "Testo": "Perché è già là? Più giù"}],
                  "Lingua1": 1, "Lingua2": 2})"));
    // One language set, the other null.
    auto luca = Json("/lingue", R"({"UtenteId": 2, "Progetto": 1, "Situazione": 11})").as_object();
    // A null language comes out as the number 0, and the request needs no Ditta.
    EXPECT_EQ(luca.at("Lingua1").to_number<int>(), 1);
    EXPECT_EQ(luca.at("Lingua2").to_number<int>(), 0);
    EXPECT_EQ(luca.at("Lingue").as_array().size(), 1u);
    // No language, or no user: nothing.
    for (const char* body : {R"({"UtenteId": 4, "Progetto": 1, "Situazione": 10})",
                             R"({"UtenteId": 99, "Progetto": 1, "Situazione": 10})"})
        EXPECT_EQ(Json("/lingue", body), parse(R"({"Lingue": [], "Lingua1": 0, "Lingua2": 0})")) << body;
}

TEST_F(UserEndpoints, FunctionKeyRules) {
    EXPECT_EQ(Json("/pulsanti", R"({"UtenteId": 1, "Ditta": "MAGAZZINO SUD", "Pulsante": 1})"),
              parse(R"({"Status": "1", "Messaggio": "", "Regole": "INGRESSO;PALLET;COLLO"})"));
    // The \r in this raw string are JSON escapes, so after parsing the message holds real carriage
    // returns as line breaks. A key without rules is an answer with Status "-2", not an HTTP
    // error.
    EXPECT_EQ(Json("/pulsanti", R"({"UtenteId": 1, "Ditta": "MAGAZZINO SUD", "Pulsante": 7})"),
              parse(R"({"Status": "-2", "Regole": "",
                        "Messaggio": "Pulsante non\rinizializzato.\randare nella\rsezione di\rInizializzazione\rRegole Quenby"})"));
    // No archive configured for the company: the framework's error answer.
    auto r = Post("/pulsanti", R"({"UtenteId": 4, "Ditta": "MAGAZZINO SUD", "Pulsante": 1})");
    // Post is used here because Json would report the 500 as a failure.
    EXPECT_EQ(r.status, 500);
    EXPECT_FALSE(parse(r.body).as_object().contains("Status"));
}

TEST_F(UserEndpoints, BindingErrorsAndWrongRequests) {
    // Post fixes both headers, so the cases that vary them call the client directly.
    auto r = HttpRequestOnce(server.port, "POST", "/user/login", {{"Content-Type", "text/plain"}, {"Accept", "*/*"}},
                             R"({"Utente": "mario"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    // The exception's text travels in the HTTP reason phrase, so its wording is part of the
    // answer.
    EXPECT_EQ(r->reason, "Body ContentType \"text/plain\" not supported [EMVCDeserializationException]");
    auto html = HttpRequestOnce(server.port, "POST", "/user/login", {{"Content-Type", "text/html"}, {"Accept", "*/*"}}, "{}");
    EXPECT_EQ(html->status, 500);
    EXPECT_EQ(parse(html->body).as_object().at("message").as_string(), "Not Implemented");
    EXPECT_EQ(Post("/login", "not json").status, 500);
    EXPECT_EQ(HttpRequestOnce(server.port, "POST", "/user/login", {{"Content-Type", "application/json"}}, "{}")->status, 404);
    EXPECT_EQ(HttpRequestOnce(server.port, "POST", "/user/login",
                              {{"Content-Type", "application/json"}, {"Accept", "text/html"}}, "{}")->status, 404);
    EXPECT_EQ(HttpRequestOnce(server.port, "POST", "/user/login",
                              {{"Content-Type", "application/json"}, {"Accept", "text/html, */*"}}, "{}")->status, 200);
    EXPECT_EQ(HttpRequestOnce(server.port, "GET", "/user/login", {{"Accept", "*/*"}})->status, 404);
}

struct UserEndpointsWithoutLanguages : UserEndpoints {
    UserEndpointsWithoutLanguages() : UserEndpoints(false) {}
};

// The same user and screen give three texts when the languages are there. Here the answer is the
// one for a user without languages, still with status 200, and the login goes on working.
TEST_F(UserEndpointsWithoutLanguages, TextsAreEmptyWithoutError) {
    EXPECT_EQ(Json("/lingue", R"({"UtenteId": 1, "Progetto": 1, "Situazione": 10})"),
              parse(R"({"Lingue": [], "Lingua1": 0, "Lingua2": 0})"));
    EXPECT_EQ(Json("/login", R"({"Utente": "mario", "Password": "segreto"})").as_object().at("Status").as_string(), "1");
}

// A plain TEST, because the fixture would fill the home with user data. The list of companies
// still answers "1", the login is an ordinary refusal, and just the choice of a company, which has
// to write, reports "-1".
TEST(UserEndpointsWithoutIni, AnswerAsWithoutUsers) {
    RunningServer server;
    auto post = [&](const char* path, const char* body) {
        auto r = HttpRequestOnce(server.port, "POST", std::string("/user") + path,
                                 {{"Content-Type", "application/json"}, {"Accept", "*/*"}}, body);
        return parse(r->body);
    };
    EXPECT_EQ(post("/login", R"({"Utente": "mario", "Password": "segreto"})"),
              parse(R"({"Status": "0", "Messaggio": "", "UserId": 0, "Ditta": ""})"));
    EXPECT_EQ(post("/ditte", R"({"UserId": 1})"), parse(R"({"Status": "1", "Messaggio": "", "Ditte": []})"));
    EXPECT_EQ(post("/settaDitta", R"({"UtenteId": 1, "Ditta": "X"})"), parse(R"({"Status": "-1", "Messaggio": ""})"));
}

}  // namespace
}  // namespace quarzel::test
