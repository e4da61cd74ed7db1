// The published description of the routes (OpenAPI 3.1): what the mapper
// binds and writes, every route of the routing table with its media types,
// the route that serves it, a real validator's verdict, and the copy kept in
// docs/openapi.json.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "labels/TarvelRecords.h"
#include "server/AppWebModule.h"
#include "server/MVCController.h"
#include "server/MVCErrors.h"
#include "server/OpenApi.h"
#include "server/Request.h"
#include "server/ServerConfig.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"
#include "users/UserRecords.h"
#include "warehouse/outbound/UscitaColliRecords.h"
#include "warehouse/palletdata/DatiPalletRecords.h"

namespace quarzel::server {
namespace {

namespace bj = boost::json;
using test::ServerExecutable;
using test::TempDir;

// Expected values are written as JSON text and compared as parsed values, so the order of members
// in an object does not matter. Malformed text throws and fails the test.
bj::value J(std::string_view testo) { return bj::parse(testo); }

// A record of every kind of member the mapper maps.
struct TNodo {
    std::string Nome;
    std::vector<TNodo> Figli;  // a record that holds a list of itself
};
BOOST_DESCRIBE_STRUCT(TNodo, (), (Nome, Figli))

struct TTuttiITipi : TRequest {
    std::int8_t I8 = 0;
    std::uint8_t U8 = 0;
    std::int16_t I16 = 0;
    std::uint16_t U16 = 0;
    std::int32_t I32 = 0;
    std::uint32_t U32 = 0;
    std::int64_t I64 = 0;
    std::uint64_t U64 = 0;
    float F = 0;
    double D = 0;
    bool B = false;
    std::string S;
    // A list of lists: the mapper has to describe the element type recursively, down to the int32
    // range.
    std::vector<std::vector<std::int32_t>> Matrice;
    // Optional members come in two shapes. For a number or a string the schema lists "null" as a
    // second type; for a record, which is described by a reference, it needs an "anyOf".
    std::optional<std::int16_t> Opzionale;
    std::optional<std::string> Testo;
    std::optional<TNodo> NodoOpzionale;
    TNodo Nodo;
    std::vector<TNodo> Nodi;
};
BOOST_DESCRIBE_STRUCT(TTuttiITipi, (TRequest),
                      (I8, U8, I16, U16, I32, U32, I64, U64, F, D, B, S, Matrice, Opzionale, Testo, NodoOpzionale,
                       Nodo, Nodi))

// Collects the records a schema walk meets, as the document does.
struct TRaccolta : json::RaccoltaSchemi {
    // Keyed by the type's name from type_info, which is compiler specific. The tests therefore
    // look records up by the returned reference or by typeid and never spell the key out.
    std::map<std::string, bj::object> schemi;
    // Counts how often a record was really described, as opposed to merely referred to.
    int descrizioni = 0;
    bj::object Riferimento(const std::type_info& tipo, const std::function<bj::object()>& descrivi) override {
        std::string nome = tipo.name();
        if (!schemi.contains(nome)) {
            // The empty entry must exist before descrivi() runs. TNodo contains a list of TNodo,
            // so the walk comes back here for the same name; it then finds the entry and returns a
            // reference. Without the entry the recursion would not end.
            schemi[nome] = {};
            ++descrizioni;
            schemi[nome] = descrivi();
        }
        // The reference holds the bare type name, not a path into a document, so Risolvi() does
        // not apply to schemas collected here.
        return {{"$ref", nome}};
    }
};

// Follows one reference, for example "#/components/schemas/TNodo" to the entry "TNodo", and
// returns any other schema unchanged. The result points into the arguments, so they must outlive
// it. A reference with another prefix throws, and so does one to an undescribed record.
const bj::value& Risolvi(const bj::object& documento, const bj::value& schema) {
    if (const auto* ref = schema.as_object().if_contains("$ref")) {
        std::string_view testo = ref->as_string();
        constexpr std::string_view prefisso = "#/components/schemas/";
        if (!testo.starts_with(prefisso)) throw std::runtime_error("$ref " + std::string(testo));
        return documento.at("components").at("schemas").at(testo.substr(prefisso.size()));
    }
    return schema;
}

// The JSON type a schema allows, read like a program written against the
// document: "integer", "string|null", "array<object>", ...
std::string TipoJson(const bj::object& documento, const bj::value& schema) {
    const auto& s = Risolvi(documento, schema).as_object();
    // This comes before the look at "type", which a schema made of alternatives does not have. An
    // optional record, a reference plus null, gives "object|null".
    if (const auto* alternative = s.if_contains("anyOf")) {
        std::string tipi;
        for (const auto& a : alternative->as_array()) tipi += (tipi.empty() ? "" : "|") + TipoJson(documento, a);
        return tipi;
    }
    // A constant is classified by its value, because such a schema need not state a type.
    if (const auto* costante = s.if_contains("const")) return costante->is_string() ? "string" : "?";
    const auto& tipo = s.at("type");
    // A list of types is joined in the order given: ["string", "null"] becomes "string|null".
    if (tipo.is_array()) {
        std::string tipi;
        for (const auto& t : tipo.as_array()) tipi += (tipi.empty() ? "" : "|") + std::string(t.as_string());
        return tipi;
    }
    // The walk goes into the items of a list but not into the members of a record, which is just
    // "object". A record that contains itself therefore cannot make it run forever.
    if (tipo == "array") return "array<" + TipoJson(documento, s.at("items")) + ">";
    return std::string(tipo.as_string());
}

struct TEsito {
    // Stays -1 when the command could not be started or did not exit normally, so it cannot be
    // mistaken for an exit code.
    int codice = -1;
    std::string uscita;
};
// Runs a command line through the shell, standard error with the output.
TEsito Esegui(const std::string& comando) {
    TEsito esito;
    // Merging standard error into the output puts the command's complaints into the failure
    // message of the test.
    FILE* p = popen((comando + " 2>&1").c_str(), "r");
    if (!p) return esito;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) esito.uscita.append(buffer, n);
    // pclose() gives a wait status, not an exit code: an exit with 1 usually reads as 256 and has
    // to be unpacked. It also waits for the command to end, so files the command writes are
    // complete when this function returns.
    int stato = pclose(p);
    esito.codice = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
    return esito;
}

// Single quotes keep the shell from splitting a path at spaces or expanding it. The text itself
// must not contain a single quote.
std::string Tra(const std::string& s) { return "'" + s + "'"; }

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened
// yields an empty string, which then fails the caller's comparison.
std::string LeggiFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The real routing table, as the server and the build describe it.
const bj::object& DocumentoReale() {
    // Built at the first call and shared by the tests of this program. It is handed out as const,
    // so a test that wants to change the document takes a copy first.
    static const bj::object documento = DocumentoOpenApi(*CreaMotore(ServerEnvironment{}));
    return documento;
}

TEST(OpenApiSchema, DescribesEveryMemberAsTheMapperWritesIt) {
    TRaccolta raccolta;
    // The return value is only a reference; the schema itself lands in the collector, and the next
    // line fetches it by the referenced name.
    auto riferimento = json::Schema<TTuttiITipi>(raccolta);
    const auto& schema = raccolta.schemi.at(std::string(riferimento.at("$ref").as_string()));
    const auto& proprieta = schema.at("properties").as_object();

    // The same members, in the same order, inherited ones flat and first.
    std::vector<std::string> scritti, descritti;
    // Rendering a default record yields the names in the order the mapper writes them. They go
    // into vectors, not sets, so a member described in another place fails as surely as a missing
    // one.
    for (const auto& [nome, valore] : json::ToJson(TTuttiITipi{})) scritti.emplace_back(nome);
    for (const auto& [nome, valore] : proprieta) descritti.emplace_back(nome);
    EXPECT_EQ(descritti, scritti);
    EXPECT_FALSE(schema.contains("required")) << "absent members keep their empty value: none is required";

    struct Caso {
        const char* membro;
        const char* tipo;
        const char* formato;
    };
    // An empty format means the schema must carry no "format" key at all. Here int32, int64, float
    // and double have one, and the other widths do not.
    const Caso casi[] = {
        {"UtenteId", "integer", "int32"}, {"I8", "integer", ""},       {"U16", "integer", ""},
        {"I32", "integer", "int32"},      {"U32", "integer", ""},      {"I64", "integer", "int64"},
        {"U64", "integer", ""},           {"F", "number", "float"},    {"D", "number", "double"},
        {"B", "boolean", ""},             {"S", "string", ""},         {"Ditta", "string", ""},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.membro);
        const auto& m = proprieta.at(c.membro).as_object();
        EXPECT_EQ(m.at("type"), c.tipo);
        if (*c.formato)
            EXPECT_EQ(m.at("format"), c.formato);
        else
            EXPECT_FALSE(m.contains("format"));
    }
    EXPECT_EQ(proprieta.at("Matrice"), J(R"({"type": "array", "items": {"type": "array", "items":
        {"type": "integer", "format": "int32", "minimum": -2147483648, "maximum": 2147483647}}})"));
    EXPECT_EQ(proprieta.at("Opzionale").at("type"), J(R"(["integer", "null"])"));
    EXPECT_EQ(proprieta.at("Testo").at("type"), J(R"(["string", "null"])"));
    // The reference to TNodo is spliced into the expected texts below, since its name depends on
    // the compiler. It also checks that the plain, the optional and the listed member all point to
    // the same record.
    const std::string nodo = bj::serialize(proprieta.at("Nodo"));
    EXPECT_EQ(proprieta.at("NodoOpzionale"), J(R"({"anyOf": [)" + nodo + R"(, {"type": "null"}]})"));
    EXPECT_EQ(proprieta.at("Nodi"), J(R"({"type": "array", "items": )" + nodo + "}"));
}

