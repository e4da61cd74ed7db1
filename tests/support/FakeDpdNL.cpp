/*
 * Answers DPD login and order requests over HTTP from in-memory state. The HTTP service hands a
 * request to Rispondi, which records it and then lets either the test's script or Servizio answer.
 * Servizio checks transport, XML and content in a fixed order; a failed check throws a Rifiuto
 * that becomes a client fault, so the first problem found is the one reported. Accesso issues
 * tokens that Spedizione later looks up, so an order needs an earlier login. The setters, the
 * recording and both operations share state guarded by one mutex.
 */
#include "support/FakeDpdNL.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string_view>

#include "platform/Base64.h"
#include "platform/Text.h"

namespace quarzel::test {

namespace {

// Namespaces are compared as exact strings, and the login and shipment ones are also the first
// part of the SOAPAction that Servizio expects.
constexpr const char* kNsEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kNsLogin = "http://dpd.com/common/service/types/LoginService/2.1";
constexpr const char* kNsAutenticazione = "http://dpd.com/common/service/types/Authentication/2.0";
constexpr const char* kNsShipment = "http://dpd.com/common/service/types/ShipmentService/3.3";
// The service writes the declaration before its good replies, not before its faults.
constexpr const char* kDichiarazione = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// A check the request failed: the faultstring of the soap:Client fault.
struct Rifiuto {
    // Plain text, quotes and angle brackets included: Elemento escapes it when the fault is built.
    std::string motivo;
};

struct Percorso {
    ChiamataDpdNL::Tipo tipo;
    bool live;
};

// The whole target must match, so a missing final slash or an added query string gives Altro. A
// method other than POST on a known path also gives Altro but keeps the environment: GET on
// kLoginLive yields {Altro, true}.
Percorso Dove(const RichiestaRicevuta& r) {
    using Tipo = ChiamataDpdNL::Tipo;
    const auto tipo = [&](Tipo t) { return r.method == "POST" ? t : Tipo::Altro; };
    if (r.target == FakeDpdNL::kLoginStage) return {tipo(Tipo::LogIn), false};
    if (r.target == FakeDpdNL::kLoginLive) return {tipo(Tipo::LogIn), true};
    if (r.target == FakeDpdNL::kShipmentStage) return {tipo(Tipo::Shipment), false};
    if (r.target == FakeDpdNL::kShipmentLive) return {tipo(Tipo::Shipment), true};
    return {Tipo::Altro, false};
}

// Pads with zeros on the left and never cuts: Cifre(7, 3) is "007", Cifre(1234, 3) stays "1234".
// The number must not be negative, since the zeros would go before its minus sign.
std::string Cifre(std::int64_t n, std::size_t quante) {
    std::string s = std::to_string(n);
    return s.size() < quante ? std::string(quante - s.size(), '0') + s : s;
}

// Works in one pass over the input, so the ampersands it writes are not escaped again. Apostrophes
// stay as they are, which is fine in element text.
std::string Xml(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The text is escaped here, so callers pass it raw; nested markup has to be concatenated outside,
// or it would arrive as text. The name is written as given, prefix included.
std::string Elemento(const char* nome, std::string_view testo) {
    return std::string("<") + nome + ">" + Xml(testo) + "</" + nome + ">";
}

// The body must already be markup: it goes in unescaped.
std::string Busta(const std::string& corpo) {
    return std::string("<soap:Envelope xmlns:soap=\"") + kNsEnvelope + "\"><soap:Body>" + corpo +
           "</soap:Body></soap:Envelope>";
}

// The detail is ready-made markup, or "" for none, while the code and string are escaped. Every
// SOAP fault leaves with HTTP 500, so a client has to read the body to tell faults apart.
RispostaFinta Fault(const char* faultcode, const std::string& faultstring, const std::string& detail) {
    return {500, "Internal Server Error",
            Busta("<soap:Fault>" + Elemento("faultcode", faultcode) + Elemento("faultstring", faultstring) + detail +
                  "</soap:Fault>")};
}

// The faultstring is the same for every cause; only errorCode and errorMessage in the detail tell
// a wrong password from an expired token.
RispostaFinta FaultAutenticazione(const std::string& errorCode, const std::string& errorMessage) {
    return Fault("soap:Server", "Fault occured",
                 std::string("<detail><ns2:authenticationFault xmlns:ns2=\"") + kNsAutenticazione + "\">" +
                     Elemento("errorCode", errorCode) + Elemento("errorMessage", errorMessage) +
                     "</ns2:authenticationFault></detail>");
}

// An element's name as the service reads it: its namespace comes from the
// declaration of its prefix (or the default one) nearest in scope, so the
// client may choose any prefix but never the wrong namespace.
struct NomeXml {
    std::string uri;  // "" for no namespace
    std::string locale;
    bool legato = true;  // false: a prefix declared nowhere
};

// Returns a view into the given name, so the node's document must outlive it. "ns2:getAuth" gives
// "getAuth"; a name without a colon comes back whole.
std::string_view Locale(const char* nome) {
    std::string_view n(nome);
    const auto due = n.find(':');
    return due == std::string_view::npos ? n : n.substr(due + 1);
}

NomeXml Nome(pugi::xml_node e) {
    const std::string_view n(e.name());
    const auto due = n.find(':');
    NomeXml nome{"", std::string(Locale(e.name()))};
    const std::string prefisso(due == std::string_view::npos ? std::string_view() : n.substr(0, due));
    // XML binds this prefix by itself, so it is valid without a declaration.
    if (prefisso == "xml") {
        nome.uri = "http://www.w3.org/XML/1998/namespace";
        return nome;
    }
    const std::string attributo = prefisso.empty() ? "xmlns" : "xmlns:" + prefisso;
    // The search starts at the element itself, since a declaration there covers its own name, and
    // ends at the document node, which is not an element. The nearest declaration wins, so
    // xmlns="" on an inner element cancels an outer default namespace.
    for (auto p = e; p.type() == pugi::node_element; p = p.parent()) {
        if (const auto a = p.attribute(attributo.c_str())) {
            nome.uri = a.value();
            return nome;
        }
    }
    // With no declaration found, an unprefixed name is simply in no namespace; only a prefixed one
    // is an error.
    nome.legato = prefisso.empty();
    return nome;
}

std::string Descrivi(std::string_view uri, std::string_view locale) {
    return uri.empty() ? "<" + std::string(locale) + "> (no namespace)"
                       : "<" + std::string(locale) + "> of " + std::string(uri);
}

// Has to run on the whole document before Figli and Uno are used: they compare the uri but do not
// look at `legato`, so an undeclared prefix would pass for no namespace.
void ControllaPrefissi(pugi::xml_node padre) {
    for (const auto e : padre.children()) {
        if (e.type() != pugi::node_element) continue;
        if (!Nome(e).legato) throw Rifiuto{std::string("The prefix of element \"") + e.name() + "\" is not bound."};
        ControllaPrefissi(e);
    }
}

// The child elements of `padre` called `locale` in the namespace `uri` (""
// for unqualified ones); one of that name in another namespace is refused,
// as the service's schema would.
std::vector<pugi::xml_node> Figli(pugi::xml_node padre, std::string_view uri, std::string_view locale) {
    std::vector<pugi::xml_node> figli;
    for (const auto e : padre.children()) {
        if (e.type() != pugi::node_element) continue;
        const auto nome = Nome(e);
        // Elements with other names are passed over without complaint, so an extra element does
        // not make a request fail.
        if (nome.locale != locale) continue;
        // This also catches a default namespace leaking downwards: with xmlns="..." on
        // storeOrders, an unprefixed order inside it belongs to that namespace, while "" is
        // expected.
        if (nome.uri != uri)
            throw Rifiuto{"Unexpected element " + Descrivi(nome.uri, nome.locale) + " in <" +
                          std::string(Locale(padre.name())) + ">, expected " + Descrivi(uri, locale) + "."};
        figli.push_back(e);
    }
    return figli;
}

// For elements that must occur exactly once: both none and a repetition are refused, so callers
// can use the result without testing for a null node.
pugi::xml_node Uno(pugi::xml_node padre, std::string_view uri, std::string_view locale) {
    const auto figli = Figli(padre, uri, locale);
    if (figli.size() != 1)
        throw Rifiuto{(figli.empty() ? "Missing " : "More than one ") + Descrivi(uri, locale) + " in <" +
                      std::string(Locale(padre.name())) + ">."};
    return figli.front();
}

// A missing element throws, but an empty one gives "", which callers must judge for themselves, as
// the token and weight checks do.
std::string Testo(pugi::xml_node padre, std::string_view locale) { return Uno(padre, "", locale).text().get(); }

// What the recording keeps: the text of the first `locale` inside the first
// `contenitore`, by local names only, so a test sees what the client sent
// even when the namespaces are wrong.
std::string TestoRegistrato(const pugi::xml_document& doc, std::string_view contenitore, std::string_view locale) {
    // When the container is absent this is a null node, whose list of children is empty, so the
    // function falls through to "".
    const auto c = doc.find_node(
        [&](pugi::xml_node n) { return n.type() == pugi::node_element && Locale(n.name()) == contenitore; });
    for (const auto e : c.children())
        if (e.type() == pugi::node_element && Locale(e.name()) == locale) return e.text().get();
    return {};
}

// Media type text/xml with charset utf-8, without case and blanks.
bool TestoXmlUtf8(std::string_view valore) {
    // For text/xml; charset="UTF-8" the first part sets `tipo`; the second is trimmed, loses
    // "charset=" and its quotes, and sets `utf8`. Without a charset the result is false, and if
    // charset is repeated the last one counts.
    bool tipo = false, utf8 = false;
    for (std::size_t at = 0; at <= valore.size();) {
        auto fine = valore.find(';', at);
        if (fine == std::string_view::npos) fine = valore.size();
        const auto parte = text::Trim(valore.substr(at, fine - at));
        if (at == 0) {
            tipo = text::SameText(parte, "text/xml");
        } else if (parte.size() > 8 && text::SameText(parte.substr(0, 8), "charset=")) {
            auto set = parte.substr(8);
            if (set.size() >= 2 && set.front() == '"' && set.back() == '"') set = set.substr(1, set.size() - 2);
            utf8 = text::SameText(set, "utf-8");
        }
        at = fine + 1;
    }
    return tipo && utf8;
}

// Both bounds are inclusive and count characters as text::Caratteri does.
struct Limite {
    const char* nome;
    std::size_t minimo, massimo;
};

// Checked in this order, so with several bad fields the fault names the first. A minimum of 1
// refuses elements that are present but empty.
const Limite kIndirizzo[] = {{"name1", 1, 35}, {"street", 1, 35}, {"country", 2, 2}, {"zipCode", 1, 9}, {"city", 1, 35}};

void ControllaIndirizzo(pugi::xml_node dati, const char* ruolo) {
    const auto indirizzo = Uno(dati, "", ruolo);
    for (const auto& l : kIndirizzo) {
        const auto n = text::Caratteri(Testo(indirizzo, l.nome));
        // Equal bounds get a shorter message: a three-letter country in the sender gives
        // "sender/country has 3 characters, it must have 2."
        if (n < l.minimo || n > l.massimo)
            throw Rifiuto{std::string(ruolo) + "/" + l.nome + " has " + std::to_string(n) + " characters, " +
                          (l.minimo == l.massimo ? "it must have " + std::to_string(l.minimo)
                                                 : "it must have from " + std::to_string(l.minimo) + " to " +
                                                       std::to_string(l.massimo)) +
                          "."};
    }
}

// xsd:dateTime with milliseconds and the numeric offset of this machine's time zone.
std::string DataOra(std::chrono::system_clock::time_point quando) {
    // Floor rounds towards the past, which keeps the milliseconds from 0 to 999: 12.345 s splits
    // into 12 and 345.
    const auto secondi = std::chrono::floor<std::chrono::seconds>(quando);
    const auto millesimi = std::chrono::duration_cast<std::chrono::milliseconds>(quando - secondi).count();
    const std::time_t t = std::chrono::system_clock::to_time_t(secondi);
    std::tm tm{};
    // The reentrant form fills a local struct, so other threads converting times cannot overwrite
    // it.
    localtime_r(&t, &tm);
    char data[32], zona[16];
    std::strftime(data, sizeof data, "%Y-%m-%dT%H:%M:%S", &tm);
    std::strftime(zona, sizeof zona, "%z", &tm);
    std::string offset(zona);
    // strftime writes the offset as +0200, while xsd:dateTime wants +02:00; the colon goes in
    // after the sign and the hours.
    if (offset.size() == 5) offset.insert(3, ":");
    return std::string(data) + "." + Cifre(millesimi, 3) + offset;
}

// UTF-8 text as UTF-16 little endian without byte-order mark; a byte that
// starts no character becomes U+FFFD.
std::string Utf16LE(std::string_view s) {
    std::string out;
    // Appends one 16-bit unit, low byte first.
    const auto unita = [&out](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one,
        // such as a stray continuation byte.
        std::size_t lunghezza = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        std::uint32_t cp = lunghezza == 1 ? c : lunghezza == 2 ? c & 0x1F : lunghezza == 3 ? c & 0x0F : c & 0x07;
        // Each continuation byte adds six bits: for C3 A8, 3 shifted left by six plus 28 hex gives
        // E8, written as the bytes E8 00. A sequence cut short or broken sets the length to 0.
        for (std::size_t k = 1; k < lunghezza; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                lunghezza = 0;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        // Only one byte is skipped, so a valid character right after a broken sequence is still
        // read.
        if (lunghezza == 0) {
            unita(0xFFFD);
            ++i;
            continue;
        }
        // Beyond 16 bits a surrogate pair is needed: 1F4E6 less 10000 is F4E6 in hex, whose upper
        // bits give D83D and whose lower ten bits give DCE6.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unita(0xD800 | (cp >> 10));
            unita(0xDC00 | (cp & 0x3FF));
        } else {
            unita(cp);
        }
        i += lunghezza;
    }
    return out;
}

}  // namespace

// The handler captures `this` and uses the mutex and the state, so http_ must stay the last member
// declared: it is then built after all the others and destroyed before them.
FakeDpdNL::FakeDpdNL(std::string delisId_, std::string password_, std::uint16_t port)
    : delisId(std::move(delisId_)), password(std::move(password_)),
      http_([this](const RichiestaRicevuta& r) { return Rispondi(r); }, port) {}

std::string FakeDpdNL::Indirizzo() const { return "http://127.0.0.1:" + std::to_string(http_.Port()); }

// Returns a copy made under the lock, so a test can go through it while more requests arrive.
std::vector<ChiamataDpdNL> FakeDpdNL::Chiamate() const {
    std::lock_guard lock(mutex_);
    return chiamate_;
}

// Counts requests, not successes: refused logins and those answered by a script are included,
// because recording comes before any check.
std::size_t FakeDpdNL::LogIn() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(chiamate_.begin(), chiamate_.end(), [](const ChiamataDpdNL& c) {
        return c.tipo == ChiamataDpdNL::Tipo::LogIn;
    }));
}

