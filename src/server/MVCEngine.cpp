/*
 * Finds the action that serves a request and runs it. The constructor lays the caller's settings
 * over the defaults before it reads them to decide on the system controller, whose routes then
 * come ahead of those AddController adds later. Find tries the actions in registration order and
 * returns pointers into controllers_; Execute calls the handler, turns its exceptions into error
 * answers and completes an answer that has no content type.
 */
#include "server/MVCEngine.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <spdlog/spdlog.h>

#include "platform/Errors.h"
#include "platform/Text.h"
#include "server/MVCErrors.h"
#include "server/SystemController.h"

namespace quarzel::server {

using text::SameText;

std::string_view CutMediaType(std::string_view header) noexcept {
    header = header.substr(0, header.find(','));
    header = header.substr(0, header.find(';'));
    return text::Trim(header);
}

namespace {

bool MethodCarriesBody(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

// The sizes are compared first: equal totals guarantee that the second substr does not start past
// the end, which would throw.
bool PathMatches(const ControllerDef& c, const ActionDef& a, std::string_view path) {
    return path.size() == c.path.size() + a.path.size() && SameText(path.substr(0, c.path.size()), c.path) &&
           SameText(path.substr(c.path.size()), a.path);
}

const EngineConfig& DefaultConfig() {
    static const EngineConfig defaults{
        {"sessiontimeout", "0"},
        {"default_content_type", "application/json"},
        {"default_content_charset", "UTF-8"},
        {"allow_unhandled_action", "false"},
        {"default_view_file_extension", "html"},
        {"view_path", "templates"},
        {"server_signature", "true"},
        {"load_system_controllers", "true"},
        {"max_request_size", "5242880"},
    };
    return defaults;
}

}  // namespace

bool ActionMatches(const ControllerDef& controller, const ActionDef& action, const HttpRequest& request) {
    bool method = false;
    for (const auto& m : action.methods) method = method || m == request.method;
    if (!method || !PathMatches(controller, action, request.path)) return false;
    // For other methods the declared type is not checked, so a GET needs no Content-Type to match.
    if (!action.consumes.empty() && MethodCarriesBody(request.method) &&
        !SameText(CutMediaType(request.HeaderOr("Content-Type")), action.consumes))
        return false;
    if (!action.produces.empty()) {
        std::string_view accept = request.HeaderOr("Accept");
        if (accept.find("*/*") == std::string_view::npos && !SameText(CutMediaType(accept), action.produces))
            return false;  // an empty Accept cuts to "" and matches nothing
    }
    return true;
}

TMVCEngine::TMVCEngine(ServerEnvironment env, const EngineConfig& config)
    : env_(std::move(env)), config_(DefaultConfig()) {
    // A known key keeps its place and takes the new value; an unknown one is appended. With a key
    // given twice the later value wins.
    for (const auto& [key, value] : config) {
        bool replaced = false;
        for (auto& entry : config_)
            if (entry.first == key) {
                entry.second = value;
                replaced = true;
            }
        if (!replaced) config_.emplace_back(key, value);
    }
    // Read after the merge so the caller's value counts. The text must be exactly "false" to leave
    // the controller out.
    if (ConfigValue("load_system_controllers") != "false") AddController(TMVCSystemController::Routes());
}

// Growing the vector can move its elements, so a Route found earlier may dangle: add controllers
// before requests are served.
void TMVCEngine::AddController(ControllerDef controller) { controllers_.push_back(std::move(controller)); }

std::string TMVCEngine::ConfigValue(std::string_view key) const {
    for (const auto& [k, v] : config_)
        if (k == key) return v;
    return {};
}

std::optional<TMVCEngine::Route> TMVCEngine::Find(const HttpRequest& request) const {
    for (const auto& c : controllers_)
        for (const auto& a : c.actions)
            if (ActionMatches(c, a, request)) return Route{&c, &a};
    return std::nullopt;
}

HttpAnswer TMVCEngine::Execute(const Route& route, const HttpRequest& request) const {
    HttpAnswer answer;
    try {
        answer = route.action->handler(ActionContext{request, *this, env_});
    } catch (const std::exception& e) {
        spdlog::error("{} {}: {} [{}] id={}", request.method, request.path, e.what(), KindOf(e), request.requestId);
        return ErrorAnswer(500, "error", e.what(), KindOf(e));
    } catch (...) {
        spdlog::error("{} {}: unknown error id={}", request.method, request.path, request.requestId);
        return ErrorAnswer(500, "error", "Unknown error", "Exception");
    }
    // An answer that set its own type keeps it. With none declared and the defaults in force this
    // gives "application/json; charset=UTF-8".
    if (answer.contentType.empty()) {
        const std::string& declared = route.action->produces;
        answer.contentType = (declared.empty() ? ConfigValue("default_content_type") : declared) +
                             "; charset=" + ConfigValue("default_content_charset");
    }
    return answer;
}

HttpAnswer TMVCEngine::NotFound(const HttpRequest& request) const {
    HttpAnswer answer =
        ErrorAnswer(404, "Not Found", "[" + request.method + "] " + request.path + " not found", "EMVCException");
    answer.reason = "Not Found";
    return answer;
}

// reasonWord goes into the body, while the answer's reason is made of message and kind: "boom" and
// "Exception" give "boom [Exception]".
HttpAnswer ErrorAnswer(unsigned status, std::string_view reasonWord, std::string_view message, std::string_view kind) {
    boost::json::object o;
    o["statuscode"] = status;
    o["reasonstring"] = reasonWord;
    o["message"] = message;
    o["classname"] = kind;
    HttpAnswer answer;
    answer.status = status;
    answer.reason = std::string(message) + " [" + std::string(kind) + "]";
    answer.contentType = "application/json; charset=UTF-8";
    answer.body = boost::json::serialize(o);
    return answer;
}

void CheckBodyContentType(const HttpRequest& request) {
    std::string_view media = CutMediaType(request.HeaderOr("Content-Type"));
    if (SameText(media, "application/json")) return;
    if (SameText(media, "text/html")) throw EMVCException("Not Implemented");
    throw EMVCDeserializationException("Body ContentType \"" + std::string(request.HeaderOr("Content-Type")) + "\" not supported");
}

}  // namespace quarzel::server
