#pragma once
// The routing engine: controllers in registration order, each with its
// actions; the first action whose method, path and content types match
// the request serves it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "platform/Settings.h"
#include "server/Http.h"
#include "server/Salute.h"

namespace quarzel::json {
class RaccoltaSchemi;  // server/JsonMapper.h
}

namespace quarzel::server {

class TMVCEngine;

// What every request's actions may reach besides the request itself: the
// home directory and the settings read at start.
using platform::ServerEnvironment;

struct ActionContext {
    const HttpRequest& request;
    const TMVCEngine& engine;
    const ServerEnvironment& env;
};

using ActionHandler = std::function<HttpAnswer(const ActionContext&)>;

// A route's request body or answer as the published description of the
// routes tells it to the programs written against them (see server/OpenApi.h:
// Descrivi<T>(), DescriviTesto, DescriviSchema): a JSON Schema, made when the
// document is built, and a text for the reader. Both empty: not described.
struct TCorpoDescritto {
    std::function<boost::json::object(json::RaccoltaSchemi&)> schema;
    std::string testo;
    // The media type an answer carries when its action sets it itself (a
    // route that declares no produced type, so that any Accept reaches it).
    std::string tipo;
    // For a record: binds a body to a new record as the action does (raising
    // the binding errors) and renders it back; the fuzz target and the
    // hostile-input sweep reach every route's record through it. And the
    // empty record rendered: a body the route binds.
    std::function<std::string(std::string_view)> lega;
    std::function<std::string()> esempio;
};

struct ActionDef {
    std::string name;
    std::vector<std::string> methods;  // "GET", "POST", "PUT", ...
    std::string path;
    std::string produces;  // empty: none declared
    std::string consumes;  // empty: none declared
    ActionHandler handler;
    // The action never blocks (no database, no file, no network): it runs on
    // the listener's own thread instead of a worker.
    bool runsInline = false;
    // The action waits on something outside (an external program, another
    // server): it runs in a lane of its own, so it never holds back the
    // terminals' database work.
    bool external = false;
    // The record the action binds and the one it renders (or its text).
    TCorpoDescritto request;
    TCorpoDescritto response;
};

struct ControllerDef {
    std::string className;
    std::string path;
    std::vector<ActionDef> actions;
};

using EngineConfig = std::vector<std::pair<std::string, std::string>>;

// The media type of a Content-Type or Accept header as the router compares
// it: cut at the first ",", then at the first ";", without surrounding blanks.
std::string_view CutMediaType(std::string_view header) noexcept;
// Whether the action's method, path and content types match the request.
bool ActionMatches(const ControllerDef& controller, const ActionDef& action, const HttpRequest& request);

class TMVCEngine {
public:
    struct Route {
        const ControllerDef* controller;
        const ActionDef* action;
    };

    // Takes the engine's default settings with `config` over them, and
    // registers the system controller unless "load_system_controllers" is "false".
    TMVCEngine(ServerEnvironment env, const EngineConfig& config);

    void AddController(ControllerDef controller);

    std::optional<Route> Find(const HttpRequest& request) const;
    // Runs the action; an error that escapes it becomes the framework's
    // error answer. Never throws.
    HttpAnswer Execute(const Route& route, const HttpRequest& request) const;
    HttpAnswer NotFound(const HttpRequest& request) const;

    const std::vector<ControllerDef>& Controllers() const { return controllers_; }
    const EngineConfig& Config() const { return config_; }
    std::string ConfigValue(std::string_view key) const;
    const ServerEnvironment& Environment() const { return env_; }

    // The probe behind "GET /system/health" (the application's; without one
    // the server answers as healthy, having nothing to reach).
    void ImpostaSondaSalute(SondaSalute sonda) { sonda_ = std::move(sonda); }
    EsitoSalute Salute() const { return sonda_ ? sonda_() : EsitoSalute{true, {}, {}}; }

private:
    ServerEnvironment env_;
    EngineConfig config_;
    std::vector<ControllerDef> controllers_;
    SondaSalute sonda_;
};

// The framework's error answer: a JSON object with the status code, the
// reason word, the message and the kind of error; never a TResponse.
HttpAnswer ErrorAnswer(unsigned status, std::string_view reasonWord, std::string_view message, std::string_view kind);

// The request's body may be bound only when a serializer reads its media
// type: "application/json". Raises the binding errors otherwise.
void CheckBodyContentType(const HttpRequest& request);

}  // namespace quarzel::server
