#pragma once
// Text, date and Boolean helpers shared by every subsystem, and the error
// kind for operator notices.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dates.h"
#include "platform/Errors.h"

namespace quarzel::users {

using platform::TDateTime;

// A notice for the operator: the work was simply not due. Callers that
// catch errors tell it apart from a failure by its kind.
QUARZEL_ERROR_KIND(EAvviso, Exception);

// `fill` repeated in front of `text` up to `length`; a longer text stays as it is.
std::string RiempiSinistra(std::string_view text, std::size_t length, char fill);
std::string ZeriASinistra(std::string_view text, std::size_t length);
// Every character is a digit 0..9; false for an empty text.
bool TutteCifre(std::string_view text);
// With dropLast, one trailing line break (CR LF, CR or LF) goes first; then
// every CR LF, every remaining CR and every remaining LF becomes `replacement`.
std::string SostituisciACapo(std::string_view text, std::string_view replacement, bool dropLast);
std::string SostituisciApice(std::string_view text, std::string_view replacement);
// 'A', 'B'
std::string ElencoQuotato(const std::vector<std::string>& texts);
std::vector<std::string> ListaDaArray(const std::vector<std::string>& texts);
// 0 for an empty text, the date in the regional format, -1 when it is none.
TDateTime DataDaTesto(std::string_view text, const platform::RegionalSettings& regional);
bool DataValida(TDateTime date);
bool InteroABool(long long value);
int BoolAIntero(bool value);

}  // namespace quarzel::users
