/*
 * Cuts a script into single statements and runs them one after another. One pass copies characters
 * into a buffer, taking quoted text and comments over whole, and a semicolon or the end of the
 * script hands the buffer on as a statement. The runner splits the whole text before it executes
 * anything.
 */
#include "db/Script.h"

#include "db/Query.h"
#include "db/Transaction.h"
#include "platform/Text.h"

namespace quarzel::db {

std::vector<std::string> SplitScript(std::string_view script) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        std::string_view s = text::Trim(current);
        // A statement of comments only is no statement.
        bool code = false;
        // "-- note\nSELECT 1" skips to the S and is kept, comment included; "-- end" alone runs to
        // the end and is dropped.
        for (std::size_t i = 0; i < s.size() && !code;) {
            if (s.substr(i).starts_with("--")) {
                auto eol = s.find('\n', i);
                i = eol == std::string_view::npos ? s.size() : eol + 1;
            } else if (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t') {
                ++i;
            } else {
                code = true;
            }
        }
        if (code) out.emplace_back(s);
        current.clear();
    };
    for (std::size_t i = 0; i < script.size(); ++i) {
        char c = script[i];
        // A doubled quote needs no case of its own: 'it''s' is read as two literals side by side.
        // An unclosed quote takes the rest of the script.
        if (c == '\'' || c == '"') {
            std::size_t close = script.find(c, i + 1);
            std::size_t end = close == std::string_view::npos ? script.size() : close + 1;
            current.append(script.substr(i, end - i));
            // One less than end, because the loop's ++i follows.
            i = end - 1;
        } else if (script.substr(i).starts_with("--")) {
            std::size_t eol = script.find('\n', i);
            std::size_t end = eol == std::string_view::npos ? script.size() : eol;
            current.append(script.substr(i, end - i));
            i = end - 1;
        } else if (script.substr(i).starts_with("/*")) {
            std::size_t close = script.find("*/", i + 2);
            std::size_t end = close == std::string_view::npos ? script.size() : close + 2;
            current.append(script.substr(i, end - i));
            i = end - 1;
        } else if (c == ';') {
            flush();
        } else {
            current += c;
        }
    }
    flush();
    return out;
}

void RunScript(Connection& connection, std::string_view script) {
    for (const auto& statement : SplitScript(script)) {
        // A transaction for each statement, so a table created by one is committed before the next
        // uses it. When one raises, those before it stay committed.
        Transaction t(connection);
        t.Start();
        Query q(t);
        q.SetSQL(statement);
        q.ExecSQL();
        t.Commit();
    }
}

}  // namespace quarzel::db
