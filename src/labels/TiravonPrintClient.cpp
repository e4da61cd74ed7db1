/*
 * Sends label scripts and printer checks to the print server as JSON POST requests. Both requests
 * check the settings first and then go through one sending routine, which returns normally only
 * for a 2xx answer holding a JSON object that is not a refusal. The script request also counts its
 * outcome, while the check leaves the counters alone.
 */
#include "labels/TiravonPrintClient.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/Base64.h"
#include "platform/RawPrinter.h"

namespace quarzel::labels {

platform::HttpClientSettings LimitiTiravon() {
    platform::HttpClientSettings s;
    s.connectTimeout = std::chrono::seconds(8);
    s.requestTimeout = std::chrono::seconds(16);  // 8 to connect, 8 to read the answer
    return s;
}

// Stops at the first missing setting, so with neither server nor company set the message speaks of
// the server. For the operator and the printer, 0 is the unset value.
void TTarvelTiravonPrintClient::Valida() const {
    if (ServerURL.empty()) throw ETiravonPrint("URL server mancante o non valorizzato");
    if (Operatore == 0) throw ETiravonPrint("Operatore mancante o non valido");
    if (Ditta.empty()) throw ETiravonPrint("Ditta mancante o non valorizzato");
    if (NumeroStampante == 0) throw ETiravonPrint("Numero stampante mancante o non valido");
}

void TTarvelTiravonPrintClient::RichiediStampa(const std::string& script) {
    Valida();
    boost::json::object corpo{{"Operatore", Operatore},
                              {"Ditta", Ditta},
                              {"NumeroStampante", NumeroStampante},
                              {"StringaEtichetta", platform::Base64EncodeMime(script)},
                              {"SalvaJSon", false},
                              {"SalvaZPL", false}};
    // The settings have passed Valida by now, so a missing one never counts as a failed print. The
    // rethrow hands the caller the same exception.
    try {
        Invia("/zplprint/zplprint", boost::json::serialize(corpo));
    } catch (...) {
        platform::ContaStampa("printserver", false);
        throw;
    }
    platform::ContaStampa("printserver", true);
}

void TTarvelTiravonPrintClient::RichiediCheck() {
    Valida();
    boost::json::object corpo{{"Operatore", Operatore}, {"Ditta", Ditta}, {"NumeroStampante", NumeroStampante}};
    Invia("/zplprint/check", boost::json::serialize(corpo));
}

void TTarvelTiravonPrintClient::Invia(const std::string& risorsa, const std::string& corpo) {
    platform::HttpCall call;
    call.method = "POST";
    call.url = ServerURL + risorsa;
    call.headers = {{"Content-Type", "application/json; charset=utf-8"},
                    {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8"},
                    {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                   "Chrome/52.0.2743.116 Safari/537.36"}};
    call.body = corpo;
    auto r = platform::SendHttp(call, Limiti);
    if (!r.transported) throw ETiravonPrint(r.error);
    // Integer division keeps just the hundreds: 204 gives 2 and passes, 302 gives 3 and fails. A
    // 204 with an empty body still fails below, because empty text is not JSON.
    if (r.status / 100 != 2)
        throw ETiravonPrint("Errore HTTP " + std::to_string(r.status) + (r.statusText.empty() ? "" : " " + r.statusText));
    boost::system::error_code ec;
    auto v = boost::json::parse(r.body, ec);
    // Whatever else answered is not repeated to the terminal: the address
    // comes with the request.
    if (ec || !v.is_object())
        throw ETiravonPrint("Risposta del server di stampa non leggibile (" + std::to_string(r.body.size()) + " byte)");
    const auto& o = v.as_object();
    const auto* status = o.if_contains("Status");
    // Accepts the refusal as text or as a number. An object without "Status", or with another
    // value such as "1", counts as success.
    bool rifiuto = status && ((status->is_string() && status->get_string() == "0") ||
                              (status->is_int64() && status->get_int64() == 0));
    if (rifiuto) {
        const auto* m = o.if_contains("Messaggio");
        // A refusal without a text message still throws, with an empty text.
        throw ETiravonPrint(m && m->is_string() ? std::string(m->get_string()) : std::string());
    }
}

}  // namespace quarzel::labels
