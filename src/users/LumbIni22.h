#pragma once
// The terminal INI file and its user-database operations: login, company
// list, company choice and the per-company settings of a user.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "platform/Settings.h"

namespace quarzel::users {

inline constexpr const char* kIniTerminali = "ParametriQuarzelDovrel.ini";
inline constexpr const char* kIniQuery = "parametriquery.ini";

struct TUserLogin {
    int Id = 0;
    std::string Nome;
    std::string Ditta;  // the user's current company
    bool Valido = false;
};

class TLumbIni22 {
public:
    // "parametriquery.ini" in the home directory.
    explicit TLumbIni22(const platform::ServerEnvironment& env);
    // "parametriquery.ini" in `directory`.
    TLumbIni22(const platform::ServerEnvironment& env, const std::string& directory);
    TLumbIni22(const platform::ServerEnvironment& env, const std::string& fileName, const std::string& directory);

    std::string FILE_PARAMETRI;
    std::string PercorsoBase;  // always ends with a separator
    std::string PercorsoIni() const { return PercorsoBase + FILE_PARAMETRI; }

    TUserLogin LoginOsvelUser(const std::string& name, const std::string& password);
    std::vector<std::string> ElencoDitteUtente(int user);
    // 1 done, -1 INI file missing.
    int SettaDittaUtente(int user, const std::string& company);
    // The setting of the INI file's "Utente" and "Ditta".
    std::string ValoreOsvelUser(const std::string& iniFile, const std::string& setting);
    std::string ValoreOsvelUser(const std::string& user, const std::string& company, const std::string& setting);
    // An open user-database connection, or none when the INI file is missing.
    std::unique_ptr<db::Connection> DatabaseOsvelUser();
    // The user database's name as the INI file's keys give it, without
    // connecting; none when the INI file is missing.
    std::optional<std::string> NomeDatabaseUtenti() const;

private:
    bool IniPresente() const;
    // Connects as the INI file's keys say; a failed connection fails at its first query.
    std::unique_ptr<db::Connection> ConnettiUtenti();
    std::string Devazid(db::Connection& connection, int user);

    const platform::ServerEnvironment& env_;
};

// DEVAZID of the user: the user's per-company settings as INI text.
std::string DevazidUtente(db::Connection& userDatabase, int user);

// A new connection to the company's "Archivio" (or "Archivioqnb") for the
// user, or none when the setting is empty. The connection is returned
// whether or not it connected; a failed one fails at its first query.
std::unique_ptr<db::Connection> ApriArchivioUtente(const platform::ServerEnvironment& env, int user,
                                                   const std::string& company);
std::unique_ptr<db::Connection> ApriArchivioQnbUtente(const platform::ServerEnvironment& env, int user,
                                                      const std::string& company);

}  // namespace quarzel::users