std::size_t FakeDpdNL::Ordini() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(chiamate_.begin(), chiamate_.end(), [](const ChiamataDpdNL& c) {
        return c.tipo == ChiamataDpdNL::Tipo::Shipment;
    }));
}

// The expiry is fixed at login, so tokens already issued keep theirs.
void FakeDpdNL::ValiditaToken(std::chrono::seconds validita) {
    std::lock_guard lock(mutex_);
    validita_ = validita;
}

void FakeDpdNL::Depot(std::string depot) {
    std::lock_guard lock(mutex_);
    depot_ = std::move(depot);
}

// Replaces whatever is left of an earlier call; 0 ends the refusals.
void FakeDpdNL::RifiutaOrdini(int quante, std::string errorCode, std::string errorMessage) {
    std::lock_guard lock(mutex_);
    rifiuti_ = quante;
    rifiutoCode_ = std::move(errorCode);
    rifiutoMessage_ = std::move(errorMessage);
}

void FakeDpdNL::InvalidaToken() {
    std::lock_guard lock(mutex_);
    token_.clear();
}

// Stays in force for every following good order until replaced; it is not used up by one.
void FakeDpdNL::Esito(EsitoDpdNL esito) {
    std::lock_guard lock(mutex_);
    esito_ = std::move(esito);
}

