// nginx in front of two real QuarzelSrv instances, configured by
// deploy/nginx-quarzelsrv.sh as an operator runs it: which instance a
// terminal's request reaches, connections kept open to the instances, the
// /system routes and the back office's routes shut whatever the spelling,
// the request id in both logs, an instance that stops, and the health probe
// that takes an instance out of nginx and back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"
#include "support/TestDatabases.h"

extern char** environ;

namespace quarzel::test {
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string kScript = QUARZEL_DEPLOY_DIR "/nginx-quarzelsrv.sh";
const std::string kTest = "/connessione/TestConnessioneTiravon";
// A check-in scan: every warehouse request names its company in "Ditta".
const std::string kScan = "/InColli/ClassP/InputCollo";
const Headers kAccept{{"Accept", "*/*"}};
const Headers kJson{{"Accept", "*/*"}, {"Content-Type", "application/json"}};

std::string Leggi(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The line of a log that holds `pezzo`, without its line break; "" when none does.
std::string RigaCon(const std::string& log, const std::string& pezzo) {
    const auto at = log.find(pezzo);
    if (at == std::string::npos) return {};
    auto inizio = log.rfind('\n', at);
    inizio = inizio == std::string::npos ? 0 : inizio + 1;
    return log.substr(inizio, log.find('\n', at) - inizio);
}

struct Esito {
    int code = -1;
    std::string output;
};

// A command through the shell: its exit code and everything it printed.
Esito Esegui(const std::string& command) {
    Esito e;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) throw std::runtime_error("popen: " + command);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) e.output.append(buf, n);
    const int status = ::pclose(p);
    e.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return e;
}

