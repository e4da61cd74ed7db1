// What an action's client receives: rendered records, bare texts, the
// framework's error answers, and the system controller's local-only routes.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "platform/Errors.h"
#include "server/AppWebModule.h"
#include "server/MVCController.h"
#include "server/Request.h"
#include "server/Response.h"
#include "server/SystemController.h"

namespace quarzel::server {
namespace {

// A kind of its own, to check that the answer carries the name of the thrown type and not that of
// its base.
QUARZEL_ERROR_KIND(EProvaFallita, Exception);

struct TProvaLoginRequest {
    std::string Utente;
    std::string Password;
};
// The described names are the JSON member names that BodyAs binds, so renaming a field changes the
// accepted body.
BOOST_DESCRIBE_STRUCT(TProvaLoginRequest, (), (Utente, Password))

class TProvaController : public TMVCController {
public:
    using TMVCController::TMVCController;
    // Paths are joined to the controller's prefix, so Login answers POST /prova/login. Named and
    // Plain give no content type; they only throw.
    static ControllerDef Routes() {
        using C = TProvaController;
        return {"TProvaController", "/prova",
                {
                    {.name = "Login", .methods = {"POST"}, .path = "/login", .produces = "application/json",
                     .handler = Act(&C::Login)},
                    {.name = "Ditta", .methods = {"POST"}, .path = "/ditta", .produces = "application/json",
                     .handler = Act(&C::Ditta)},
                    {.name = "Named", .methods = {"POST"}, .path = "/named", .handler = Act(&C::Named)},
                    {.name = "Plain", .methods = {"POST"}, .path = "/plain", .handler = Act(&C::Plain)},
                }};
    }
    HttpAnswer Login() {
        // An unsuitable content type or body throws here, so Render is not reached and the engine
        // makes the error answer.
        auto req = BodyAs<TProvaLoginRequest>();
        return Render(TResponse("1", req.Utente));
    }
    HttpAnswer Ditta() {
        auto req = BodyAs<TRequest>();
        // A body without Ditta still binds and leaves the field empty, so the action itself has to
        // notice and answer.
        if (req.Ditta.empty()) return RenderText("Ditta mancante");
        return Render(TResponse(1));
    }
    HttpAnswer Named() { throw EProvaFallita("Qualcosa è andato storto"); }
    HttpAnswer Plain() { throw std::runtime_error("plain failure"); }
};

// Each test gets a new engine. Only TProvaController is added, yet the /system routes answer too,
// because the engine brings them itself.
struct EngineTest : ::testing::Test {
    EngineTest() : engine({}, ConfigurazioneMotore()) { engine.AddController(TProvaController::Routes()); }

    // Takes a request through the engine without a socket: find the route, then execute it, or
    // build the not-found answer when there is none. The remote address is local by default, which
    // the /system routes require.
    HttpAnswer Send(std::string method, std::string path, std::vector<std::pair<std::string, std::string>> headers,
                    std::string body = {}, std::string remote = "127.0.0.1") {
        HttpRequest r{std::move(method), std::move(path), {}, std::move(headers), std::move(body), std::move(remote)};
        auto route = engine.Find(r);
        return route ? engine.Execute(*route, r) : engine.NotFound(r);
    }

    TMVCEngine engine;
};

// Checks the shape shared by the status 500 answers. The HTTP reason joins message and kind, as in
// "plain failure [Exception]", while reasonstring in the body is the fixed word error.
void ExpectErrorAnswer(const HttpAnswer& a, std::string_view message, std::string_view kind) {
    EXPECT_EQ(a.status, 500u);
    EXPECT_EQ(a.reason, std::string(message) + " [" + std::string(kind) + "]");
    EXPECT_EQ(a.contentType, "application/json; charset=UTF-8");
    auto body = boost::json::parse(a.body).as_object();
    EXPECT_EQ(body.at("statuscode").to_number<int>(), 500);
    EXPECT_EQ(body.at("reasonstring").as_string(), "error");
    EXPECT_EQ(body.at("message").as_string(), message);
    EXPECT_EQ(body.at("classname").as_string(), kind);
    EXPECT_FALSE(body.contains("Status"));  // never to be taken for an answer of the action
}

TEST_F(EngineTest, RendersTheRecordUnderTheRouteContentType) {
    auto a = Send("POST", "/prova/login", {{"Content-Type", "application/json; charset=utf-8"}, {"Accept", "*/*"}},
                  R"({"Utente": "Mirò", "Password": "x"})");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.contentType, "application/json; charset=UTF-8");
    // Parsed values are compared, so spacing and the order of members do not matter.
    EXPECT_EQ(boost::json::parse(a.body), boost::json::parse(R"({"Status": "1", "Messaggio": "Mirò"})"));
}

TEST_F(EngineTest, SendsBareTextsUnchanged) {
    auto a = Send("POST", "/prova/ditta", {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                  R"({"UtenteId": 5})");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, "Ditta mancante");
    EXPECT_EQ(a.contentType, "application/json; charset=UTF-8");
}

TEST_F(EngineTest, BindingErrorsGiveTheFrameworkErrorAnswer) {
    // text/plain is refused with or without a charset, and the message quotes the header as sent,
    // or empty quotes when there is none. text/html ends in a different message and kind. Under
    // application/json the body is at fault: an array in place of an object, or a number where
    // Utente must be a string.
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string message;
        std::string kind;
    } cases[] = {
        {{{"Content-Type", "text/plain"}}, "{}", R"(Body ContentType "text/plain" not supported)",
         "EMVCDeserializationException"},
        {{{"Content-Type", "text/plain; charset=ISO-8859-1"}}, "{}",
         R"(Body ContentType "text/plain; charset=ISO-8859-1" not supported)", "EMVCDeserializationException"},
        {{}, "{}", R"(Body ContentType "" not supported)", "EMVCDeserializationException"},
        {{{"Content-Type", "text/html"}}, "{}", "Not Implemented", "EMVCException"},
        {{{"Content-Type", "application/json"}}, "[1]", "The body is not a JSON object", "EMVCDeserializationException"},
        {{{"Content-Type", "application/json"}}, R"({"Utente": 3})", R"(Member "Utente" must be a string)",
         "EMVCDeserializationException"},
    };
    for (auto& c : cases) {
        c.headers.emplace_back("Accept", "*/*");
        ExpectErrorAnswer(Send("POST", "/prova/login", c.headers, c.body), c.message, c.kind);
    }
}

