/*
 * Answers login and shipment calls with fixed JSON, or with scripts set by a test. Rispondi
 * handles "/login" first, since a caller has no token yet, then demands the bearer token of the
 * other calls before passing them to the shipment script or to Servizio. A shipment script
 * therefore sees authorised calls only, while a login script replaces the credential check
 * altogether.
 */
#include "support/FakeTravont.h"

#include <boost/json/parse.hpp>

namespace quarzel::test {

namespace {
// `testo` goes into the JSON unescaped, so it must hold no quotes or backslashes.
RispostaFinta NonAutorizzato(const std::string& testo) {
    return {401, "Unauthorized", R"({"apperrorcode":401,"message":")" + testo + R"("})"};
}
}  // namespace

FakeTravont::FakeTravont(std::string u, std::string p, std::string t, std::uint16_t port)
    : user(std::move(u)),
      password(std::move(p)),
      token(std::move(t)),
      http_([this](const RichiestaRicevuta& r) { return Rispondi(r); }, port) {}

void FakeTravont::Spedizioni(FakeHttpService::Copione copione) {
    std::lock_guard lock(mutex_);
    spedizioni_ = std::move(copione);
}

void FakeTravont::Login(FakeHttpService::Copione copione) {
    std::lock_guard lock(mutex_);
    login_ = std::move(copione);
}

RispostaFinta FakeTravont::Rispondi(const RichiestaRicevuta& r) {
    // Copies taken under the lock let the scripts run without it, so one may call Spedizioni or
    // Login to change the next answer.
    FakeHttpService::Copione spedizioni, login;
    {
        std::lock_guard lock(mutex_);
        spedizioni = spedizioni_;
        login = login_;
    }
    if (r.target == "/login") {
        if (login) return login(r);
        boost::system::error_code ec;
        auto v = boost::json::parse(r.body, ec);
        // Invalid JSON, a missing member and a non-text one all read as empty, and so fail against
        // non-empty credentials.
        auto campo = [&](const char* nome) -> std::string {
            if (ec || !v.is_object()) return {};
            const auto* c = v.as_object().if_contains(nome);
            return c && c->is_string() ? std::string(c->get_string()) : std::string();
        };
        if (campo("jwtusername") == user && campo("jwtpassword") == password)
            return {200, "OK", R"({"token":")" + token + R"("})"};
        return NonAutorizzato("Credenziali non valide");
    }
    if (r.Header("Authorization") != "Bearer " + token) return NonAutorizzato("Token non valido");
    if (spedizioni) return spedizioni(r);
    return Servizio(r);
}

RispostaFinta FakeTravont::Servizio(const RichiestaRicevuta& r) {
    if (r.method == "POST" && r.target == "/spedizioni") return {200, "OK", R"({"Success":true,"NPratica":"TRV25.0001"})"};
    // A PUT succeeds whatever its target; the POST routes are matched exactly, and the rest gets
    // the 404.
    if (r.method == "PUT") return {200, "OK", R"({"Success":true})"};
    if (r.method == "POST" && r.target == "/anagrafiche/creasoggettodoppio")
        return {200, "OK", R"({"Success":true,"Err_Message":"","Codice":"TRVS0042"})"};
    return {404, "Not Found", R"({"apperrorcode":404,"message":"Risorsa sconosciuta"})"};
}

}  // namespace quarzel::test