std::string Indirizzo(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

bool Accetta(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// nginx as the generator configures it for `instances`, run in the
// foreground from a temporary directory (pid, logs, temporary files there)
// on a free port of 127.0.0.1.
class Nginx {
public:
    Nginx(const std::vector<std::uint16_t>& instances, const std::vector<std::string>& office,
          const std::string& opzioni = {})
        : port(FreePort()) {
        // Workers of a master started by root run as nobody: they must reach
        // their temporary files inside the directory.
        ::chmod(dir.Path().c_str(), 0755);
        std::string command = "bash " + kScript + " config --out " + Conf().string() + " --standalone " +
                              dir.Path().string() + " --listen " + Indirizzo(port) + " " + opzioni;
        for (const auto& net : office) command += " --office " + net;
        for (auto p : instances) command += " " + Indirizzo(p);
        auto scritto = Esegui(command);
        if (scritto.code != 0) throw std::runtime_error(command + ":\n" + scritto.output);
        auto prova = Esegui(Comando() + " -t");
        if (prova.code != 0) throw std::runtime_error("nginx -t:\n" + prova.output);

        std::vector<std::string> args{QUARZEL_NGINX, "-p", dir.Path().string(), "-c", Conf().string(), "-g",
                                      "daemon off;"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t azioni;
        posix_spawn_file_actions_init(&azioni);
        const std::string uscita = (dir.Path() / "nginx.out").string();
        posix_spawn_file_actions_addopen(&azioni, 1, uscita.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&azioni, 1, 2);
        posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
        const int rc = posix_spawn(&pid_, QUARZEL_NGINX, &azioni, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&azioni);
        if (rc != 0) throw std::runtime_error("nginx did not start");
        for (auto fine = std::chrono::steady_clock::now() + 10s; !Accetta(port);) {
            if (std::chrono::steady_clock::now() > fine || ::waitpid(pid_, nullptr, WNOHANG) == pid_)
                throw std::runtime_error("nginx does not listen:\n" + Leggi(uscita) + Leggi(dir.Path() / "error.log"));
            std::this_thread::sleep_for(20ms);
        }
    }
    ~Nginx() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    std::filesystem::path Conf() const { return dir.Path() / "nginx.conf"; }
    std::filesystem::path Upstreams() const { return dir.Path() / "nginx.upstreams"; }
    std::string AccessLog() const { return Leggi(dir.Path() / "access.log"); }
    // nginx with this configuration, for -t or -s reload.
    std::string Comando() const { return std::string(QUARZEL_NGINX) + " -p " + dir.Path().string() + " -c " + Conf().string(); }
    // One round of the health probe, reloading this nginx.
    Esito Sonda() const {
        return Esegui("bash " + kScript + " probe --timeout 5 --reload '" + Comando() + " -s reload' " +
                      Upstreams().string());
    }

    TempDir dir;
    std::uint16_t port;

private:
    pid_t pid_ = -1;
};

// Two instances, each in its own home, and nginx in front of them; the first
// one serves the back office.
struct DueIstanze {
    explicit DueIstanze(std::vector<std::string> office = {"10.99.0.0/16"},
                        const std::function<void(const TempDir&)>& prepareA = {},
                        const std::function<void(const TempDir&)>& prepareB = {}, const std::string& opzioni = {})
        : a(prepareA), b(prepareB), nginx({a.port, b.port}, office, opzioni) {}

    // Which instance logged the request with this id: 'A', 'B', '2' when
    // both did (nginx sent it twice), or '?' when none did within the time limit.
    char Istanza(const std::string& id, std::chrono::milliseconds attesa = 5s) const {
        const std::string chiave = "id=" + id + " ";
        for (auto fine = std::chrono::steady_clock::now() + attesa;;) {
            const bool inA = a.Log().find(chiave) != std::string::npos;
            const bool inB = b.Log().find(chiave) != std::string::npos;
            if (inA && inB) return '2';
            if (inA) return 'A';
            if (inB) return 'B';
            if (std::chrono::steady_clock::now() > fine) return '?';
            std::this_thread::sleep_for(20ms);
        }
    }
    // Both instances have logged everything nginx passed them so far: a
    // connection test reaches each of them (round the instances) and is logged.
    void Allineati() {
        std::set<char> viste;
        for (int i = 0; i < 10 && viste.size() < 2; ++i) {
            auto r = HttpRequestOnce(nginx.port, "GET", kTest, kAccept);
            if (r) viste.insert(Istanza(r->Header("X-Request-Id")));
        }
        ASSERT_EQ(viste, (std::set<char>{'A', 'B'}));
    }

    RunningServer a, b;
    Nginx nginx;
};

std::string Scansione(const std::string& ditta) {
    return R"({"UtenteId":1,"Ditta":")" + ditta + R"(","Barcode":"ML0000001","Pallet":"1001"})";
}

// Which instance each company's scans reach, as seen in the instances'
// logs: three scans in a row for each, 'X' when they did not all reach the
// same instance.
std::map<std::string, char> IstanzaPerDitta(const DueIstanze& s, const std::vector<std::string>& ditte,
                                            HttpConnection& terminale) {
    std::map<std::string, char> dove;
    for (const auto& ditta : ditte) {
        for (int i = 0; i < 3; ++i) {
            auto r = terminale.Request("POST", kScan, kJson, Scansione(ditta));
            if (!r) throw std::runtime_error("no answer for " + ditta);
            EXPECT_NE(r->status, 502) << ditta;
            const char istanza = s.Istanza(r->Header("X-Request-Id"));
            dove[ditta] = i == 0 || dove[ditta] == istanza ? istanza : 'X';
        }
    }
    return dove;
}

std::vector<std::string> Ditte(int n) {
    std::vector<std::string> ditte;
    for (int i = 0; i < n; ++i) ditte.push_back("DITTA " + std::to_string(i));
    return ditte;
}

// Connections to `port` made so far that are open or just closed: the
// instance's side of each open one, and the TIME_WAIT either side leaves.
int Connessioni(std::uint16_t port) {
    int n = 0;
    for (const char* tabella : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(tabella);
        std::string riga;
        std::getline(in, riga);
        while (std::getline(in, riga)) {
            std::istringstream campi(riga);
            std::string sl, locale, remoto, stato;
            campi >> sl >> locale >> remoto >> stato;
            auto porta = [](const std::string& a) { return std::stoi(a.substr(a.rfind(':') + 1), nullptr, 16); };
            const bool listen = stato == "0A", timeWait = stato == "06";
            if ((porta(locale) == port && !listen) || (porta(remoto) == port && timeWait)) ++n;
        }
    }
    return n;
}

TEST(NginxDeploy, NginxAcceptsTheGeneratedConfigurationAndTheScriptRefusesBadAddresses) {
    TempDir dir;
    const auto conf = (dir.Path() / "quarzelsrv.conf").string();
    auto scritto = Esegui("bash " + kScript + " config --out " + conf + " --standalone " + dir.Path().string() +
                          " --listen 127.0.0.1:" + std::to_string(FreePort()) +
                          " --office 10.20.5.0/24 --office 192.168.1.20 --office fd00::/8"
                          " 127.0.0.1:8081 [::1]:8082 localhost:8083");
    ASSERT_EQ(scritto.code, 0) << scritto.output;
    auto prova = Esegui(std::string(QUARZEL_NGINX) + " -t -p " + dir.Path().string() + " -c " + conf);
    EXPECT_EQ(prova.code, 0) << prova.output;
    EXPECT_NE(prova.output.find("test is successful"), std::string::npos) << prova.output;
    // The system's nginx includes the file from conf.d; the upstreams file
    // beside it must not end in .conf, or conf.d would include it twice.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "quarzelsrv.upstreams"));

    // Whatever is written into nginx's configuration is checked first.
    for (const char* sbagliato : {"127.0.0.1", "'127.0.0.1:80;'", "'--office' '10.0.0.0/8;allow' 127.0.0.1:80",
                                  "--scan-timeout 1m 127.0.0.1:80"}) {
        auto rifiutato = Esegui("bash " + kScript + " config --out " + conf + " " + sbagliato);
        EXPECT_EQ(rifiutato.code, 2) << sbagliato << "\n" << rifiutato.output;
    }
}

TEST(NginxDeploy, SpreadsTerminalsAndKeepsEveryCompanyOnOneInstance) {
    DueIstanze s;
    HttpConnection terminale(s.nginx.port);
    // The connection test names no company: it goes round the instances.
    std::map<char, int> test;
    for (int i = 0; i < 20; ++i) {
        auto r = terminale.Request("GET", kTest, kAccept);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "TiravonRestDemo01");
        ++test[s.Istanza(r->Header("X-Request-Id"))];
    }
    EXPECT_GE(test['A'], 5);
    EXPECT_GE(test['B'], 5);
    EXPECT_EQ(test['A'] + test['B'], 20);

    // Scans of one company always reach the same instance (its scans are
    // serialised inside that process); different companies are spread.
    const auto ditte = Ditte(24);
    const auto prima = IstanzaPerDitta(s, ditte, terminale);
    HttpConnection altroTerminale(s.nginx.port);
    const auto dopo = IstanzaPerDitta(s, ditte, altroTerminale);
    EXPECT_EQ(prima, dopo);
    std::set<char> usate;
    for (const auto& [ditta, istanza] : prima) usate.insert(istanza);
    EXPECT_EQ(usate, (std::set<char>{'A', 'B'}));
    // The same company however the terminal spaces its JSON.
    const auto& [ditta, istanza] = *prima.begin();
    auto spaziata = terminale.Request("POST", kScan, kJson, "{ \"UtenteId\" : 1 , \"Ditta\" : \"" + ditta + "\" }");
    ASSERT_TRUE(spaziata);
    EXPECT_EQ(s.Istanza(spaziata->Header("X-Request-Id")), istanza);
}

TEST(NginxDeploy, WithStandbyEveryTerminalGoesToTheFirstInstanceWhileItIsUp) {
    DueIstanze s({}, {}, {}, "--standby");
    HttpConnection terminale(s.nginx.port);
    for (const auto& [ditta, istanza] : IstanzaPerDitta(s, Ditte(8), terminale)) EXPECT_EQ(istanza, 'A') << ditta;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.Istanza(terminale.Request("GET", kTest, kAccept)->Header("X-Request-Id")), 'A');

    s.a.process.Signal(SIGTERM);
    ASSERT_EQ(s.a.process.WaitExit(), 0);
    HttpConnection dopo(s.nginx.port);
    for (const auto& [ditta, istanza] : IstanzaPerDitta(s, Ditte(8), dopo)) EXPECT_EQ(istanza, 'B') << ditta;
}

TEST(NginxDeploy, TheRequestIdOfNginxIsInBothLogsAndInTheAnswer) {
    DueIstanze s;
    HttpConnection terminale(s.nginx.port);
    for (const auto& [metodo, percorso, corpo] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"GET", kTest, ""}, {"GET", kTest, ""}, {"POST", kScan, Scansione("MAGAZZINO SUD")}}) {
        auto r = terminale.Request(metodo, percorso, metodo == "GET" ? kAccept : kJson, corpo);
        ASSERT_TRUE(r);
        // One id per answer: nginx's 32 hex digits, not the instance's own 16.
        int ids = 0;
        for (const auto& [k, v] : r->headers) ids += k == "X-Request-Id";
        EXPECT_EQ(ids, 1);
        const std::string id = r->Header("X-Request-Id");
        EXPECT_EQ(id.size(), 32u) << id;
        const char dove = s.Istanza(id);
        ASSERT_TRUE(dove == 'A' || dove == 'B') << percorso << " id=" << id;
        const RunningServer& istanza = dove == 'A' ? s.a : s.b;
        const std::string riga = RigaCon(istanza.Log(), "id=" + id + " ");
        EXPECT_NE(riga.find("] " + metodo + " " + percorso + " "), std::string::npos) << riga;
        // nginx's own log: the terminal's address, the id, the instance.
        std::string voce;
        for (auto fine = std::chrono::steady_clock::now() + 5s;
             (voce = RigaCon(s.nginx.AccessLog(), "id=" + id + " ")).empty() && std::chrono::steady_clock::now() < fine;)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(voce.starts_with("127.0.0.1 ")) << voce;
        EXPECT_NE(voce.find("upstream=" + Indirizzo(istanza.port) + " "), std::string::npos) << voce;
    }
}