// Holds the published ranges against the real binder: both ends must bind, and one step beyond
// either end must be refused. For I8 that means -128 and 127 are accepted, while -129 and 128
// throw.
TEST(OpenApiSchema, IntegerRangesAreTheOnesTheBinderAccepts) {
    TRaccolta raccolta;
    auto riferimento = json::Schema<TTuttiITipi>(raccolta);
    const auto& proprieta = raccolta.schemi.at(std::string(riferimento.at("$ref").as_string())).at("properties");
    int controllati = 0;
    for (const auto& [nome, membro] : proprieta.as_object()) {
        const auto* minimo = membro.as_object().if_contains("minimum");
        // Only integers carry a "minimum" at this level. Matrice has its range inside its items,
        // so it is skipped here and not counted.
        if (!minimo) continue;
        ++controllati;
        SCOPED_TRACE(std::string(nome));
        const std::int64_t min = minimo->to_number<std::int64_t>();
        // This conversion throws if the value does not fit a signed 64-bit integer. The stated
        // maximum of U64 must therefore fit too, and the binder must refuse anything above it.
        const std::int64_t max = membro.at("maximum").to_number<std::int64_t>();
        // Builds a body with just this one member, such as {"I8":128}, so that a refusal can only
        // concern its value.
        auto corpo = [&nome](const bj::value& v) { return bj::serialize(bj::object{{nome, v}}); };
        EXPECT_NO_THROW(json::Bind<TTuttiITipi>(corpo(min)));
        EXPECT_NO_THROW(json::Bind<TTuttiITipi>(corpo(max)));
        // One below the smallest int64 cannot be computed in that type, so the lower check is left
        // out for I64.
        if (min != std::numeric_limits<std::int64_t>::min()) {
            EXPECT_THROW(json::Bind<TTuttiITipi>(corpo(min - 1)), EMVCDeserializationException);
        }
        // The addition is done unsigned because adding 1 to the largest int64 would overflow. For
        // I64 the body then holds 9223372036854775808.
        EXPECT_THROW(json::Bind<TTuttiITipi>(corpo(static_cast<std::uint64_t>(max) + 1)), EMVCDeserializationException);
    }
    EXPECT_EQ(controllati, 10);  // the eight widths, UtenteId and the optional one
}

