#include "warehouse/core/GuardieDb.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>

#include "db/Query.h"
#include "users/KvrDBUtility.h"
#include "warehouse/core/GuardieSchema.h"

namespace quarzel::warehouse {

namespace {

constexpr const char* kTabella = "QZ_GUARDIE";

// Archives (as this process names them) known to have the table: a claim
// then costs one statement. Creation runs outside the lock, so two claims
// meeting an archive without the table both try, as two servers would.
std::mutex mutexPronti;
std::set<std::string> pronti;

void Prepara(db::Connection& archivio) {
    {
        std::lock_guard lock(mutexPronti);
        if (pronti.count(archivio.DatabaseName())) return;
    }
    if (users::CreaTabellaSeManca(archivio, kTabella, kSchemaGuardie))
        spdlog::info("Tabella {} creata in {}", kTabella, archivio.DatabaseName());
    std::lock_guard lock(mutexPronti);
    pronti.insert(archivio.DatabaseName());
}

std::uint64_t Fnv1a64(std::string_view testo) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : testo) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

TGuardieDb::TGuardieDb(db::ConnectParams archivio, std::chrono::seconds attesaMassima)
    : archivio_(std::move(archivio)), attesaMassima_(attesaMassima) {}

TGuardieDb::~TGuardieDb() { Rilascia(); }

std::string TGuardieDb::Chiave(std::string_view tipo, std::initializer_list<std::string_view> valori) {
    std::string chiave(tipo);
    for (auto v : valori) {
        chiave += '\n';
        chiave += v;
    }
    return chiave;
}

std::string TGuardieDb::ChiaveColonna(std::string_view chiave) {
    if (chiave.size() <= kLunghezzaChiave) return std::string(chiave);
    char hash[18];
    std::snprintf(hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(Fnv1a64(chiave)));
    std::size_t lunghezza = kLunghezzaChiave - 17;
    // Not in the middle of a UTF-8 character: the column holds characters.
    while (lunghezza > 0 && (static_cast<unsigned char>(chiave[lunghezza]) & 0xC0) == 0x80) --lunghezza;
    return std::string(chiave.substr(0, lunghezza)) + hash;
}

void TGuardieDb::Prendi(std::string_view chiave) {
    if (!connessione_) {
        auto connessione = std::make_unique<db::Connection>();
        connessione->Open(archivio_);
        try {
            Prepara(*connessione);
        } catch (...) {
            try {
                connessione->Close();
            } catch (...) {
            }
            throw;
        }
        connessione_ = std::move(connessione);
    }
    if (!transazione_) {
        // write, wait, read committed, rec_version
        transazione_ = std::make_unique<db::Transaction>(*connessione_, db::TransactionOptions{6, 9, 15, 17});
        transazione_->SetLockTimeout(static_cast<unsigned>(attesaMassima_.count()));
    }
    transazione_->Start();
    // The row of a key nobody holds is not there (nothing is ever
    // committed): the insert waits for another holder's uncommitted one in
    // the primary key. A committed row is updated, and that waits the same.
    db::Query q(*transazione_, "UPDATE OR INSERT INTO QZ_GUARDIE (CHIAVE) VALUES (:CHIAVE) MATCHING (CHIAVE)");
    q.SetString("CHIAVE", ChiaveColonna(chiave));
    q.ExecSQL();
}

void TGuardieDb::Rilascia() {
    if (transazione_) {
        try {
            transazione_->Rollback();
        } catch (const std::exception& e) {
            spdlog::warn("Rilascio delle guardie su {}: {}", archivio_.database, e.what());
        }
        transazione_.reset();
    }
    if (connessione_) {
        try {
            connessione_->Close();
        } catch (const std::exception& e) {
            spdlog::warn("Chiusura della connessione delle guardie su {}: {}", archivio_.database, e.what());
        }
        connessione_.reset();
    }
}

bool GuardiaOccupata(const std::exception& e) {
    auto* ib = dynamic_cast<const db::EIBInterBaseError*>(&e);
    if (!ib) return false;
    switch (ib->IBErrorCode()) {
        case 335544336:  // deadlock
        case 335544510:  // lock time-out on wait transaction
        // A wait in the primary key that ends while the holder is still
        // there (time-out, deadlock) is reported as a violation of it.
        case 335544665:  // violation of PRIMARY or UNIQUE KEY constraint
        case 335544349:  // attempt to store duplicate value
            return true;
        default:
            return false;
    }
}

}  // namespace quarzel::warehouse
