// quarzel-bench-terminals: the class-P terminal session as a load.
//
//   prepare HOME FIRST COUNT PARCELS  pre-loads, for terminals FIRST..FIRST+COUNT-1 of company
//                                     "DEMO SRL" (user 1), a document BD<t>, a pallet BP<t> and
//                                     PARCELS parcels each
//   http PORT FIRST COUNT PARCELS     COUNT terminals at once, each on its own keep-alive
//                                     connection: InputDoc, InputPallet, then its parcels
//   raw HOME FIRST COUNT PARCELS      the same requests' statements, in the same order and units
//                                     of work, in this process on attachments opened once per
//                                     terminal: the floor of this design
//
//   outbound-prepare HOME FIRST COUNT CARTONS
//                                     the outbound loading: for each terminal a picking list
//                                     SLB<t> with one order and CARTONS closed cartons of
//                                     3 booked parcels each
//   outbound PORT FIRST COUNT CARTONS COUNT terminals at once: InputLista, then every carton
//   positioning-prepare HOME FIRST COUNT PALLETS
//                                     for each terminal PALLETS entered pallets BPP<t>-<i> and as
//                                     many free positions BQ<t>-<i>
//   positioning PORT FIRST COUNT PALLETS
//                                     COUNT terminals at once: each pallet scanned, then its position
//   positioning-raw HOME FIRST COUNT PALLETS
//                                     the same steps in this process on attachments opened once
//
// Prints one line per route: "route <name> <count> <p50 ms> <p99 ms>", then
// "scans_per_s <x>" (parcel scans, or carton scans for the loading, per
// second of wall time) and "refused <n>".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <barrier>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Carico.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "platform/Settings.h"
#include "platform/RawPrinter.h"
#include "users/LumbIni22.h"
#include "warehouse/core/TestiMessaggi.h"
#include "warehouse/inbound/InColliClassP.h"
#include "warehouse/positioning/Posizionamento.h"

using namespace quarzel;
using namespace quarzel::bench;

