/*
 * Scans SQL text once from left to right and replaces each named parameter with a question mark,
 * noting its name and place. Quoted text and comments are copied whole, so a colon inside them is
 * not taken for a parameter.
 */
#include "db/NamedParams.h"

namespace quarzel::db {

namespace {
bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '$'; }
}  // namespace

PositionalSql ToPositional(std::string_view sql) {
    PositionalSql out;
    out.sql.reserve(sql.size());
    std::size_t i = 0;
    auto copyUntil = [&](std::size_t end) {
        out.sql.append(sql.substr(i, end - i));
        i = end;
    };
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            // A quote inside is written twice, which this loop reads as the
            // end of one literal and the start of the next.
            std::size_t close = sql.find(c, i + 1);
            // Without a closing quote the rest of the text is copied unchanged, leaving the error
            // for the database to report. Unclosed comments are treated the same way.
            copyUntil(close == std::string_view::npos ? sql.size() : close + 1);
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            std::size_t eol = sql.find('\n', i);
            copyUntil(eol == std::string_view::npos ? sql.size() : eol);
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            std::size_t close = sql.find("*/", i + 2);
            copyUntil(close == std::string_view::npos ? sql.size() : close + 2);
        } else if (c == ':' && i + 1 < sql.size() && NameStart(sql[i + 1])) {
            std::size_t end = i + 1;
            while (end < sql.size() && NameChar(sql[end])) ++end;
            out.names.emplace_back(sql.substr(i + 1, end - i - 1));
            // Taken before the mark is appended, so it is the mark's own index: "WHERE A = :ID"
            // gives offset 10 and the name ID.
            out.offsets.push_back(out.sql.size());
            out.sql += '?';
            i = end;
        } else {
            // A colon not followed by a letter or underscore also lands here and stays as it is.
            out.sql += c;
            ++i;
        }
    }
    return out;
}

}  // namespace quarzel::db