void FakeDpdNL::Copione(FakeHttpService::Copione copione) {
    std::lock_guard lock(mutex_);
    copione_ = std::move(copione);
}

std::string FakeDpdNL::ScriptEtichetta(const std::string& parcelLabelNumber) {
    return "^XA^FO50,50^A0N,50,50^FDDPD " + parcelLabelNumber + "^FS^XZ";
}

// Records before answering, so a test sees the call even if the answer is a fault or is scripted.
// This reading of the body is lenient: XML that does not parse just leaves the account, password
// and token empty, and Servizio parses again to report the error.
RispostaFinta FakeDpdNL::Rispondi(const RichiestaRicevuta& r) {
    ChiamataDpdNL chiamata;
    chiamata.ricevuta = std::chrono::steady_clock::now();
    const auto dove = Dove(r);
    chiamata.tipo = dove.tipo;
    chiamata.live = dove.live;
    chiamata.body = r.body;
    chiamata.soapAction = r.Header("SOAPAction");
    pugi::xml_document doc;
    if (dove.tipo != ChiamataDpdNL::Tipo::Altro &&
        doc.load_buffer(r.body.data(), r.body.size(), pugi::parse_default, pugi::encoding_utf8)) {
        const bool login = dove.tipo == ChiamataDpdNL::Tipo::LogIn;
        chiamata.delisId = TestoRegistrato(doc, login ? "getAuth" : "authentication", "delisId");
        if (login)
            chiamata.password = TestoRegistrato(doc, "getAuth", "password");
        else
            chiamata.token = TestoRegistrato(doc, "authentication", "authToken");
    }
    FakeHttpService::Copione copione;
    {
        // The script is copied under the lock but run after releasing it. It may call Servizio,
        // whose operations lock the same non-recursive mutex, so calling it with the lock held
        // would deadlock.
        std::lock_guard lock(mutex_);
        chiamate_.push_back(std::move(chiamata));
        copione = copione_;
    }
    return copione ? copione(r) : Servizio(r);
}

