#pragma once
// A user of the user database: its row and its per-company parameters.
#include <memory>
#include <string>

#include "db/Connection.h"
#include "platform/Settings.h"
#include "users/KvrDBUtility.h"

namespace quarzel::users {

class TKvrUser {
public:
    explicit TKvrUser(const platform::DatabaseSettings& settings) : settings_(settings) {}

    void ConnettiDB(const TDBConnectionInfo& info);
    // Reads the user's row; raises "Utente %d non trovato" for an unknown code.
    void SetCodiceUtente(int code);
    // VALORE of the user's parameter for its company in TABDEVAZID, or "".
    std::string GetParamDevaZid(const std::string& name);

    int CodiceUtente = 0;
    std::string NomeUtente;
    std::string DittaUtente;
    std::string Info2;
    db::Connection DBUser;

private:
    const platform::DatabaseSettings& settings_;
    std::string PasswordUtente;
};

}  // namespace quarzel::users