namespace {

// The JSON bodies below spell out this company and user 1 as literal text, so a change here has to
// be made there too.
const char* kDitta = "DEMO SRL";
constexpr int kUtente = 1;

// MD and sixteen digits, padded with zeros: terminal 3, parcel 7 gives 3 * 100000 + 7 = 300007, so
// MD0000000000300007. Prepara stores the same text that the scans send. Terminals stay apart up to
// 99999 parcels each, and the product must fit an int, which holds for terminal numbers up to
// 21473.
std::string Barcode(int terminale, int i) {
    char b[32];
    std::snprintf(b, sizeof b, "MD%016d", terminale * 100000 + i);
    return b;
}
std::string SegnaDoc(int t) { return "BD" + std::to_string(t); }
std::string SegnaPallet(int t) { return "BP" + std::to_string(t); }
// Terminal 3 gets pallet 60003. PreparaUscita numbers its pallets from 70000 in the same table, so
// the two sets stay apart while terminal numbers are below 10000.
int CodicePallet(int t) { return 60000 + t; }

// --- prepare ---------------------------------------------------------------

int Prepara(const std::string& home, int primo, int quanti, int colli) {
    auto env = platform::LoadServerEnvironment(home);
    // Pallets and positions go into this archive, documents and their parcels into the second one,
    // each under its own transaction. If either is absent the run ends before anything is
    // inserted.
    auto archivio = users::ApriArchivioUtente(env, kUtente, kDitta);
    auto documenti = users::ApriArchivioQnbUtente(env, kUtente, kDitta);
    if (!archivio || !documenti) throw std::runtime_error("the company has no archives");
    db::Transaction ta(*archivio), td(*documenti);
    for (int t = primo; t < primo + quanti; ++t) {
        // The pallet stands at a position named after its own label: terminal 3 has pallet BP3 at
        // position BP3, which the next insert creates. CorpoCollo sends the same label as
        // Posizione.
        db::Query p(ta,
                    "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, POSIZIONE) VALUES (:C, :S, 'MODA', :S)");
        p.SetInteger("C", CodicePallet(t)).SetString("S", SegnaPallet(t)).ExecSQL();
        db::Query z(ta, "INSERT INTO POSIZ (CODICE, IMPEGNOPROVVISORIO) VALUES (:S, 1)");
        z.SetString("S", SegnaPallet(t)).ExecSQL();
        db::Query d(td,
                    "INSERT INTO DOCQNB (CODICE, SEGNADOC, CODICEDEPOSITANTE, DATADOC, NUMERODOC, NUMEROPEZZI, "
                    "VALORECOLLO) VALUES (:C, :S, 'MODA', '2025-05-01', :N, :P, '10,00')");
        // For terminal 3 the key is BENCH-3, which the parcel rows repeat in CODICEDOC, while the
        // scanned label is BD3. NUMERODOC becomes B3, the value CorpoPallet sends as NumeroDoc.
        d.SetString("C", "BENCH-" + std::to_string(t)).SetString("S", SegnaDoc(t));
        d.SetString("N", "B" + std::to_string(t)).SetInteger("P", colli).ExecSQL();
        db::Query c(td,
                    "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, CODICEABARREFERRANT, ARTICOLO, TAGLIA) "
                    "VALUES (:P, :D, :B, :A, 'M')");
        for (int i = 1; i <= colli; ++i) {
            // Terminal 3, parcel 7 is 1000000 + 30000 + 7 = 1030007. Parcel 10001 would take the
            // number of the next terminal's parcel 1.
            c.SetInteger("P", 1000000 + t * 10000 + i).SetString("D", "BENCH-" + std::to_string(t));
            c.SetString("B", Barcode(t, i)).SetString("A", "BENCH" + std::to_string(i % 5)).ExecSQL();
        }
    }
    // Each archive is committed once, after the last terminal's rows; an exception before this
    // point means neither commit is made.
    ta.Commit();
    td.Commit();
    return 0;
}

// --- http ------------------------------------------------------------------

std::string CorpoDoc(int t) {
    // The bodies are joined from text without JSON escaping. That works because the inserted
    // values hold only letters, digits and hyphens; a quote or backslash in one would break the
    // request.
    return R"({"UtenteId":1,"Ditta":"DEMO SRL","SegnaDoc":")" + SegnaDoc(t) + "\"}";
}
std::string CorpoPallet(int t) {
    return R"({"UtenteId":1,"Ditta":"DEMO SRL","SegnaPallet":")" + SegnaPallet(t) +
           R"(","ClienteDepositante":"MODA","NumeroDoc":"B)" + std::to_string(t) + "\"}";
}
// Pallet carries the numeric code as text, SegnaPallet the label. InProcesso fills its request
// with the same values, so change both together or the HTTP run and its floor no longer do the
// same work.
std::string CorpoCollo(int t, int i) {
    return R"({"UtenteId":1,"Ditta":"DEMO SRL","SegnaDoc":")" + SegnaDoc(t) + R"(","SegnaPallet":")" +
           SegnaPallet(t) + R"(","Pallet":")" + std::to_string(CodicePallet(t)) + R"(","Barcode":")" + Barcode(t, i) +
           R"(","ClienteDepositante":"MODA","Posizione":")" + SegnaPallet(t) +
           R"(","NDdt":"B1","DataDdt":"01/05/2025"})";
}
// Leaves contata at its default, InputCollo. The document and pallet calls get their own route
// lines and take up wall time but are not counted as scans: 20 terminals with 50 parcels make 1040
// requests and 1000 scans.
int PerHttp(int port, int primo, int quanti, int colli) {
    Tempi tempi;
    return Terminali(primo, quanti, tempi, [&](int t, const std::function<void()>& pronto) {
        Http http(port);
        pronto();
        auto chiama = [&](const char* route, const std::string& corpo) {
            // The caller has already built the body, so the sample covers sending it and reading
            // the whole answer. A refused answer is timed as well; an exception from Post skips
            // the sample and ends the terminal.
            auto t0 = Clock::now();
            std::string r = http.Post(std::string("/InColli/ClassP/") + route, corpo);
            tempi.Aggiungi(route, Dal(t0));
            if (!Accettato(r)) ++tempi.rifiutati;
        };
        chiama("InputDoc", CorpoDoc(t));
        chiama("InputPallet", CorpoPallet(t));
        for (int i = 1; i <= colli; ++i) chiama("InputCollo", CorpoCollo(t, i));
    });
}

// --- outbound ----------------------------------------------------------------