// Works out the path again because a script may call it directly, with a request it has changed;
// such a call is not recorded.
RispostaFinta FakeDpdNL::Servizio(const RichiestaRicevuta& r) {
    const auto dove = Dove(r);
    if (dove.tipo == ChiamataDpdNL::Tipo::Altro) return {404, "Not Found", "No service was found."};
    const bool login = dove.tipo == ChiamataDpdNL::Tipo::LogIn;
    const char* ns = login ? kNsLogin : kNsShipment;
    const char* operazione = login ? "getAuth" : "storeOrders";
    try {
        if (!TestoXmlUtf8(r.Header("Content-Type")))
            throw Rifiuto{"Content-Type \"" + r.Header("Content-Type") + "\" is not text/xml; charset=utf-8."};
        const std::string azione = "\"" + std::string(ns) + "/" + operazione + "\"";
        if (r.Header("SOAPAction") != azione)
            throw Rifiuto{"SOAPAction '" + r.Header("SOAPAction") + "' is not '" + azione + "'."};
        // Must come before parsing, since pugixml does not validate UTF-8 and would let broken
        // bytes through into the texts.
        if (!text::Utf8Valido(r.body)) throw Rifiuto{"The body is not well-formed UTF-8."};
        pugi::xml_document doc;
        // The encoding is forced to UTF-8, so one named in the XML declaration has no effect.
        if (const auto letto = doc.load_buffer(r.body.data(), r.body.size(), pugi::parse_default, pugi::encoding_utf8);
            !letto)
            throw Rifiuto{std::string("The body is not XML: ") + letto.description() + " at offset " +
                          std::to_string(letto.offset) + "."};
        ControllaPrefissi(doc);
        const auto busta = doc.document_element();
        if (const auto nome = Nome(busta); nome.uri != kNsEnvelope || nome.locale != "Envelope")
            throw Rifiuto{"The root element " + Descrivi(nome.uri, nome.locale) + " is not a SOAP 1.1 Envelope."};
        const auto richiesta = Uno(Uno(busta, kNsEnvelope, "Body"), ns, operazione);
        // A login needs no authentication header, so it ends here. C++ leaves the order of the two
        // arguments open: if both elements are missing, either may be the one named in the fault.
        if (login) return Accesso(Testo(richiesta, "delisId"), Testo(richiesta, "password"));

        const auto autenticazione = Uno(Uno(busta, kNsEnvelope, "Header"), kNsAutenticazione, "authentication");
        if (const auto account = Testo(autenticazione, "delisId"); account != delisId)
            throw Rifiuto{"authentication/delisId \"" + account + "\" is not the account \"" + delisId + "\"."};
        // Only emptiness is checked here; Spedizione looks the token up after all the other
        // checks, so a malformed order gets a client fault even if its token is unknown or
        // expired.
        const auto token = Testo(autenticazione, "authToken");
        if (token.empty()) throw Rifiuto{"authentication/authToken is empty."};

        // Only ZPL labels are made here, the ones the thermal printers take.
        const auto stampa = Uno(richiesta, "", "printOptions");
        if (const auto lingua = Testo(stampa, "printerLanguage"); lingua != "ZPL")
            throw Rifiuto{"printOptions/printerLanguage \"" + lingua + "\" is not ZPL."};
        if (const auto formato = Testo(stampa, "paperFormat"); formato != "A4" && formato != "A6" && formato != "A7")
            throw Rifiuto{"printOptions/paperFormat \"" + formato + "\" is not A4, A6 or A7."};

        // Uses Figli rather than Uno so that the fault can give the number of orders found.
        const auto ordini = Figli(richiesta, "", "order");
        if (ordini.size() != 1)
            throw Rifiuto{"storeOrders has " + std::to_string(ordini.size()) + " orders, it must have exactly 1."};
        const auto dati = Uno(ordini.front(), "", "generalShipmentData");
        ControllaIndirizzo(dati, "sender");
        ControllaIndirizzo(dati, "recipient");
        const auto colli = Figli(ordini.front(), "", "parcels");
        if (colli.empty()) throw Rifiuto{"The order has no parcels."};
        for (std::size_t i = 0; i < colli.size(); ++i) {
            const auto peso = Testo(colli[i], "weight");
            // Only digits pass: "0" is accepted, while "", "-5" and "1.5" are refused. Taking
            // unsigned char matters, because isdigit is undefined for negative values, which
            // non-ASCII bytes can be as plain char.
            if (peso.empty() || !std::all_of(peso.begin(), peso.end(), [](unsigned char c) { return std::isdigit(c); }))
                throw Rifiuto{"parcels[" + std::to_string(i) + "]/weight \"" + peso +
                              "\" is not a whole number from 0."};
        }
        return Spedizione(token, colli.size());
    } catch (const Rifiuto& e) {
        return Fault("soap:Client", e.motivo, "");
    }
}