TEST_F(EngineTest, ErrorsThatEscapeAnActionNameTheirKind) {
    ExpectErrorAnswer(Send("POST", "/prova/named", {}), "Qualcosa è andato storto", "EProvaFallita");
    // std::runtime_error has no kind of the framework's own and is reported under the general name
    // Exception.
    ExpectErrorAnswer(Send("POST", "/prova/plain", {}), "plain failure", "Exception");
}

TEST_F(EngineTest, UnknownRoutesAreNotFound) {
    auto a = Send("POST", "/prova/nothing", {{"Accept", "*/*"}});
    EXPECT_EQ(a.status, 404u);
    // The not-found body is a JSON object too, and lacks Status for the same reason as the error
    // answers.
    EXPECT_FALSE(boost::json::parse(a.body).as_object().contains("Status"));
}

TEST(SystemController, AnswersOnlyCallersOnThisMachine) {
    struct Case {
        const char* address;
        bool local;
    } cases[] = {{"127.0.0.1", true},     {"::1", true},           {"0:0:0:0:0:0:0:1", true},
                 {"::ffff:127.0.0.1", true}, {"127.0.0.2", false},  {"10.1.2.3", false},
                 {"::ffff:10.1.2.3", false}, {"fe80::1", false},     {"", false}};
    for (const auto& c : cases) EXPECT_EQ(IsLocalAddress(c.address), c.local) << c.address;
}

TEST_F(EngineTest, SystemRoutesPublishTheServer) {
    auto config = Send("GET", "/system/serverconfig.info", {{"Accept", "*/*"}});
    ASSERT_EQ(config.status, 200u);
    auto settings = boost::json::parse(config.body).as_object();
    // Settings are published as JSON strings, even numbers and booleans.
    EXPECT_EQ(settings.at("sessiontimeout").as_string(), "0");
    EXPECT_EQ(settings.at("default_content_type").as_string(), "application/json");
    EXPECT_EQ(settings.at("allow_unhandled_action").as_string(), "false");

    auto server = boost::json::parse(Send("GET", "/system/describeserver.info", {{"Accept", "*/*"}}).body).as_object();
    EXPECT_TRUE(server.contains("TProvaController"));
    EXPECT_TRUE(server.contains("TMVCSystemController"));

    auto platform = boost::json::parse(Send("GET", "/system/describeplatform.info", {{"Accept", "*/*"}}).body).as_object();
    for (const char* key : {"OS", "CPU_count", "CPU_architecture", "system_time"}) EXPECT_TRUE(platform.contains(key)) << key;

    // Only the caller's address differs from the requests above. The answer is 403 and not 404:
    // the route is found, then refused.
    for (const char* route : {"/system/serverconfig.info", "/system/describeserver.info", "/system/describeplatform.info"})
        EXPECT_EQ(Send("GET", route, {{"Accept", "*/*"}}, {}, "192.168.1.20").status, 403u) << route;
}

TEST(RoutingTable, RegistersTheSystemControllerFirst) {
    auto engine = CreaMotore({});
    std::vector<std::string> order;
    for (const auto& c : engine->Controllers()) order.push_back(c.className);
    // The whole sequence is compared, so adding, dropping or moving a controller in CreaMotore
    // needs the same change here.
    EXPECT_EQ(order, (std::vector<std::string>{"TMVCSystemController", "TConnessioneController", "TOsvelUserController",
                                                "TAnagraficheController", "TInColliClassPController", "TInColliClassMController",
                                                "TInColliKestroController", "TRiposizColliController",
                                                "TPosizPalletController", "TControlloColliController", "TTravontController",
                                                "TUscitaColliController", "TDatiPalletController",
                                                "TPdfillController", "TTarvelController", "TPictureController",
                                                "TQPdfController"}));
}

}  // namespace
}  // namespace quarzel::server
