// The Debian package as an operator installs it: what it holds and with
// which modes, its control files, its systemd unit, its maintainer scripts,
// and the server it ships started the way the unit starts it. The package is
// made once per ctest run from this tree (fixture test package_build,
// BuildPackage.cmake) and unpacked to package-test/root and
// package-test/control.
#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace quarzel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kPackageDir = QUARZEL_PACKAGE_TEST_DIR;
const fs::path kRoot = kPackageDir / "root";
const fs::path kControl = kPackageDir / "control";
const fs::path kScripts = QUARZEL_PACKAGE_TESTS_SOURCE_DIR;
const fs::path kUnit = "lib/systemd/system/quarzelsrv.service";
const fs::path kHome = "var/lib/quarzelsrv";

struct Outcome {
    int code = -1;
    std::string output;  // standard output and error
};

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
std::string Quoted(const fs::path& path) { return Quoted(path.string()); }

Outcome Shell(const std::string& command) {
    Outcome outcome;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
    int status = ::pclose(pipe);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

fs::path Deb() {
    for (const auto& entry : fs::directory_iterator(kPackageDir))
        if (entry.path().extension() == ".deb") return entry.path();
    return {};
}

// The unit's settings (the last value of a key that appears more than once).
std::map<std::string, std::string> UnitSettings() {
    std::map<std::string, std::string> settings;
    for (const auto& line : Lines(ReadFile(kRoot / kUnit))) {
        if (line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        auto eq = line.find('=');
        if (eq != std::string::npos) settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return settings;
}

// What the postinst gives each path of the home: the service reads its INI
// files (they hold the database password), the label layouts in report/ and
// the qpdf link, and cannot change them; it writes its databases, logs and
// uploaded pictures. Everything belongs to the service's group, nothing is
// readable by other users.
struct HomeEntry {
    const char* path;
    bool serviceOwns;  // else root owns it
    mode_t mode;
};
const HomeEntry kHomeLayout[] = {
    {"", false, 0750},
    {"ParametriQuarzelFerrant.ini", false, 0640},
    {"ParametriQuarzelDovrel.ini", false, 0640},
    {"report", false, 0750},
    {"qpdf", false, 0750},
    {"db", true, 0750},
    {"logs", true, 0750},
    {"scan", true, 0750},
};

// ---------------------------------------------------------------- contents

struct Entry {
    std::string mode;   // as ls shows it, e.g. "-rwxr-xr-x"
    std::string owner;  // "root/root"
    std::string link;   // target of a symbolic link
};

// dpkg-deb -c: path (without "./", directories without their "/") -> entry.
std::map<std::string, Entry> PackageListing() {
    auto listing = Shell("dpkg-deb -c " + Quoted(Deb()));
    EXPECT_EQ(listing.code, 0) << listing.output;
    std::map<std::string, Entry> entries;
    static const std::regex line(R"((\S+) (\S+)\s+\d+ \S+ \S+ \./(.*?)/?(?: -> (.*))?)");
    for (const auto& text : Lines(listing.output)) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) {
            ADD_FAILURE() << "unexpected listing line: " << text;
            continue;
        }
        if (!m[3].str().empty()) entries[m[3]] = {m[1], m[2], m[4]};
    }
    return entries;
}

TEST(Package, HoldsTheServerTheToolTheSchemaScriptsTheHomeAndTheUnitOnly) {
    // What an installation needs, with its mode; nothing else (no demo
    // home, demo data or test programs).
    std::map<std::string, Entry> expected{
        {"usr/sbin/QuarzelSrv", {"-rwxr-xr-x"}},
        {"usr/lib/quarzelsrv/quarzel-dbinit", {"-rwxr-xr-x"}},
        {kUnit.string(), {"-rw-r--r--"}},
        {"var/lib/quarzelsrv/ParametriQuarzelFerrant.ini", {"-rw-r-----"}},
        {"var/lib/quarzelsrv/ParametriQuarzelDovrel.ini", {"-rw-r-----"}},
        {"var/lib/quarzelsrv/qpdf/qpdf", {"lrwxrwxrwx", "", "/usr/bin/qpdf"}},
    };
    for (const char* folder : {"", "/db", "/logs", "/scan", "/report", "/qpdf"})
        expected[std::string("var/lib/quarzelsrv") + folder] = {"drwxr-x---"};
    for (const auto& script : fs::directory_iterator(QUARZEL_SCHEMA_DIR))
        if (script.path().extension() == ".sql")
            expected["usr/share/quarzelsrv/schema/" + script.path().filename().string()] = {"-rw-r--r--"};

    for (const auto& [path, entry] : PackageListing()) {
        SCOPED_TRACE(path);
        EXPECT_EQ(entry.owner, "root/root");
        auto wanted = expected.find(path);
        if (wanted == expected.end()) {
            // Only the folders leading to the files, as every system has them.
            EXPECT_EQ(entry.mode, "drwxr-xr-x") << "not expected in the package";
            EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                    [&](const auto& e) { return e.first.starts_with(path + "/"); }))
                << "not expected in the package";
            continue;
        }
        EXPECT_EQ(entry.mode, wanted->second.mode);
        EXPECT_EQ(entry.link, wanted->second.link);
        expected.erase(wanted);
    }
    for (const auto& [path, entry] : expected) ADD_FAILURE() << "missing from the package: " << path;
}

