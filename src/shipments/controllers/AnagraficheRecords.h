/*
 * Declares the bodies exchanged by the parties' routes and describes their members to
 * Boost.Describe, so that generic code can walk them by name; a field added to a struct but not to
 * its description stays invisible to such code.
 */
#pragma once
// The records of the parties' routes ("/anagrafiche").
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>

#include "server/Response.h"

namespace quarzel::shipments {

struct TAnagraficaInsert {
    std::string Codice, RagSoc, Provincia, Indirizzo, Cap, Localita, Nazione, CodiceEsterno, CodiceCommittente;
    std::int16_t FlagMittente = 0;
};
BOOST_DESCRIBE_STRUCT(TAnagraficaInsert, (),
                      (Codice, RagSoc, Provincia, Indirizzo, Cap, Localita, Nazione, CodiceEsterno, CodiceCommittente,
                       FlagMittente))

struct TCodificaSoggettoRequest : TAnagraficaInsert {};
// No members of its own: the inherited fields are reached through the description of
// TAnagraficaInsert.
BOOST_DESCRIBE_STRUCT(TCodificaSoggettoRequest, (TAnagraficaInsert), ())

struct TCodificaSoggettoResponse : server::TResponse {
    std::string Codice;
};
BOOST_DESCRIBE_STRUCT(TCodificaSoggettoResponse, (server::TResponse), (Codice))

}  // namespace quarzel::shipments
