#pragma once
// Dates as the stored tables and the terminals count them: a TDateTime is
// the number of days since 30/12/1899, the fraction being the time of day.
// 0 stands for "no date" in the tables and -1 for "not a date".
#include <optional>
#include <string>
#include <string_view>

namespace quarzel::platform {

using TDateTime = double;

// The regional short-date format ("dd/mm/yyyy" on the systems in use):
// the order of day, month and year and their separator.
struct RegionalSettings {
    std::string shortDateFormat = "dd/mm/yyyy";
    std::string thousandSeparator = ".";  // between groups of three digits in counts shown to operators
};

// An integer as "###,##0": digits grouped by three with the regional separator.
std::string FormatCount(long long value, const RegionalSettings& regional);

std::optional<TDateTime> EncodeDate(int year, int month, int day);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
TDateTime Now();

// Reads a date written in the regional format: day, month and year in its
// order, separated by its separator; a two-digit year falls within 50 years
// of today, a missing year is this year. nullopt when it is no valid date.
std::optional<TDateTime> StrToDate(std::string_view text, const RegionalSettings& regional);
// Writes a date in the regional format ("dd/mm/yyyy"); with a time part
// also " hh:nn:ss".
std::string DateToStr(TDateTime value, const RegionalSettings& regional);
std::string DateTimeToStr(TDateTime value, const RegionalSettings& regional);

// The local date-time of an ISO 8601 / xsd:dateTime text
// ("yyyy-mm-dd[Thh:nn:ss[.fff]][Z|+hh:mm|-hh:mm]", also a space before the
// time): with a zone converted to local time, without one taken as local;
// nullopt when it is no date.
std::optional<TDateTime> DataOraIso8601(std::string_view text);

}  // namespace quarzel::platform