TEST(NginxDeploy, KeepsConnectionsToTheInstancesOpen) {
    DueIstanze s;
    HttpConnection terminale(s.nginx.port);
    std::map<char, int> servite;
    for (int i = 0; i < 30; ++i) {
        auto r = terminale.Request("GET", kTest, kAccept);
        ASSERT_TRUE(r);
        ++servite[s.Istanza(r->Header("X-Request-Id"))];
    }
    ASSERT_GE(servite['A'], 10);
    ASSERT_GE(servite['B'], 10);
    // Each instance served its requests on one or two connections (nginx
    // workers keep their own), not one connection per request.
    EXPECT_LE(Connessioni(s.a.port), 2);
    EXPECT_LE(Connessioni(s.b.port), 2);
    EXPECT_GE(Connessioni(s.a.port), 1);
}

// Spellings nginx turns into the same path, or that the instances route as
// the same path (they compare paths without regard to case).
std::vector<std::string> Grafie(const std::string& rotta, const std::string& resto) {
    std::string maiuscola = rotta, capitale = rotta;
    for (auto& c : maiuscola) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    capitale[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitale[0])));
    char codificata[8];
    std::snprintf(codificata, sizeof codificata, "%%%02X", static_cast<unsigned char>(rotta[0]));
    char minuscola[8];
    std::snprintf(minuscola, sizeof minuscola, "%%%02x", static_cast<unsigned char>(maiuscola[0]));
    return {"/" + rotta + "/" + resto,
            "/" + maiuscola + "/" + resto,
            "/" + capitale + "/" + resto,
            "//" + rotta + "/" + resto,
            "/" + rotta + "//" + resto,
            "/" + std::string(codificata) + rotta.substr(1) + "/" + resto,
            "/" + std::string(minuscola) + maiuscola.substr(1) + "/" + resto,
            "/" + rotta + "%2F" + resto,
            "/./" + rotta + "/" + resto,
            "/altro/../" + rotta + "/" + resto,
            "/%2E/" + rotta + "/" + resto,
            "/" + rotta,
            "http://127.0.0.1/" + rotta + "/" + resto};
}

