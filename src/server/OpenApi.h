#pragma once
// The published description of the routes: an OpenAPI 3.1 document made
// from the routing table, served at GET /system/openapi.json and written by
// `QuarzelSrv --openapi FILE` (the build keeps docs/openapi.json with it).
// Programs written against the server (the back office, the terminals'
// tools) read in it every route, its media types and the JSON members of
// what it binds and answers.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <string>
#include <type_traits>

#include "server/JsonMapper.h"
#include "server/MVCEngine.h"

namespace quarzel::server {

// A body or answer that is record T, as the mapper binds and renders it;
// `nota` tells what else the action may answer (e.g. a bare text).
template <json::Record T>
TCorpoDescritto Descrivi(std::string nota = {}) {
    TCorpoDescritto d{.schema = [](json::RaccoltaSchemi& schemi) { return json::Schema<T>(schemi); },
                      .testo = std::move(nota)};
    if constexpr (std::is_default_constructible_v<T>) {  // records that are bound (answers may lack it)
        d.lega = [](std::string_view body) { return json::Render(json::Bind<T>(body)); };
        d.esempio = [] { return json::Render(T{}); };
    }
    return d;
}
// An answer that is a bare text, told by `testo`; `tipo`: the media type the
// action sets itself, when its route declares none.
TCorpoDescritto DescriviTesto(std::string testo, std::string tipo = {});
// A body or answer written by hand rather than from a record (a JSON text
// the action composes itself): its JSON Schema and a text for the reader.
TCorpoDescritto DescriviSchema(boost::json::object schema, std::string nota = {}, std::string tipo = {});

// The document of the engine's routes: controllers in registration order,
// each route (controller path + action path) with each of its methods, the
// consumed type as the request body (POST, PUT, PATCH), the produced type
// as the answer (when none is declared: the type the action sets itself, or
// the engine's default, "application/json"), and the framework's error
// answers. Named records are described
// once under components/schemas and referred to with $ref.
boost::json::object DocumentoOpenApi(const TMVCEngine& engine);

// A JSON value as text for a file kept in the repository: two-space
// indentation, one member or item per line, members in the value's own
// order, a final newline. The same value always gives the same bytes.
std::string TestoJsonLeggibile(const boost::json::value& valore);

// Writes the engine's document to `file` as TestoJsonLeggibile (through a
// temporary file beside it, so a reader never sees half a document). The
// exit code of `QuarzelSrv --openapi FILE`: 0, or 1 with the reason on
// standard error.
int ScriviDocumentoOpenApi(const TMVCEngine& engine, const std::filesystem::path& file);

}  // namespace quarzel::server
