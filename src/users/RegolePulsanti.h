#pragma once
// The rules that drive a function key's scan screen, from INIQNB of the
// company's warehouse archive.
#include <optional>
#include <string>

#include "db/Connection.h"

namespace quarzel::users {

// REGOLE of the first row for the key (compared as text), in upper case;
// nullopt when the key has no rule.
std::optional<std::string> RegolePulsante(db::Connection& archivio, int pulsante);

}  // namespace quarzel::users