TEST(NginxDeploy, SystemRoutesAreNeverPassedOnWhateverTheSpelling) {
    DueIstanze s;
    // The instances answer them to any caller on their machine, nginx included.
    ASSERT_EQ(HttpRequestOnce(s.a.port, "GET", "/system/serverconfig.info", kAccept)->status, 200);

    std::vector<std::string> rifiutate;
    HttpConnection chiunque(s.nginx.port);
    for (const auto& [rotta, resto] : std::vector<std::pair<std::string, std::string>>{
             {"system", "health"}, {"system", "metrics"}, {"system", "serverconfig.info"}, {"system", "openapi.json"}}) {
        for (const auto& percorso : Grafie(rotta, resto)) {
            auto r = chiunque.Request("GET", percorso, kAccept);
            ASSERT_TRUE(r) << percorso;
            EXPECT_EQ(r->status, 404) << percorso;
            EXPECT_EQ(r->body.find("sessiontimeout"), std::string::npos) << percorso;
            rifiutate.push_back(r->Header("X-Request-Id"));
        }
    }
    s.Allineati();
    const std::string logA = s.a.Log(), logB = s.b.Log();
    for (const auto& id : rifiutate) {
        EXPECT_EQ(logA.find("id=" + id), std::string::npos) << id;
        EXPECT_EQ(logB.find("id=" + id), std::string::npos) << id;
    }
}

