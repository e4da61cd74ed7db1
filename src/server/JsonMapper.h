#pragma once
// One generic mapper between JSON and described records.
//
// A record is a struct described with BOOST_DESCRIBE_STRUCT; its members,
// inherited ones included, map flat to JSON members of the same name:
// strings to strings (never null), integers and floating point to numbers,
// bool to true/false, vectors to arrays, nested records to objects, and an
// optional member to its value or null (absent and null leave it empty: a
// request can tell an object it was not sent from an empty one).
// Binding starts from the record's empty value; absent members keep it,
// unknown members are ignored, null leaves a member empty, and a member of
// another JSON type is a binding error.
//
// Every mapped type has three functions here: ReadValue, WriteValue and
// SchemaValue, the JSON Schema the published description of the routes
// (/system/openapi.json, docs/openapi.json) gives for it. A type the mapper
// learns without a SchemaValue stops the routes that bind or render it from
// compiling, so the description can never leave a member out.
#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace quarzel::json {

template <class T>
concept Record = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;

// The named records a schema walk meets: each is described once, under a
// name of its own, and referred to wherever it appears.
class RaccoltaSchemi {
public:
    virtual ~RaccoltaSchemi() = default;
    // The schema that refers to the record of type `tipo`; `descrivi` gives
    // the record's own schema and is called the first time only.
    virtual boost::json::object Riferimento(const std::type_info& tipo,
                                            const std::function<boost::json::object()>& descrivi) = 0;
};

