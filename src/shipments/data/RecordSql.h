#pragma once
// Loading a described record from a row and binding it to a statement's
// parameters, written once for every table of the shipment database. The
// field's C++ type says how it is stored: bounded and free texts (empty →
// null), integers, reals, Booleans (SmallInt 1/0), dates, "S"/"N" flags and
// enumerations (their stored text, null for the not-defined value).
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/Query.h"
#include "shipments/data/FerrantTypes.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {

namespace detail {
inline constexpr unsigned kCampi = boost::describe::mod_public | boost::describe::mod_inherited;

template <class T>
struct IsTesto : std::false_type {};
template <std::size_t N>
struct IsTesto<Testo<N>> : std::true_type {};

inline std::string Maiuscolo(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

template <class R>
concept HaColonne = requires { R::kColonne; };
}  // namespace detail

// The column a field of R is stored in.
template <class R>
std::string Colonna(std::string_view campo) {
    if constexpr (detail::HaColonne<R>)
        for (const auto& c : R::kColonne)
            if (c.campo == campo) return std::string(c.colonna);
    return detail::Maiuscolo(campo);
}

// Every column of R in the record's order.
template <class R>
std::vector<std::string> ColonneRecord() {
    std::vector<std::string> out;
    boost::mp11::mp_for_each<boost::describe::describe_members<R, detail::kCampi>>(
        [&](auto D) { out.push_back(Colonna<R>(D.name)); });
    return out;
}

// One value of a row into a field of its type.
template <class T>
void LeggiCampo(const db::Value& v, T& out) {
    if constexpr (detail::IsTesto<T>::value) {
        out = v.AsString();
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = v.AsString();
    } else if constexpr (std::is_same_v<T, bool>) {
        out = !v.IsNull() && v.AsInteger() == 1;
    } else if constexpr (std::is_same_v<T, TFlagSN>) {
        out = v.AsString().starts_with("S");
    } else if constexpr (std::is_same_v<T, TDate> || std::is_same_v<T, TIstante>) {
        TDateTime d = 0;
        users::LeggiDataCampo(v, d);
        out = d;
    } else if constexpr (std::is_enum_v<T>) {
        out = EnumDaTesto<T>(v.AsString());
    } else if constexpr (std::is_integral_v<T>) {
        out = static_cast<T>(v.AsInteger());
    } else if constexpr (std::is_floating_point_v<T>) {
        out = v.AsDouble();
    } else {
        static_assert(sizeof(T) == 0, "a field type without a stored form");
    }
}

// Every field of R whose column the current row of q has.
template <class R>
void LeggiRecord(const db::Query& q, R& r) {
    boost::mp11::mp_for_each<boost::describe::describe_members<R, detail::kCampi>>([&](auto D) {
        auto colonna = Colonna<R>(D.name);
        if (q.HasField(colonna)) LeggiCampo(q.FieldByName(colonna), r.*D.pointer);
    });
}

// How a table's save binds what the type alone does not say.
struct TRegoleLegame {
    std::vector<std::string_view> nulloSeZero;  // integer columns bound null when 0
    bool realiNulliSeZero = false;              // every real column null when 0
    bool interiNulliSeZero = false;             // every Integer column null when 0 (SmallInts as they are)
    bool dateNulleSeMenoUno = false;            // dates null also when -1 ("not a date")
};

template <class T>
db::Value ValoreCampo(const T& v, std::string_view colonna, const TRegoleLegame& regole) {
    if constexpr (detail::IsTesto<T>::value || std::is_same_v<T, std::string>) {
        const std::string& s = v;
        return s.empty() ? db::Value::Null() : db::Value::Text(s);
    } else if constexpr (std::is_same_v<T, bool>) {
        return db::Value::Integer(v ? 1 : 0);
    } else if constexpr (std::is_same_v<T, TFlagSN>) {
        return db::Value::Text(v.Valore ? "S" : "N");
    } else if constexpr (std::is_same_v<T, TDate>) {
        if (v.Valore == 0 || (regole.dateNulleSeMenoUno && v.Valore == -1)) return db::Value::Null();
        return db::Value::Date(v.Valore);
    } else if constexpr (std::is_same_v<T, TIstante>) {
        if (v.Valore == 0 || (regole.dateNulleSeMenoUno && v.Valore == -1)) return db::Value::Null();
        return db::Value::Timestamp(v.Valore);
    } else if constexpr (std::is_enum_v<T>) {
        auto testo = TestoEnum(v);
        return testo.empty() ? db::Value::Null() : db::Value::Text(std::string(testo));
    } else if constexpr (std::is_integral_v<T>) {
        if (v == 0 && ((regole.interiNulliSeZero && sizeof(T) > 2) ||
                       std::find(regole.nulloSeZero.begin(), regole.nulloSeZero.end(), colonna) != regole.nulloSeZero.end()))
            return db::Value::Null();
        return db::Value::Integer(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        return (regole.realiNulliSeZero && v == 0) ? db::Value::Null() : db::Value::Float(v);
    } else {
        static_assert(sizeof(T) == 0, "a field type without a stored form");
    }
}

// Binds every field of R to the parameter named like its column.
template <class R>
void LegaRecord(db::Query& q, const R& r, const TRegoleLegame& regole = {}) {
    boost::mp11::mp_for_each<boost::describe::describe_members<R, detail::kCampi>>([&](auto D) {
        auto colonna = Colonna<R>(D.name);
        q.SetParam(colonna, ValoreCampo(r.*D.pointer, colonna, regole));
    });
}

// "UPDATE OR INSERT INTO T(" / column lines / ")" / "VALUES(" / parameter
// lines / ")", the columns `prima` first, then those of R.
template <class R>
std::string SqlAggiornaOInserisci(std::string_view tabella, std::vector<std::string> prima = {}) {
    auto colonne = std::move(prima);
    for (auto& c : ColonneRecord<R>()) colonne.push_back(std::move(c));
    std::string sql = "UPDATE OR INSERT INTO " + std::string(tabella) + "(\n";
    for (std::size_t i = 0; i < colonne.size(); ++i) sql += "  " + colonne[i] + (i + 1 < colonne.size() ? ",\n" : "\n");
    sql += ")\nVALUES(\n";
    for (std::size_t i = 0; i < colonne.size(); ++i) sql += "  :" + colonne[i] + (i + 1 < colonne.size() ? ",\n" : "\n");
    sql += ")";
    return sql;
}

}  // namespace quarzel::shipments