TEST(NginxDeploy, TheBackOfficeRoutesAnswerOnlyTheBackOfficeNetworks) {
    // The back office is 127.0.0.1; a terminal at 127.0.0.2 is outside.
    DueIstanze s({"127.0.0.1/32"});
    std::vector<std::string> rifiutate;
    for (const auto& [rotta, resto] : std::vector<std::pair<std::string, std::string>>{
             {"travont", "test"}, {"travont", "creaSpedizione"}, {"anagrafiche", "test"}, {"anagrafiche", "insert"}}) {
        for (const auto& percorso : Grafie(rotta, resto)) {
            for (const std::string metodo : {"GET", "POST"}) {
                HttpConnection fuori(s.nginx.port, "127.0.0.2");
                auto r = fuori.Request(metodo, percorso, kJson, metodo == "POST" ? "{\"Ditta\":\"X\"}" : "");
                ASSERT_TRUE(r) << metodo << " " << percorso;
                EXPECT_EQ(r->status, 403) << metodo << " " << percorso;
                rifiutate.push_back(r->Header("X-Request-Id"));
            }
        }
    }
    // Inside, every spelling is passed on, always to the first instance.
    for (const auto& rotta : {"travont", "anagrafiche"}) {
        for (const auto& percorso : Grafie(rotta, "test")) {
            HttpConnection dentro(s.nginx.port);
            auto r = dentro.Request("GET", percorso, kAccept);
            ASSERT_TRUE(r) << percorso;
            EXPECT_NE(r->status, 403) << percorso;
            EXPECT_EQ(s.Istanza(r->Header("X-Request-Id")), 'A') << percorso;
        }
        for (const auto& percorso : {"/" + std::string(rotta) + "/test", "/" + std::string(rotta) + "/TEST"}) {
            auto r = HttpRequestOnce(s.nginx.port, "GET", percorso, kAccept);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200) << percorso;
            EXPECT_EQ(r->body, R"({"status": "ok"})");
        }
    }
    s.Allineati();
    const std::string logA = s.a.Log(), logB = s.b.Log();
    for (const auto& id : rifiutate) {
        EXPECT_EQ(logA.find("id=" + id), std::string::npos) << id;
        EXPECT_EQ(logB.find("id=" + id), std::string::npos) << id;
    }
    EXPECT_NE(s.nginx.AccessLog().find("127.0.0.2 "), std::string::npos);
}

