#pragma once
// The translated texts of a terminal screen in the user's two languages.
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "db/Connection.h"

namespace quarzel::users {

struct TLingueComponentInfo {
    std::string ComponentName;
    std::int32_t CodiceLingua = 0;
    std::string Testo;
};
BOOST_DESCRIBE_STRUCT(TLingueComponentInfo, (), (ComponentName, CodiceLingua, Testo))

using TLingueComponentList = std::vector<TLingueComponentInfo>;

// No Status: the answer carries only the texts and the two languages.
struct TLingueComponentResponse {
    TLingueComponentList Lingue;
    std::int32_t Lingua1 = 0;
    std::int32_t Lingua2 = 0;
};
BOOST_DESCRIBE_STRUCT(TLingueComponentResponse, (), (Lingue, Lingua1, Lingua2))

// The user's languages (LINGUA1, LINGUA2 of UTENTI, 0 when the columns are
// missing or null) and, when the user has one, every text of the screen
// in all languages, in the order read. Reads are rolled back.
TLingueComponentResponse CaricaLingueComponent(db::Connection& userDatabase, int user, int progetto, int situazione);

}  // namespace quarzel::users