TEST(OpenApiSchema, ANamedRecordIsDescribedOnceWhereverItAppears) {
    TRaccolta raccolta;
    json::Schema<TTuttiITipi>(raccolta);
    EXPECT_EQ(raccolta.descrizioni, 2);  // TTuttiITipi and TNodo, met four times and in itself
    const auto& nodo = raccolta.schemi.at(typeid(TNodo).name());
    EXPECT_EQ(nodo.at("properties").at("Figli").at("items"), bj::value(bj::object{{"$ref", typeid(TNodo).name()}}));
}

// Every route of the routing table, with each method and its media types: a
// route added without its description, or described with other types than
// it serves, fails here.
TEST(OpenApiDocument, HoldsEveryRouteOfTheRoutingTableWithItsMediaTypes) {
    // A second engine, built from the same default environment as the document's, gives the routes
    // to compare with. Reading them from the engine means that a new route is checked without
    // touching this test.
    const auto motore = CreaMotore(ServerEnvironment{});
    const auto& documento = DocumentoReale();
    EXPECT_EQ(documento.at("openapi"), "3.1.0");
    EXPECT_EQ(documento.at("info").at("title"), "QuarzelSrv");
    EXPECT_EQ(documento.at("info").at("version").as_string(), kVersionText);

    // A set of path and method, because several actions may share one operation and must count
    // once in the comparison at the end.
    std::set<std::pair<std::string, std::string>> operazioni;
    for (const auto& c : motore->Controllers()) {
        for (const auto& a : c.actions) {
            for (const auto& m : a.methods) {
                const std::string percorso = c.path + a.path;
                SCOPED_TRACE(m + " " + percorso);
                EXPECT_TRUE(a.response.schema) << "the answer is not described";
                std::string metodo = m;
                // The routing table holds methods in upper case and OpenAPI uses lower-case keys,
                // so "POST" is looked up as "post".
                for (char& ch : metodo) ch = static_cast<char>(std::tolower(ch));
                const auto* operazione = documento.at("paths").as_object().if_contains(percorso);
                ASSERT_TRUE(operazione && operazione->as_object().contains(metodo));
                const auto& o = operazione->at(metodo).as_object();
                operazioni.emplace(percorso, metodo);

                // The expected media type is the action's own, then the one that comes with the
                // description of its answer, and application/json when neither is given.
                const std::string prodotto = a.produces.empty() ? (a.response.tipo.empty() ? "application/json"
                                                                                            : a.response.tipo)
                                                                : a.produces;
                const auto& risposta = o.at("responses").at("200").at("content").as_object();
                ASSERT_TRUE(risposta.contains(prodotto)) << bj::serialize(risposta);
                EXPECT_TRUE(risposta.at(prodotto).as_object().contains("schema"));
                EXPECT_EQ(o.at("responses").at("404").at("$ref"), "#/components/responses/NonTrovato");
                EXPECT_EQ(o.at("responses").at("500").at("$ref"), "#/components/responses/Errore");

                // A request body is described for exactly these three methods. For the others its
                // absence is checked too, and the rest of the loop is skipped.
                const bool corpo = m == "POST" || m == "PUT" || m == "PATCH";
                ASSERT_EQ(o.contains("requestBody"), corpo);
                if (!corpo) continue;
                EXPECT_TRUE(a.request.schema) << "the body is not described";
                const auto& richiesta = o.at("requestBody").at("content").as_object();
                const std::string consumato = a.consumes.empty() ? "application/json" : a.consumes;
                ASSERT_TRUE(richiesta.contains(consumato)) << bj::serialize(richiesta);
                EXPECT_TRUE(richiesta.at(consumato).as_object().contains("schema"));
            }
        }
    }
    // Nothing else, and every operationId once.
    std::set<std::string> operationId;
    // The loop above found each routed operation in the document, so equal totals leave no room
    // for an operation that no route has.
    std::size_t nelDocumento = 0;
    for (const auto& [percorso, voce] : documento.at("paths").as_object()) {
        for (const auto& [metodo, o] : voce.as_object()) {
            ++nelDocumento;
            operationId.emplace(o.at("operationId").as_string());
        }
    }
    EXPECT_EQ(nelDocumento, operazioni.size());
    EXPECT_EQ(operationId.size(), nelDocumento) << "operationId must be unique";

    // The framework's error answer, as ErrorAnswer writes it.
    const auto errore = bj::parse(ErrorAnswer(500, "error", "x", "Exception").body).as_object();
    const auto& schemaErrore = documento.at("components").at("schemas").at("ErroreFramework").as_object();
    std::set<std::string> membri, descritti;
    for (const auto& [nome, v] : errore) membri.emplace(nome);
    for (const auto& r : schemaErrore.at("required").as_array()) descritti.emplace(r.as_string());
    EXPECT_EQ(descritti, membri);
}