constexpr int kColliPerCartone = 3;
int CodiceLista(int t) { return 100000 + t; }
std::string SegnaCartone(int t, int c) { return "BC" + std::to_string(t) + "-" + std::to_string(c); }

int PreparaUscita(const std::string& home, int primo, int quanti, int cartoni) {
    auto env = platform::LoadServerEnvironment(home);
    auto archivio = users::ApriArchivioUtente(env, kUtente, kDitta);
    if (!archivio) throw std::runtime_error("the company has no archive");
    db::Transaction ta(*archivio);
    for (int t = primo; t < primo + quanti; ++t) {
        // Each table has its own base, plus the terminal number: terminal 3 gets list 100003,
        // order 200003 and pallet 70003. The list's code is written again, as text, in the order's
        // LISTADIPRELIEVO, which links the two.
        int lista = CodiceLista(t), ordine = 200000 + t, pallet = 70000 + t;
        db::Query l(ta, "INSERT INTO LISPREL (CODICE, CODICEABARRE, CODICEDEPOSITANTE, DATACREAZIONE, CONFERMATA) "
                        "VALUES (:C, :B, 'MODA', '2025-05-01', 0)");
        l.SetInteger("C", lista).SetString("B", "SLB" + std::to_string(t)).ExecSQL();
        db::Query o(ta, "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, TIPO, LISTADIPRELIEVO) "
                        "VALUES (:C, 'MODA', 'NEGOZIO-MILANO', 'N', :L)");
        o.SetInteger("C", ordine).SetString("L", std::to_string(lista)).ExecSQL();
        db::Query p(ta, "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, POSIZIONE, ENTRATO) "
                        "VALUES (:C, :S, 'MODA', 'A-01-01', 1)");
        p.SetInteger("C", pallet).SetString("S", "BO" + std::to_string(t)).ExecSQL();
        db::Query k(ta, "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, CODICEDEPOSITANTE, CODICEORDINE, CHIUSURACARTONE) "
                        "VALUES (:C, :S, 'MODA', :O, 1)");
        // The parcel is marked as entered and not gone out. Its CODICEORDINEIMPEGNO is the order
        // its carton has in CODICEORDINE, and its recipient is that order's recipient.
        db::Query d(ta, "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, CODICEABARRE, DESTINATARIO, "
                        "ENTRATO, USCITO, CODICEORDINEIMPEGNO) VALUES (:C, 'MODA', :P, 'BENCH', :B, 'NEGOZIO-MILANO', 1, "
                        "0, :O)");
        db::Query r(ta, "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (:K, :C)");
        for (int c = 1; c <= cartoni; ++c) {
            // Terminal 3, carton 12 is 1000000 + 3000 + 12 = 1003012. Above 1000 cartons a
            // terminal would run into the numbers of the next one.
            int cartone = 1000000 + t * 1000 + c;
            k.SetInteger("C", cartone).SetString("S", SegnaCartone(t, c)).SetInteger("O", ordine).ExecSQL();
            for (int i = 1; i <= kColliPerCartone; ++i) {
                // The second parcel of that carton is 10000000 + 30000 + 120 + 2 = 10030122; the
                // same limit of 1000 cartons holds here.
                long long collo = 10000000LL + t * 10000LL + c * 10 + i;
                d.SetInteger("C", collo).SetInteger("P", pallet).SetString("B", "BO" + std::to_string(collo));
                d.SetInteger("O", ordine).ExecSQL();
                r.SetInteger("K", cartone).SetInteger("C", collo).ExecSQL();
            }
        }
    }
    ta.Commit();
    return 0;
}

int UscitaPerHttp(int port, int primo, int quanti, int cartoni) {
    Tempi tempi;
    // Set before the threads start, because Stampa reads it without a lock. Throughput counts
    // cartons, not the parcels in them, and the one InputLista call per terminal is timed under
    // its own route.
    tempi.contata = "InputCartone";
    return Terminali(primo, quanti, tempi, [&](int t, const std::function<void()>& pronto) {
        Http http(port);
        pronto();
        const std::string lista = "SLB" + std::to_string(t);
        auto chiama = [&](const char* route, const std::string& corpo) {
            auto t0 = Clock::now();
            std::string r = http.Post(std::string("/UscitaColli/") + route, corpo);
            tempi.Aggiungi(route, Dal(t0));
            if (!Accettato(r)) ++tempi.rifiutati;
        };
        chiama("InputLista", R"({"UtenteId":1,"Ditta":"DEMO SRL","Lista":")" + lista + "\"}");
        for (int c = 1; c <= cartoni; ++c)
            chiama("InputCartone", R"({"UtenteId":1,"Ditta":"DEMO SRL","Cartone":")" + SegnaCartone(t, c) +
                                       R"(","Lista":")" + lista + R"(","ClienteDepositante":"MODA"})");
    });
}

