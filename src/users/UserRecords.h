/*
 * Plain structs for the bodies and answers of the user calls, each followed by a Boost.Describe
 * macro that makes its bases and fields visible to generic code. A field added to a struct must be
 * added to its macro as well, or that code won't see it.
 */
#pragma once
// Request and response records of the user endpoints.
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "server/Request.h"
#include "server/Response.h"

namespace quarzel::users {

using server::TRequest;
using server::TResponse;

struct TOsvelUserLoginRequest {
    std::string Utente;
    std::string Password;
};
BOOST_DESCRIBE_STRUCT(TOsvelUserLoginRequest, (), (Utente, Password))

struct TLoginResponse : TResponse {
    std::int32_t UserId = 0;
    std::string Ditta;
};
BOOST_DESCRIBE_STRUCT(TLoginResponse, (TResponse), (UserId, Ditta))

struct TElencoDitteResponse : TResponse {
    std::vector<std::string> Ditte;
    // Takes the list by value and moves it in; Status is fixed to "1" here.
    explicit TElencoDitteResponse(std::vector<std::string> ditte) : TResponse("1"), Ditte(std::move(ditte)) {}
};
BOOST_DESCRIBE_STRUCT(TElencoDitteResponse, (TResponse), (Ditte))

struct TSettaDittaRequest {
    std::int32_t UtenteId = 0;
    std::string Ditta;
};
BOOST_DESCRIBE_STRUCT(TSettaDittaRequest, (), (UtenteId, Ditta))

struct TLingueRequest : TRequest {
    std::int32_t Progetto = 0;
    std::int32_t Situazione = 0;
};
// Fields inherited from TRequest come through the base list, not the member list.
BOOST_DESCRIBE_STRUCT(TLingueRequest, (TRequest), (Progetto, Situazione))

struct TPulsantiRequest : TRequest {
    std::int32_t Pulsante = 0;
};
BOOST_DESCRIBE_STRUCT(TPulsantiRequest, (TRequest), (Pulsante))

struct TPulsantiResponse : TResponse {
    std::string Regole;
    using TResponse::TResponse;
};
BOOST_DESCRIBE_STRUCT(TPulsantiResponse, (TResponse), (Regole))

}  // namespace quarzel::users