TEST(OpenApiDocument, RecordsOfTheRoutesShowTheirMembersWithTheirJsonTypes) {
    struct Caso {
        const char* percorso;
        const char* metodo;
        // True looks at the request body, false at the answer with status 200.
        bool richiesta;
        const char* membro;  // "": the whole body
        const char* tipo;
    };
    // The last column uses the notation of TipoJson(). The rows cover plain, optional, nested and
    // listed members, together with answers whose whole body is a string.
    const Caso casi[] = {
        {"/InColli/ClassP/InputDoc", "post", true, "UtenteId", "integer"},
        {"/InColli/ClassP/InputDoc", "post", true, "SegnaDoc", "string"},
        {"/InColli/ClassP/InputPallet", "post", false, "PalletPresente", "boolean"},
        {"/InColli/Kestro/InputDoc", "post", false, "ContaColliSessione", "integer"},
        {"/DatiPallet/Memorizza", "post", true, "Peso", "number"},
        {"/UscitaColli/InterrogaLista", "post", false, "Colli", "array<object>"},
        {"/user/ditte", "post", true, "UserId", "integer"},
        {"/user/ditte", "post", false, "Ditte", "array<string>"},
        {"/user/lingue", "post", false, "Lingue", "array<object>"},
        {"/Tarvel/Stampa", "post", true, "TiravonPrintInfo", "object|null"},
        {"/Tarvel/Stampa", "post", false, "Info", "object"},
        {"/Tarvel/E-Commerce/Conferma", "post", true, "Picking", "object"},
        {"/travont/StampaLdv", "post", true, "Modalita", "string|null"},
        {"/travont/RiceviDaTravont", "put", true, "IDSPEDIZIONE", "integer"},
        {"/anagrafiche/insert", "post", true, "FlagMittente", "integer"},
        {"/anagrafiche/insert", "post", false, "status", "integer"},
        {"/anagrafiche/test", "get", false, "status", "string"},
        {"/picture/upload", "post", true, "Stream", "string"},
        {"/connessione/TestConnessioneTiravon", "get", false, "", "string"},
        {"/system/metrics", "get", false, "", "string"},
    };
    const auto& documento = DocumentoReale();
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.metodo) + " " + c.percorso + " " + c.membro);
        const auto& o = documento.at("paths").at(c.percorso).at(c.metodo).as_object();
        const auto& contenuto =
            c.richiesta ? o.at("requestBody").at("content") : o.at("responses").at("200").at("content");
        // Takes the first media type of the operation, whatever its name, so a row does not have
        // to state it.
        const auto& schema = contenuto.as_object().begin()->value().at("schema");
        if (!*c.membro) {
            EXPECT_EQ(TipoJson(documento, schema), c.tipo);
            continue;
        }
        const auto& proprieta = Risolvi(documento, schema).at("properties").as_object();
        ASSERT_TRUE(proprieta.contains(c.membro)) << bj::serialize(schema);
        EXPECT_EQ(TipoJson(documento, proprieta.at(c.membro)), c.tipo);
    }
    // A nested record is described once, under its own name.
    const auto& interroga = documento.at("paths").at("/UscitaColli/InterrogaLista").at("post");
    const auto& colli =
        Risolvi(documento, interroga.at("responses").at("200").at("content").at("application/json").at("schema"));
    // The items must be a reference to a named component. A copy of the record written in place
    // would have the right members and still fail.
    EXPECT_EQ(colli.at("properties").at("Colli").at("items"),
              J(R"({"$ref": "#/components/schemas/TUscitaColliInterrogaListaColloResponse"})"));
}

// Two actions on one path and method are one operation; the second adds only
// the media types the first does not serve (a second action with the same
// types is never reached). An action with several methods has one
// operationId for each.
class TDoppioController : public TMVCController {
public:
    using TMVCController::TMVCController;
    // The routes need a handler to be registered, but this test only describes them and sends no
    // request.
    HttpAnswer Azione() { return RenderText(""); }
};

TEST(OpenApiDocument, ActionsSharingAPathAndMethodAreOneOperation) {
    using C = TDoppioController;
    // Without the system controllers, the engine holds just the routes added below.
    TMVCEngine motore({}, {{"load_system_controllers", "false"}});
    // "Json" and "Testo" differ in media type, so both count. "Mai" repeats the text/plain answer
    // of "Testo" but describes it as an integer, so the schema in the document shows which of the
    // two was taken.
    motore.AddController({"TDoppioController",
                          "/doppio",
                          {
                              {.name = "Json", .methods = {"POST"}, .path = "/x", .produces = "application/json",
                               .consumes = "application/json", .handler = Act(&C::Azione),
                               .request = Descrivi<TRequest>(), .response = Descrivi<TResponse>()},
                              {.name = "Testo", .methods = {"POST"}, .path = "/x", .produces = "text/plain",
                               .consumes = "text/plain", .handler = Act(&C::Azione),
                               .request = DescriviTesto("t"), .response = DescriviTesto("t")},
                              {.name = "Mai", .methods = {"POST"}, .path = "/x", .produces = "text/plain",
                               .handler = Act(&C::Azione), .response = DescriviSchema({{"type", "integer"}})},
                              {.name = "Due", .methods = {"GET", "PUT"}, .path = "/y", .handler = Act(&C::Azione)},
                          }});
    const auto documento = DocumentoOpenApi(motore);
    const auto& x = documento.at("paths").at("/doppio/x").as_object();
    ASSERT_EQ(x.size(), 1u);
    const auto& post = x.at("post");
    // The shared operation is named after the action registered first, so the order of
    // registration matters.
    EXPECT_EQ(post.at("operationId"), "TDoppioController.Json");
    const auto& risposte = post.at("responses").at("200").at("content").as_object();
    ASSERT_EQ(risposte.size(), 2u);
    EXPECT_EQ(risposte.at("text/plain").at("schema"), J(R"({"type": "string"})"));  // "Testo"'s, not "Mai"'s
    EXPECT_TRUE(post.at("requestBody").at("content").as_object().contains("text/plain"));
    const auto& y = documento.at("paths").at("/doppio/y");
    // With several methods the name alone would repeat, so the method is appended. An action with
    // a single method, like "Json" above, gets no suffix.
    EXPECT_EQ(y.at("get").at("operationId"), "TDoppioController.Due.get");
    EXPECT_EQ(y.at("put").at("operationId"), "TDoppioController.Due.put");
    // The action describes no body, yet its PUT still gets one in the document, because the method
    // decides that.
    EXPECT_TRUE(y.at("put").as_object().contains("requestBody"));
}

TEST(OpenApiDocument, ReadableTextParsesBackToTheSameValue) {
    // The escapes reach the JSON parser untouched because this is a raw literal. The values are
    // the awkward ones: empty containers, a control character, the largest unsigned 64-bit number
    // and a list nested inside an object.
    const bj::value valore = bj::parse(R"({"b": [], "a": {}, "c": "virgolette \" a capo \n è \u0001",
                                          "d": [1, -2, 18446744073709551615, 1.5, true, null, {"x": [[]]}]})");
    const std::string testo = TestoJsonLeggibile(valore);
    EXPECT_EQ(bj::parse(testo), valore);
    // The 17 characters are 2 for the opening brace and line feed, 11 for the first member with
    // its line feed, and 4 up to the letter a. They also show that an empty list stays on its line
    // and that "b" is not sorted after "a".
    EXPECT_EQ(testo.substr(0, 17), "{\n  \"b\": [],\n  \"a");  // members keep their order
    EXPECT_EQ(testo.back(), '\n');
    // Two engines built separately must give the same text byte for byte. The comparison with the
    // repository's copy relies on this.
    EXPECT_EQ(TestoJsonLeggibile(DocumentoReale()), TestoJsonLeggibile(DocumentoOpenApi(*CreaMotore({}))));
}

