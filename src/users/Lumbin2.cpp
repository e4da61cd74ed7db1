/*
 * Builds database names from paths, servers, aliases and drive letters, and opens them, creating a
 * database when opening fails. Every route ends in ConnettiOCreaDatabase, which logs a failed
 * connection and returns false instead of throwing. ApriDatabase tries several routes in order,
 * guided by dati.ini in the archive's directory: server and alias, then a configured path or the
 * directory itself, then the directory combined with server and drive letter.
 */
#include "users/Lumbin2.h"

#include <spdlog/spdlog.h>

#include "platform/Ini.h"
#include "users/KvrDBUtility.h"

namespace quarzel::users {

namespace {

void AvvisoOperatore(const std::string& message) { spdlog::warn("{}", message); }

platform::IniFile DatiIni(const std::string& directory) {
    std::string dir = directory;
    if (!dir.empty() && !path::IsSeparator(dir.back())) dir += "\\";
    return platform::IniFile::Load(path::LocalPath(dir + "dati.ini"));
}

// An empty text stays empty, so that a bare file name does not turn into a path from the root.
std::string WithSeparator(std::string dir) {
    if (!dir.empty() && !path::IsSeparator(dir.back())) dir += "\\";
    return dir;
}

}  // namespace

bool ConnettiOCreaDatabase(db::Connection& connection, const std::string& name, const std::string& server,
                           const std::string& password, const std::string& user, const std::string& diskLetter,
                           const platform::DatabaseSettings& settings) {
    db::ConnectParams params;
    // User and password fall back to the settings independently, so a caller may give just one of
    // them.
    params.user = user.empty() ? settings.user : user;
    params.password = password.empty() ? settings.password : password;
    params.charset = settings.charset;
    params.database = NomeDatabase(name, server, diskLetter);
    try {
        connection.Open(params);
        return true;
    } catch (const std::exception& e) {
        spdlog::warn("Connessione a {} non riuscita: {}", params.database, e.what());
    }
    // The reason for the failed open is not examined, so any error caught above leads to this
    // attempt to create the database, not just a missing file.
    try {
        connection.Create(params);
        AvvisoOperatore("Effettuata creazione data base");
        return true;
    } catch (const std::exception& e) {
        spdlog::warn("Creazione di {} non riuscita: {}", params.database, e.what());
        return false;
    }
}

// With server SRV and letter D, C:\dati\a.fdb becomes SRV:D:\dati\a.fdb. The letter overwrites the
// first character, so name must begin with a drive letter when one is given. Without a server the
// name is returned unchanged and the letter is ignored.
std::string NomeDatabase(const std::string& name, const std::string& server, const std::string& diskLetter) {
    if (server.empty()) return name;
    std::string local = name;
    if (!diskLetter.empty() && !local.empty()) local[0] = diskLetter[0];
    return server + ":" + local;
}

// An alias replaces both path and drive letter, but counts only together with a server: SRV and
// utenti give SRV:utenti. With no server the alias is ignored and the path is returned.
std::string NomeDatabaseUtenti(const std::string& path, const std::string& diskLetter, const std::string& alias,
                               const std::string& server) {
    if (!server.empty() && !alias.empty()) return server + ":" + alias;
    return NomeDatabase(path, server, diskLetter);
}

bool ConnettiDatabaseUtenti(db::Connection& connection, const std::string& path, const std::string& diskLetter,
                            const std::string& alias, const std::string& server,
                            const platform::DatabaseSettings& settings) {
    // The server is already inside the name, so it is passed empty to avoid a second prefix.
    return ConnettiOCreaDatabase(connection, NomeDatabaseUtenti(path, diskLetter, alias, server), "", "", "", "",
                                 settings);
}

// Splits a network path into server, share and rest. A share of one character is taken as the
// drive letter: \\SRV\D\dati gives SRV:D:\dati. A longer share name does not reveal the drive, so
// percorsoNelServer must supply the path; without it interrotta tells the caller not to connect.
TConversioneUNC ConvertiPercorsoUNC(const std::string& directory, const std::string& percorsoNelServer) {
    TConversioneUNC r;
    std::string_view rest(directory);
    while (!rest.empty() && path::IsSeparator(rest.front())) rest.remove_prefix(1);
    // When no separator is left, the position is npos and substr takes all that remains, so a path
    // ending early just leaves the later parts empty.
    std::size_t a = rest.find_first_of("\\/");
    std::string server(rest.substr(0, a));
    rest = a == std::string_view::npos ? std::string_view() : rest.substr(a + 1);
    std::size_t b = rest.find_first_of("\\/");
    std::string share(rest.substr(0, b));
    rest = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);
    if (share.size() < 2) {
        r.percorso = server + ":" + share + ":" + "\\" + std::string(rest);
        return r;
    }
    r.condivisoConNome = true;
    if (!percorsoNelServer.empty()) {
        // The configured path replaces share and rest alike: for \\SRV\archivi\x and D:\dati the
        // result is SRV:D:\dati, without x. The key must therefore name the full directory.
        r.percorso = server + ":" + percorsoNelServer;
        return r;
    }
    AvvisoOperatore("Attenzione: il disco con gli archivi è stato condiviso in rete con un nome - " + share +
                    " - e non con la lettera che lo identifica. Si consiglia di correggere la condivisione oppure "
                    "di correggere manualmente la sezione Percorso Nel Server nel file Dati.ini accanto al database");
    r.interrotta = true;
    return r;
}

