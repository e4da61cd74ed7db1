/*
 * Turns JSON text and single JSON values into C++ types, with EMVCDeserializationException for
 * input that does not fit. ParseObject takes the whole body; ReadInteger and ReadNumber convert
 * one value each, and the member name they receive serves only the error message.
 */
#include "server/JsonMapper.h"

#include <cmath>

#include "server/MVCErrors.h"

namespace quarzel::json::detail {

using server::EMVCDeserializationException;

void WrongType(std::string_view member, std::string_view expected) {
    throw EMVCDeserializationException("Member \"" + std::string(member) + "\" must be " + std::string(expected));
}

std::int64_t ReadInteger(const boost::json::value& v, std::string_view member, std::int64_t min, std::int64_t max) {
    bool ok = false;
    std::int64_t result = 0;
    if (v.is_int64()) {
        result = v.get_int64();
        ok = true;
    } else if (v.is_uint64()) {
        // Compared while still unsigned: a value above the signed range would turn negative in the
        // cast below.
        ok = v.get_uint64() <= static_cast<std::uint64_t>(max);
        result = static_cast<std::int64_t>(v.get_uint64());
    } else if (v.is_double()) {
        double d = v.get_double();
        // A whole number written as a fraction is accepted: 5.0 gives 5, while 5.5 counts as out
        // of range. The bounds stay just inside the 64-bit range, beyond which the cast would be
        // undefined.
        ok = std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18;
        result = ok ? static_cast<std::int64_t>(d) : 0;
    } else {
        WrongType(member, "an integer number");
    }
    if (!ok || result < min || result > max)
        throw EMVCDeserializationException("Member \"" + std::string(member) + "\" is out of range");
    return result;
}

double ReadNumber(const boost::json::value& v, std::string_view member) {
    if (v.is_double()) return v.get_double();
    // Integers beyond 2^53 may be rounded here.
    if (v.is_int64()) return static_cast<double>(v.get_int64());
    if (v.is_uint64()) return static_cast<double>(v.get_uint64());
    WrongType(member, "a number");
}

boost::json::object ParseObject(std::string_view body) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(body, ec);
    if (ec) throw EMVCDeserializationException("Invalid JSON body: " + ec.message());
    if (!v.is_object()) throw EMVCDeserializationException("The body is not a JSON object");
    return std::move(v.get_object());
}

}  // namespace quarzel::json::detail
