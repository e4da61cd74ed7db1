#pragma once
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>

namespace quarzel::server {

// Body of the company-list request; the server reads UserId only.
struct TSessione {
    std::int32_t UserId = 0;
    std::string Utente;
    std::string Ditta;
    std::string Password;
};
BOOST_DESCRIBE_STRUCT(TSessione, (), (UserId, Utente, Ditta, Password))

}  // namespace quarzel::server
