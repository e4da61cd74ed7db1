/*
 * Builds an OpenAPI 3.1 document from the controllers registered in an engine and writes it to a
 * file as indented JSON. DocumentoOpenApi walks the controllers, actions and methods, and calls
 * the schema functions stored in the actions' descriptions. Those functions report the records
 * they meet to one TSchemiComponenti, which returns references and collects the schemas; they
 * enter the document after the walk, when the collection is complete. ScriviDocumentoOpenApi turns
 * the result into text with TestoJsonLeggibile and replaces the target file through a temporary
 * one. DescriviTesto and DescriviSchema make descriptions from a plain text or a ready schema.
 */
#include "server/OpenApi.h"

#include <cxxabi.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <typeindex>

#include "server/ServerConfig.h"

namespace quarzel::server {

namespace {

constexpr std::string_view kSchemaErrore = "ErroreFramework";
constexpr std::string_view kRispostaNonTrovato = "NonTrovato";
constexpr std::string_view kRispostaErrore = "Errore";

std::string RiferimentoSchema(std::string_view nome) { return "#/components/schemas/" + std::string(nome); }

// The type's name as the compiler writes it: "quarzel::warehouse::TInColliInputDocRequest".
std::string NomeTipo(const std::type_info& tipo) {
    int stato = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. If it fails, the
    // raw type name is used instead.
    std::unique_ptr<char, void (*)(void*)> nome(abi::__cxa_demangle(tipo.name(), nullptr, nullptr, &stato), std::free);
    return stato == 0 && nome ? std::string(nome.get()) : std::string(tipo.name());
}

// The name without its namespaces ("::" inside template arguments kept).
std::string NomeBreve(const std::string& completo) {
    // Depth counts open "<" and "(", so that a "::" moves the start only outside them:
    // "a::B<c::D>" gives "B<c::D>".
    int profondita = 0;
    std::size_t inizio = 0;
    for (std::size_t i = 0; i < completo.size(); ++i) {
        char c = completo[i];
        if (c == '<' || c == '(') ++profondita;
        if (c == '>' || c == ')') --profondita;
        if (profondita == 0 && c == ':' && i + 1 < completo.size() && completo[i + 1] == ':') inizio = i + 2;
    }
    return completo.substr(inizio);
}

// A key of components/schemas holds letters, digits, ".", "-" and "_" only.
std::string NomeComponente(std::string nome) {
    // Pairs of colons go first, or the loop below would turn them into two underscores.
    // "a::B<c::D>" ends as "a.B_c.D_". Writing i + 1 < size also keeps an empty name from
    // underflowing.
    for (std::size_t i = 0; i + 1 < nome.size(); ++i)
        if (nome[i] == ':' && nome[i + 1] == ':') nome.replace(i, 2, ".");
    for (char& c : nome) {
        bool ammesso = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
        if (!ammesso) c = '_';
    }
    return nome;
}

// The records of the document under components/schemas. A record is named
// by its type's name without namespaces, which stays the same from build to
// build; a second record of the same name (another namespace) takes its
// full name.
class TSchemiComponenti final : public json::RaccoltaSchemi {
public:
    // Reserves the error schema's name, so a record of that name takes another and cannot
    // overwrite it in the document.
    TSchemiComponenti() { usati_.insert(std::string(kSchemaErrore)); }

    boost::json::object Riferimento(const std::type_info& tipo,
                                    const std::function<boost::json::object()>& descrivi) override {
        auto trovato = nomi_.find(std::type_index(tipo));
        if (trovato == nomi_.end()) {
            const std::string completo = NomeTipo(tipo);
            std::string nome = NomeComponente(NomeBreve(completo));
            if (usati_.contains(nome)) nome = NomeComponente(completo);
            // Runs when the full name is taken too; numbering starts at 2, giving "a.X_2", then
            // "a.X_3".
            for (int n = 2; usati_.contains(nome); ++n) nome = NomeComponente(completo) + "_" + std::to_string(n);
            usati_.insert(nome);
            // Calls nested in descrivi may add entries to nomi_, but a std::map insertion leaves
            // iterators valid, so trovato can still be read after it.
            trovato = nomi_.emplace(std::type_index(tipo), nome).first;
            // Named before it is described, so a record that holds a list of
            // itself refers to itself.
            schemi_[nome] = descrivi();
        }
        return {{"$ref", RiferimentoSchema(trovato->second)}};
    }

