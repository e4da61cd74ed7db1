#pragma once
// SQL scripts: statements separated by ";", each run and committed in turn.
#include <string>
#include <string_view>
#include <vector>

#include "db/Connection.h"

namespace quarzel::db {

// The statements of a script, split at ";" outside literals, quoted
// identifiers and comments; blank statements left out.
std::vector<std::string> SplitScript(std::string_view script);
void RunScript(Connection& connection, std::string_view script);

}  // namespace quarzel::db
