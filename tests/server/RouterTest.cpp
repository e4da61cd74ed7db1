// Which action serves a request: registration order, method, path and the
// consumed and produced content types.
#include <gtest/gtest.h>

#include "server/MVCEngine.h"

namespace quarzel::server {
namespace {

// Builds one action for the test table; an empty `produces` or `consumes` leaves that side
// unchecked when a request is matched. The handler captures its own copy of the name and answers
// it as the body, so it stays valid after this function returns.
ActionDef Named(std::string name, std::vector<std::string> methods, std::string path, std::string produces,
                std::string consumes) {
    ActionHandler h = [name](const ActionContext&) { return HttpAnswer{200, {}, {}, name}; };
    return {.name = name, .methods = std::move(methods), .path = std::move(path), .produces = std::move(produces),
            .consumes = std::move(consumes), .handler = h};
}

// The order of the AddController calls is part of the fixture, because the rows for /dup/x depend
// on which controller was registered first. Changing a path, method or content type here changes
// what the rows in the router test expect.
TMVCEngine ShapedLikeTheServer() {
    TMVCEngine e({}, {{"load_system_controllers", "false"}});
    e.AddController({"Conn", "/connessione", {Named("test", {"GET"}, "/TestConnessioneTiravon", "text/plain", "")}});
    e.AddController({"User", "/user",
                     {Named("login", {"POST"}, "/login", "application/json", ""),
                      Named("ditte", {"POST"}, "/ditte", "application/json", "")}});
    e.AddController({"Travont", "/travont",
                     {Named("ttest", {"GET"}, "/test", "application/json", ""),
                      Named("ricevi", {"PUT"}, "/RiceviDaTravont", "", "application/json")}});
    // Declares a consumed type but no produced one, so its rows match without an Accept header yet
    // fail without a Content-Type.
    e.AddController({"Pdfill", "/Pdfill", {Named("pdfill", {"POST"}, "/UnionePdf", "", "application/json")}});
    // Two controllers on one route: the first registered serves it.
    e.AddController({"First", "/dup", {Named("first", {"POST"}, "/x", "", "")}});
    // Shares POST /x with the controller above and adds a GET on the same path. GET /dup/x must
    // therefore reach this controller, although an earlier one has the path with another method.
    e.AddController({"Second", "/dup", {Named("second", {"POST"}, "/x", "", ""), Named("second-get", {"GET"}, "/x", "", "")}});
    return e;
}

// One request and the action expected for it. Pointers are used rather than strings because
// nullptr leaves a header out, while "" sends it with an empty value.
struct Case {
    const char* method;
    const char* path;
    const char* contentType;  // nullptr: no header
    const char* accept;       // nullptr: no header
    const char* action;       // "" : not found
};

TEST(Router, MatchesMethodPathAndContentTypes) {
    const Case cases[] = {
        {"GET", "/connessione/TestConnessioneTiravon", nullptr, "*/*", "test"},
        {"GET", "/connessione/TestConnessioneTiravon", nullptr, "text/plain", "test"},
        {"GET", "/connessione/TestConnessioneTiravon", nullptr, nullptr, ""},  // no Accept, produced type declared
        {"GET", "/connessione/TestConnessioneTiravon", nullptr, "", ""},
        {"GET", "/connessione/TestConnessioneTiravon/", nullptr, "*/*", ""},
        {"GET", "/CONNESSIONE/testconnessionetiravon", nullptr, "*/*", "test"},
        {"POST", "/connessione/TestConnessioneTiravon", nullptr, "*/*", ""},  // wrong method
        {"GET", "/user/login", nullptr, "application/json", ""},
        {"POST", "/user/nothing", "application/json", "application/json", ""},
        {"POST", "/user/login", "application/json", "application/json", "login"},
        {"POST", "/user/login", "text/plain", "application/json", "login"},  // consumes nothing: any body type
        {"POST", "/user/login", "application/json", "text/html", ""},
        {"POST", "/user/login", "application/json", "application/json, text/html", "login"},
        {"POST", "/user/login", "application/json", "Application/JSON;q=0.9", "login"},
        {"POST", "/user/login", "application/json", "text/html, application/json", ""},  // only the first type counts
        {"POST", "/user/login", "application/json", "text/html, */*", "login"},
        {"POST", "/user/login", "application/json", "text/html;q=0.1,*/*;q=0.8", "login"},
        {"POST", "/user/ditte", "application/json", "*/*", "ditte"},
        {"POST", "/Pdfill/UnionePdf", "text/plain", nullptr, ""},
        {"POST", "/Pdfill/UnionePdf", "application/json; charset=utf-8", nullptr, "pdfill"},
        {"POST", "/Pdfill/UnionePdf", "APPLICATION/JSON", nullptr, "pdfill"},
        {"POST", "/Pdfill/UnionePdf", "application/json, text/plain", nullptr, "pdfill"},
        {"POST", "/Pdfill/UnionePdf", nullptr, nullptr, ""},
        {"PUT", "/travont/RiceviDaTravont", "application/json", nullptr, "ricevi"},
        {"PUT", "/travont/RiceviDaTravont", "text/xml", nullptr, ""},
        {"GET", "/travont/test", "text/xml", "*/*", "ttest"},  // a GET's content type is never checked
        {"POST", "/dup/x", nullptr, nullptr, "first"},
        {"GET", "/dup/x", nullptr, nullptr, "second-get"},
        {"DELETE", "/dup/x", nullptr, nullptr, ""},
    };
    TMVCEngine engine = ShapedLikeTheServer();
    for (const auto& c : cases) {
        HttpRequest r;
        r.method = c.method;
        r.path = c.path;
        if (c.contentType) r.headers.emplace_back("Content-Type", c.contentType);
        // The name is in lower case here, unlike Content-Type above. HTTP header names ignore
        // case, and the rows that expect a match through Accept need this spelling to be found.
        if (c.accept) r.headers.emplace_back("accept", c.accept);
        auto route = engine.Find(r);
        // No route becomes "", the same value the table uses for not found, so a single comparison
        // covers both outcomes.
        std::string found = route ? route->action->name : "";
        EXPECT_EQ(found, c.action) << c.method << ' ' << c.path << " content-type=" << (c.contentType ? c.contentType : "-")
                                   << " accept=" << (c.accept ? c.accept : "-");
    }
}

// For "a;b,c" the comma cut leaves "a;b" and the semicolon cut leaves "a". Spaces around the type
// are dropped, and an empty header gives an empty type rather than an error.
TEST(Router, CutsMediaTypesAtCommaThenSemicolon) {
    EXPECT_EQ(CutMediaType("application/json; charset=UTF-8"), "application/json");
    EXPECT_EQ(CutMediaType(" text/html , application/json;q=1"), "text/html");
    EXPECT_EQ(CutMediaType("a;b,c"), "a");
    EXPECT_EQ(CutMediaType(""), "");
}

}  // namespace
}  // namespace quarzel::server