// One simulated terminal in this process: its attachments opened once,
// before the clock starts, and a request run as the server runs it (the two
// settings lookups, the step, the log row on success, the end of the
// request's units).
class TerminaleInProcesso {
public:
    // Keeps only references to env and tempi, so both must outlive the object. The callers declare
    // them before Terminali, which joins its threads before it returns.
    TerminaleInProcesso(const platform::ServerEnvironment& env, Tempi& tempi) : env_(env), tempi_(tempi) {
        users::TLumbIni22 ini(env, users::kIniTerminali, env.home.string());
        utenti_ = ini.DatabaseOsvelUser();
        archivio_ = users::ApriArchivioUtente(env, kUtente, kDitta);
        documenti_ = users::ApriArchivioQnbUtente(env, kUtente, kDitta);
    }
    // passo gets the archives and returns whether the step was accepted; it is a template
    // parameter because each step is a lambda of its own type. An exception from it skips the
    // commits, the sample and the refusal count, and ends the terminal through Terminali.
    template <class Passo>
    void Richiesta(const char* route, Passo passo) {
        auto t0 = Clock::now();
        // Both results are dropped: the calls are here for the time they take, so the repeat is
        // not redundant. With one removed, the measured request would be lighter than the
        // server's.
        users::DevazidUtente(*utenti_, kUtente);
        users::DevazidUtente(*utenti_, kUtente);
        // Messages, context and archive set are built anew for each request over connections that
        // stay open, so their cost is in the sample and that of connecting is not.
        warehouse::TTestiMessaggi testi(utenti_.get(), kUtente);
        warehouse::TContestoMagazzino contesto{kUtente, testi, env_.regional};
        warehouse::TArchiviMagazzino archivi{*archivio_, *documenti_, contesto};
        bool ok = passo(archivi);
        // The units are ended after a refused step too, and before the sample is taken, so commit
        // time is part of the latency.
        documenti_->CommitActive();
        archivio_->CommitActive();
        utenti_->CommitActive();
        tempi_.Aggiungi(route, Dal(t0));
        if (!ok) ++tempi_.rifiutati;
    }

private:
    const platform::ServerEnvironment& env_;
    Tempi& tempi_;
    std::unique_ptr<db::Connection> utenti_, archivio_, documenti_;
};

// --- positioning ---------------------------------------------------------------

std::string SegnaPalletPos(int t, int i) { return "BPP" + std::to_string(t) + "-" + std::to_string(i); }
std::string PosizioneBench(int t, int i) { return "BQ" + std::to_string(t) + "-" + std::to_string(i); }
// The last two digits hold the pallet: terminal 3, pallet 7 is 800000 + 300 + 7 = 800307. Pallet
// 101 would equal pallet 1 of terminal 4, hence the limit checked in PreparaPosizionamento.
long long CodicePalletPos(int t, int i) { return 800000LL + t * 100LL + i; }

int PreparaPosizionamento(const std::string& home, int primo, int quanti, int pallet) {
    if (pallet > 99) throw std::runtime_error("at most 99 pallets per terminal");
    auto env = platform::LoadServerEnvironment(home);
    auto archivio = users::ApriArchivioUtente(env, kUtente, kDitta);
    if (!archivio) throw std::runtime_error("the company has no archive");
    db::Transaction ta(*archivio);
    // Unlike the outbound pallets, these are inserted without a position, since placing them is
    // what the run measures. Both statements are built once and reused with new parameters for
    // each row.
    db::Query p(ta, "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, ENTRATO) VALUES (:C, :S, 'MODA', 1)");
    db::Query z(ta, "INSERT INTO POSIZ (CODICE, ATTIVA, ESTENDIA, APPARTAGGIO) VALUES (:C, 1, 1, 0)");
    for (int t = primo; t < primo + quanti; ++t)
        for (int i = 1; i <= pallet; ++i) {
            p.SetInteger("C", CodicePalletPos(t, i)).SetString("S", SegnaPalletPos(t, i)).ExecSQL();
            z.SetString("C", PosizioneBench(t, i)).ExecSQL();
        }
    ta.Commit();
    return 0;
}