TServerDatabase ChiediServerDatabase(const std::string& directory) {
    auto ini = DatiIni(directory);
    TServerDatabase r{ini.ReadString("CONFIG", "Nome Server", ""), ini.ReadString("CONFIG", "Lettera Disco Server", "")};
    if (r.nomeServer.empty()) {
        AvvisoOperatore("Non trovato dati.ini");
        // The operator would be asked for computer name and drive letter
        // ("Inserire il nome del computer e la lettera della sua unità disco
        // ..."); a server has nobody to answer, so it counts as cancelled and
        // "dati.ini" is not written.
        r.letteraDisco.clear();
    }
    return r;
}

bool ApriDatabase(db::Connection& connection, const std::string& directory, const std::string& fileName,
                  const std::string& password, const std::string& user, const platform::DatabaseSettings& settings) {
    const std::string file = fileName.empty() ? "archivio.fdb" : fileName;
    auto ini = DatiIni(directory);
    std::string server = ini.ReadString("CONFIG", "Nome Server", "");
    std::string alias = ini.ReadString("CONFIG", "Alias", "");
    // Failure here is not final; the path routes below are tried next.
    if (!server.empty() && !alias.empty() &&
        ConnettiOCreaDatabase(connection, server + ":" + alias, "", password, user, "", settings))
        return true;

    bool connected = false;
    bool stopped = false;
    bool namedShare = false;
    std::string percorso = ini.ReadString("CONFIG", "PercorsoDatabase", "");
    if (!percorso.empty()) {
        // PercorsoDatabase is taken as a path below the server: SRV and dati with the default file
        // give \\SRV\dati\archivio.fdb.
        connected = ConnettiOCreaDatabase(connection, "\\\\" + server + "\\" + WithSeparator(percorso) + file, "",
                                          password, user, "", settings);
    } else {
        std::string dir = directory;
        if (dir.find("\\\\") != std::string::npos) {
            auto conv = ConvertiPercorsoUNC(dir, ini.ReadString("CONFIG", "Percorso Nel Server", ""));
            stopped = conv.interrotta;
            namedShare = conv.condivisoConNome;
            dir = conv.percorso;
        }
        if (!stopped) connected = ConnettiOCreaDatabase(connection, WithSeparator(dir) + file, "", password, user, "", settings);
        // For a named share the configured path was the last route, so the attempt through
        // ChiediServerDatabase is skipped. After a one-letter share or a local directory it still
        // runs.
        if (namedShare && !stopped && !connected) {
            AvvisoOperatore("Errore: nonostante le configurazioni, il particolare percorso di rete sta rendendo "
                            "impossibile l'attivazione del database");
            return false;
        }
    }
    // A stopped conversion leaves with false and no further notice, since ConvertiPercorsoUNC has
    // already given one.
    if (connected || stopped) return connected;
    auto srv = ChiediServerDatabase(directory);
    if (srv.nomeServer.empty()) {
        AvvisoOperatore("Apertura / creazione del database non riuscita!");
        return false;
    }
    // Starts again from the original directory, not the converted one: C:\dati with server SRV and
    // letter D gives SRV:D:\dati\archivio.fdb when no file name was passed.
    return ConnettiOCreaDatabase(connection, WithSeparator(directory) + file, srv.nomeServer, password, user,
                                 srv.letteraDisco, settings);
}

}  // namespace quarzel::users
