/*
 * Creates Firebird databases for tests from schema scripts and gives short-lived access to them.
 * An environment variable selects the default mode: over TCP the server creates the file from the
 * scripts, while embedded databases are copies of a cached template. The query helpers of
 * TestDatabase open their own connection for each call, so they work beside the connections of the
 * code under test. Other functions act on the shared test server, down to killing it and waiting
 * for its successor.
 */
#include "support/TestDatabases.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "db/Query.h"
#include "db/Script.h"
#include "db/Transaction.h"

namespace quarzel::test {

DbMode CurrentDbMode() {
    const char* mode = std::getenv("QUARZEL_TEST_DB_MODE");
    // Anything but exactly "tcp", including an unset variable, means embedded.
    return mode && std::string(mode) == "tcp" ? DbMode::Tcp : DbMode::Embedded;
}

std::string TestDbPassword() {
    if (CurrentDbMode() != DbMode::Tcp) return "masterkey";
    std::ifstream in(QUARZEL_FB_SERVER_DIR "/password");
    if (!in) throw std::runtime_error("the test Firebird server is not running (no " QUARZEL_FB_SERVER_DIR "/password)");
    std::string password;
    std::getline(in, password);
    return password;
}

std::filesystem::path TestFirebirdServerDir() { return QUARZEL_FB_SERVER_DIR; }

// Gives 0 when either file is missing or holds no number, which the callers treat as no running
// server.
int TestFirebirdServerPid() {
    // The server writes its pid file in a run folder it can reach (see firebird-server.sh).
    std::string run;
    std::getline(std::ifstream(TestFirebirdServerDir() / "run"), run);
    int pid = 0;
    if (!run.empty()) std::ifstream(std::filesystem::path(run) / "server.pid") >> pid;
    return pid;
}

void KillOtherAttachments(const TestDatabase& database) {
    auto admin = database.Params();
    admin.charset = "NONE";
    db::Connection c;
    c.Open(admin);
    db::Transaction t(c);
    // Firebird ends an attachment when its row is deleted from this monitoring table. The
    // condition spares the connection that runs the statement.
    db::Query q(t, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    q.ExecSQL();
    t.Commit();
}

// Nothing here starts a new server: the function relies on something else to do so and waits, for
// at least 20 seconds in 200 steps, until a different pid shows up and a connection succeeds.
bool KillTestFirebirdServer(const db::ConnectParams& database) {
    const int old = TestFirebirdServerPid();
    // The test for 0 must come before kill, which would take 0 as the test's own process group.
    if (old <= 0 || ::kill(old, SIGKILL) != 0) return false;
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int pid = TestFirebirdServerPid();
        // The killed server's pid file may still be there, so an unchanged number means no
        // successor yet.
        if (pid <= 0 || pid == old) continue;
        // The new pid can appear before the server accepts connections; a failed attempt just
        // leads to the next round.
        try {
            db::Connection c;
            c.Open(database);
            return true;
        } catch (const std::exception&) {
        }
    }
    return false;
}

std::filesystem::path SchemaFile(const std::string& name) {
    return std::filesystem::path(QUARZEL_SOURCE_DIR) / "db" / "schema" / name;
}

namespace {

std::string SchemaText(const std::vector<std::string>& schemaFiles) {
    std::string all;
    for (const auto& schema : schemaFiles) {
        std::ifstream in(SchemaFile(schema));
        if (!in) throw std::runtime_error("no schema file " + schema);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
        // The separator keeps file boundaries in the text: "ab" with "c" and "a" with "bc" would
        // otherwise give the same key.
        all += '\0';
    }
    return all;
}

void CreateFromSchemas(const db::ConnectParams& params, const std::vector<std::string>& schemaFiles) {
    db::Connection c;
    c.Create(params);
    // Scripts run in the order given, so a schema that builds on another has to come after it.
    for (const auto& schema : schemaFiles) {
        std::ifstream in(SchemaFile(schema));
        std::stringstream text;
        text << in.rdbuf();
        db::RunScript(c, text.str());
    }
}

// Embedded databases are copied from a template made once per schema text
// (an empty database file carries no path of its own), which saves the
// seconds each creation costs.
std::filesystem::path Template(const std::vector<std::string>& schemaFiles) {
    namespace fs = std::filesystem;
    fs::path dir = QUARZEL_FB_SERVER_DIR "/../db-templates";
    fs::create_directories(dir);
    char key[32];
    // The name depends on the schema text, so an edited schema gets a new template instead of
    // reusing a stale one. Sixteen hexadecimal digits and the terminator fit well within the 32
    // bytes.
    std::snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(SchemaText(schemaFiles)));
    fs::path file = dir / (std::string(key) + ".fdb");
    if (fs::exists(file)) return file;
    // The process id keeps parallel test processes from writing the same file, and the final name
    // never shows a half-built database.
    fs::path building = dir / (std::string(key) + "." + std::to_string(getpid()) + ".tmp");
    CreateFromSchemas({building.string(), "SYSDBA", "masterkey", "UTF8"}, schemaFiles);
    fs::rename(building, file);  // atomic: another test process may be making the same one
    return file;
}

}  // namespace

TestDatabase::TestDatabase(const TempDir& dir, const std::string& fileName,
                           const std::vector<std::string>& schemaFiles, DbMode mode) {
    path_ = (dir.Path() / fileName).string();
    // The "localhost:" prefix makes the client go through the server; path_ stays the plain file
    // path in both modes.
    name_ = mode == DbMode::Tcp ? "localhost:" + path_ : path_;
    if (mode == DbMode::Tcp) {  // the server runs as user firebird and creates the file itself
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
        CreateFromSchemas(Params(), schemaFiles);
        return;
    }
    // copy_file throws if the target exists, so each database in a folder needs its own file name.
    std::filesystem::copy_file(Template(schemaFiles), path_);
}

db::ConnectParams TestDatabase::Params() const { return {name_, "SYSDBA", TestDbPassword(), "UTF8"}; }

std::string TestDatabase::Scalar(const std::string& sql) const {
    db::Connection c;
    c.Open(Params());
    db::Transaction t(c);
    db::Query q(t, sql);
    q.Open();
    return q.Eof() ? "<none>" : q.Field(0).IsNull() ? "<null>" : q.Field(0).AsString();
}

std::string TestDatabase::Riga(const std::string& sql, const std::string& nullo) const {
    db::Connection c;
    c.Open(Params());
    db::Transaction t(c);
    db::Query q(t, sql);
    q.Open();
    if (q.Eof()) return "<none>";
    std::string riga;
    // Only the first row is used. With nullo "-", the fields 1, NULL and x become "1|-|x".
    for (std::size_t i = 0; i < q.FieldCount(); ++i)
        riga += (i ? "|" : "") + (q.Field(i).IsNull() ? nullo : q.Field(i).AsString());
    return riga;
}

void TestDatabase::Run(const std::string& script) const {
    db::Connection c;
    c.Open(Params());
    db::RunScript(c, script);
}

void TestDatabase::Statement(const std::string& sql) const {
    db::Connection c;
    c.Open(Params());
    db::Transaction t(c);
    db::Query q(t, sql);
    q.ExecSQL();
    // The explicit commit makes the change visible to other connections; Scalar and Riga only read
    // and have none.
    t.Commit();
}

}  // namespace quarzel::test