TEST(Package, ControlNamesTheRunTimeDependenciesAndKeepsTheIniFilesAsConffiles) {
    auto fields = Shell("dpkg-deb -f " + Quoted(Deb()) + " Package Section Priority Maintainer Depends Description");
    ASSERT_EQ(fields.code, 0) << fields.output;
    std::map<std::string, std::string> field;
    for (const auto& line : Lines(fields.output)) {
        auto colon = line.find(": ");
        if (line[0] != ' ' && colon != std::string::npos) field[line.substr(0, colon)] = line.substr(colon + 2);
    }
    EXPECT_EQ(field["Package"], "quarzelsrv");
    EXPECT_EQ(field["Section"], "net");
    EXPECT_EQ(field["Priority"], "optional");
    EXPECT_NE(field["Maintainer"].find('@'), std::string::npos) << field["Maintainer"];
    EXPECT_FALSE(field["Description"].empty());

    std::set<std::string> depends;
    static const std::regex name(R"(\s*([a-z0-9.+-]+).*)");
    std::istringstream list(field["Depends"]);
    for (std::string item; std::getline(list, item, ',');) {
        std::smatch m;
        if (std::regex_match(item, m, name)) depends.insert(m[1]);
    }
    // Loaded or run later, invisible to dpkg-shlibdeps: the embedded engine
    // (a plugin of the client library), qpdf for the /QPdf merge, adduser
    // for the postinst.
    for (const char* package : {"firebird3.0-server-core", "qpdf", "adduser"})
        EXPECT_TRUE(depends.contains(package)) << package << " in " << field["Depends"];
    // Found by dpkg-shlibdeps in the executables.
    for (const char* package : {"libfbclient2", "libsystemd0", "libc6"})
        EXPECT_TRUE(depends.contains(package)) << package << " in " << field["Depends"];

    std::set<std::string> conffiles;
    for (const auto& line : Lines(ReadFile(kControl / "conffiles"))) conffiles.insert(line);
    EXPECT_EQ(conffiles, (std::set<std::string>{"/var/lib/quarzelsrv/ParametriQuarzelFerrant.ini",
                                                 "/var/lib/quarzelsrv/ParametriQuarzelDovrel.ini"}));
    for (const auto& conffile : conffiles) EXPECT_TRUE(fs::is_regular_file(kRoot / conffile.substr(1))) << conffile;

    for (const char* script : {"postinst", "prerm", "postrm"}) {
        SCOPED_TRACE(script);
        struct stat st {};
        ASSERT_EQ(::stat((kControl / script).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        auto syntax = Shell("sh -n " + Quoted(kControl / script));
        EXPECT_EQ(syntax.code, 0) << syntax.output;
    }
}

// ---------------------------------------------------------------- the unit

TEST(Package, UnitPassesSystemdVerifyAndStartsThePackagedServerInThePackagedHome) {
    // Verified against this machine's systemd units, its ExecStart program
    // taken from the unpacked package instead of /usr/sbin.
    TempDir check;
    const fs::path unitCopy = check.Path() / kUnit.filename();
    std::string text = ReadFile(kRoot / kUnit);
    const auto execStart = text.find("\nExecStart=/");
    ASSERT_NE(execStart, std::string::npos);
    text.insert(execStart + std::string_view("\nExecStart=").size(), kRoot.string());
    std::ofstream(unitCopy) << text;
    auto verify = Shell("systemd-analyze verify " + Quoted(unitCopy));
    EXPECT_EQ(verify.code, 0) << verify.output;
    // Unknown keys and values that do not parse are only warnings.
    EXPECT_EQ(verify.output.find("quarzelsrv.service"), std::string::npos) << verify.output;

    auto unit = UnitSettings();
    EXPECT_EQ(unit["Type"], "notify");  // the server sends READY=1 (see the server test below)
    EXPECT_EQ(unit["ExecStart"], "/usr/sbin/QuarzelSrv --home /" + kHome.string());
    EXPECT_EQ(unit["ReadWritePaths"], "/" + kHome.string());
}

// ---------------------------------------------------------------- the server

// The datagram socket systemd gives a Type=notify service in NOTIFY_SOCKET.
class NotifySocket {
public:
    explicit NotifySocket(fs::path path) : path_(std::move(path)) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("notify socket " + path_.string());
        ::chmod(path_.c_str(), 0666);  // the service's user sends to it, as to systemd's
    }
    ~NotifySocket() { ::close(fd_); }

    // The next message, or "" when none comes within the timeout.
    std::string Receive(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return "";
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }

    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    int fd_ = -1;
};

// The packaged server and tool, copied out of the unpacked package, and the
// package's home with the ownership the postinst gives it, the service's
// user being nobody; the INI files name this home instead of
// /var/lib/quarzelsrv and a free port.
class PackagedServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the server as the unprivileged user nobody";
        const passwd* nobody = ::getpwnam("nobody");
        const group* nogroup = ::getgrnam("nogroup");
        ASSERT_TRUE(nobody && nogroup) << "the user nobody and the group nogroup";
        uid_ = nobody->pw_uid;
        gid_ = nogroup->gr_gid;

        fs::permissions(run_.Path(), fs::perms(0755));
        auto copy = Shell("cp -a " + Quoted(kRoot / kHome) + " " + Quoted(home_) + " && cp -a " +
                          Quoted(kRoot / "usr/sbin/QuarzelSrv") + " " + Quoted(kRoot / "usr/lib/quarzelsrv/quarzel-dbinit") +
                          " " + Quoted(kRoot / "usr/share/quarzelsrv/schema") + " " + Quoted(run_.Path()));
        ASSERT_EQ(copy.code, 0) << copy.output;
        for (const char* name : {"ParametriQuarzelFerrant.ini", "ParametriQuarzelDovrel.ini"}) {
            auto ini = std::regex_replace(ReadFile(home_ / name), std::regex("/var/lib/quarzelsrv"), home_.string());
            if (std::string_view(name) == "ParametriQuarzelFerrant.ini") {
                static const std::regex porta(R"((\[CONFIG\][^\[]*\n)Porta=\d+)");
                ASSERT_TRUE(std::regex_search(ini, porta)) << "no [CONFIG] Porta in the packaged INI";
                ini = std::regex_replace(ini, porta, "$1Porta=" + std::to_string(port_));
            }
            std::ofstream(home_ / name, std::ios::binary) << ini;
        }
        for (const auto& entry : kHomeLayout) {
            const fs::path path = home_ / entry.path;
            ASSERT_EQ(::chown(path.c_str(), entry.serviceOwns ? uid_ : 0, gid_), 0) << path;
            ASSERT_EQ(::chmod(path.c_str(), entry.mode), 0) << path;
        }
    }

    // A program that runs its arguments as the unit runs ExecStart: as
    // nobody:nogroup without new privileges, and with `hardened` also under
    // the unit's file-system hardening (hardened.sh).
    fs::path AsService(bool hardened) {
        const fs::path script = run_.Path() / (hardened ? "as-service-hardened" : "as-service");
        std::ofstream out(script);
        out << "#!/bin/sh\n";
        if (hardened)
            out << "exec unshare --mount sh " << Quoted(kScripts / "hardened.sh") << " " << uid_ << " " << gid_ << " "
                << Quoted(run_.Path()) << " \"$@\"\n";
        else
            out << "exec setpriv --reuid=" << uid_ << " --regid=" << gid_ << " --clear-groups --no-new-privs \"$@\"\n";
        out.close();
        fs::permissions(script, fs::perms(0755));
        return script;
    }

    // The packaged server started through `asService`, with stdin from
    // /dev/null (ServerProcess), NOTIFY_SOCKET and the engine as installed
    // (not the tests' Classic-mode configuration).
    std::unique_ptr<ServerProcess> Start(const fs::path& asService) {
        const fs::path launcher = run_.Path() / (asService.filename().string() + "-server");
        std::ofstream(launcher) << "#!/bin/sh\nexec " << Quoted(asService) << " " << Quoted(run_.Path() / "QuarzelSrv")
                                << " \"$@\"\n";
        fs::permissions(launcher, fs::perms(0755));
        return std::make_unique<ServerProcess>(ServerProcess::Options{
            .home = home_,
            .environment = {{"NOTIFY_SOCKET", notify_.Path().string()}, {"FIREBIRD", ""}},
            .executable = launcher});
    }

    std::optional<HttpReply> Request(ServerProcess& server, std::string_view method, std::string_view path,
                                     std::string_view body = {}) {
        try {
            return HttpRequestOnce(port_, method, path, {{"Accept", "*/*"}, {"Content-Type", "application/json"}},
                                   body);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "\n" << server.Output();
            return std::nullopt;
        }
    }

    // SIGTERM, as systemctl stop sends it: the server says it stops and ends
    // with 0 well within the unit's TimeoutStopSec.
    void Stop(ServerProcess& server) {
        server.Signal(SIGTERM);
        EXPECT_EQ(notify_.Receive(std::chrono::seconds(30)), "STOPPING=1");
        const auto limit = std::chrono::seconds(std::stoi(UnitSettings()["TimeoutStopSec"]));
        EXPECT_EQ(server.WaitExit(limit), 0) << server.Output();
    }

    TempDir run_;
    fs::path home_ = run_.Path() / "home";
    std::uint16_t port_ = FreePort();
    NotifySocket notify_{run_.Path() / "notify"};
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

