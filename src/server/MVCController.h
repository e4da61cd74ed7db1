#pragma once
// Base of the controllers. A controller object is made for one request, its
// action runs, and it is dropped with the request.
#include <string>

#include "server/Http.h"
#include "server/JsonMapper.h"
#include "server/MVCEngine.h"

namespace quarzel::server {

class TMVCController {
public:
    explicit TMVCController(const ActionContext& context) : Context(context) {}

protected:
    // The request body bound to a new record of the action's type.
    template <json::Record T>
    T BodyAs() const {
        CheckBodyContentType(Context.request);
        return json::Bind<T>(Context.request.body);
    }
    // A rendered record: HTTP 200 under the route's content type.
    template <json::Record T>
    static HttpAnswer Render(const T& record) {
        return HttpAnswer{200, {}, {}, json::Render(record)};
    }
    // A bare text, sent unchanged under the route's content type.
    static HttpAnswer RenderText(std::string text) { return HttpAnswer{200, {}, {}, std::move(text)}; }

    const ActionContext& Context;
};

// The handler of a route: a new controller of type C runs action `method`.
template <class C>
ActionHandler Act(HttpAnswer (C::*method)()) {
    return [method](const ActionContext& context) {
        C controller(context);
        return (controller.*method)();
    };
}

}  // namespace quarzel::server