    // Sorted by name: the document does not change when routes move.
    const std::map<std::string, boost::json::object>& Schemi() const { return schemi_; }

private:
    std::map<std::type_index, std::string> nomi_;
    std::set<std::string> usati_;
    std::map<std::string, boost::json::object> schemi_;
};

// What the binder does with a body, for every request body.
constexpr std::string_view kRegoleCorpo =
    "A JSON object, sent with Content-Type application/json. Members are matched by name, case counting; "
    "a member left out keeps its empty value (\"\", 0, false, an empty list or object), null leaves it "
    "empty, unknown members are ignored. A member of another JSON type, a fraction for an integer or a "
    "number outside the member's range is refused with the framework's error answer (HTTP 500, "
    "EMVCDeserializationException).";

// The framework's error answer (ErrorAnswer): always these four members.
boost::json::object SchemaErrore() {
    // Written by hand to match ErrorAnswer: a member changed there must be changed here, in the
    // properties and in the required list.
    boost::json::object testo{{"type", "string"}};
    return {{"type", "object"},
            {"description", "The framework's error answer: never a record of the routes (it has no Status)."},
            {"properties",
             {{"statuscode", {{"type", "integer"}, {"description", "the HTTP status"}}},
              {"reasonstring", {{"type", "string"}, {"description", "\"error\", \"Not Found\", \"Forbidden\""}}},
              {"message", testo},
              {"classname", {{"type", "string"}, {"description", "the kind of error, e.g. EMVCException"}}}}},
            {"required", {"statuscode", "reasonstring", "message", "classname"}}};
}

boost::json::object RisposteErrore() {
    boost::json::object errore{{"schema", {{"$ref", RiferimentoSchema(kSchemaErrore)}}}};
    return {
        {kRispostaNonTrovato,
         {{"description",
           "No route matches the method, the path and the media types (Content-Type for POST, PUT and PATCH, "
           "Accept): the framework's error answer."},
          {"content", {{"application/json", errore}}}}},
        {kRispostaErrore,
         {{"description",
           "An error the action did not answer itself, a body that cannot be bound among them: the framework's "
           "error answer. With text/plain: the server already serves 1024 requests (\"Maximum number of "
           "concurrent connections exceeded.  Please try again later\")."},
          {"content", {{"application/json", errore}, {"text/plain", {{"schema", {{"type", "string"}}}}}}}}},
    };
}

// Must agree with MethodCarriesBody in MVCEngine.cpp, or the document would show a body where the
// router does not check its type, or the reverse.
bool PortaCorpo(std::string_view metodo) { return metodo == "POST" || metodo == "PUT" || metodo == "PATCH"; }

// The methods a path item of OpenAPI 3.1 can hold; the router knows no other.
std::string ChiaveMetodo(std::string_view metodo) {
    static const std::set<std::string, std::less<>> noti{"get",  "put",     "post", "delete",
                                                         "options", "head", "patch", "trace"};
    // Path items use lower-case keys: "POST" gives "post". A name outside the set gives an empty
    // string, and the caller skips that method.
    std::string chiave(metodo);
    for (char& c : chiave) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return noti.contains(chiave) ? chiave : std::string();
}

boost::json::object Contenuto(const TCorpoDescritto& corpo, TSchemiComponenti& schemi) {
    boost::json::object media;
    if (corpo.schema) media["schema"] = corpo.schema(schemi);
    return media;
}

// Adds the entries of `nuovo` that `esistente` does not have: a second
// action on the same path and method is reached only through another media
// type, and the first one with a media type serves it.
void UnisciContenuto(boost::json::object& esistente, const boost::json::object& nuovo) {
    for (const auto& [tipo, media] : nuovo)
        if (!esistente.contains(tipo)) esistente[tipo] = media;
}

// Appends v at the current position. livello is the depth of the line v starts on, so its members
// are indented one level deeper and the closing bracket returns to livello. {"a":[1]} becomes five
// lines, with "a" after two blanks and 1 after four.
void ScriviValore(std::string& out, const boost::json::value& v, int livello) {
    auto rientro = [&out](int n) { out.append(static_cast<std::size_t>(n) * 2, ' '); };
    if (v.is_object()) {
        const auto& o = v.get_object();
        if (o.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool primo = true;
        for (const auto& [chiave, membro] : o) {
            if (!primo) out += ",\n";
            primo = false;
            rientro(livello + 1);
            out += boost::json::serialize(boost::json::value(chiave));
            out += ": ";
            ScriviValore(out, membro, livello + 1);
        }
        out += "\n";
        rientro(livello);
        out += "}";
    } else if (v.is_array()) {
        const auto& a = v.get_array();
        if (a.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool primo = true;
        for (const auto& elemento : a) {
            if (!primo) out += ",\n";
            primo = false;
            rientro(livello + 1);
            ScriviValore(out, elemento, livello + 1);
        }
        out += "\n";
        rientro(livello);
        out += "]";
    } else {
        out += boost::json::serialize(v);
    }
}

}  // namespace

// No record is involved, so the collection is ignored and lega and esempio stay empty; test them
// before calling.
TCorpoDescritto DescriviTesto(std::string testo, std::string tipo) {
    return {.schema = [](json::RaccoltaSchemi&) { return boost::json::object{{"type", "string"}}; },
            .testo = std::move(testo),
            .tipo = std::move(tipo)};
}

// The function keeps its own copy of the schema and returns a copy at each call, so the document
// can be built more than once.
TCorpoDescritto DescriviSchema(boost::json::object schema, std::string nota, std::string tipo) {
    return {.schema = [schema = std::move(schema)](json::RaccoltaSchemi&) { return schema; },
            .testo = std::move(nota),
            .tipo = std::move(tipo)};
}

boost::json::object DocumentoOpenApi(const TMVCEngine& engine) {
    // One collection for the whole walk: a record shared by several routes is described once and
    // referred to.
    TSchemiComponenti schemi;
    const std::string predefinito = engine.ConfigValue("default_content_type");
    boost::json::object percorsi;
    boost::json::array etichette;
    std::set<std::string> operazioni;

    for (const auto& controller : engine.Controllers()) {
        etichette.push_back(boost::json::object{
            {"name", controller.className}, {"description", "Routes under " + controller.path}});
        for (const auto& azione : controller.actions) {
            for (const auto& metodo : azione.methods) {
                const std::string chiave = ChiaveMetodo(metodo);
                // Skips the method before anything is described for it, so it leaves no schema
                // behind.
                if (chiave.empty()) continue;
                // The action's declared type wins, then the one its description names, then the
                // engine's default. Execute likewise falls back from the declared type to the
                // default.
                const std::string prodotto = !azione.produces.empty()        ? azione.produces
                                             : !azione.response.tipo.empty() ? azione.response.tipo
                                                                             : predefinito;
                boost::json::object risposta200{
                    {"description", "The answer of " + azione.name + "." +
                                        (azione.response.testo.empty() ? "" : " " + azione.response.testo)},
                    {"content", {{prodotto, Contenuto(azione.response, schemi)}}}};
                // Stays empty for methods without a body; the tests of corpo.empty() below rely on
                // that.
                boost::json::object corpo;
                if (PortaCorpo(metodo)) {
                    std::string descrizione(kRegoleCorpo);
                    if (!azione.request.testo.empty()) descrizione += " " + azione.request.testo;
                    // A route that declares no consumed type is reached with
                    // any, but the binder reads JSON only.
                    corpo = {{"description", descrizione},
                             {"required", true},
                             {"content",
                              {{azione.consumes.empty() ? "application/json" : azione.consumes,
                                Contenuto(azione.request, schemi)}}}};
                }

                // operator[] adds a null value for a new path, which the next step turns into an
                // object. The reference may not survive growth of percorsi, so it is taken anew
                // for each method.
                auto& voce = percorsi[controller.path + azione.path];
                if (!voce.is_object()) voce = boost::json::object{};
                auto& operazione = voce.as_object()[chiave];
                // An object here means an earlier action already described this path and method:
                // its text and operationId stay, and only new media types are added.
                if (operazione.is_object()) {
                    auto& esistente = operazione.as_object();
                    auto& risposte = esistente.at("responses").as_object().at("200").as_object();
                    UnisciContenuto(risposte.at("content").as_object(), risposta200.at("content").as_object());
                    if (auto* richiesta = esistente.if_contains("requestBody"); richiesta && !corpo.empty())
                        UnisciContenuto(richiesta->as_object().at("content").as_object(),
                                        corpo.at("content").as_object());
                    continue;
                }

                // An operationId must be unique in the document. An action with several methods
                // adds the method, as in "C.A.get"; an id already taken is replaced by "C.A.2",
                // then "C.A.3" and so on.
                std::string id = controller.className + "." + azione.name;
                if (azione.methods.size() > 1) id += "." + chiave;
                for (int n = 2; operazioni.contains(id); ++n)
                    id = controller.className + "." + azione.name + "." + std::to_string(n);
                operazioni.insert(id);

                boost::json::object nuova{{"operationId", id},
                                          {"summary", azione.name},
                                          {"tags", boost::json::array{boost::json::value(controller.className)}}};
                if (!corpo.empty()) nuova["requestBody"] = std::move(corpo);
                nuova["responses"] = boost::json::object{
                    {"200", std::move(risposta200)},
                    {"404", {{"$ref", "#/components/responses/" + std::string(kRispostaNonTrovato)}}},
                    {"500", {{"$ref", "#/components/responses/" + std::string(kRispostaErrore)}}}};
                operazione = std::move(nuova);
            }
        }
    }

    boost::json::object componenti;
    componenti[kSchemaErrore] = SchemaErrore();
    // Read after the walk, since the schemas are added during it. The reserved name ensures that
    // no record replaces the error schema.
    for (const auto& [nome, schema] : schemi.Schemi()) componenti[nome] = schema;

    return {
        {"openapi", "3.1.0"},
        {"info",
         {{"title", "QuarzelSrv"},
          {"version", kVersionText},
          {"description",
           "JSON over HTTP for the warehouse terminals and the back office. Answers carry \"; charset=UTF-8\" "
           "after their media type. Paths are compared without regard to case."}}},
        {"tags", std::move(etichette)},
        {"paths", std::move(percorsi)},
        {"components", {{"schemas", std::move(componenti)}, {"responses", RisposteErrore()}}},
    };
}

std::string TestoJsonLeggibile(const boost::json::value& valore) {
    std::string out;
    ScriviValore(out, valore, 0);
    out += "\n";
    return out;
}

// Returns 0 on success and 1 after a message on stderr. The text goes to a temporary file beside
// the target, then a rename puts it in place, so a failed write leaves the existing document as it
// was.
int ScriviDocumentoOpenApi(const TMVCEngine& engine, const std::filesystem::path& file) {
    const std::string testo = TestoJsonLeggibile(DocumentoOpenApi(engine));
    std::error_code ec;
    // The error is not tested here: if the directory is not there, opening the temporary file
    // fails and is reported.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path temporaneo = file;
    // The process id keeps two processes running at once from writing the same temporary file;
    // staying in the target's directory lets the rename work without crossing file systems.
    temporaneo += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporaneo, std::ios::binary | std::ios::trunc);
        out << testo;
        // Closing flushes the buffer, so a failure to write the last bytes shows in the test
        // below.
        out.close();
        if (!out) {
            std::fprintf(stderr, "QuarzelSrv: cannot write %s\n", temporaneo.c_str());
            std::filesystem::remove(temporaneo, ec);
            return 1;
        }
    }
    std::filesystem::rename(temporaneo, file, ec);
    if (ec) {
        std::fprintf(stderr, "QuarzelSrv: cannot write %s: %s\n", file.c_str(), ec.message().c_str());
        std::filesystem::remove(temporaneo, ec);
        return 1;
    }
    return 0;
}

}  // namespace quarzel::server