// Either mismatch gives the same fault. The account and password are const, so this comparison
// needs no lock.
RispostaFinta FakeDpdNL::Accesso(const std::string& delisIdRicevuto, const std::string& passwordRicevuta) {
    if (delisIdRicevuto != delisId || passwordRicevuta != password)
        return FaultAutenticazione("LOGIN_5", "The given DELIS-ID and password do not match.");
    std::string token, depot;
    std::chrono::system_clock::time_point scade;
    {
        // Covers the counter and the random generator, which both change here, as well as the
        // token map. The counter makes tokens differ even if the letters repeat: the first is
        // "tok-1-" and twelve letters.
        std::lock_guard lock(mutex_);
        token = "tok-" + std::to_string(++accessi_) + "-";
        std::uniform_int_distribution<int> lettera('a', 'z');
        for (int i = 0; i < 12; ++i) token += static_cast<char>(lettera(caso_));
        scade = std::chrono::system_clock::now() + validita_;
        token_[token] = scade;
        depot = depot_;
    }
    return {200, "OK",
            kDichiarazione + Busta(std::string("<ns2:getAuthResponse xmlns:ns2=\"") + kNsLogin + "\"><return>" +
                                   Elemento("delisId", delisId) + Elemento("customerUid", delisId) +
                                   Elemento("authToken", token) + Elemento("depot", depot) +
                                   Elemento("authTokenExpires", DataOra(scade)) +
                                   "</return></ns2:getAuthResponse>")};
}