std::string CorpoPosizione(int t, int i) {
    return R"({"UtenteId":1,"Ditta":"DEMO SRL","Posiz":")" + PosizioneBench(t, i) + R"(","Codice":")" +
           std::to_string(CodicePalletPos(t, i)) + R"(","Depositante":"MODA","Segnapallet":")" + SegnaPalletPos(t, i) +
           R"(","Posizione":"","ColliPresenti":0,"ColliAppartati":0})";
}

int PosizionamentoPerHttp(int port, int primo, int quanti, int pallet) {
    Tempi tempi;
    // Only the position scan counts, so scans_per_s is pallets handled per second although each
    // takes two requests: 30 pallets give 30 scans and 60 requests.
    tempi.contata = "InputPosiz";
    return Terminali(primo, quanti, tempi, [&](int t, const std::function<void()>& pronto) {
        Http http(port);
        pronto();
        auto chiama = [&](const char* route, const std::string& corpo) {
            auto t0 = Clock::now();
            std::string r = http.Post(std::string("/PosizPallet/") + route, corpo);
            tempi.Aggiungi(route, Dal(t0));
            if (!Accettato(r)) ++tempi.rifiutati;
        };
        for (int i = 1; i <= pallet; ++i) {
            chiama("InputPallet", R"({"UtenteId":1,"Ditta":"DEMO SRL","SegnaPallet":")" + SegnaPalletPos(t, i) + "\"}");
            chiama("InputPosiz", CorpoPosizione(t, i));
        }
    });
}

int PosizionamentoInProcesso(const std::string& home, int primo, int quanti, int pallet) {
    auto env = platform::LoadServerEnvironment(home);
    // One object for all terminals, declared here so that it outlives their threads; the
    // connections, by contrast, are opened per terminal.
    warehouse::TGuardieMagazzino guardie;
    Tempi tempi;
    tempi.contata = "InputPosiz";
    return Terminali(primo, quanti, tempi, [&](int t, const std::function<void()>& pronto) {
        TerminaleInProcesso terminale(env, tempi);
        pronto();
        auto richiesta = [&](const char* route, auto passo) { terminale.Richiesta(route, passo); };
        for (int i = 1; i <= pallet; ++i) {
            richiesta("InputPallet", [&](const warehouse::TArchiviMagazzino& a) {
                warehouse::TPosizPalletPalletRequest r;
                r.SegnaPallet = SegnaPalletPos(t, i);
                auto risposta = warehouse::PassoPalletPosizionamento(a, r);
                // If no operation comes back, nothing is logged. Otherwise the row goes to the
                // documents archive and is committed by Richiesta together with the step.
                if (auto o = warehouse::OperazionePalletPosizionamento(r, risposta))
                    warehouse::RegistraOperazione(a.documenti, a.contesto, *o);
                return risposta.Status == "1";
            });
            richiesta("InputPosiz", [&](const warehouse::TArchiviMagazzino& a) {
                warehouse::TPosizPalletPosizRequest r;
                r.Posiz = PosizioneBench(t, i);
                r.Codice = std::to_string(CodicePalletPos(t, i));
                r.Depositante = "MODA";
                r.Segnapallet = SegnaPalletPos(t, i);
                auto risposta = warehouse::PassoPosizione(a, guardie, r);
                if (auto o = warehouse::OperazionePosizione(r, risposta))
                    warehouse::RegistraOperazione(a.documenti, a.contesto, *o);
                return risposta.Status == "1";
            });
        }
    });
}

// --- raw -------------------------------------------------------------------

