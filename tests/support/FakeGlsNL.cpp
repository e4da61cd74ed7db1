/*
 * Answers label-create posts as a carrier would, with JSON replies built in memory. The server
 * behind http_ hands each request to Rispondi, which records a create and passes it to the test's
 * script or, with none set, to Servizio. Servizio checks route, key, content type, JSON,
 * credentials and fields in that order, and only a request that passes them all meets the scripted
 * outcome and uses up unit numbers. The records, the outcome, the counters and the script are
 * shared between the server's thread and the test's, so mutex_ guards them.
 */
#include "support/FakeGlsNL.h"

#include <boost/json.hpp>

#include <algorithm>

#include "platform/Text.h"

namespace quarzel::test {

namespace {

struct Limite {
    const char* nome;
    std::size_t massimo;
};

const Limite kUnita[] = {{"unitId", 50}, {"customerUnitReference", 35}, {"additionalInfo1", 30}, {"additionalInfo2", 30}};
const Limite kIndirizzo[] = {{"name1", 30},  {"name2", 30},      {"name3", 30},   {"street", 40},
                             {"houseNo", 10}, {"houseNoExt", 10}, {"zipCode", 8},  {"city", 30},
                             {"countryCode", 2}, {"contact", 30}, {"phone", 25},   {"email", 320}};

// Absent and non-text members both read as empty, so callers need no separate type check.
std::string Testo(const boost::json::object& o, const char* nome) {
    const auto* v = o.if_contains(nome);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Pads with zeros on the left up to `quante` digits: Cifre(42, 8) gives "00000042". A longer
// number is kept whole, not cut.
std::string Cifre(std::int64_t n, std::size_t quante) {
    std::string s = std::to_string(n);
    return s.size() < quante ? std::string(quante - s.size(), '0') + s : s;
}

using Errori = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The status goes out twice: as a number in the HTTP status line and as text inside the JSON. A
// field listed twice in `errori` keeps only its last list of messages, because the assignment
// replaces the earlier one.
RispostaFinta Negativa(int status, const char* reason, const std::string& message, const Errori& errori,
                       const std::string& transazione) {
    boost::json::object errors;
    for (const auto& [campo, messaggi] : errori) {
        boost::json::array lista;
        for (const auto& m : messaggi) lista.emplace_back(m);
        errors[campo] = std::move(lista);
    }
    boost::json::object o{{"error", true},           {"status", std::to_string(status)}, {"message", message},
                          {"errors", std::move(errors)}, {"transactionId", transazione},  {"units", nullptr}};
    return {status, reason, boost::json::serialize(o)};
}

// Every text member of `o` listed in `limiti` within its length; a message per field that is not.
void ControllaTesti(const boost::json::object& o, const Limite* inizio, const Limite* fine, const std::string& prefisso,
                    Errori& errori) {
    for (const auto* l = inizio; l != fine; ++l) {
        const auto* v = o.if_contains(l->nome);
        // An absent or null member passes: the limits bound what is sent and do not make a field
        // required.
        if (!v || v->is_null()) continue;
        if (!v->is_string())
            errori.push_back({prefisso + l->nome, {"The field must be a string."}});
        else if (text::Caratteri(v->get_string()) > l->massimo)
            errori.push_back({prefisso + l->nome,
                              {"The field " + std::string(l->nome) + " must be a string with a maximum length of " +
                               std::to_string(l->massimo) + "."}});
    }
}

}  // namespace

// http_ is declared last in the class, so the mutex and the state exist before its thread can call
// Rispondi, and on destruction that thread is joined before they go.
FakeGlsNL::FakeGlsNL(std::string apiKey_, std::string username_, std::string password_, std::uint16_t port)
    : apiKey(std::move(apiKey_)), username(std::move(username_)), password(std::move(password_)),
      http_([this](const RichiestaRicevuta& r) { return Rispondi(r); }, port) {}

std::string FakeGlsNL::Indirizzo() const { return "http://127.0.0.1:" + std::to_string(http_.Port()); }

std::vector<CreazioneGlsNL> FakeGlsNL::Creazioni() const {
    std::lock_guard lock(mutex_);
    return creazioni_;
}

// The outcome stays in force for later creates until another call replaces it.
void FakeGlsNL::Esito(EsitoGlsNL esito) {
    std::lock_guard lock(mutex_);
    esito_ = std::move(esito);
}

void FakeGlsNL::Copione(FakeHttpService::Copione copione) {
    std::lock_guard lock(mutex_);
    copione_ = std::move(copione);
}

std::string FakeGlsNL::ScriptEtichetta(const std::string& unitNo) {
    return "^XA^FO50,50^A0N,50,50^FDGLS " + unitNo + "^FS^XZ";
}

RispostaFinta FakeGlsNL::Rispondi(const RichiestaRicevuta& r) {
    // The script is copied under the lock and run after it is released: it may call Servizio,
    // which locks the same non-recursive mutex.
    FakeHttpService::Copione copione;
    {
        std::lock_guard lock(mutex_);
        if (r.method == "POST" && (r.target == kCreaTest || r.target == kCreaProduzione)) {
            boost::system::error_code ec;
            auto v = boost::json::parse(r.body, ec);
            // Recording comes before the checks on key and credentials, so a refused create is
            // recorded too, as is one answered by a script.
            if (!ec && v.is_object()) creazioni_.push_back({r.target == kCreaProduzione, v.get_object()});
        }
        copione = copione_;
    }
    return copione ? copione(r) : Servizio(r);
}

RispostaFinta FakeGlsNL::Servizio(const RichiestaRicevuta& r) {
    if (r.method != "POST" || (r.target != kCreaTest && r.target != kCreaProduzione))
        return {404, "Not Found", R"({"statusCode":404,"message":"Resource not found"})"};
    // This refusal comes before a transaction number is taken, so it has its own short body and
    // leaves the counter alone.
    if (r.Header("Ocp-Apim-Subscription-Key") != apiKey)
        return {401, "Access Denied",
                boost::json::serialize(boost::json::object{{"statusCode", 401}, {"message", kAccessoNegato}})};
    std::string transazione;
    {
        std::lock_guard lock(mutex_);
        // Incremented before use, so the first transaction is "TX00000001". Later refusals carry
        // their number as well.
        transazione = "TX" + Cifre(++transazioni_, 8);
    }
    // The comparison is exact: "application/json; charset=utf-8" would get the 415.
    if (r.Header("Content-Type") != "application/json")
        return Negativa(415, "Unsupported Media Type", "Unsupported media type", {}, transazione);
    boost::system::error_code ec;
    auto v = boost::json::parse(r.body, ec);
    if (ec || !v.is_object())
        return Negativa(400, "Bad Request", "Invalid request", {{"request", {"The request is not valid JSON."}}},
                        transazione);
    const auto& richiesta = v.get_object();
    if (Testo(richiesta, "username") != username || Testo(richiesta, "password") != password)
        return Negativa(401, "Unauthorized", "Unauthorized", {{"username", {"Invalid credentials"}}}, transazione);

    // Errors pile up over the units and the address, so one reply reports them together instead of
    // stopping at the first.
    Errori errori;
    const auto* unita = richiesta.if_contains("units");
    if (!unita || !unita->is_array() || unita->get_array().empty()) {
        errori.push_back({"units", {"At least one unit is required."}});
    } else {
        const auto& lista = unita->get_array();
        for (std::size_t i = 0; i < lista.size(); ++i) {
            // Gives field paths such as "units[0].weight", with the index counted from zero.
            const std::string prefisso = "units[" + std::to_string(i) + "].";
            if (!lista[i].is_object()) {
                errori.push_back({"units[" + std::to_string(i) + "]", {"The unit must be an object."}});
                continue;
            }
            const auto& u = lista[i].get_object();
            ControllaTesti(u, std::begin(kUnita), std::end(kUnita), prefisso, errori);
            const auto* peso = u.if_contains("weight");
            if (!peso || !peso->is_number()) errori.push_back({prefisso + "weight", {"The weight must be a number."}});
        }
    }
    const auto* indirizzi = richiesta.if_contains("addresses");
    // Stays null when "addresses" is absent or not an object, so the test below covers a gap at
    // either level.
    const boost::json::value* consegna =
        indirizzi && indirizzi->is_object() ? indirizzi->get_object().if_contains("deliveryAddress") : nullptr;
    if (!consegna || !consegna->is_object())
        errori.push_back({"addresses.deliveryAddress", {"The delivery address is required."}});
    else
        ControllaTesti(consegna->get_object(), std::begin(kIndirizzo), std::end(kIndirizzo),
                       "addresses.deliveryAddress.", errori);
    // Past this point "units" is known to be a non-empty array of objects, which the get_array and
    // get_object calls below rely on.
    if (!errori.empty()) return Negativa(400, "Bad Request", "Validation failed", errori, transazione);

    std::lock_guard lock(mutex_);
    // A scripted refusal applies only to a request that passed validation, and it consumes no unit
    // numbers.
    if (esito_.errore) return Negativa(400, "Bad Request", esito_.message, esito_.errors, transazione);
    const auto& lista = unita->get_array();
    // With three units requested, -1 gives three, 2 gives the first two and 5 still gives three.
    // The negative case must be tested before the cast to an unsigned type.
    const std::size_t quante =
        esito_.unita < 0 ? lista.size() : std::min<std::size_t>(lista.size(), static_cast<std::size_t>(esito_.unita));
    boost::json::array risultati;
    std::string primoGp;
    for (std::size_t i = 0; i < quante; ++i) {
        // The first unit is "00000000000001". Dropping its first four digits leaves ten, so its
        // gpNo is "GP0000000001".
        const std::string unitNo = Cifre(prossimaUnita_++, 14);
        const std::string gpNo = "GP" + unitNo.substr(4);
        // The shipment link is built from the first unit's gpNo; with no units in the reply it
        // ends at the slash.
        if (primoGp.empty()) primoGp = gpNo;
        risultati.push_back(boost::json::object{
            {"gpNo", gpNo},
            {"label", ScriptEtichetta(unitNo)},
            {"uniqueNo", "U" + unitNo},
            {"unitId", Testo(lista[i].get_object(), "unitId")},
            {"unitNo", unitNo},
            {"unitTrackingLink", "https://track.gls.example/unit/" + unitNo},
        });
    }
    boost::json::object o{{"error", false},
                          {"status", "200"},
                          {"message", ""},
                          {"errors", boost::json::object()},
                          {"transactionId", transazione},
                          {"shipmentTrackingLink", "https://track.gls.example/shipment/" + primoGp},
                          {"units", std::move(risultati)}};
    return {200, "OK", boost::json::serialize(o)};
}

}  // namespace quarzel::test