// The OpenAPI 3.1 schema, the JSON Schema meta-schema, and records the mapper
// writes checked against their schemas, by the validator the build installs
// (tests/support/openapi).
TEST(OpenApiDocument, IsValidOpenApi31ForARealValidator) {
    TempDir cartella;
    const auto documento = cartella.Path() / "openapi.json";
    cartella.Write("openapi.json", TestoJsonLeggibile(DocumentoReale()));

    // The optional record is filled in here, and the lists of the next records get an element
    // each, so the validator also follows references into nested records. Empty ones would check
    // little more than the outer members.
    labels::TTarvelStampaRequest stampa;
    stampa.Barcode = "CRT0001";
    stampa.TiravonPrintInfo.emplace().Stampante1 = 1;
    labels::TTarvelECommerceScanPkListResponse picking;
    picking.Picking.Cartoni.emplace_back().Dettagli.emplace_back().Quantita = 3;
    warehouse::TUscitaColliInterrogaListaResponse interroga;
    interroga.Colli.emplace_back();
    warehouse::TDatiPalletInsRequest pallet;
    pallet.Peso = 12.5;
    // Instances are grouped by the name of the schema that must accept or refuse them. The print
    // request is given both filled and at its defaults, where the optional record is absent. The
    // refused ones include a number sent as text, 2147483648 for an int32, a number in place of a
    // record, and an error object without its required members.
    const bj::object istanze{
        {"validi",
         {{"TTarvelStampaRequest", {json::ToJson(stampa), json::ToJson(labels::TTarvelStampaRequest{})}},
          {"TTarvelECommerceScanPkListResponse", {json::ToJson(picking)}},
          {"TUscitaColliInterrogaListaResponse", {json::ToJson(interroga)}},
          {"TDatiPalletInsRequest", {json::ToJson(pallet)}},
          {"TElencoDitteResponse", {json::ToJson(users::TElencoDitteResponse({"A", "B"}))}},
          {"ErroreFramework", {bj::parse(ErrorAnswer(404, "Not Found", "m", "EMVCException").body)}}}},
        {"invalidi",
         {{"TTarvelStampaRequest", {{{"UtenteId", "7"}}, {{"UtenteId", 2147483648LL}}, {{"TiravonPrintInfo", 1}}}},
          {"TDatiPalletInsRequest", {{{"Peso", "12,5"}}}},
          {"TElencoDitteResponse", {{{"Ditte", {1}}}}},
          {"ErroreFramework", {{{"statuscode", 500}}}}}},
    };
    cartella.Write("istanze.json", bj::serialize(istanze));

    auto esito = Esegui(Tra(QUARZEL_NODE) + " " + Tra(QUARZEL_OPENAPI_VALIDA) + " " + Tra(documento.string()) + " " +
                        Tra((cartella.Path() / "istanze.json").string()));
    EXPECT_EQ(esito.codice, 0) << esito.uscita;

    // The validator does refuse a broken document: a reference to a record
    // that is not described.
    auto guasto = DocumentoReale();
    // The added path is sound apart from the reference to "Manca", which no component defines. The
    // change is made on a copy, so the shared document stays intact for other tests.
    guasto["paths"].as_object()["/rotto"] = J(R"({"post": {"requestBody": {"content": {"application/json":
        {"schema": {"$ref": "#/components/schemas/Manca"}}}}, "responses": {"200": {"description": "x"}}}})");
    cartella.Write("guasto.json", bj::serialize(guasto));
    esito = Esegui(Tra(QUARZEL_NODE) + " " + Tra(QUARZEL_OPENAPI_VALIDA) + " " +
                   Tra((cartella.Path() / "guasto.json").string()));
    // The code must be exactly 1. A validator that could not be started would end with another
    // code, such as the shell's 127, and would not pass for a refusal.
    EXPECT_EQ(esito.codice, 1) << esito.uscita;
}