TEST(NginxDeploy, AnInstanceThatStopsIsAvoidedAndItsScansGoToTheOther) {
    DueIstanze s({"127.0.0.1/32"});
    HttpConnection terminale(s.nginx.port);
    const auto ditte = Ditte(16);
    const auto prima = IstanzaPerDitta(s, ditte, terminale);
    // The first instance (the back office's too) stops, as at a restart.
    s.a.process.Signal(SIGTERM);
    ASSERT_EQ(s.a.process.WaitExit(), 0);

    // No scan is lost to the stopped instance: nginx could not hand any of
    // them over, so it gives them to the other one.
    for (int giro = 0; giro < 2; ++giro) {
        HttpConnection nuovo(s.nginx.port);
        for (const auto& [ditta, istanza] : IstanzaPerDitta(s, ditte, nuovo)) EXPECT_EQ(istanza, 'B') << ditta;
        auto test = nuovo.Request("GET", kTest, kAccept);
        ASSERT_TRUE(test);
        EXPECT_EQ(test->body, "TiravonRestDemo01");
        EXPECT_EQ(s.Istanza(test->Header("X-Request-Id")), 'B');
    }
    // The back office goes to the standby instance.
    auto ufficio = HttpRequestOnce(s.nginx.port, "GET", "/travont/test", kAccept);
    ASSERT_TRUE(ufficio);
    EXPECT_EQ(ufficio->status, 200);
    EXPECT_EQ(s.Istanza(ufficio->Header("X-Request-Id")), 'B');
    // Companies that were on the other instance stay where they were.
    for (const auto& [ditta, istanza] : prima)
        if (istanza == 'B') {
            auto r = HttpRequestOnce(s.nginx.port, "POST", kScan, kJson, Scansione(ditta));
            ASSERT_TRUE(r);
            EXPECT_EQ(s.Istanza(r->Header("X-Request-Id")), 'B') << ditta;
        }
}

