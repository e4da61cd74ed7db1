// quarzel-bench-stampe: the carton print at the shipping bench as a load.
//
//   prepare HOME FIRST COUNT CARTONS  for terminals FIRST..FIRST+COUNT-1 of company "DEMO SRL"
//                                     (user 1), CARTONS BRT label rows BS<t>-<i> with their
//                                     stored scripts in the company's label archive
//   tiravon PORT                      a print server that takes every print at once (until killed)
//   http PORT TIRAVON FIRST COUNT CARTONS
//                                     COUNT terminals at once, each on its own keep-alive
//                                     connection, printing its cartons ("/Tarvel/Stampa") through
//                                     the print server at TIRAVON
//   raw HOME TIRAVON FIRST COUNT CARTONS
//                                     the same print worker in this process, with the server's
//                                     attachment pool: the floor without HTTP and JSON
//
// Prints "route Stampa <count> <p50 ms> <p99 ms>", "scans_per_s <x>" (prints
// per second of wall time) and "refused <n>".
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "Carico.h"
#include "db/Pool.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "labels/TarvelStampa.h"
#include "platform/Settings.h"
#include "support/FakeTiravon.h"
#include "users/KvrDBUtility.h"

using namespace quarzel;
using namespace quarzel::bench;

namespace {

const char* kDitta = "DEMO SRL";
constexpr int kUtente = 1;

std::string Cartone(int t, int i) { return "BS" + std::to_string(t) + "-" + std::to_string(i); }

int Prepara(const std::string& home, int primo, int quanti, int cartoni) {
    auto env = platform::LoadServerEnvironment(home);
    labels::TTarvelExecuter executer(env);
    executer.Utente = kUtente;
    executer.Ditta = kDitta;
    executer.ConnettiUtente();
    executer.ConnettiDovrel();
    executer.ConnettiDispenser();
    db::Transaction t(executer.DBDispenser());
    db::Query testata(t,
                      "INSERT INTO ZEMBRAT (ID, TRASPORTATORE, LINEADOVREL, DEPOSITANTE, CODICELISTAPRELIEVO, "
                      "DEP_ORDER_NUMBER, CANCELLATO) VALUES (:ID, 'BRT', 'MODA-1', 'MODA', :ID, 'BENCH', 0)");
    db::Query riga(t,
                   "INSERT INTO ZEMBRAR (TESTATA, RIGA, CODICECARTONE, REPORT_ETICHETTA) "
                   "VALUES (:TESTATA, :RIGA, :CODICECARTONE, :SCRIPT)");
    for (int n = primo; n < primo + quanti; ++n) {
        testata.SetInteger("ID", 900000 + n).ExecSQL();
        for (int i = 1; i <= cartoni; ++i)
            riga.SetInteger("TESTATA", 900000 + n)
                .SetInteger("RIGA", i)
                .SetString("CODICECARTONE", Cartone(n, i))
                .SetString("SCRIPT", "^XA^CI28^FO40,40^BCN,80^FD" + Cartone(n, i) + "^FS^XZ\r\n")
                .ExecSQL();
    }
    t.Commit();
    return 0;
}

std::string Impostazioni(const std::string& tiravon) {
    return R"({"Server":")" + tiravon + R"(","Stampante1":1,"Stampante2":2})";
}

int PerHttp(int port, const std::string& tiravon, int primo, int quanti, int cartoni) {
    Tempi tempi;
    tempi.contata = "Stampa";
    return Terminali(primo, quanti, tempi, [&](int t, const std::function<void()>& pronto) {
        Http http(port);
        pronto();
        for (int i = 1; i <= cartoni; ++i) {
            const auto t0 = Clock::now();
            const std::string r =
                http.Post("/Tarvel/Stampa", R"({"UtenteId":1,"Ditta":"DEMO SRL","Barcode":")" + Cartone(t, i) +
                                                R"(","TiravonPrintInfo":)" + Impostazioni(tiravon) + "}");
            tempi.Aggiungi("Stampa", Dal(t0));
            if (!Accettato(r)) {
                if (++tempi.rifiutati == 1) std::fprintf(stderr, "refused: %s\n", r.c_str());
            }
        }
    });
}

int InProcesso(const std::string& home, const std::string& tiravon, int primo, int quanti, int cartoni) {
    auto env = platform::LoadServerEnvironment(home);
    db::ConfigurePool({.enabled = true,
                       .maxIdlePerDatabase = static_cast<std::size_t>(env.pool.maxIdlePerDatabase),
                       .idleTimeout = std::chrono::seconds(env.pool.idleSeconds)});
    Tempi tempi;
    tempi.contata = "Stampa";
    const int esito = Terminali(primo, quanti, tempi, [&](int t, const std::function<void()>& pronto) {
        {
            // Each terminal's attachments are in the pool before the clock
            // starts, as in a server that has been serving for a while.
            labels::TTarvelExecuter riscaldamento(env);
            riscaldamento.Utente = kUtente;
            riscaldamento.Ditta = kDitta;
            riscaldamento.ConnettiUtente();
            riscaldamento.ConnettiDovrel();
            riscaldamento.ConnettiDispenser();
        }
        pronto();
        for (int i = 1; i <= cartoni; ++i) {
            const auto t0 = Clock::now();
            bool ok = true;
            try {
                labels::TTarvelStandard worker(env);
                worker.Utente = kUtente;
                worker.Ditta = kDitta;
                worker.Barcode = Cartone(t, i);
                worker.TiravonPrintInfo = labels::TTarvelTiravonPrintInfo{};
                worker.TiravonPrintInfo->Server = tiravon;
                worker.TiravonPrintInfo->Stampante1 = 1;
                worker.TiravonPrintInfo->Stampante2 = 2;
                worker.Elabora();
                (void)worker.EtichetteTotali();
                (void)worker.EtichetteStampate();
            } catch (const std::exception& e) {
                if (++tempi.rifiutati == 1) std::fprintf(stderr, "refused: %s\n", e.what());
                ok = false;
            }
            if (ok) tempi.Aggiungi("Stampa", Dal(t0));
        }
    });
    db::DrainPool();
    return esito;
}

int PrintServer(int port) {
    test::FakeTiravon tiravon({1, 2}, static_cast<std::uint16_t>(port));
    std::printf("print server on %s\n", tiravon.Indirizzo().c_str());
    std::fflush(stdout);
    sigset_t segnali;
    sigemptyset(&segnali);
    sigaddset(&segnali, SIGTERM);
    sigaddset(&segnali, SIGINT);
    pthread_sigmask(SIG_BLOCK, &segnali, nullptr);
    int ricevuto = 0;
    sigwait(&segnali, &ricevuto);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() == 5 && a[0] == "prepare") return Prepara(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]));
        if (a.size() == 2 && a[0] == "tiravon") return PrintServer(std::stoi(a[1]));
        if (a.size() == 6 && a[0] == "http")
            return PerHttp(std::stoi(a[1]), a[2], std::stoi(a[3]), std::stoi(a[4]), std::stoi(a[5]));
        if (a.size() == 6 && a[0] == "raw")
            return InProcesso(a[1], a[2], std::stoi(a[3]), std::stoi(a[4]), std::stoi(a[5]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarzel-bench-stampe: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: quarzel-bench-stampe prepare HOME FIRST COUNT CARTONS\n"
                 "       quarzel-bench-stampe tiravon PORT\n"
                 "       quarzel-bench-stampe http PORT TIRAVON FIRST COUNT CARTONS\n"
                 "       quarzel-bench-stampe raw HOME TIRAVON FIRST COUNT CARTONS\n");
    return 2;
}