// docs/openapi.json is what `QuarzelSrv --openapi` writes for the routing
// table, and the copy in the repository is up to date (the build rewrites
// the file; committing it is what keeps the repository's copy true).
TEST(OpenApiDocument, TheRepositoryCopyIsTheOneTheServerWrites) {
    const std::string atteso = TestoJsonLeggibile(DocumentoReale());
    TempDir cartella;
    // The "docs" directory is not created by this test, so writing the file there also relies on
    // the server to make it.
    const auto scritto = cartella.Path() / "docs" / "openapi.json";
    auto esito = Esegui(Tra(ServerExecutable().string()) + " --openapi " + Tra(scritto.string()));
    ASSERT_EQ(esito.codice, 0) << esito.uscita;
    EXPECT_EQ(LeggiFile(scritto), atteso);

    const std::string sorgenti = QUARZEL_SOURCE_DIR;
    // A failing git command, which includes git not being installed, skips the rest. The check of
    // what the server writes has already been made by then.
    if (Esegui("git -C " + Tra(sorgenti) + " rev-parse --is-inside-work-tree").codice != 0)
        GTEST_SKIP() << "the sources are not a git work tree";
    // The leading colon names the file as it stands in git's index, not on disk. The copy on disk
    // is rewritten by the build and would always look current; a file that is staged but not yet
    // committed already passes.
    esito = Esegui("git -C " + Tra(sorgenti) + " show :docs/openapi.json");
    ASSERT_EQ(esito.codice, 0) << "docs/openapi.json is not in the repository: add the file the build wrote\n"
                               << esito.uscita;
    // Comparing inside EXPECT_TRUE keeps both complete documents out of the failure output, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(esito.uscita == atteso)
        << "docs/openapi.json in the repository is not the current description of the routes: "
           "commit the file the build wrote";
}

TEST(OpenApiServer, AnswersTheDocumentToALoopbackCallerOnly) {
    test::RunningServer server;
    auto risposta = test::HttpRequestOnce(server.port, "GET", "/system/openapi.json", {{"Accept", "application/json"}});
    ASSERT_TRUE(risposta);
    ASSERT_EQ(risposta->status, 200) << risposta->body;
    EXPECT_EQ(risposta->Header("Content-Type"), "application/json; charset=UTF-8");
    // The body is compared as a parsed value, so the layout in which the route sends the document
    // does not matter.
    EXPECT_EQ(bj::parse(risposta->body), DocumentoReale());

    test::HttpConnection remoto(server.port, "127.0.0.2");
    auto vietata = remoto.Request("GET", "/system/openapi.json", {{"Accept", "*/*"}});
    ASSERT_TRUE(vietata);
    EXPECT_EQ(vietata->status, 403);
}

}  // namespace
}  // namespace quarzel::server
