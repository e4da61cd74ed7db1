#pragma once
// SQL text with named parameters (":NAME") turned into positional ones ("?").
#include <string>
#include <string_view>
#include <vector>

namespace quarzel::db {

struct PositionalSql {
    std::string sql;                 // the text with every ":NAME" replaced by "?"
    std::vector<std::string> names;  // the name at each "?", in order (a name may repeat)
    std::vector<std::size_t> offsets;  // where each of those "?" stands in `sql`
};

// String literals, quoted identifiers and comments are left as they are.
PositionalSql ToPositional(std::string_view sql);

}  // namespace quarzel::db
