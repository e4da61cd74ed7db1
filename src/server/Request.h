#pragma once
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>

namespace quarzel::server {

// Base of most request records: who sends the request and for which company.
struct TRequest {
    std::int32_t UtenteId = 0;
    std::string Ditta;
};
BOOST_DESCRIBE_STRUCT(TRequest, (), (UtenteId, Ditta))

}  // namespace quarzel::server
