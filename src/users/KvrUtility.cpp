/*
 * Stateless helpers that pad, test, replace and quote text and convert dates and Booleans. The
 * replacing functions copy their input and let ReplaceAll rewrite the copy.
 */
#include "users/KvrUtility.h"

namespace quarzel::users {

namespace {
// The search resumes after each match in the source, so inserted text is not scanned again:
// doubling the apostrophe of a'b gives a''b and stops. from must not be empty, or pos would never
// advance.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(s, pos, hit - pos);
        out.append(to);
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}
}  // namespace

std::string RiempiSinistra(std::string_view text, std::size_t length, char fill) {
    std::string out(text);
    // The test also keeps the unsigned subtraction from wrapping: 7 padded to 3 gets two
    // characters, 1234 gets none.
    if (out.size() < length) out.insert(0, length - out.size(), fill);
    return out;
}

std::string ZeriASinistra(std::string_view text, std::size_t length) { return RiempiSinistra(text, length, '0'); }

bool TutteCifre(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string SostituisciACapo(std::string_view text, std::string_view replacement, bool dropLast) {
    if (dropLast) {
        if (text.ends_with("\r\n"))
            text.remove_suffix(2);
        else if (text.ends_with('\r') || text.ends_with('\n'))
            text.remove_suffix(1);
    }
    std::string out(text);
    // The pair must go first: with ; as replacement, a CR LF b becomes a;b, while replacing CR and
    // LF singly would give a;;b.
    ReplaceAll(out, "\r\n", replacement);
    ReplaceAll(out, "\r", replacement);
    ReplaceAll(out, "\n", replacement);
    return out;
}

std::string SostituisciApice(std::string_view text, std::string_view replacement) {
    std::string out(text);
    ReplaceAll(out, "'", replacement);
    return out;
}

std::string ElencoQuotato(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) {
        if (!out.empty()) out += ", ";
        out += "'" + t + "'";
    }
    return out;
}

std::vector<std::string> ListaDaArray(const std::vector<std::string>& texts) { return texts; }

TDateTime DataDaTesto(std::string_view text, const platform::RegionalSettings& regional) {
    if (text.empty()) return 0;
    auto d = platform::StrToDate(text, regional);
    return d ? *d : -1;
}

// Rejects the two markers of DataDaTesto, 0 for empty and -1 for unreadable.
bool DataValida(TDateTime date) { return date != 0 && date != -1; }
// Only 1 is true; 2 and -1 give false.
bool InteroABool(long long value) { return value == 1; }
int BoolAIntero(bool value) { return value ? 1 : 0; }

}  // namespace quarzel::users
