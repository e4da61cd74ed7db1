#pragma once
// Databases for tests, built from the project's schema files: embedded (a
// file the test process and the server process both open, the engine in
// Classic mode) or over TCP through the test Firebird server, as
// QUARZEL_TEST_DB_MODE says ("embedded", the default, or "tcp").
#include <filesystem>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "support/ServerProcess.h"

namespace quarzel::test {

enum class DbMode { Embedded, Tcp };
DbMode CurrentDbMode();
// The SYSDBA password the test Firebird server was started with (TCP mode),
// else "masterkey".
std::string TestDbPassword();
std::filesystem::path SchemaFile(const std::string& name);  // db/schema/<name>
// Where the test Firebird server keeps its password and its guardian's pid.
std::filesystem::path TestFirebirdServerDir();
// The pid of the test Firebird server (not its guardian), or 0.
int TestFirebirdServerPid();
// Kills the test Firebird server with SIGKILL and waits until its guardian
// has started it again and it accepts `database` (false if it did not come
// back within 20 s).
bool KillTestFirebirdServer(const db::ConnectParams& database);

class TestDatabase;
// Kills every attachment of the database but the one asking (through
// MON$ATTACHMENTS): the server under test loses its connections to it.
void KillOtherAttachments(const TestDatabase& database);

class TestDatabase {
public:
    // Creates `fileName` in the directory and runs the schema files in it.
    TestDatabase(const TempDir& dir, const std::string& fileName, const std::vector<std::string>& schemaFiles,
                 DbMode mode = CurrentDbMode());
    const std::string& Path() const { return path_; }  // the file on this machine
    const std::string& Name() const { return name_; }  // how it is attached: the path, or localhost:path
    db::ConnectParams Params() const;
    void Run(const std::string& script) const;
    // One statement that a script cannot split (a trigger's body), committed.
    void Statement(const std::string& sql) const;
    // The first column of the first row, read through a connection of its
    // own (what other requests see): "<none>" without a row, "<null>" for NULL.
    std::string Scalar(const std::string& sql) const;
    // Every column of the first row the same way, "|" between them and
    // `nullo` for NULL; "<none>" without a row.
    std::string Riga(const std::string& sql, const std::string& nullo = "<null>") const;

private:
    std::string path_;
    std::string name_;
};

}  // namespace quarzel::test