TEST_F(PackagedServer, RunsAsAnUnprivilegedUserTellsSystemdWhenItListensAndStopsOnSigterm) {
    auto server = Start(AsService(false));
    ASSERT_EQ(notify_.Receive(std::chrono::seconds(60)), "READY=1") << server->Output();
    // Ready means listening, on the port of the packaged INI file: the
    // first request is answered.
    auto answer = Request(*server, "GET", "/connessione/TestConnessioneTiravon");
    ASSERT_TRUE(answer) << server->Output();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "TiravonRestDemo01");
    // It runs as the service's user and writes its log in the package's logs/.
    struct stat log {};
    ASSERT_EQ(::stat((home_ / "logs" / "QuarzelSrv.log").c_str(), &log), 0) << server->Output();
    EXPECT_EQ(log.st_uid, uid_);
    Stop(*server);
}

TEST_F(PackagedServer, ServesAnEmbeddedDatabaseMadeWithThePackagedToolUnderTheUnitsHardening) {
    if (Shell("unshare --mount true").code != 0)
        GTEST_SKIP() << "no private mount namespace here (unshare --mount fails)";
    // The operator's step: the user database from the packaged schema
    // scripts, made by the packaged tool in db/, here as the service's user.
    // The embedded engine keeps its lock files in the private /tmp (the
    // machine's /tmp/firebird belongs to the firebird group).
    const auto asService = AsService(true);
    const fs::path schema = run_.Path() / "schema";
    std::ofstream(run_.Path() / "utenti.sql")
        << "INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, DITTA) VALUES (1, 'magazzino', 'segreta', 'DITTA UNO');\n";
    auto dbinit = Shell("env -u FIREBIRD " + Quoted(asService) + " " + Quoted(run_.Path() / "quarzel-dbinit") + " " +
                        Quoted(home_ / "db/utenti.fdb") + " " + Quoted(schema / "users.sql") + " " +
                        Quoted(schema / "users-languages.sql") + " " + Quoted(run_.Path() / "utenti.sql"));
    ASSERT_EQ(dbinit.code, 0) << dbinit.output;

    // The server under the same hardening opens it through the INI files
    // of the package and answers a terminal's login.
    auto server = Start(asService);
    ASSERT_EQ(notify_.Receive(std::chrono::seconds(60)), "READY=1") << server->Output();
    auto login = Request(*server, "POST", "/user/login", R"({"Utente":"magazzino","Password":"segreta"})");
    ASSERT_TRUE(login) << server->Output();
    EXPECT_EQ(login->status, 200) << login->body << "\n" << server->Output();
    EXPECT_NE(login->body.find(R"("Status":"1")"), std::string::npos) << login->body;
    EXPECT_NE(login->body.find(R"("Ditta":"DITTA UNO")"), std::string::npos) << login->body;
    Stop(*server);
}