namespace detail {

inline constexpr unsigned kMembers = boost::describe::mod_public | boost::describe::mod_inherited;

// Raises the binding error for a member of the wrong JSON type.
[[noreturn]] void WrongType(std::string_view member, std::string_view expected);
std::int64_t ReadInteger(const boost::json::value& v, std::string_view member, std::int64_t min, std::int64_t max);
double ReadNumber(const boost::json::value& v, std::string_view member);

inline void ReadValue(const boost::json::value& v, std::string& out, std::string_view member) {
    if (v.is_null()) return;
    if (!v.is_string()) WrongType(member, "a string");
    out.assign(v.get_string().data(), v.get_string().size());
}

inline void ReadValue(const boost::json::value& v, bool& out, std::string_view member) {
    if (v.is_null()) return;
    if (!v.is_bool()) WrongType(member, "true or false");
    out = v.get_bool();
}

template <std::integral I>
    requires(!std::same_as<I, bool>)
void ReadValue(const boost::json::value& v, I& out, std::string_view member) {
    if (v.is_null()) return;
    out = static_cast<I>(ReadInteger(v, member, static_cast<std::int64_t>(std::numeric_limits<I>::min()),
                                     std::numeric_limits<I>::max() > std::numeric_limits<std::int64_t>::max()
                                         ? std::numeric_limits<std::int64_t>::max()
                                         : static_cast<std::int64_t>(std::numeric_limits<I>::max())));
}

template <std::floating_point F>
void ReadValue(const boost::json::value& v, F& out, std::string_view member) {
    if (v.is_null()) return;
    out = static_cast<F>(ReadNumber(v, member));
}

template <Record T>
void ReadObject(const boost::json::object& o, T& out);

template <Record T>
void ReadValue(const boost::json::value& v, T& out, std::string_view member) {
    if (v.is_null()) return;
    if (!v.is_object()) WrongType(member, "an object");
    ReadObject(v.get_object(), out);
}

template <class T>
void ReadValue(const boost::json::value& v, std::vector<T>& out, std::string_view member) {
    if (v.is_null()) return;
    if (!v.is_array()) WrongType(member, "an array");
    out.clear();
    out.reserve(v.get_array().size());
    for (const auto& item : v.get_array()) ReadValue(item, out.emplace_back(), member);
}

template <class T>
void ReadValue(const boost::json::value& v, std::optional<T>& out, std::string_view member) {
    if (v.is_null()) {
        out.reset();
        return;
    }
    ReadValue(v, out.emplace(), member);
}

template <Record T>
void ReadObject(const boost::json::object& o, T& out) {
    boost::mp11::mp_for_each<boost::describe::describe_members<T, kMembers>>([&](auto D) {
        if (const auto* v = o.if_contains(D.name)) ReadValue(*v, out.*D.pointer, D.name);
    });
}

inline boost::json::value WriteValue(const std::string& s) { return boost::json::string(s); }
inline boost::json::value WriteValue(bool b) { return b; }
template <std::integral I>
    requires(!std::same_as<I, bool>)
boost::json::value WriteValue(I i) {
    if constexpr (std::is_signed_v<I>)
        return static_cast<std::int64_t>(i);
    else
        return static_cast<std::uint64_t>(i);
}
template <std::floating_point F>
boost::json::value WriteValue(F f) {
    return static_cast<double>(f);
}
template <Record T>
boost::json::value WriteValue(const T& r);
template <class T>
boost::json::value WriteValue(const std::vector<T>& items) {
    boost::json::array a;
    a.reserve(items.size());
    for (const auto& item : items) a.push_back(WriteValue(item));
    return a;
}
template <class T>
boost::json::value WriteValue(const std::optional<T>& item) {
    if (!item) return nullptr;
    return WriteValue(*item);
}
template <Record T>
boost::json::value WriteValue(const T& r) {
    boost::json::object o;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, kMembers>>(
        [&](auto D) { o[D.name] = WriteValue(r.*D.pointer); });
    return o;
}

// Parses a request body that must hold one JSON object.
boost::json::object ParseObject(std::string_view body);

// The schemas: what a member holds in the answers the server writes and what
// the binder accepts in a request (the binder also takes null for any member,
// which the request bodies' description says once for all). No member is
// required: an absent member keeps its empty value.
template <class T>
struct Tipo {};

inline boost::json::object SchemaValue(Tipo<std::string>, RaccoltaSchemi&) { return {{"type", "string"}}; }
inline boost::json::object SchemaValue(Tipo<bool>, RaccoltaSchemi&) { return {{"type", "boolean"}}; }
// The range the binder accepts (a wider number is refused as out of range).
template <std::integral I>
    requires(!std::same_as<I, bool>)
boost::json::object SchemaValue(Tipo<I>, RaccoltaSchemi&) {
    boost::json::object s{{"type", "integer"}};
    if constexpr (std::is_signed_v<I> && sizeof(I) == 4) s["format"] = "int32";
    if constexpr (std::is_signed_v<I> && sizeof(I) == 8) s["format"] = "int64";
    s["minimum"] = static_cast<std::int64_t>(std::numeric_limits<I>::min());
    s["maximum"] = std::numeric_limits<I>::max() > std::numeric_limits<std::int64_t>::max()
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(std::numeric_limits<I>::max());
    return s;
}
template <std::floating_point F>
boost::json::object SchemaValue(Tipo<F>, RaccoltaSchemi&) {
    boost::json::object s{{"type", "number"}};
    if constexpr (std::same_as<F, float>) s["format"] = "float";
    if constexpr (std::same_as<F, double>) s["format"] = "double";
    return s;
}
template <Record T>
boost::json::object SchemaObject(RaccoltaSchemi& schemi);
template <Record T>
boost::json::object SchemaValue(Tipo<T>, RaccoltaSchemi& schemi) {
    return schemi.Riferimento(typeid(T), [&schemi] { return SchemaObject<T>(schemi); });
}
template <class T>
boost::json::object SchemaValue(Tipo<std::vector<T>>, RaccoltaSchemi& schemi) {
    return {{"type", "array"}, {"items", SchemaValue(Tipo<T>{}, schemi)}};
}
// An optional member is its value or null.
template <class T>
boost::json::object SchemaValue(Tipo<std::optional<T>>, RaccoltaSchemi& schemi) {
    boost::json::object valore = SchemaValue(Tipo<T>{}, schemi);
    if (auto* tipo = valore.if_contains("type"); tipo && tipo->is_string()) {
        *tipo = boost::json::array{*tipo, "null"};
        return valore;
    }
    return {{"anyOf", boost::json::array{valore, boost::json::object{{"type", "null"}}}}};
}
// The members in the order the record declares them, inherited ones first
// and flat, as they are read and written.
template <Record T>
boost::json::object SchemaObject(RaccoltaSchemi& schemi) {
    boost::json::object membri;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, kMembers>>([&](auto D) {
        using Membro = std::remove_cvref_t<decltype(std::declval<T&>().*D.pointer)>;
        membri[D.name] = SchemaValue(Tipo<Membro>{}, schemi);
    });
    return {{"type", "object"}, {"properties", std::move(membri)}};
}

}  // namespace detail

// Binds a JSON body to a new record; raises EMVCDeserializationException.
template <Record T>
T Bind(std::string_view body) {
    T out{};
    detail::ReadObject(detail::ParseObject(body), out);
    return out;
}

template <Record T>
boost::json::object ToJson(const T& record) {
    return detail::WriteValue(record).as_object();
}

template <Record T>
std::string Render(const T& record) {
    return boost::json::serialize(detail::WriteValue(record));
}

// The JSON Schema of a record as the mapper binds and renders it: a reference
// to the record's own schema, which `schemi` holds with those of the records
// it contains.
template <Record T>
boost::json::object Schema(RaccoltaSchemi& schemi) {
    return detail::SchemaValue(detail::Tipo<T>{}, schemi);
}

}  // namespace quarzel::json
