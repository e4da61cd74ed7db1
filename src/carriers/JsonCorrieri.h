#pragma once
// The carriers' JSON, written and read by hand so member order, number
// form and booleans are exactly what each service takes.
//
// Writing: members in the order given. Reading a reply: the members every
// reader walks the same way (absent and null alike, objects and lists
// checked for their type) and the error that names the member by its path
// in the reply. Each carrier adds how it writes and reads texts, numbers
// and booleans, which the services write differently.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string_view.hpp>
#include <boost/json/value.hpp>

#include <cstdint>

#include <string>
#include <string_view>
#include <utility>

#include "platform/Text.h"

namespace quarzel::carriers {

// A text as a JSON string, escaped.
inline std::string StringaJson(std::string_view s) {
    return boost::json::serialize(boost::json::string_view(s.data(), s.size()));
}

// One JSON object, member by member; D is the carrier's writer, so its own
// members chain with these.
template <class D>
class TScrittoreJson {
public:
    // A member whose value is already JSON text.
    D& Json(std::string_view nome, std::string_view valore) {
        testo_ += testo_.empty() ? '{' : ',';
        testo_ += StringaJson(nome);
        testo_ += ':';
        testo_ += valore;
        return static_cast<D&>(*this);
    }
    D& Intero(std::string_view nome, std::int64_t valore) { return Json(nome, std::to_string(valore)); }
    std::string Fine() const { return testo_.empty() ? "{}" : testo_ + '}'; }

private:
    std::string testo_;
};

// E: the carrier's error kind, raised with the member's path.
template <class E>
class TLettoreJson {
public:
    TLettoreJson(const boost::json::object& o, std::string percorso) : o_(o), percorso_(std::move(percorso)) {}

    // nullptr when missing or null.
    const boost::json::value* Valore(std::string_view nome) const {
        const auto* v = o_.if_contains(nome);
        return v && !v->is_null() ? v : nullptr;
    }
    const boost::json::object* Oggetto(std::string_view nome) const {
        const auto* v = Valore(nome);
        if (!v) return nullptr;
        if (!v->is_object()) Errore(nome, "un oggetto");
        return &v->get_object();
    }
    const boost::json::array* Array(std::string_view nome) const {
        const auto* v = Valore(nome);
        if (!v) return nullptr;
        if (!v->is_array()) Errore(nome, "una lista");
        return &v->get_array();
    }
    std::string Percorso(std::string_view nome) const { return percorso_ + std::string(nome); }

    [[noreturn]] void Errore(std::string_view nome, std::string_view atteso) const {
        throw E("il membro \"" + Percorso(nome) + "\" non è " + std::string(atteso));
    }

private:
    const boost::json::object& o_;
    std::string percorso_;
};

// The reply's body as a JSON object (kept in `radice`); raises E otherwise.
template <class E>
const boost::json::object& OggettoRadice(std::string_view json, boost::json::value& radice) {
    if (text::Trim(json).empty()) throw E("testo vuoto");
    boost::system::error_code ec;
    radice = boost::json::parse(json, ec);
    if (ec) throw E("JSON non valido (" + ec.message() + ")");
    if (!radice.is_object()) throw E("non è un oggetto JSON");
    return radice.get_object();
}

}  // namespace quarzel::carriers
