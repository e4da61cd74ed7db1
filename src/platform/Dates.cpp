/*
 * Converts calendar dates, clock times and text to and from a TDateTime, whose whole part counts
 * days from 30/12/1899 and whose fraction is the elapsed part of the day. EncodeDate and
 * DecodeDate do the calendar arithmetic that the clock reading, the parsers and the formatters
 * rest on. Regional text is read and written through one field order taken from the short date
 * format, while ISO 8601 text has fixed positions and ends as local time. Text that is no valid
 * date gives nullopt. Integer counts are also grouped by thousands here.
 */
#include "platform/Dates.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace quarzel::platform {

namespace {

// Days from 1/1/0001 (proleptic Gregorian) to 30/12/1899.
constexpr long kDelta = 693594;

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

struct Order {
    char parts[3];  // 'd', 'm', 'y' in the format's order
    char separator;
};

// A run of the same letter counts as one field, so "yyyy-mm-dd" gives y, m, d and '-'. The
// separator is the last other character found between the first and third field; day, month, year
// and '/' stand where the format says nothing.
Order FormatOrder(const std::string& format) {
    Order o{{'d', 'm', 'y'}, '/'};
    int n = 0;
    char last = 0;
    for (char c : format) {
        char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (l == 'd' || l == 'm' || l == 'y') {
            if (l != last && n < 3) o.parts[n++] = l;
            last = l;
        } else if (n > 0 && n < 3) {
            o.separator = c;
            last = 0;
        }
    }
    return o;
}

int CurrentYear() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_year + 1900;
}

}  // namespace

std::optional<TDateTime> EncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    long days = day;
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
    long y = year - 1;
    // Days of the full years before this one, with their leap days. For 1/1/1900 the total is
    // 693596, which less kDelta gives 2.
    days += y * 365 + y / 4 - y / 100 + y / 400;
    return static_cast<TDateTime>(days - kDelta);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    // Floor, not truncation, keeps the fraction counting forward from midnight before 1899 too:
    // -0.25 falls on 29/12/1899 at 18:00, as DecodeTime also reads it.
    long days = static_cast<long>(std::floor(value)) + kDelta;  // days since 1/1/0001, 1-based
    long n = days - 1;
    long y400 = n / 146097;
    n %= 146097;
    // 146097, 36524 and 1461 are the days in 400, 100 and 4 years. The last day of a 400-year
    // cycle, such as 31/12/2000, leaves 146096, and 146096 / 36524 is 4; the cap at 3 keeps it in
    // the fourth century. The cap on y1 does the same for the last day of a leap year.
    long y100 = std::min(n / 36524, 3L);
    n -= y100 * 36524;
    long y4 = n / 1461;
    n %= 1461;
    long y1 = std::min(n / 365, 3L);
    n -= y1 * 365;
    year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    month = 1;
    while (n >= DaysInMonth(year, month)) n -= DaysInMonth(year, month++);
    day = static_cast<int>(n + 1);
}

// Gives the fraction of a day, 6:00 being 0.25. The arguments are not range-checked.
TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / 86400000.0;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
    double frac = std::fabs(value - std::floor(value));
    // The fraction is rarely exact in binary, so it is rounded to the nearest millisecond rather
    // than cut.
    long ms = std::lround(frac * 86400000.0);
    // Rounding up to a whole day would give hour 24, so it stops at 23:59:59.999.
    if (ms >= 86400000) ms = 86399999;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    millisecond = static_cast<int>(ms % 1000);
}

TDateTime Now() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Taken from the same clock reading as the seconds, since time_t holds no milliseconds.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return *EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
}

std::optional<TDateTime> StrToDate(std::string_view text, const RegionalSettings& regional) {
    Order order = FormatOrder(regional.shortDateFormat);
    text = text::Trim(text);
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        auto sep = text.find(order.separator);
        fields.push_back(text.substr(0, sep));
        if (sep == std::string_view::npos) break;
        text.remove_prefix(sep + 1);
        // A separator at the end is refused here; an empty field elsewhere is refused by the
        // length check below.
        if (text.empty()) return std::nullopt;
    }
    if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
    int day = 0, month = 0, year = CurrentYear();
    bool twoDigitYear = false;
    int field = 0;
    for (char part : order.parts) {
        // The remaining two fields keep their order: with "dd/mm/yyyy", "5/3" is 5 March of this
        // year.
        if (part == 'y' && fields.size() == 2) continue;  // no year given: this year
        std::string_view f = fields[field++];
        // At most four digits, so the value cannot overflow an int.
        if (f.empty() || f.size() > 4) return std::nullopt;
        int value = 0;
        for (char c : f) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (part == 'd') day = value;
        if (part == 'm') month = value;
        if (part == 'y') {
            year = value;
            twoDigitYear = f.size() <= 2;
        }
    }
    if (twoDigitYear) {
        // The century that puts the year within 50 years of today.
        int now = CurrentYear();
        year += now / 100 * 100;
        // Seen from 2025, "80" becomes 2080 and then 1980, while "30" stays 2030. The other
        // correction serves late in a century: in 2060, "05" becomes 2105.
        if (year > now + 50) year -= 100;
        if (year < now - 50) year += 100;
    }
    return EncodeDate(year, month, day);
}