int InProcesso(const std::string& home, int primo, int quanti, int colli) {
    auto env = platform::LoadServerEnvironment(home);
    warehouse::TGuardieMagazzino guardie;
    // Like guardie, the printer is made once and used by all terminals at the same time.
    auto stampante = platform::CreaStampanteCups();
    Tempi tempi;
    return Terminali(primo, quanti, tempi, [&](int t, const std::function<void()>& pronto) {
        TerminaleInProcesso terminale(env, tempi);
        pronto();
        auto richiesta = [&](const char* route, auto passo) { terminale.Richiesta(route, passo); };
        // Writes the log row on the documents connection, so it is committed with the rest of the
        // request. The steps below call it only when accepted; a refused one logs nothing.
        auto operazione = [&](const warehouse::TArchiviMagazzino& a, const warehouse::TOperazione& o) {
            warehouse::RegistraOperazione(a.documenti, a.contesto, o);
        };
        richiesta("InputDoc", [&](const warehouse::TArchiviMagazzino& a) {
            warehouse::TInColliInputDocRequest r;
            r.SegnaDoc = SegnaDoc(t);
            bool ok = warehouse::PassoDocumento(a, r).Status == "1";
            if (ok) operazione(a, warehouse::OperazioneDocumento(r));
            return ok;
        });
        richiesta("InputPallet", [&](const warehouse::TArchiviMagazzino& a) {
            warehouse::TInColliInputPalletRequest r;
            r.SegnaPallet = SegnaPallet(t);
            r.ClienteDepositante = "MODA";
            auto risposta = warehouse::PassoPallet(a, r);
            bool ok = risposta.Status == "1";
            if (ok) operazione(a, warehouse::OperazionePallet(r, risposta));
            return ok;
        });
        for (int i = 1; i <= colli; ++i)
            richiesta("InputCollo", [&](const warehouse::TArchiviMagazzino& a) {
                // The user and company that the HTTP body carries are not set here: they come with
                // the connections and the context of TerminaleInProcesso.
                warehouse::TInColliInputColliRequest r;
                r.SegnaDoc = SegnaDoc(t);
                r.SegnaPallet = SegnaPallet(t);
                r.Pallet = std::to_string(CodicePallet(t));
                r.Barcode = Barcode(t, i);
                r.ClienteDepositante = "MODA";
                r.Posizione = SegnaPallet(t);
                r.NDdt = "B1";
                r.DataDdt = "01/05/2025";
                // Made anew for each scan, while guardie lasts for the whole run.
                warehouse::TBlocchiRichiesta blocchi;
                warehouse::TStampaIngresso stampa{*stampante, env.database};
                bool ok = warehouse::RiceviColloClassP(a, guardie, blocchi, stampa, r).Status == "1";
                if (ok) operazione(a, warehouse::OperazioneCollo(r));
                return ok;
            });
    });
}

}  // namespace

// Mode and number of arguments must both match, or the usage is printed and the result is 2. For
// example "http 8080 1 20 50" runs terminals 1 to 20 against port 8080 with 50 parcels each. Exit
// code 1 means an exception caught here or a terminal that failed; refused requests alone leave it
// at 0.
int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() == 5 && a[0] == "prepare") return Prepara(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]));
        if (a.size() == 5 && a[0] == "http") return PerHttp(std::stoi(a[1]), std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]));
        if (a.size() == 5 && a[0] == "outbound-prepare")
            return PreparaUscita(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]));
        if (a.size() == 5 && a[0] == "outbound")
            return UscitaPerHttp(std::stoi(a[1]), std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]));
        if (a.size() == 5 && a[0] == "positioning-prepare")
            return PreparaPosizionamento(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]));
        if (a.size() == 5 && a[0] == "positioning")
            return PosizionamentoPerHttp(std::stoi(a[1]), std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]));
        if (a.size() == 5 && a[0] == "positioning-raw")
            return PosizionamentoInProcesso(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]));
        if (a.size() == 5 && a[0] == "raw") return InProcesso(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]));
    } catch (const std::exception& e) {
        // Reached by failures in the preparation or set-up and by std::stoi, which throws on text
        // that does not start with a number or is out of range. Exceptions of the terminals are
        // caught on their own threads by Terminali.
        std::fprintf(stderr, "quarzel-bench-terminals: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: quarzel-bench-terminals prepare HOME|http PORT|raw HOME  FIRST COUNT PARCELS\n"
                 "       quarzel-bench-terminals outbound-prepare HOME|outbound PORT  FIRST COUNT CARTONS\n"
                 "       quarzel-bench-terminals positioning-prepare HOME|positioning PORT|positioning-raw HOME  "
                 "FIRST COUNT PALLETS\n");
    return 2;
}
