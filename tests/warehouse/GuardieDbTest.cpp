// The guards every server on one archive sees (QZ_GUARDIE): a second claim of
// a key waits until the first is released, whether it comes from another
// request of this process or from another process; nothing a claim writes
// is ever committed; a deadlock and a wait beyond the limit end with an
// error, never a hang. Embedded and on a real Firebird server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "db/Query.h"
#include "support/TestDatabases.h"
#include "warehouse/core/GuardieDb.h"

extern char** environ;

namespace quarzel::test {
namespace {

using namespace std::chrono_literals;
using warehouse::TGuardieDb;

// How long a claim that should wait is watched not returning, and the
// longest anything that should end is waited for (a guard against a hang,
// never a measure).
constexpr auto kOsservazione = 300ms;
constexpr auto kFine = 60s;

bool Aspetta(const std::atomic<bool>& fatto, std::chrono::seconds limite = kFine) {
    for (auto fine = std::chrono::steady_clock::now() + limite; !fatto;) {
        if (std::chrono::steady_clock::now() > fine) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A claim on a thread of its own: `presa` turns true once Prendi has returned.
struct Attesa {
    std::atomic<bool> presa{false};
    std::exception_ptr errore;
    std::thread filo;
    Attesa(TGuardieDb& guardie, std::string chiave)
        : filo([&guardie, chiave, this] {
              try {
                  guardie.Prendi(chiave);
              } catch (...) {
                  errore = std::current_exception();
              }
              presa = true;
          }) {}
    ~Attesa() {
        if (filo.joinable()) filo.join();
    }
    void Fine() {
        filo.join();
        if (errore) std::rethrow_exception(errore);
    }
};

// Another process claiming one key (GuardieDbProcesso.cpp): it holds the key
// until its input is closed or it is killed.
class Processo {
public:
    Processo(const TestDatabase& archivio, const std::string& chiave) {
        int entrata[2], uscita[2];
        if (pipe2(entrata, O_CLOEXEC) != 0 || pipe2(uscita, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t azioni;
        posix_spawn_file_actions_init(&azioni);
        posix_spawn_file_actions_adddup2(&azioni, entrata[0], 0);
        posix_spawn_file_actions_adddup2(&azioni, uscita[1], 1);
        auto p = archivio.Params();
        std::vector<std::string> argomenti{QUARZEL_GUARDIE_PROCESSO, p.database, p.user, p.password, chiave};
        std::vector<char*> argv;
        for (auto& a : argomenti) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, argv[0], &azioni, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&azioni);
        close(entrata[0]);
        close(uscita[1]);
        scrivi_ = entrata[1];
        leggi_ = uscita[0];
        if (rc != 0) throw std::runtime_error("posix_spawn");
    }
    ~Processo() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Attendi();
        }
        if (scrivi_ >= 0) close(scrivi_);
        close(leggi_);
    }

    // The next line it wrote, or "" when none came within `limite`.
    std::string Riga(std::chrono::milliseconds limite) {
        auto fine = std::chrono::steady_clock::now() + limite;
        for (;;) {
            if (auto a_capo = buffer_.find('\n'); a_capo != std::string::npos) {
                std::string riga = buffer_.substr(0, a_capo);
                buffer_.erase(0, a_capo + 1);
                return riga;
            }
            auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
            pollfd pfd{leggi_, POLLIN, 0};
            if (resto.count() <= 0 || poll(&pfd, 1, static_cast<int>(resto.count())) <= 0) return "";
            char b[256];
            ssize_t n = read(leggi_, b, sizeof b);
            if (n <= 0) return "";
            buffer_.append(b, static_cast<std::size_t>(n));
        }
    }
    void Rilascia() {  // its input ends
        close(scrivi_);
        scrivi_ = -1;
    }
    void Uccidi() { kill(pid_, SIGKILL); }
    int Attendi() {
        int stato = 0;
        waitpid(pid_, &stato, 0);
        pid_ = -1;
        return stato;
    }

private:
    pid_t pid_ = -1;
    int scrivi_ = -1, leggi_ = -1;
    std::string buffer_;
};

struct Guardie : ::testing::Test {
    TempDir dir;
    TestDatabase archivio{dir, "archivio.fdb", {"tabx.sql", "guardie.sql"}};

    std::string Righe() const { return archivio.Scalar("SELECT COUNT(*) FROM QZ_GUARDIE"); }
    // A row committed by someone else (by hand): it changes nothing.
    void Committa(const std::string& chiave) const {
        db::Connection c;
        c.Open(archivio.Params());
        db::Transaction t(c);
        db::Query q(t, "INSERT INTO QZ_GUARDIE (CHIAVE) VALUES (:CHIAVE)");
        q.SetString("CHIAVE", TGuardieDb::ChiaveColonna(chiave)).ExecSQL();
        t.Commit();
    }
};

TEST_F(Guardie, ASecondClaimOfAKeyWaitsUntilTheFirstIsReleased) {
    struct Caso {
        const char* nome;
        std::string chiave;
        bool committata;  // a row for the key was committed beforehand
    };
    std::string lunga;
    for (int i = 0; i < 120; ++i) lunga += "à";  // 240 bytes: longer than the column in bytes and in characters
    const Caso casi[] = {
        {"short key", TGuardieDb::Chiave("BARCODE", {"MD0000000000000101"}), false},
        {"long key", TGuardieDb::Chiave("POSIZIONE", {lunga, lunga}), false},
        {"key with a committed row", TGuardieDb::Chiave("ORDINE", {"ORD-9"}), true},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        if (c.committata) Committa(c.chiave);
        TGuardieDb prima(archivio.Params()), seconda(archivio.Params());
        prima.Prendi(c.chiave);
        Attesa attesa(seconda, c.chiave);
        std::this_thread::sleep_for(kOsservazione);
        EXPECT_FALSE(attesa.presa) << "the second claim did not wait for the first";
        EXPECT_EQ(Righe(), c.committata ? "1" : "0");  // a claim commits nothing
        prima.Rilascia();
        ASSERT_TRUE(Aspetta(attesa.presa));
        EXPECT_NO_THROW(attesa.Fine());
        seconda.Rilascia();
        EXPECT_EQ(Righe(), c.committata ? "1" : "0");  // nor does a release
    }
}

TEST_F(Guardie, DifferentKeysDoNotWait) {
    std::string prefisso(300, 'K');
    const std::pair<std::string, std::string> coppie[] = {
        {TGuardieDb::Chiave("BARCODE", {"MD1"}), TGuardieDb::Chiave("BARCODE", {"MD2"})},
        {TGuardieDb::Chiave("PALLET", {"P1"}), TGuardieDb::Chiave("POSIZIONE", {"P1"})},  // the kind tells them apart
        {TGuardieDb::Chiave("LISTA", {"A", "B"}), TGuardieDb::Chiave("LISTA", {"AB"})},
        {prefisso + "1", prefisso + "2"},  // long keys alike in what the column keeps of them
    };
    for (const auto& [a, b] : coppie) {
        SCOPED_TRACE(b.substr(0, 20));
        TGuardieDb prima(archivio.Params());
        // A wait would end in the lock time-out's error rather than hang.
        TGuardieDb seconda(archivio.Params(), 5s);
        prima.Prendi(a);
        EXPECT_NO_THROW(seconda.Prendi(b));
    }
}

TEST_F(Guardie, AClaimFromAnotherProcessWaitsAndIsWaitedFor) {
    // Long: both processes reduce it to the same column value.
    const std::string chiave = TGuardieDb::Chiave("LISTA", {std::string(300, 'L') + "è"});
    TGuardieDb nostre(archivio.Params());
    nostre.Prendi(chiave);
    Processo altro(archivio, chiave);
    EXPECT_EQ(altro.Riga(kOsservazione), "") << "the other process did not wait for our claim";
    nostre.Rilascia();
    ASSERT_EQ(altro.Riga(kFine), "PRESO");

    // Now this process waits for the other one's claim, until it ends it.
    {
        Attesa attesa(nostre, chiave);
        std::this_thread::sleep_for(kOsservazione);
        EXPECT_FALSE(attesa.presa) << "our claim did not wait for the other process";
        altro.Rilascia();
        EXPECT_EQ(altro.Riga(kFine), "RILASCIATO");
        ASSERT_TRUE(Aspetta(attesa.presa));
        EXPECT_NO_THROW(attesa.Fine());
        nostre.Rilascia();
    }

    // A holder that dies (its connection lost) leaves nothing claimed.
    Processo morto(archivio, chiave);
    ASSERT_EQ(morto.Riga(kFine), "PRESO");
    Attesa attesa(nostre, chiave);
    std::this_thread::sleep_for(kOsservazione);
    EXPECT_FALSE(attesa.presa);
    morto.Uccidi();
    ASSERT_TRUE(Aspetta(attesa.presa));
    try {
        attesa.Fine();
    } catch (const std::exception& e) {
        // The embedded engine learns of the death through its lock manager
        // and refuses the waiting claim once; a server rolls back at once.
        EXPECT_EQ(CurrentDbMode(), DbMode::Embedded) << e.what();
        EXPECT_TRUE(warehouse::GuardiaOccupata(e)) << e.what();
        nostre.Rilascia();
        EXPECT_NO_THROW(nostre.Prendi(chiave));
    }
    EXPECT_EQ(altro.Attendi(), 0);
    nostre.Rilascia();
    EXPECT_EQ(Righe(), "0");
}

TEST_F(Guardie, ADeadlockEndsWithAnErrorForOneHolder) {
    // No time-out: Firebird's deadlock detection decides.
    TGuardieDb a(archivio.Params(), 0s), b(archivio.Params(), 0s);
    a.Prendi("UNO");
    b.Prendi("DUE");
    std::exception_ptr erroreA, erroreB;
    // The one refused gives up, as a request would, and the other goes on.
    std::thread filo([&] {
        try {
            a.Prendi("DUE");
        } catch (...) {
            erroreA = std::current_exception();
            a.Rilascia();
        }
    });
    try {
        b.Prendi("UNO");
    } catch (...) {
        erroreB = std::current_exception();
        b.Rilascia();
    }
    filo.join();
    ASSERT_NE(erroreA == nullptr, erroreB == nullptr) << "exactly one of the two claims is refused";
    try {
        std::rethrow_exception(erroreA ? erroreA : erroreB);
    } catch (const std::exception& e) {
        EXPECT_TRUE(warehouse::GuardiaOccupata(e)) << e.what();
    }
}

TEST_F(Guardie, AClaimWaitsNoLongerThanItsLimit) {
    TGuardieDb prima(archivio.Params());
    TGuardieDb seconda(archivio.Params(), 1s);
    prima.Prendi("PALLET\nP7");
    seconda.Prendi("PALLET\nP8");
    try {
        seconda.Prendi("PALLET\nP7");
        ADD_FAILURE() << "the claim did not wait for the key held";
    } catch (const std::exception& e) {
        EXPECT_TRUE(warehouse::GuardiaOccupata(e)) << e.what();
    }
    // The refusal keeps what the guard held, and the guard goes on.
    TGuardieDb terza(archivio.Params(), 1s);
    EXPECT_THROW(terza.Prendi("PALLET\nP8"), std::exception);
    terza.Rilascia();
    prima.Rilascia();
    EXPECT_NO_THROW(seconda.Prendi("PALLET\nP7"));
}

TEST(GuardieSenzaTabella, TheTableIsCreatedWhenTheArchiveLacksItEvenByTwoAtOnce) {
    TempDir dir;
    TestDatabase archivio(dir, "archivio.fdb", {"tabx.sql"});
    const std::string tabella = "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='QZ_GUARDIE'";
    ASSERT_EQ(archivio.Scalar(tabella), "0");
    TGuardieDb prima(archivio.Params()), seconda(archivio.Params());
    std::latch via(2);
    std::exception_ptr errori[2];
    auto prendi = [&](TGuardieDb& g, const char* chiave, std::exception_ptr& errore) {
        via.arrive_and_wait();
        try {
            g.Prendi(chiave);
        } catch (...) {
            errore = std::current_exception();
        }
    };
    std::thread filo(prendi, std::ref(prima), "BARCODE\nMD1", std::ref(errori[0]));
    prendi(seconda, "BARCODE\nMD2", errori[1]);
    filo.join();
    for (auto& e : errori) EXPECT_NO_THROW(if (e) std::rethrow_exception(e));
    EXPECT_EQ(archivio.Scalar(tabella), "1");
    EXPECT_EQ(archivio.Scalar("SELECT COUNT(*) FROM QZ_GUARDIE"), "0");
}

}  // namespace
}  // namespace quarzel::test
