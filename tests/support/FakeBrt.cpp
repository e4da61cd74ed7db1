/*
 * Answers HTTP requests as BRT's shipment service would, either from a test's script or from its
 * own checks. Each request enters through Rispondi, which records it if it is a create with a JSON
 * object and then picks the script or Servizio. Servizio checks method, content type, account,
 * members and label options in that order, and the first failure decides the reply. The recorded
 * requests, outcome, script and running parcel number are shared between test and server, so
 * mutex_ guards them. Scripts must run without that lock, because they may call Servizio, which
 * takes it.
 */
#include "support/FakeBrt.h"

#include <boost/json.hpp>

#include <algorithm>
#include <ctime>

#include "platform/Base64.h"
#include "platform/Text.h"

namespace quarzel::test {

namespace {

enum class Tipo { Testo, Intero, Numero, Booleano };

// One row of the table below. A row that leaves massimo out gets 0 and so has no length limit.
struct Membro {
    const char* nome;
    Tipo tipo;
    std::size_t massimo = 0;  // characters of a text; 0: no limit
};

// The members of "createData" as the service takes them.
const Membro kCreateData[] = {
    {"network", Tipo::Testo},
    {"departureDepot", Tipo::Intero},
    {"senderCustomerCode", Tipo::Intero},
    {"deliveryFreightTypeCode", Tipo::Testo},
    {"consigneeCompanyName", Tipo::Testo, 70},
    {"consigneeAddress", Tipo::Testo, 35},
    {"consigneeZIPCode", Tipo::Testo, 9},
    {"consigneeCity", Tipo::Testo, 35},
    {"consigneeProvinceAbbreviation", Tipo::Testo, 2},
    {"consigneeCountryAbbreviationISOAlpha2", Tipo::Testo, 2},
    {"consigneeContactName", Tipo::Testo, 35},
    {"consigneeTelephone", Tipo::Testo, 16},
    {"consigneeEMail", Tipo::Testo, 70},
    {"consigneeMobilePhoneNumber", Tipo::Testo, 16},
    {"isAlertRequired", Tipo::Booleano},
    {"pricingConditionCode", Tipo::Testo},
    {"serviceType", Tipo::Testo},
    {"numberOfParcels", Tipo::Intero},
    {"weightKG", Tipo::Numero},
    {"volumeM3", Tipo::Numero},
    {"cashOnDelivery", Tipo::Numero},
    {"isCODMandatory", Tipo::Booleano},
    {"codPaymentType", Tipo::Testo},
    {"codCurrency", Tipo::Testo},
    {"numericSenderReference", Tipo::Intero},
    {"alphanumericSenderReference", Tipo::Testo, 15},
    {"notes", Tipo::Testo, 70},
    {"parcelsHandlingCode", Tipo::Testo},
    {"particularDelivery1", Tipo::Testo},
    {"particularDelivery2", Tipo::Testo},
    {"originalSenderCompanyName", Tipo::Testo, 25},
    {"originalSenderZIPCode", Tipo::Testo, 9},
    {"originalSenderCountryAbbreviationISOAlpha2", Tipo::Testo, 2},
};

// "" when the member is as the service wants it, else why not.
std::string Controlla(const boost::json::object& o, const Membro& m) {
    // Absence is tested first and has its own text, since every member of the table is mandatory,
    // even one sent empty.
    const auto* v = o.if_contains(m.nome);
    const std::string nome = std::string("createData.") + m.nome;
    if (!v) return nome + " mancante";
    switch (m.tipo) {
        case Tipo::Testo:
            if (!v->is_string()) return nome + " non è un testo";
            // A text exactly at the limit passes: for a limit of 35, 35 characters are accepted
            // and 36 refused.
            if (m.massimo && text::Caratteri(v->get_string()) > m.massimo)
                return nome + " supera " + std::to_string(m.massimo) + " caratteri";
            return "";
        case Tipo::Intero:
            // The parser uses the unsigned kind only for values too large for a signed one. A
            // number written with decimals, such as 2.0, is neither and is refused.
            return v->is_int64() || v->is_uint64() ? "" : nome + " non è un intero";
        case Tipo::Numero:
            // Integers are numbers as well, so a weight of 2 passes like one of 2.5.
            return v->is_number() ? "" : nome + " non è un numero";
        case Tipo::Booleano:
            // A JSON true or false is refused; only the two texts count.
            return v->is_string() && (v->get_string() == "1" || v->get_string() == "0") ? ""
                                                                                          : nome + " non è \"1\" o \"0\"";
    }
    // Each enumerator returns above; this line serves only a value outside the enum.
    return "";
}

// An absent member and one of another type both give "", so callers that must tell them apart use
// Controlla instead.
std::string Testo(const boost::json::object& o, const char* nome) {
    const auto* v = o.if_contains(nome);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The pointer leads into o and is valid only as long as o is; it is null for an absent member and
// for one that is not an object.
const boost::json::object* Oggetto(const boost::json::object& o, const char* nome) {
    const auto* v = o.if_contains(nome);
    return v && v->is_object() ? &v->get_object() : nullptr;
}

// Pads on the left and never cuts: 1 with 15 digits gives "000000000000001", while a longer number
// stays whole.
std::string Cifre(std::int64_t n, std::size_t quante) {
    std::string s = std::to_string(n);
    return s.size() < quante ? std::string(quante - s.size(), '0') + s : s;
}

std::string AdessoUtc() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // gmtime_r converts to UTC whatever time zone a test has set, and writes into the local tm
    // instead of a shared one.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Builds a refusal in the same "createResponse" envelope as a good reply, but with an HTTP error
// status. A negative outcome scripted through Esito takes another way: it is sent with status 200.
RispostaFinta Rifiuto(int status, const char* reason, std::int32_t code, const std::string& codeDesc,
                      const std::string& message) {
    boost::json::object esito{{"code", code}, {"severity", "ERROR"}, {"codeDesc", codeDesc}, {"message", message}};
    boost::json::object risposta{{"executionMessage", std::move(esito)}};
    return {status, reason, boost::json::serialize(boost::json::object{{"createResponse", std::move(risposta)}})};
}

}  // namespace

// The handler keeps this, so the server must not run while the other members don't exist. http_ is
// declared last in the class, which makes it the last to be built and the first to be destroyed.
FakeBrt::FakeBrt(std::string userID_, std::string password_, std::uint16_t port)
    : userID(std::move(userID_)), password(std::move(password_)),
      http_([this](const RichiestaRicevuta& r) { return Rispondi(r); }, port) {}

std::string FakeBrt::Indirizzo() const { return "http://127.0.0.1:" + std::to_string(http_.Port()); }

std::vector<boost::json::object> FakeBrt::Creazioni() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the test can read it while further requests come in.
    return creazioni_;
}

void FakeBrt::Esito(EsitoBrt esito) {
    std::lock_guard lock(mutex_);
    // The outcome stays for all following creates until it is replaced; it is not used up by one
    // request.
    esito_ = std::move(esito);
}

void FakeBrt::Copione(FakeHttpService::Copione copione) {
    std::lock_guard lock(mutex_);
    copione_ = std::move(copione);
}

// The text depends on the parcelID alone, so a test can work out the expected label from the
// number in a reply.
std::string FakeBrt::ScriptEtichetta(const std::string& parcelID) { return "^XA^FO20,20^FDBRT " + parcelID + "^FS^XZ"; }

RispostaFinta FakeBrt::Rispondi(const RichiestaRicevuta& r) {
    // The script is copied under the lock and called after the inner block has released it.
    // Calling it inside would deadlock as soon as the script asked Servizio for the normal answer.
    FakeHttpService::Copione copione;
    {
        std::lock_guard lock(mutex_);
        // Recording comes before any check, so creates that are later refused are in the list too.
        // A body that is not a JSON object is skipped here and left to Servizio to refuse.
        if (r.method == "POST" && r.target == kRisorsa) {
            boost::system::error_code ec;
            auto v = boost::json::parse(r.body, ec);
            if (!ec && v.is_object()) creazioni_.push_back(v.get_object());
        }
        copione = copione_;
    }
    return copione ? copione(r) : Servizio(r);
}

RispostaFinta FakeBrt::Servizio(const RichiestaRicevuta& r) {
    if (r.method != "POST" || r.target != kRisorsa) return {404, "Not Found", "Not Found"};
    // The comparison is exact: "application/json; charset=utf-8" would also get a 415.
    if (r.Header("Content-Type") != "application/json") return {415, "Unsupported Media Type", ""};
    boost::system::error_code ec;
    // The body is parsed again rather than taken from Rispondi, so a script can pass in a request
    // of its own or an altered one.
    auto v = boost::json::parse(r.body, ec);
    if (ec || !v.is_object()) return Rifiuto(400, "Bad Request", -5, "Invalid parameter", "JSON non valido");
    const auto& richiesta = v.get_object();

    const auto* account = Oggetto(richiesta, "account");
    if (!account || Testo(*account, "userID") != userID || Testo(*account, "password") != password)
        return Rifiuto(401, "Unauthorized", -7, "Login failed", "Utente o password errati");
    const auto* dati = Oggetto(richiesta, "createData");
    if (!dati) return Rifiuto(400, "Bad Request", -5, "Invalid parameter", "createData mancante");
    // Stops at the first wrong member in the order of the table, so a request with several faults
    // gets the text of one.
    for (const auto& m : kCreateData)
        if (auto errore = Controlla(*dati, m); !errore.empty())
            return Rifiuto(400, "Bad Request", -5, "Invalid parameter", errore);
    const auto& numero = dati->at("numberOfParcels");
    // Controlla has already proved the member present and an integer. The only other kind it lets
    // through, an unsigned value beyond the signed range, becomes 0 here and falls to the range
    // check.
    const std::int64_t colli = numero.is_int64() ? numero.get_int64() : 0;
    if (colli < 1 || colli > 999)
        return Rifiuto(400, "Bad Request", -5, "Invalid parameter", "numberOfParcels fuori da 1-999");
    const auto* parametri = Oggetto(richiesta, "labelParameters");
    const bool etichette = Testo(richiesta, "isLabelRequired") == "1";
    // The label parameters are looked at only when labels are asked for; otherwise they may be
    // missing.
    if (etichette && (!parametri || Testo(*parametri, "outputType") != "ZPL"))
        return Rifiuto(400, "Bad Request", -5, "Invalid parameter", "labelParameters.outputType diverso da ZPL");

    // Held to the end, so that reading the outcome and advancing the running number are one step
    // and two requests at once can't get the same parcels.
    std::lock_guard lock(mutex_);
    boost::json::object esito{{"code", esito_.code},
                              {"severity", esito_.severity},
                              {"codeDesc", esito_.codeDesc},
                              {"message", esito_.message}};
    // Returns before the numbers are taken, so a failed create leaves no gap: the next good one
    // starts where the last one ended.
    if (esito_.code < 0) {
        boost::json::object risposta{{"executionMessage", std::move(esito)}, {"labels", boost::json::object{{"label", boost::json::array()}}}};
        return {200, "OK", boost::json::serialize(boost::json::object{{"createResponse", std::move(risposta)}})};
    }
    // The numbers are reserved per parcel, not per label. With the counter at 1, a create of 3
    // parcels takes 1 to 3 and the next starts at 4, even if fewer labels are given or none was
    // asked for.
    const std::int64_t primo = prossimoCollo_;
    prossimoCollo_ += colli;
    boost::json::array lista;
    // For 3 parcels, a setting of -1 gives 3 labels, 1 gives 1, and 5 still gives 3.
    const std::int64_t daDare = esito_.etichette < 0 ? colli : std::min<std::int64_t>(colli, esito_.etichette);
    for (std::int64_t i = 0; etichette && i < daDare; ++i) {
        // Four fixed characters and 15 digits: the first parcel is "0590000000000000001".
        const std::string parcelID = "0590" + Cifre(primo + i, 15);
        const std::string script = ScriptEtichetta(parcelID);
        // dataLength is the length of the script before encoding, not that of the longer Base64
        // text in stream.
        lista.push_back(boost::json::object{{"dataLength", script.size()},
                                            {"parcelID", parcelID},
                                            {"stream", platform::Base64Encode(script)}});
    }
    const std::string nazione = Testo(*dati, "consigneeCountryAbbreviationISOAlpha2");
    // Members copied with at() keep the kind of number they were sent with. The parcel range
    // includes both ends: from 1 with 3 parcels, it ends at 1 + 3 - 1 = 3. For Italy the BRT
    // country abbreviation is empty; other countries get their ISO code back.
    boost::json::object risposta{
        {"alphanumericSenderReference", Testo(*dati, "alphanumericSenderReference")},
        {"arrivalDepot", "166"},
        {"arrivalTerminal", "66"},
        {"consigneeAddress", Testo(*dati, "consigneeAddress")},
        {"consigneeCity", Testo(*dati, "consigneeCity")},
        {"consigneeCompanyName", Testo(*dati, "consigneeCompanyName")},
        {"consigneeCountryAbbreviationBRT", nazione == "IT" ? std::string() : nazione},
        {"consigneeProvinceAbbreviation", Testo(*dati, "consigneeProvinceAbbreviation")},
        {"consigneeZIPCode", Testo(*dati, "consigneeZIPCode")},
        {"currentTimeUTC", AdessoUtc()},
        {"deliveryZone", "5"},
        {"departureDepot", dati->at("departureDepot")},
        {"disclaimer", ""},
        {"executionMessage", std::move(esito)},
        {"labels", boost::json::object{{"label", std::move(lista)}}},
        {"numberOfParcels", colli},
        {"parcelNumberFrom", Cifre(primo, 15)},
        {"parcelNumberTo", Cifre(primo + colli - 1, 15)},
        {"senderCompanyName", "MITTENTE DI PROVA SRL"},
        {"senderProvinceAbbreviation", "VE"},
        {"seriesNumber", 10},
        {"serviceType", Testo(*dati, "serviceType")},
        {"volumeM3", dati->at("volumeM3")},
        {"weightKG", dati->at("weightKG")},
    };
    return {200, "OK", boost::json::serialize(boost::json::object{{"createResponse", std::move(risposta)}})};
}

}  // namespace quarzel::test