// Holds the lock to the end, because it advances the counters and reads the scripted outcome
// throughout.
RispostaFinta FakeDpdNL::Spedizione(const std::string& token, std::size_t parcels) {
    std::lock_guard lock(mutex_);
    // Comes before the token lookup, so a refusal is used up even by an order whose token is
    // unknown.
    if (rifiuti_ > 0) {
        --rifiuti_;
        return FaultAutenticazione(rifiutoCode_, rifiutoMessage_);
    }
    const auto emesso = token_.find(token);
    if (emesso == token_.end()) return FaultAutenticazione("ERR_DELICOM_TOKEN_INCORRECT", "The token is not valid.");
    // The expiry instant itself is already too late, so a validity of zero yields a token that is
    // never accepted.
    if (std::chrono::system_clock::now() >= emesso->second)
        return FaultAutenticazione("ERR_DELICOM_TOKEN_EXPIRED", "The token has expired.");

    // With three parcels, -1 makes three labels, 5 makes five and 0 makes none, leaving the script
    // empty.
    const std::size_t quante = esito_.etichette < 0 ? parcels : static_cast<std::size_t>(esito_.etichette);
    std::vector<std::string> numeri;
    std::string script;
    for (std::size_t i = 0; i < quante; ++i) {
        numeri.push_back(Cifre(prossimaEtichetta_++, 14));
        script += ScriptEtichetta(numeri.back());
    }
    std::string risposte;
    for (int i = 0; i < esito_.risposte; ++i) {
        // Numbered from 1 across requests: the first is "0000000001" and, with depot "0522", its
        // mpsId is "MPS05220000000001".
        const std::string spedizione = Cifre(++spedizioni_, 10);
        risposte += "<shipmentResponses>" + Elemento("identificationNumber", spedizione) +
                    Elemento("mpsId", "MPS" + depot_ + spedizione);
        // All the label numbers go here, so with `risposte` at 0 the reply lists none, though
        // parcellabelsPDF still holds the labels.
        if (i == 0)
            for (const auto& numero : numeri)
                risposte += "<parcelInformation>" + Elemento("parcelLabelNumber", numero) +
                            Elemento("dpdReference", "REF" + numero) + "</parcelInformation>";
        // Responses beyond the end of the list have no faults, and lists beyond the last response
        // are ignored.
        if (static_cast<std::size_t>(i) < esito_.faults.size())
            for (const auto& [faultCode, message] : esito_.faults[static_cast<std::size_t>(i)])
                risposte += "<faults>" + Elemento("faultCode", faultCode) + Elemento("message", message) + "</faults>";
        risposte += "</shipmentResponses>";
    }
    // A scripted text replaces only what is encoded: the label numbers are still assigned and
    // listed. A text set to "" gives an empty element, unlike one left unset.
    const std::string etichette = platform::Base64Encode(Utf16LE(esito_.testoEtichette.value_or(script)));
    return {200, "OK",
            kDichiarazione + Busta(std::string("<ns2:storeOrdersResponse xmlns:ns2=\"") + kNsShipment +
                                   "\"><orderResult>" + Elemento("parcellabelsPDF", etichette) + risposte +
                                   "</orderResult></ns2:storeOrdersResponse>")};
}

}  // namespace quarzel::test