std::string DateToStr(TDateTime value, const RegionalSettings& regional) {
    Order order = FormatOrder(regional.shortDateFormat);
    int y, m, d;
    DecodeDate(value, y, m, d);
    std::string out;
    for (int i = 0; i < 3; ++i) {
        char buf[8];
        char part = order.parts[i];
        // Day and month are padded to two digits and the year to four, however many letters the
        // format has.
        std::snprintf(buf, sizeof buf, part == 'y' ? "%04d" : "%02d", part == 'd' ? d : part == 'm' ? m : y);
        if (i) out += order.separator;
        out += buf;
    }
    return out;
}

std::string DateTimeToStr(TDateTime value, const RegionalSettings& regional) {
    std::string out = DateToStr(value, regional);
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    // Exact midnight is written as the date alone. Half a second past it still adds " 00:00:00",
    // because the milliseconds count in the test but are not written.
    if (h || n || s || ms) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", h, n, s);
        out += buf;
    }
    return out;
}

}  // namespace quarzel::platform

namespace quarzel::platform {

std::string FormatCount(long long value, const RegionalSettings& regional) {
    // Negated as unsigned because the smallest long long has no positive counterpart.
    std::string digits = std::to_string(value < 0 ? -static_cast<unsigned long long>(value)
                                                  : static_cast<unsigned long long>(value));
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes where the digits left are a multiple of three: 1234567 gets one before
        // the 2 and one before the 5.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += regional.thousandSeparator;
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

namespace {
// Reads exactly n digits, with no sign or blanks. The value in out counts only when the result is
// true.
bool Cifre(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}
}  // namespace

std::optional<TDateTime> DataOraIso8601(std::string_view s) {
    int y, mo, d, h = 0, mi = 0, se = 0, ms = 0;
    // The length test comes before the fixed positions are indexed, and the time part below keeps
    // the same order.
    if (!Cifre(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Cifre(s, 5, 2, mo) || s[7] != '-' || !Cifre(s, 8, 2, d))
        return std::nullopt;
    std::size_t at = 10;
    bool conOra = at < s.size() && (s[at] == 'T' || s[at] == ' ');
    if (conOra) {
        if (!Cifre(s, 11, 2, h) || s.size() < 19 || s[13] != ':' || !Cifre(s, 14, 2, mi) || s[16] != ':' ||
            !Cifre(s, 17, 2, se))
            return std::nullopt;
        at = 19;
        if (at < s.size() && s[at] == '.') {
            std::size_t inizio = ++at;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
            if (at == inizio) return std::nullopt;
            // Further digits are cut, not rounded: ".1239" gives 123 ms, and ".5" is filled up to
            // 500.
            std::string frazione(s.substr(inizio, std::min<std::size_t>(3, at - inizio)));
            while (frazione.size() < 3) frazione += '0';
            ms = std::stoi(frazione);
        }
    }
    // The zone: Z (UTC), an offset, or none (local time as written).
    std::optional<long> scarto;
    if (at < s.size()) {
        if (s[at] == 'Z' && at + 1 == s.size()) {
            scarto = 0;
        } else if ((s[at] == '+' || s[at] == '-') && s.size() == at + 6 && s[at + 3] == ':') {
            int oh, om;
            if (!Cifre(s, at + 1, 2, oh) || !Cifre(s, at + 4, 2, om) || oh > 14 || om > 59) return std::nullopt;
            // Seconds ahead of UTC: "+02:00" gives 7200, "-03:30" gives -12600.
            scarto = (s[at] == '-' ? -1L : 1L) * (oh * 3600L + om * 60L);
        } else {
            return std::nullopt;
        }
    }
    // A coarse range check; days a month does not have, such as 31 April, are left to EncodeDate.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
    if (!scarto) {
        auto data = platform::EncodeDate(y, mo, d);
        if (!data) return std::nullopt;
        return *data + platform::EncodeTime(h, mi, se, ms);
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // timegm reads the fields as UTC, so subtracting the offset gives the real instant:
    // 12:00+02:00 is 10:00 UTC, which localtime_r then turns into the server's local time.
    std::time_t t = timegm(&tm) - *scarto;
    std::tm locale{};
    localtime_r(&t, &locale);
    auto data = platform::EncodeDate(locale.tm_year + 1900, locale.tm_mon + 1, locale.tm_mday);
    // The date as written is checked too, because timegm would quietly turn 31 April into 1 May.
    if (!data || !platform::EncodeDate(y, mo, d)) return std::nullopt;
    return *data + platform::EncodeTime(locale.tm_hour, locale.tm_min, locale.tm_sec, ms);
}

}  // namespace quarzel::platform