// ---------------------------------------------------------------- maintainer scripts

// The package's maintainer scripts as dpkg runs them, on a machine of their
// own: sandbox.sh gives them a private copy of /etc (where the postinst
// makes its user), /var/lib holding the package's home as unpacked, /run
// saying whether systemd runs, and fakes of systemctl and
// deb-systemd-invoke that record their calls (offline calls with --root go
// on to the real systemctl, which enables the unit in the copy of /etc).
class MaintainerScripts : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
        if (Shell("unshare --mount true").code != 0)
            GTEST_SKIP() << "no private mount namespace here (unshare --mount fails)";
        for (const char* folder : {"var-lib/dpkg", "run", "units", "bin"}) fs::create_directories(state_ / folder);
        auto copy = Shell("cp -a /etc " + Quoted(state_ / "etc") + " && cp -a " + Quoted(kRoot / "var/lib/.") + " " +
                          Quoted(state_ / "var-lib") + " && cp " + Quoted(kRoot / kUnit) + " " +
                          Quoted(state_ / "units"));
        ASSERT_EQ(copy.code, 0) << copy.output;
        for (const char* program : {"systemctl", "deb-systemd-invoke"}) {
            std::ofstream(state_ / "bin" / program)
                << "#!/bin/sh\necho \"" << program << " $*\" >> " << Quoted(state_ / "calls") << "\n"
                << "case \"$1\" in --root=*) exec /usr/bin/" << program << " \"$@\";; esac\n";
            fs::permissions(state_ / "bin" / program, fs::perms(0755));
        }
    }

    Outcome Run(const std::string& script, const std::string& arguments) {
        std::ofstream(state_ / "calls", std::ios::trunc).flush();
        return Shell("DPKG_MAINTSCRIPT_PACKAGE=quarzelsrv DPKG_MAINTSCRIPT_NAME=" + script +
                     " unshare --mount sh " + Quoted(kScripts / "sandbox.sh") + " " + Quoted(state_) + " " +
                     Quoted(kControl / script) + " " + arguments);
    }
    std::vector<std::string> Calls() { return Lines(ReadFile(state_ / "calls")); }
    bool Called(const std::string& call) { return std::ranges::count(Calls(), call) > 0; }
    void SystemdRuns(bool runs) {
        if (runs) fs::create_directories(state_ / "run/systemd/system");
        else fs::remove_all(state_ / "run/systemd");
    }
    // The sandbox's passwd or group line of quarzelsrv, split at ":"; empty if none.
    std::vector<std::vector<std::string>> Entries(const char* file) {
        std::vector<std::vector<std::string>> entries;
        for (const auto& line : Lines(ReadFile(state_ / "etc" / file))) {
            if (!line.starts_with("quarzelsrv:")) continue;
            std::vector<std::string> fields;
            std::istringstream in(line);
            for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
            entries.push_back(fields);
        }
        return entries;
    }
    fs::path Home(const std::string& path = "") { return state_ / "var-lib/quarzelsrv" / path; }
    fs::path EnableLink() { return state_ / "etc/systemd/system/multi-user.target.wants/quarzelsrv.service"; }

    TempDir sandbox_;
    fs::path state_ = sandbox_.Path();
};

