// Feeds arbitrary bytes through what a request meets before an action does
// any work: the HTTP parser with the server's limits, routing on the real
// routing table, binding of the body to the matched route's request record
// (every route's, through its seeds in fuzz/corpus), and to records of every
// member type.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/AppWebModule.h"
#include "server/HttpListener.h"
#include "server/JsonMapper.h"
#include "server/MVCErrors.h"
#include "server/Request.h"
#include "server/Response.h"
#include "server/Sessione.h"

namespace {

using namespace quarzel::server;

struct TRigaProva {
    std::string Codice;
    double Peso = 0;
    std::vector<std::string> Note;
};
BOOST_DESCRIBE_STRUCT(TRigaProva, (), (Codice, Peso, Note))

struct TProvaRequest : TRequest {
    std::int64_t Grande = 0;
    std::uint16_t Piccolo = 0;
    bool Attivo = false;
    std::vector<TRigaProva> Righe;
    TRigaProva Testata;
};
BOOST_DESCRIBE_STRUCT(TProvaRequest, (TRequest), (Grande, Piccolo, Attivo, Righe, Testata))

template <class T>
void BindAndRender(const HttpRequest& request) {
    try {
        CheckBodyContentType(request);
        auto record = quarzel::json::Bind<T>(request.body);
        (void)quarzel::json::Render(record);
    } catch (const EMVCException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto engine = CreaMotore({"/nonexistent-quarzel-home"});
    auto parsed = ParseHttpRequest({reinterpret_cast<const char*>(data), size}, 5242880);
    if (!parsed.request) return 0;
    const HttpRequest& request = *parsed.request;
    if (auto route = engine->Find(request)) {
        // Actions that never block are run; the others are represented by
        // binding their body to the route's own request record.
        if (route->action->runsInline) (void)engine->Execute(*route, request);
        if (route->action->request.lega) {
            try {
                CheckBodyContentType(request);
                (void)route->action->request.lega(request.body);
            } catch (const EMVCException&) {
            }
        }
    } else {
        (void)engine->NotFound(request);
    }
    BindAndRender<TRequest>(request);
    BindAndRender<TSessione>(request);
    BindAndRender<TProvaRequest>(request);
    return 0;
}
