#pragma once
#include <boost/describe/class.hpp>

#include <string>
#include <utility>

namespace quarzel::server {

// Base of most response records. Status is decimal text: "1" success, "0"
// refused or failed, negative codes for refusals each controller names.
struct TResponse {
    std::string Status;
    std::string Messaggio;

    TResponse() = default;
    explicit TResponse(std::string status) : Status(std::move(status)) {}
    explicit TResponse(int status) : Status(std::to_string(status)) {}
    TResponse(std::string status, std::string messaggio)
        : Status(std::move(status)), Messaggio(std::move(messaggio)) {}
};
BOOST_DESCRIBE_STRUCT(TResponse, (), (Status, Messaggio))

}  // namespace quarzel::server
