/*
 * Builds typed database values and converts them on request. Integers and booleans share the
 * integer part, floats and all date kinds share the double, where whole days stand before the
 * point and the time of day after it. The type tag decides which part a conversion reads. The
 * narrower conversions rest on the wider ones: 32-bit integers and non-text booleans go through
 * AsInt64, non-text dates through AsDouble.
 */
#include "db/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "db/Firebird.h"
#include "platform/Text.h"

namespace quarzel::db {

namespace {
double Pow10(int n) { return std::pow(10.0, n); }

std::string FloatText(double v) {
    // The shortest text that reads back as the same number, without exponent
    // for ordinary magnitudes ("12.5", "3", "0.1").
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}
}  // namespace

Value Value::Integer(std::int64_t v, int scale) {
    Value x;
    x.type_ = Type::Integer;
    x.int_ = v;
    x.scale_ = scale;
    return x;
}
Value Value::Float(double v) {
    Value x;
    x.type_ = Type::Float;
    x.float_ = v;
    return x;
}
Value Value::Text(std::string v) {
    Value x;
    x.type_ = Type::Text;
    x.text_ = std::move(v);
    return x;
}
Value Value::Date(TDateTime v) {
    Value x;
    x.type_ = Type::Date;
    // Floor, not truncation, so that Date and Time split a value the same way below zero: -1.25
    // gives day -2 and time 0.75.
    x.float_ = std::floor(v);
    return x;
}
Value Value::Time(TDateTime v) {
    Value x;
    x.type_ = Type::Time;
    x.float_ = v - std::floor(v);
    return x;
}
Value Value::Timestamp(TDateTime v) {
    Value x;
    x.type_ = Type::Timestamp;
    x.float_ = v;
    return x;
}
Value Value::Boolean(bool v) {
    Value x;
    x.type_ = Type::Boolean;
    x.int_ = v ? 1 : 0;
    return x;
}

std::string Value::AsString() const {
    // Built once, on the first call, and shared by later ones.
    static const platform::RegionalSettings regional;
    switch (type_) {
        case Type::Null: return {};
        case Type::Text: return text_;
        case Type::Boolean: return int_ ? "True" : "False";
        case Type::Float: return FloatText(float_);
        case Type::Integer:
            if (scale_ <= 0) return std::to_string(int_);
            // 1250 with scale 2 gives "12.5": trailing zeros of the scale are not kept.
            return FloatText(static_cast<double>(int_) / Pow10(scale_));
        case Type::Date: return platform::DateToStr(float_, regional);
        case Type::Time: {
            int h, n, s, ms;
            platform::DecodeTime(float_, h, n, s, ms);
            char buf[16];
            // Milliseconds are decoded but not shown; 0.75 gives "18:00:00".
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, n, s);
            return buf;
        }
        case Type::Timestamp: return platform::DateTimeToStr(float_, regional);
    }
    return {};
}

std::int64_t Value::AsInt64() const {
    switch (type_) {
        case Type::Null: return 0;
        case Type::Boolean: return int_;
        case Type::Integer:
            if (scale_ <= 0) return int_;
            // Rounds to the nearest, halves away from zero: 1250 with scale 2 is 12.5 and gives
            // 13, -1250 gives -13.
            return static_cast<std::int64_t>(std::llround(static_cast<double>(int_) / Pow10(scale_)));
        case Type::Float:
        case Type::Date:
        case Type::Time:
        case Type::Timestamp: {
            double r = std::round(float_);
            // The bounds lie just inside the 64-bit range, since casting a double beyond it is
            // undefined. Written as a negated test so that NaN, which fails every comparison,
            // raises as well.
            if (!(r >= -9.2e18 && r <= 9.2e18)) throw EDatabaseError("Value out of range: " + AsString());
            return static_cast<std::int64_t>(r);
        }
        case Type::Text: {
            auto t = text::Trim(text_);
            std::int64_t v = 0;
            auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            // The whole trimmed text must be used up: " 42 " gives 42, while "12a", "12.0" and an
            // empty text raise. from_chars takes no leading plus sign, so "+5" raises too.
            if (ec != std::errc() || p != t.data() + t.size() || t.empty())
                throw EDatabaseError("'" + text_ + "' is not a valid integer value");
            return v;
        }
    }
    return 0;
}

// Fetches the 64-bit value first and checks the range before narrowing, so 3000000000 raises
// instead of wrapping round.
std::int32_t Value::AsInteger() const {
    std::int64_t v = AsInt64();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw EDatabaseError("Value out of range: " + AsString());
    return static_cast<std::int32_t>(v);
}

double Value::AsDouble() const {
    switch (type_) {
        case Type::Null: return 0;
        case Type::Boolean: return static_cast<double>(int_);
        // The scaled number itself, without rounding: 1250 with scale 2 gives 12.5.
        case Type::Integer: return static_cast<double>(int_) / Pow10(scale_);
        case Type::Float:
        case Type::Date:
        case Type::Time:
        case Type::Timestamp: return float_;
        case Type::Text: {
            auto t = text::Trim(text_);
            double v = 0;
            // from_chars ignores the locale, so the decimal separator is a point: "12.5" is read,
            // "12,5" stops at the comma and raises.
            auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            if (ec != std::errc() || p != t.data() + t.size() || t.empty())
                throw EDatabaseError("'" + text_ + "' is not a valid floating point value");
            return v;
        }
    }
    return 0;
}

// Text is parsed as a date and raises when that fails. Other types give their number as a day
// count, so a null gives 0 and the integer 45000 gives day 45000.
TDateTime Value::AsDateTime() const {
    if (type_ == Type::Text) {
        auto d = platform::StrToDate(text_, {});
        if (!d) throw EDatabaseError("'" + text_ + "' is not a valid date");
        return *d;
    }
    return AsDouble();
}

// Text is true only for "true" in any case or "1"; other text is false and does not raise. Numbers
// are rounded first, so 0.4 is false and 0.5 is true.
bool Value::AsBoolean() const {
    if (type_ == Type::Text) return text::SameText(text::Trim(text_), "true") || text::Trim(text_) == "1";
    return AsInt64() != 0;
}

}  // namespace quarzel::db
