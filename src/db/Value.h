#pragma once
// One value read from or sent to the database, with the conversions the
// callers ask for (as text, as an integer, as a date...).
#include <cstdint>
#include <string>

#include "platform/Dates.h"

namespace quarzel::db {

using platform::TDateTime;

class Value {
public:
    enum class Type { Null, Integer, Float, Text, Date, Time, Timestamp, Boolean };

    Value() = default;
    static Value Null() { return {}; }
    static Value Integer(std::int64_t v, int scale = 0);  // the number v * 10^-scale
    static Value Float(double v);
    static Value Text(std::string v);
    static Value Date(TDateTime v);
    static Value Time(TDateTime v);
    static Value Timestamp(TDateTime v);
    static Value Boolean(bool v);

    Type GetType() const { return type_; }
    bool IsNull() const { return type_ == Type::Null; }
    int Scale() const { return scale_; }

    // Conversions; a null reads as "", 0, 0.0, false, date 0. A text that is
    // no number, or a number out of range, raises EDatabaseError.
    std::string AsString() const;
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;

    // The raw parts, for the statement that sends the value.
    std::int64_t RawInteger() const { return int_; }
    double RawFloat() const { return float_; }
    const std::string& RawText() const { return text_; }

private:
    Type type_ = Type::Null;
    std::int64_t int_ = 0;
    int scale_ = 0;
    double float_ = 0;
    std::string text_;
};

}  // namespace quarzel::db
