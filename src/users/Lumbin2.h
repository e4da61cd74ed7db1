#pragma once
// Opening a database from its configuration: the user database from the
// terminal INI keys, an archive from its directory and the "dati.ini" beside
// it. Messages meant for the operator go to the log as warnings; a question
// to the operator counts as cancelled.
#include <string>

#include "db/Connection.h"
#include "platform/Settings.h"

namespace quarzel::users {

// Connects to the database, or creates it when connecting fails. An empty
// user or password means the configured ones; with a server the name is
// server:name, the name's first character replaced by the disk letter when
// one is given. True when connected or created.
bool ConnettiOCreaDatabase(db::Connection& connection, const std::string& name, const std::string& server,
                           const std::string& password, const std::string& user, const std::string& diskLetter,
                           const platform::DatabaseSettings& settings);

// The name a database is attached by: server:name when a server is given,
// the name's first character replaced by the disk letter when one is given.
std::string NomeDatabase(const std::string& name, const std::string& server, const std::string& diskLetter);
// The user database's name from the terminal INI keys: server:alias when
// both are set, otherwise path, server and disk letter.
std::string NomeDatabaseUtenti(const std::string& path, const std::string& diskLetter, const std::string& alias,
                               const std::string& server);

// The user database from the terminal INI keys (NomeDatabaseUtenti).
bool ConnettiDatabaseUtenti(db::Connection& connection, const std::string& path, const std::string& diskLetter,
                            const std::string& alias, const std::string& server,
                            const platform::DatabaseSettings& settings);

// An archive from its directory and file name.
bool ApriDatabase(db::Connection& connection, const std::string& directory, const std::string& fileName,
                  const std::string& password, const std::string& user, const platform::DatabaseSettings& settings);

struct TConversioneUNC {
    std::string percorso;      // the converted directory
    bool interrotta = false;   // the share is a name and no path on the server is configured
    bool condivisoConNome = false;
};
// \\server\share\rest: a drive-letter share gives server:share:\rest; a named
// share gives server:percorsoNelServer when that is set, otherwise stops.
TConversioneUNC ConvertiPercorsoUNC(const std::string& directory, const std::string& percorsoNelServer);

struct TServerDatabase {
    std::string nomeServer;
    std::string letteraDisco;
};
// The server from "dati.ini" in the directory; without one the operator
// would be asked, which here counts as cancelled: the server stays empty.
TServerDatabase ChiediServerDatabase(const std::string& directory);

}  // namespace quarzel::users
