/*
 * Finds request headers by a linear scan that ignores case; of several headers with the same name
 * the first one wins.
 */
#include "server/Http.h"

#include "platform/Text.h"

namespace quarzel::server {

const std::string* HttpRequest::Header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::SameText(k, name)) return &v;
    return nullptr;
}

std::string_view HttpRequest::HeaderOr(std::string_view name, std::string_view def) const {
    const std::string* v = Header(name);
    // A header that is present but empty gives an empty view, not `def`. The view borrows its
    // characters from the request or from `def`.
    return v ? std::string_view(*v) : def;
}

}  // namespace quarzel::server
