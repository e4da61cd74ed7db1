/*
 * Works out Firebird database names, opens connections on them and runs the small queries other
 * code needs on generators, TABX and the system tables. Opening by path fills a TDBConnectionInfo
 * from the path and an optional dati.ini, turns it into a name with StringaConnessione and opens
 * that. The path helpers work on text alone and accept both separators, because the names may be
 * Windows ones while the files are looked up with slashes. The lookups start transactions of their
 * own on the caller's connection, so they do not see rows the caller has yet to commit.
 */
#include "users/KvrDBUtility.h"

#include <filesystem>

#include "db/Script.h"
#include "platform/Errors.h"
#include "platform/Text.h"

namespace quarzel::users {

namespace path {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A drive letter is tested first, then a network prefix: "D:\Dati" gives "D:" and
// "\\srv\dati\a.fdb" gives "\\srv\dati". A relative path or one with a single leading separator
// has no drive.
std::string ExtractFileDrive(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':') return std::string(p.substr(0, 2));
    if (p.size() > 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
        // \\host\share
        std::size_t host = p.find_first_of("\\/", 2);
        if (host == std::string_view::npos) return std::string(p);
        std::size_t share = p.find_first_of("\\/", host + 1);
        // With nothing after the share, `share` is npos and substr takes the whole text, so
        // "\\srv\dati" comes back unchanged.
        return std::string(p.substr(0, share));
    }
    return {};
}

// The last separator stays on, so a file name can be appended directly. A bare file name gives "",
// which makes the appended name relative to the current directory.
std::string ExtractFilePath(std::string_view p) {
    std::size_t last = p.find_last_of("\\/");
    return last == std::string_view::npos ? std::string() : std::string(p.substr(0, last + 1));
}

std::string ExtractFileName(std::string_view p) {
    std::size_t last = p.find_last_of("\\/");
    return std::string(last == std::string_view::npos ? p : p.substr(last + 1));
}

std::string LocalPath(std::string_view p) {
    std::string out(p);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string CartellaReport(std::string bin) {
    // The separator is chosen before one is added: any slash in `bin` selects slashes, otherwise
    // backslashes, also for an empty `bin`.
    const char separator = bin.find('/') != std::string::npos ? '/' : '\\';
    if (!bin.empty() && !IsSeparator(bin.back())) bin += separator;
    std::error_code ec;
    // Only the directory tests use the slashed copy; the result keeps the caller's own style.
    // "report" wins when both folders exist and is also the answer when neither does. The
    // error_code overloads keep an unreadable path from raising.
    const std::string locale = LocalPath(bin);
    const char* cartella =
        !std::filesystem::is_directory(locale + "report", ec) && std::filesystem::is_directory(locale + "Report", ec)
            ? "Report"
            : "report";
    return bin + cartella + separator;
}

}  // namespace path

namespace {

// Strips separators at both ends so that the joins in StringaConnessione do not double them; inner
// ones stay as written. A text made only of separators becomes empty.
std::string TrimSeparators(std::string_view s) {
    while (!s.empty() && path::IsSeparator(s.front())) s.remove_prefix(1);
    while (!s.empty() && path::IsSeparator(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Generators and tables are named by the program, never by a request; a
// name is still refused unless it is a plain identifier.
std::string Identifier(std::string_view name) {
    // The callers splice the result into the SQL text, because a parameter can stand for a value
    // but not for a generator's name. Keep this check in front of any such splice: it refuses
    // blanks, quotes and semicolons.
    if (name.empty()) throw Exception("Nome non valido: vuoto");
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            throw Exception("Nome non valido: " + std::string(name));
    return std::string(name);
}

}  // namespace

void LeggiConnessioneIni(const platform::IniFile& ini, std::string_view section, TDBConnectionInfo& info) {
    info.NomeServer = ini.ReadString(section, "Nome Server", "");
    info.PercorsoDatabase = ini.ReadString(section, "PercorsoDatabase", "");
    info.LetteraDiscoServer = ini.ReadString(section, "Lettera Disco Server", "");
    info.Alias = ini.ReadString(section, "Alias", "");
}

std::string StringaConnessione(const TDBConnectionInfo& info) {
    // An alias beside a server wins over drive letter and path, which are then ignored: "SRV" and
    // "AZIENDA" give "SRV:AZIENDA".
    if (!info.NomeServer.empty() && !info.Alias.empty()) return info.NomeServer + ":" + info.Alias;
    if (!info.NomeServer.empty()) {
        // Only the first character of the setting counts, so "D", "D:" and "D:\" all give "D:".
        // Without it, the drive is taken from PercorsoDatabase.
        std::string root = !info.LetteraDiscoServer.empty() ? info.LetteraDiscoServer.substr(0, 1) + ":"
                                                            : path::ExtractFileDrive(info.PercorsoDatabase);
        if (root.empty())
            throw Exception(
                "Riferimenti file .ini incompleti (specificare \"Lettera Disco Server\" o \"PercorsoDatabase\")");
        std::string relative;
        bool namesFile = false;
        if (!info.PercorsoDatabase.empty()) {
            // The path's own drive gives way to the root.
            std::string p = info.PercorsoDatabase;
            std::string drive = path::ExtractFileDrive(p);
            relative = TrimSeparators(std::string_view(p).substr(drive.size()));
            // A path that names the database file is used as it is; a
            // directory is followed by the file name.
            namesFile = !path::IsSeparator(p.back()) && path::ExtractFileName(p).find('.') != std::string::npos;
        } else {
            // Without a configured path, the directory of FileName is reused under the server's
            // root. For server SRV, letter D and "C:\Dati\AZ.FDB", `relative` is "Dati" and the
            // name becomes "\\SRV\D:\Dati\AZ.FDB".
            std::string dir = path::ExtractFilePath(info.FileName);
            relative = TrimSeparators(std::string_view(dir).substr(path::ExtractFileDrive(dir).size()));
        }
        std::string name = "\\\\" + info.NomeServer + "\\" + root;
        if (!relative.empty()) name += "\\" + relative;
        if (!namesFile) name += "\\" + path::ExtractFileName(info.FileName);
        return name;
    }
    // Without a server, PercorsoDatabase replaces FileName whole; unlike the branch above, no file
    // name is added to a directory.
    std::string p = !info.PercorsoDatabase.empty() ? info.PercorsoDatabase : info.FileName;
    if (p.size() > 2 && path::IsSeparator(p[0]) && path::IsSeparator(p[1])) {
        // \\host\share\dir\file: the share is a drive of the host.
        std::string rest = p.substr(2);
        std::vector<std::string> parts;
        std::size_t start = 0;
        // The loop runs one step past the end so that the last part, which no separator follows,
        // is stored too.
        for (std::size_t i = 0; i <= rest.size(); ++i)
            if (i == rest.size() || path::IsSeparator(rest[i])) {
                parts.push_back(rest.substr(start, i - start));
                start = i + 1;
            }
        // "\\srv\c\dati\a.fdb" splits into srv, c, dati and a.fdb, and is joined again as
        // "\\srv\c:\dati\a.fdb". A share that already holds a colon is left alone.
        if (parts.size() >= 2 && parts[1].find(':') == std::string::npos) parts[1] += ":";
        std::string name = "\\\\";
        for (std::size_t i = 0; i < parts.size(); ++i) name += (i ? "\\" : "") + parts[i];
        return name;
    }
    return p;
}

void ApriDatabaseDaInfo(db::Connection& connection, const TDBConnectionInfo& info, const DatabaseSettings& settings) {
    // The old connection is closed before the new name is worked out, so incomplete settings that
    // raise leave the connection closed.
    connection.Close();
    connection.Open({StringaConnessione(info), settings.user, settings.password, settings.charset});
}

void ApriDatabaseDaPercorso(db::Connection& connection, const std::string& filePath, const DatabaseSettings& settings) {
    TDBConnectionInfo info;
    info.FileName = filePath;
    // The ini file is looked up with slashes, while info.FileName keeps the path as given for the
    // database name. When the file is missing, the other fields stay empty and StringaConnessione
    // works from FileName alone.
    std::string datiIni = path::LocalPath(path::ExtractFilePath(filePath) + "dati.ini");
    if (std::filesystem::exists(datiIni)) LeggiConnessioneIni(platform::IniFile::Load(datiIni), "CONFIG", info);
    ApriDatabaseDaInfo(connection, info, settings);
}

std::unique_ptr<db::Transaction> CreaTransazione(db::Connection& connection, db::TransactionOptions options) {
    auto t = std::make_unique<db::Transaction>(connection, std::move(options));
    t->Start();
    return t;
}

std::unique_ptr<db::Transaction> CreaTransazioneConcurrencyNoWait(db::Connection& connection) {
    return CreaTransazione(connection, {2, 7});
}

std::unique_ptr<db::Transaction> CreaTransazioneReadCommitted(db::Connection& connection) {
    return CreaTransazione(connection, {15, 17});
}

// The order of the bases matters: the transaction pointer is built first, because db::Query is
// constructed on the transaction it points to.
TQueryTransazione::TQueryTransazione(db::Connection& connection, db::TransactionOptions options)
    : std::unique_ptr<db::Transaction>(CreaTransazione(connection, std::move(options))),
      db::Query(**this),
      connection_(connection) {}

// The query is closed first, then a transaction still active passes to the connection instead of
// ending here. The connection is held by reference and must therefore outlive this object.
TQueryTransazione::~TQueryTransazione() {
    Close();
    if ((*this)->Active()) connection_.Adopt(std::move(static_cast<std::unique_ptr<db::Transaction>&>(*this)));
}

std::unique_ptr<TQueryTransazione> CreaQuery(db::Connection& connection) {
    return std::make_unique<TQueryTransazione>(connection);
}

std::unique_ptr<TQueryTransazione> CreaQueryLettura(db::Connection& connection) {
    return std::make_unique<TQueryTransazione>(connection, db::TransactionOptions{8, 15, 17});
}

// Returns the value after the step: a generator at 10 with step 5 gives 15, so the caller may use
// 11 to 15. Step 0 reads without advancing. A rollback does not take a step back, so gaps are
// normal.
std::int64_t IncrementaGeneratore(std::string_view generator, db::Connection& connection, std::int64_t step) {
    auto t = CreaTransazione(connection, {});
    db::Query q(*t, "SELECT\n  GEN_ID(" + Identifier(generator) + "," + std::to_string(step) +
                        ") AS VALORE\nFROM\n  RDB$DATABASE");
    q.Open();
    std::int64_t value = q.FieldByName("VALORE").AsInt64();
    q.Close();
    t->Commit();
    return value;
}

std::string ValoreGeneratoreDb(db::Connection& connection, std::string_view generator) {
    auto q = CreaQueryLettura(connection);  // a generator steps outside transactions
    q->SetSQL("SELECT GEN_ID(" + Identifier(generator) + ",1) FROM RDB$DATABASE;");
    q->Open();
    return q->Field(0).AsString();
}

std::string ValoreTabXDb(db::Connection& connection, std::string_view name, int user) {
    auto q = CreaQueryLettura(connection);
    // SQL needs IS NULL here, since a comparison with a null parameter matches no row. That text
    // has no UTENTE marker, so the parameter is set only in the other branch.
    if (user <= 0) {
        q->SetSQL("SELECT TESTO FROM TABX\nWHERE (NOME=:NOME)\nAND(UTENTE IS NULL)");
    } else {
        q->SetSQL("SELECT TESTO FROM TABX\nWHERE (NOME=:NOME)\nAND(UTENTE=:UTENTE)");
        q->SetInteger("UTENTE", user);
    }
    q->SetString("NOME", std::string(name));
    q->Open();
    return q->Eof() ? std::string() : q->Field(0).AsString();
}

// The name is compared exactly as given, and Firebird stores unquoted names in capitals, so pass
// the table name in capitals. The same holds for CampiTabella.
bool EsisteTabella(db::Connection& connection, std::string_view table) {
    auto t = CreaTransazioneReadCommitted(connection);
    db::Query q(*t, "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :NOME");
    q.SetString("NOME", std::string(table));
    q.Open();
    return !q.Eof();
}

bool CreaTabellaSeManca(db::Connection& connection, std::string_view table, std::string_view script) {
    if (EsisteTabella(connection, table)) return false;
    try {
        db::RunScript(connection, script);
        return true;
    } catch (const std::exception& e) {
        // Another server may have made it meanwhile: its creation committed
        // first and ours met the existing table (or waited for it).
        if (db::IsLostConnection(e) || !EsisteTabella(connection, table)) throw;
        // The script failed but the table is there, so the caller learns that this call did not
        // make it. The lost-connection test comes first to avoid asking a dead connection about
        // the table.
        return false;
    }
}

// Maps Firebird's RDB$FIELD_TYPE codes. The subtype matters only for 16, the 64-bit integer
// storage: subtype 2 is DECIMAL, any other gives tqlBigInt. Scaled columns stored as 7 or 8 also
// keep their integer type, so look at Scala as well.
TTipoDatoSQL TipoDatoSQLDaTipoCampo(int fieldType, int subType) {
    switch (fieldType) {
        case 7: return TTipoDatoSQL::tqlSmallint;
        case 8: return TTipoDatoSQL::tqlInteger;
        case 10: return TTipoDatoSQL::tqlFloat;
        case 12: return TTipoDatoSQL::tqlDate;
        case 13: return TTipoDatoSQL::tqlTime;
        case 14: return TTipoDatoSQL::tqlChar;
        case 16: return subType == 2 ? TTipoDatoSQL::tqlDecimal : TTipoDatoSQL::tqlBigInt;
        case 27: return TTipoDatoSQL::tqlDoublePrecision;
        case 35: return TTipoDatoSQL::tqlTimeStamp;
        case 37: return TTipoDatoSQL::tqlVarChar;
        case 261: return TTipoDatoSQL::tqlBlob;
        default: return TTipoDatoSQL::tqlSconosciuto;
    }
}

bool CampiTabella(std::string_view table, db::Connection& connection, TCampoSQLList& list) {
    list.clear();
    if (table.empty()) return false;
    auto t = CreaTransazione(connection, {});
    db::Query q(*t,
                "SELECT\n"
                "  TRIM(A.RDB$FIELD_NAME) AS NOME,\n"
                "  COALESCE(B.RDB$FIELD_TYPE,0) AS TIPO,\n"
                "  COALESCE(B.RDB$FIELD_SUB_TYPE,0) AS SUBTIPO,\n"
                "  COALESCE(B.RDB$CHARACTER_LENGTH,0) AS DIMENSIONE,\n"
                "  COALESCE(B.RDB$FIELD_PRECISION,0) AS PRECISIONE,\n"
                "  COALESCE(ABS(B.RDB$FIELD_SCALE),0) AS SCALA,\n"
                "  COALESCE(C.CHIAVE,0) AS CHIAVE\n"
                "FROM\n"
                "  RDB$RELATION_FIELDS A\n"
                "  INNER JOIN RDB$FIELDS B ON\n"
                "  A.RDB$FIELD_SOURCE=B.RDB$FIELD_NAME\n"
                "  LEFT JOIN(\n"
                "    --Individuazione campi chiave\n"
                "    SELECT\n"
                "      A1.RDB$RELATION_NAME,\n"
                "      B1.RDB$FIELD_NAME,\n"
                "      1 AS CHIAVE\n"
                "    FROM\n"
                "      RDB$RELATION_CONSTRAINTS A1\n"
                "      LEFT JOIN RDB$INDEX_SEGMENTS B1 ON\n"
                "      A1.RDB$INDEX_NAME=B1.RDB$INDEX_NAME\n"
                "    WHERE\n"
                "      A1.RDB$CONSTRAINT_TYPE='PRIMARY KEY'\n"
                "  ) C ON\n"
                "  A.RDB$RELATION_NAME=C.RDB$RELATION_NAME\n"
                "  AND\n"
                "  A.RDB$FIELD_NAME=C.RDB$FIELD_NAME\n"
                "WHERE\n"
                "  A.RDB$RELATION_NAME=:TABELLA\n"
                "ORDER BY\n"
                "  A.RDB$FIELD_POSITION");
    q.SetString("TABELLA", std::string(table));
    for (q.Open(); !q.Eof(); q.Next()) {
        TCampoSQL c;
        c.Nome = q.FieldByName("NOME").AsString().substr(0, 31);
        c.TipoDatoSQL = TipoDatoSQLDaTipoCampo(q.FieldByName("TIPO").AsInteger(), q.FieldByName("SUBTIPO").AsInteger());
        // Firebird keeps a character length only for text columns, so the others get 0. The scale
        // is stored negative and made positive in the query: a DECIMAL(15,2) column arrives as
        // precision 15, scale 2.
        c.Dimensione = static_cast<std::int16_t>(q.FieldByName("DIMENSIONE").AsInteger());
        c.Precisione = static_cast<std::uint8_t>(q.FieldByName("PRECISIONE").AsInteger());
        c.Scala = static_cast<std::uint8_t>(q.FieldByName("SCALA").AsInteger());
        c.Chiave = q.FieldByName("CHIAVE").AsInteger() == 1;
        list.push_back(std::move(c));
    }
    return !list.empty();
}

// The result tells whether the table has columns, not whether it has a key: a table without a
// primary key gives true and an empty list. The key columns come in table order, which may differ
// from their order in the key.
bool CampiChiaveTabella(std::string_view table, db::Connection& connection, TCampoSQLList& list) {
    TCampoSQLList all;
    list.clear();
    bool found = CampiTabella(table, connection, all);
    for (auto& c : all)
        if (c.Chiave) list.push_back(std::move(c));
    return found;
}

bool LeggiDataCampo(const db::Value& field, TDateTime& date) {
    // A null is a successful read, so callers who must tell it from a stored date equal to 0 have
    // to test the field themselves.
    if (field.IsNull()) {
        date = 0;
        return true;
    }
    try {
        date = field.AsDateTime();
        return true;
    } catch (const std::exception&) {
        date = -1;
        return false;
    }
}

}  // namespace quarzel::users
