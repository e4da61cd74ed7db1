/*
 * Answers questions about users from two sources: an INI file that tells where the user database
 * is, and the UTENTI table in it, whose DEVAZID column holds a second INI text with one section
 * per company. Login, company list, company choice and setting lookup each check that the file
 * exists and connect anew, so the object keeps no connection. The archive functions at the end
 * look up a path this way and open it as a separate database.
 */
#include "users/LumbIni22.h"

#include <filesystem>

#include "platform/Ini.h"
#include "platform/Text.h"
#include "users/KvrDBUtility.h"
#include "users/Lumbin2.h"

namespace quarzel::users {

namespace {
// PercorsoIni joins directory and file name as they are, so the separator has to be added here. An
// empty directory becomes /.
std::string WithSeparator(std::string dir) {
    if (dir.empty() || !path::IsSeparator(dir.back())) dir += "/";
    return dir;
}

std::unique_ptr<db::Connection> ApriArchivio(const platform::ServerEnvironment& env, int user,
                                             const std::string& company, const std::string& setting) {
    std::string archivio;
    {
        TLumbIni22 ini(env, kIniTerminali, env.home.string());
        archivio = ini.ValoreOsvelUser(std::to_string(user), company, setting);
    }
    if (archivio.empty()) return nullptr;
    auto connection = std::make_unique<db::Connection>();
    // The path is split because ApriDatabase reads dati.ini in the directory before connecting.
    // The empty password and user select those of env.database.
    ApriDatabase(*connection, path::ExtractFilePath(archivio), path::ExtractFileName(archivio), "", "", env.database);
    return connection;
}
}  // namespace

TLumbIni22::TLumbIni22(const platform::ServerEnvironment& env) : TLumbIni22(env, kIniQuery, env.home.string()) {}

TLumbIni22::TLumbIni22(const platform::ServerEnvironment& env, const std::string& directory)
    : TLumbIni22(env, kIniQuery, directory) {}

// env is kept by reference and must outlive the object.
TLumbIni22::TLumbIni22(const platform::ServerEnvironment& env, const std::string& fileName, const std::string& directory)
    : FILE_PARAMETRI(fileName), PercorsoBase(WithSeparator(directory)), env_(env) {}

bool TLumbIni22::IniPresente() const { return std::filesystem::exists(path::LocalPath(PercorsoIni())); }

std::unique_ptr<db::Connection> TLumbIni22::ConnettiUtenti() {
    auto connection = std::make_unique<db::Connection>();
    // The name already carries the server or alias, so the server argument stays empty; otherwise
    // NomeDatabase would prefix it again. If the database cannot be opened, this call also tries
    // to create it.
    ConnettiOCreaDatabase(*connection, NomeDatabaseUtenti().value_or(""), "", "", "", "", env_.database);
    return connection;
}

std::optional<std::string> TLumbIni22::NomeDatabaseUtenti() const {
    if (!IniPresente()) return std::nullopt;
    auto ini = platform::IniFile::Load(path::LocalPath(PercorsoIni()));
    // The users:: qualifier is needed: inside the class the plain name finds the member without
    // parameters, which hides the free function.
    return users::NomeDatabaseUtenti(ini.ReadString("CONFIG", "PercorsoDatabase", ""),
                                     ini.ReadString("CONFIG", "Lettera Disco Server", ""),
                                     ini.ReadString("CONFIG", "Alias", ""), ini.ReadString("CONFIG", "Nome Server", ""));
}

TUserLogin TLumbIni22::LoginOsvelUser(const std::string& name, const std::string& password) {
    TUserLogin login;
    if (!IniPresente()) return login;
    auto connection = ConnettiUtenti();
    auto t = CreaTransazioneReadCommitted(*connection);
    db::Query q(*t,
                "SELECT COALESCE(COUNT(*),0) TOT, MIN(CODICE) CODICE, MIN(NOMEUTENTE) NOMEUTENTE, MIN(DITTA) DITTA\n"
                "FROM UTENTI\n"
                "WHERE UPPER(NOMEUTENTE) = UPPER(:NOME) AND PWDUTENTE = :PASSWORD");
    q.SetString("NOME", name).SetString("PASSWORD", password);
    q.Open();
    // An aggregate without GROUP BY returns one row even when nothing matches, so there is no Eof
    // test. Two users with the same name and password give TOT 2 and an invalid login. The MIN
    // values may then come from different rows, so the other fields identify a user only when
    // Valido is true.
    login.Valido = q.FieldByName("TOT").AsInteger() == 1;
    login.Id = q.FieldByName("CODICE").AsInteger();
    login.Nome = q.FieldByName("NOMEUTENTE").AsString();
    login.Ditta = q.FieldByName("DITTA").AsString();
    return login;
}

std::string TLumbIni22::Devazid(db::Connection& connection, int user) { return DevazidUtente(connection, user); }

// An unknown user gives an empty text, which callers then parse as an INI without sections.
std::string DevazidUtente(db::Connection& connection, int user) {
    auto q = CreaQueryLettura(connection);
    q->SetSQL("SELECT DEVAZID FROM UTENTI WHERE CODICE = :CODICE");
    q->SetInteger("CODICE", user);
    q->Open();
    return q->Eof() ? std::string() : q->FieldByName("DEVAZID").AsString();
}

std::vector<std::string> TLumbIni22::ElencoDitteUtente(int user) {
    std::vector<std::string> ditte;
    if (!IniPresente()) return ditte;
    auto connection = ConnettiUtenti();
    // The section names of DEVAZID are the company names. Sections A and B<INATTIVA> give a list
    // with A alone.
    for (auto& section : platform::IniFile::FromText(Devazid(*connection, user)).Sections())
        if (section.find("<INATTIVA>") == std::string::npos) ditte.push_back(std::move(section));
    return ditte;
}

int TLumbIni22::SettaDittaUtente(int user, const std::string& company) {
    if (!IniPresente()) return -1;
    auto connection = ConnettiUtenti();
    auto q = CreaQuery(*connection);
    q->SetSQL("UPDATE UTENTI SET DITTA = :DITTA WHERE CODICE = :CODICE");
    q->SetString("DITTA", company).SetInteger("CODICE", user);
    q->ExecSQL();
    q->Transazione().CommitRetaining();
    // 1 means that the statement ran, not that a row changed: a code without a row in UTENTI also
    // gives 1.
    return 1;
}

// iniFile supplies only the user and company; the user database is still found through
// PercorsoIni. Without the two keys the lookup uses user 0 and section query_esterno.
std::string TLumbIni22::ValoreOsvelUser(const std::string& iniFile, const std::string& setting) {
    auto ini = platform::IniFile::Load(path::LocalPath(iniFile));
    return ValoreOsvelUser(ini.ReadString("CONFIG", "Utente", "0"), ini.ReadString("CONFIG", "Ditta", "query_esterno"),
                           setting);
}

std::string TLumbIni22::ValoreOsvelUser(const std::string& user, const std::string& company, const std::string& setting) {
    if (!IniPresente()) return {};
    auto code = text::StrToInt(user);
    if (!code) return {};  // no user has that code
    auto connection = ConnettiUtenti();
    return platform::IniFile::FromText(Devazid(*connection, *code)).ReadString(company, setting, "");
}

std::unique_ptr<db::Connection> TLumbIni22::DatabaseOsvelUser() {
    if (!IniPresente()) return nullptr;
    return ConnettiUtenti();
}

std::unique_ptr<db::Connection> ApriArchivioUtente(const platform::ServerEnvironment& env, int user,
                                                   const std::string& company) {
    return ApriArchivio(env, user, company, "Archivio");
}

std::unique_ptr<db::Connection> ApriArchivioQnbUtente(const platform::ServerEnvironment& env, int user,
                                                      const std::string& company) {
    return ApriArchivio(env, user, company, "Archivioqnb");
}

}  // namespace quarzel::users