TEST_F(MaintainerScripts, InstallUpgradeRemoveAndPurgeKeepTheDatabasesAndTheOperatorsChoices) {
    // The operator keeps scan/ to root with dpkg-statoverride: left alone.
    std::ofstream(state_ / "var-lib/dpkg/statoverride") << "root root 0750 /var/lib/quarzelsrv/scan\n";

    // First installation: a system user and group, the home's ownership,
    // the unit enabled; systemd reloads but does not start the server yet.
    SystemdRuns(true);
    auto install = Run("postinst", "configure");
    ASSERT_EQ(install.code, 0) << install.output;
    auto users = Entries("passwd");
    auto groups = Entries("group");
    ASSERT_EQ(users.size(), 1u);
    ASSERT_EQ(groups.size(), 1u);
    const auto& user = users[0];
    EXPECT_LT(std::stoi(user[2]), 1000) << "a system user";
    EXPECT_EQ(user[3], groups[0][2]) << "in its own group";
    EXPECT_EQ(user[5], "/var/lib/quarzelsrv");
    EXPECT_EQ(user[6], "/usr/sbin/nologin");
    EXPECT_EQ(user[0], UnitSettings()["User"]);
    EXPECT_EQ(groups[0][0], UnitSettings()["Group"]);
    const uid_t uid = static_cast<uid_t>(std::stoul(user[2]));
    const gid_t gid = static_cast<gid_t>(std::stoul(groups[0][2]));
    for (const auto& entry : kHomeLayout) {
        SCOPED_TRACE(entry.path);
        const bool overridden = std::string_view(entry.path) == "scan";
        struct stat st {};
        ASSERT_EQ(::lstat(Home(entry.path).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, entry.serviceOwns && !overridden ? uid : 0u);
        EXPECT_EQ(st.st_gid, overridden ? 0u : gid);
        EXPECT_EQ(st.st_mode & 07777, entry.mode);
    }
    EXPECT_EQ(fs::read_symlink(EnableLink()), "/lib/systemd/system/quarzelsrv.service");
    for (const auto& call : Calls()) {
        EXPECT_EQ(call.find("start"), std::string::npos) << call;
        EXPECT_EQ(call.find("restart"), std::string::npos) << call;
    }
    EXPECT_TRUE(Called("systemctl --system daemon-reload"));

    // The operator disables the service; an upgrade keeps it disabled, makes
    // no second user, and restarts the server only if it was running.
    fs::remove(EnableLink());
    auto upgrade = Run("postinst", "configure 0.9");
    ASSERT_EQ(upgrade.code, 0) << upgrade.output;
    EXPECT_EQ(Entries("passwd").size(), 1u);
    EXPECT_FALSE(fs::is_symlink(EnableLink()));
    EXPECT_TRUE(Called("deb-systemd-invoke try-restart quarzelsrv.service"));

    // Stopped on removal, not on upgrade.
    ASSERT_EQ(Run("prerm", "upgrade 1.1").code, 0);
    EXPECT_TRUE(Calls().empty());
    ASSERT_EQ(Run("prerm", "remove").code, 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"deb-systemd-invoke stop quarzelsrv.service"});

    // What the server made survives removal; a purge (dpkg has taken the
    // INI files) deletes the logs only. Without systemd nothing is called.
    SystemdRuns(false);
    std::ofstream(Home("db/utenti.fdb")) << "database";
    std::ofstream(Home("scan/foto.jpg")) << "picture";
    std::ofstream(Home("logs/QuarzelSrv.log")) << "log";
    ASSERT_EQ(Run("postrm", "remove").code, 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(fs::exists(Home("logs/QuarzelSrv.log")));
    fs::remove(Home("ParametriQuarzelFerrant.ini"));
    fs::remove(Home("ParametriQuarzelDovrel.ini"));
    auto purge = Run("postrm", "purge");
    ASSERT_EQ(purge.code, 0) << purge.output;
    EXPECT_FALSE(fs::exists(Home("logs")));
    EXPECT_EQ(ReadFile(Home("db/utenti.fdb")), "database");
    EXPECT_EQ(ReadFile(Home("scan/foto.jpg")), "picture");
    EXPECT_EQ(Entries("passwd").size(), 1u) << "the user owning the databases stays";
    EXPECT_FALSE(fs::exists(state_ / "var-lib/systemd/deb-systemd-helper-enabled/quarzelsrv.service.dsh-also"));
}

}  // namespace
}  // namespace quarzel::test
