/*
 * Helpers shared by the warehouse services: field values as regional text, keys bound to one
 * archive, and the handling of a connection lost at commit. For the last, a commit that ends in
 * doubt is checked on a new attachment, and a message tells the operator what was done and what is
 * left.
 */
#include "warehouse/core/Magazzino.h"

#include <spdlog/spdlog.h>

#include "platform/Dates.h"

namespace quarzel::warehouse {

std::string TestoCampo(const db::Value& valore, const platform::RegionalSettings& regional) {
    if (valore.IsNull()) return {};
    if (valore.GetType() == db::Value::Type::Date) return platform::DateToStr(valore.AsDateTime(), regional);
    if (valore.GetType() == db::Value::Type::Timestamp) return platform::DateTimeToStr(valore.AsDateTime(), regional);
    return valore.AsString();
}

std::string ChiaveArchivio(const db::Connection& archivio, std::initializer_list<std::string_view> valori) {
    std::string chiave = archivio.DatabaseName();
    for (auto v : valori) {
        // The line break keeps values apart: {"AB", "C"} and {"A", "BC"} would otherwise give one
        // key.
        chiave += '\n';
        chiave += v;
    }
    return chiave;
}

std::string ChiavePallet(const db::Connection& archivio, const std::string& pallet) {
    return ChiaveArchivio(archivio, {"PALLET", pallet});
}

// `presente` runs on a new attachment and so sees committed data alone. An empty result means that
// both attempts failed, which is not the same as false; an error in Close also discards the answer
// and uses up an attempt.
std::optional<bool> VerificaSuNuovaConnessione(const db::Connection& archivio,
                                               const std::function<bool(db::Connection&)>& presente) {
    // The first new attachment may still meet the pool's dead ones.
    for (int tentativo = 1; tentativo <= 2; ++tentativo) {
        try {
            db::Connection verifica;
            verifica.Open(archivio.Params());
            bool esito = presente(verifica);
            verifica.Close();
            return esito;
        } catch (const std::exception& e) {
            spdlog::warn("Verifica su {} non riuscita: {}", archivio.DatabaseName(), e.what());
        }
    }
    return std::nullopt;
}

std::string MessaggioConnessionePersa(const std::string& fatto, const std::vector<std::string>& mancanti,
                                      const std::string& oggetto) {
    std::string messaggio = fatto + "\rConnessione al\rdatabase persa:";
    if (!mancanti.empty()) {
        messaggio += "\rda completare";
        for (const auto& m : mancanti) messaggio += "\r- " + m;
    }
    return messaggio + "\rRipetere la lettura\rdel " + oggetto;
}

// True means the writes are in the database, false that nobody could tell; a commit known to have
// failed raises. Callers must not treat false as "not done".
bool CommitVerificato(db::Transaction& unita, const db::Connection& archivio, std::string_view cosa,
                      const std::function<bool(db::Connection&)>& fatto) {
    try {
        unita.Commit();
        return true;
    } catch (const std::exception& e) {
        if (!db::IsLostConnection(e)) throw;
        // The commit may or may not have reached the database.
        spdlog::warn("{}: connessione persa al commit: {}", cosa, e.what());
        auto fatta = VerificaSuNuovaConnessione(archivio, fatto);
        if (!fatta) return false;
        // Rethrows the lost connection error: the check proved that the writes are missing.
        if (!*fatta) throw;
        return true;
    }
}

void AnnullaUnita(db::Transaction& unita) {
    try {
        if (unita.Active()) unita.Rollback();
    } catch (const std::exception&) {
        // the connection is gone, and the unit with it
    }
}

// Narrower than GuardiaOccupata: a key violation such as 335544665 does not count here, and
// neither does an exception that is not a database error.
bool ConflittoConAltroTerminale(const std::exception& e) {
    auto* ib = dynamic_cast<const db::EIBInterBaseError*>(&e);
    return ib && (ib->IBErrorCode() == 335544336 || ib->IBErrorCode() == 335544345);
}

}  // namespace quarzel::warehouse