TEST(NginxDeploy, BodiesOverTheInstancesLimitStopAtNginx) {
    DueIstanze s;
    HttpConnection troppo(s.nginx.port);
    troppo.SendRaw("POST " + kScan + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 5242881\r\n\r\n");
    auto r = troppo.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    const std::string rifiutata = r->Header("X-Request-Id");

    // Exactly the limit travels to an instance, which answers it.
    HttpConnection alLimite(s.nginx.port);
    auto giusta = alLimite.Request("POST", kTest, kAccept, std::string(5242880, 'x'));
    ASSERT_TRUE(giusta);
    EXPECT_EQ(giusta->status, 404);
    EXPECT_NE(s.Istanza(giusta->Header("X-Request-Id")), '?');

    s.Allineati();
    EXPECT_EQ(s.a.Log().find("id=" + rifiutata), std::string::npos);
    EXPECT_EQ(s.b.Log().find("id=" + rifiutata), std::string::npos);
}

TEST(NginxDeploy, TheProbeTakesNoInstanceOutWhenEveryOneFails) {
    // Nobody listens on these ports: the Firebird server or the network is
    // then the likely fault, and taking every instance out helps nobody.
    TempDir dir;
    const auto conf = (dir.Path() / "quarzelsrv.conf").string();
    ASSERT_EQ(Esegui("bash " + kScript + " config --out " + conf + " " + Indirizzo(FreePort()) + " " +
                     Indirizzo(FreePort()))
                  .code,
              0);
    const std::string upstreams = Leggi(dir.Path() / "quarzelsrv.upstreams");
    auto sonda = Esegui("bash " + kScript + " probe --timeout 2 --reload 'echo RELOADED' " +
                        (dir.Path() / "quarzelsrv.upstreams").string());
    EXPECT_EQ(sonda.code, 0) << sonda.output;
    EXPECT_NE(sonda.output.find("every instance fails its health check; none taken out"), std::string::npos)
        << sonda.output;
    EXPECT_EQ(sonda.output.find("RELOADED"), std::string::npos) << sonda.output;
    EXPECT_EQ(Leggi(dir.Path() / "quarzelsrv.upstreams"), upstreams);
}

// The instances' server lines in the upstreams file that carry "down".
std::set<std::string> Fuori(const Nginx& nginx) {
    std::set<std::string> fuori;
    std::istringstream in(Leggi(nginx.Upstreams()));
    for (std::string riga; std::getline(in, riga);)
        if (riga.find("server ") != std::string::npos && riga.ends_with(" down;")) {
            auto inizio = riga.find("server ") + 7;
            fuori.insert(riga.substr(inizio, riga.find(' ', inizio) - inizio));
        }
    return fuori;
}

// Waits until the instance's own health answer is `status` (it keeps an
// answer for 2 s).
void AttendiSalute(const RunningServer& istanza, int status) {
    for (auto fine = std::chrono::steady_clock::now() + 10s;;) {
        auto r = HttpRequestOnce(istanza.port, "GET", "/system/health", kAccept);
        if (r && r->status == status) return;
        ASSERT_LT(std::chrono::steady_clock::now(), fine) << (r ? r->body : "no answer");
        std::this_thread::sleep_for(200ms);
    }
}

// Sends the company's scans until one reaches `attesa` (nginx reloads in
// the background); the instance the last one reached.
char AttendiIstanza(const DueIstanze& s, const std::string& ditta, char attesa) {
    char dove = '?';
    for (auto fine = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < fine;) {
        auto r = HttpRequestOnce(s.nginx.port, "POST", kScan, kJson, Scansione(ditta));
        if (r) dove = s.Istanza(r->Header("X-Request-Id"));
        if (dove == attesa) break;
        std::this_thread::sleep_for(100ms);
    }
    return dove;
}

// Both instances with their user database on the one Firebird server, as
// in service ("localhost:/path" in ParametriQuarzelDovrel.ini).
TEST(NginxProbe, TakesAnUnhealthyInstanceOutOfNginxAndBackIn) {
    ASSERT_EQ(CurrentDbMode(), DbMode::Tcp);
    TempDir dbDir;
    TestDatabase utenti(dbDir, "utenti.fdb", {"users.sql"});
    const std::string dovrel = "[CONFIG]\r\nNome Server=localhost\r\nPercorsoDatabase=" + utenti.Path() + "\r\n";
    auto conUtenti = [&](const TempDir& home) { home.Write("ParametriQuarzelDovrel.ini", dovrel); };
    DueIstanze s({"127.0.0.1/32"}, conUtenti, conUtenti);
    AttendiSalute(s.a, 200);
    AttendiSalute(s.b, 200);

    auto sonda = s.nginx.Sonda();
    ASSERT_EQ(sonda.code, 0) << sonda.output;
    EXPECT_EQ(Fuori(s.nginx), std::set<std::string>{});

    HttpConnection terminale(s.nginx.port);
    std::string dittaDiB;
    for (const auto& [ditta, istanza] : IstanzaPerDitta(s, Ditte(16), terminale))
        if (istanza == 'B') dittaDiB = ditta;
    ASSERT_FALSE(dittaDiB.empty());

    // B still answers, but no longer reaches the user database.
    std::filesystem::remove(s.b.home.Path() / "ParametriQuarzelDovrel.ini");
    AttendiSalute(s.b, 503);
    sonda = s.nginx.Sonda();
    ASSERT_EQ(sonda.code, 0) << sonda.output;
    EXPECT_NE(sonda.output.find("quarzelsrv " + Indirizzo(s.b.port) + ": out"), std::string::npos) << sonda.output;
    EXPECT_EQ(Fuori(s.nginx), std::set<std::string>{Indirizzo(s.b.port)});
    // nginx no longer gives B anything: B's companies go to A.
    EXPECT_EQ(AttendiIstanza(s, dittaDiB, 'A'), 'A');
    for (int i = 0; i < 4; ++i) {
        auto r = HttpRequestOnce(s.nginx.port, "GET", kTest, kAccept);
        ASSERT_TRUE(r);
        EXPECT_EQ(s.Istanza(r->Header("X-Request-Id")), 'A');
    }

    // Healthy again: back in, and its companies come back to it.
    s.b.home.Write("ParametriQuarzelDovrel.ini", dovrel);
    AttendiSalute(s.b, 200);
    sonda = s.nginx.Sonda();
    ASSERT_EQ(sonda.code, 0) << sonda.output;
    EXPECT_EQ(Fuori(s.nginx), std::set<std::string>{});
    EXPECT_EQ(AttendiIstanza(s, dittaDiB, 'B'), 'B');
}

}  // namespace
}  // namespace quarzel::test
