/*
 * Gives the label workers their shared base: database connections, read transactions, message
 * texts and calls to the Tiravon print client. The connections build on one another.
 * ConnettiUtente opens the user database, whose parameters tell ConnettiDovrel where its archive
 * is, and the Dovrel parameter table in turn gives the paths of the Dispenser and CRM archives.
 * Failures are raised as ETarvel with a text from Messaggio, which falls back to its built-in
 * wording. The destructor ends open transactions before it closes the connections.
 */
#include "labels/TarvelExecuter.h"

#include <spdlog/spdlog.h>

#include <filesystem>

#include "labels/TiravonPrintClient.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "users/KvrDBUtility.h"
#include "users/LumbIni22.h"
#include "warehouse/core/TestiMessaggi.h"

namespace quarzel::labels {

// Makes an error text fit on one line: one trailing line break is dropped, and each one left
// becomes a space. "A\r\nB\r\n" gives "A B", while "A\n\n" keeps a space at its end.
std::string TestoErroreTerminale(std::string testo) {
    if (testo.ends_with("\r\n"))
        testo.resize(testo.size() - 2);
    else if (!testo.empty() && (testo.back() == '\r' || testo.back() == '\n'))
        testo.pop_back();
    std::string out;
    out.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] == '\r' || testo[i] == '\n') {
            // A CR LF pair is one break, so its second character is skipped; otherwise it would
            // leave two spaces.
            if (testo[i] == '\r' && i + 1 < testo.size() && testo[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += testo[i];
        }
    }
    return out;
}

// Fills in only a missing user or company, so values sent with the request win, and then checks
// the result. The filling must come first, or a request relying on the defaults would be refused.
// An empty return means the info is complete.
std::string CompletaTiravonPrintInfo(TTarvelTiravonPrintInfo& info, std::int32_t utente, const std::string& ditta) {
    if (info.UtenteId == 0) info.UtenteId = utente;
    if (info.Ditta.empty()) info.Ditta = ditta;
    std::string errore = info.Errore();
    return errore.empty() ? errore : errore + " (TiravonPrintInfo)";
}

// Names only the first missing field, in this order. Both printers must be set, even for a job
// that uses one.
std::string TTarvelTiravonPrintInfo::Errore() const {
    if (UtenteId == 0) return "Utente mancante o non valido";
    if (Ditta.empty()) return "Ditta mancante o non valorizzato";
    if (Server.empty()) return "Server mancante o non valorizzato";
    if (Stampante1 == 0) return "Stampante1 mancante o non valida";
    if (Stampante2 == 0) return "Stampante2 mancante o non valida";
    return {};
}

bool TTarvelListaUscita::HasData() const {
    return ListaPrelievo != 0 || !Depositante.empty() || !Linea.empty() || !ListaPrelievoReplica.empty();
}

// A replica list code on either side decides in place of the list number. List 12 with replica
// "R1" equals list 13 with "R1", but differs from list 12 without a replica.
bool TTarvelListaUscita::IsEqual(const TTarvelListaUscita& altra) const {
    const bool stessaLista = !ListaPrelievoReplica.empty() || !altra.ListaPrelievoReplica.empty()
                                 ? ListaPrelievoReplica == altra.ListaPrelievoReplica
                                 : ListaPrelievo == altra.ListaPrelievo;
    return stessaLista && Depositante == altra.Depositante && Linea == altra.Linea;
}

TTarvelExecuter::TTarvelExecuter(const platform::ServerEnvironment& env) : env_(env), kvrUser_(env.database) {}

TTarvelExecuter::~TTarvelExecuter() {
    // Units still open only read: they end without writing anything, and
    // a connection already lost is no failure of the answer given.
    for (auto* t : {&tDovrel_, &tDispenser_, &tCRM_}) {
        // Each unit has its own try, so one failed rollback neither stops the others nor lets an
        // exception leave the destructor.
        try {
            if (*t && (*t)->Active()) (*t)->Rollback();
        } catch (const std::exception& e) {
            spdlog::warn("Tarvel: chiusura di una lettura non riuscita: {}", e.what());
        }
        t->reset();
    }
    // Built on dovrel_, so it goes before that connection is closed; testi_ may likewise point at
    // the user database.
    kvrTabX_.reset();
    testi_.reset();
    for (auto* c : {&dovrel_, &dispenser_, &crm_}) {
        try {
            c->Close();
        } catch (const std::exception& e) {
            spdlog::warn("Tarvel: chiusura di {} non riuscita: {}", c->DatabaseName(), e.what());
        }
    }
}

users::TKvrTabX& TTarvelExecuter::KvrTabX() {
    if (!kvrTabX_) kvrTabX_ = std::make_unique<users::TKvrTabX>(dovrel_);
    return *kvrTabX_;
}

namespace {

std::unique_ptr<db::Transaction> Snapshot(db::Connection& connessione) {
    return users::CreaTransazione(connessione, {2, 8});  // concurrency, read only
}

}  // namespace

// Calls share one transaction, and so one view of the data, for as long as it stays active. Once
// it has ended, the next call restarts the same object on a newer view.
db::Transaction& TTarvelExecuter::TransazioneDovrel() {
    if (!tDovrel_) tDovrel_ = Snapshot(dovrel_);
    if (!tDovrel_->Active()) tDovrel_->Start();
    return *tDovrel_;
}

db::Transaction& TTarvelExecuter::TransazioneDispenser() {
    if (!tDispenser_) tDispenser_ = Snapshot(dispenser_);
    if (!tDispenser_->Active()) tDispenser_->Start();
    return *tDispenser_;
}

db::Transaction& TTarvelExecuter::TransazioneCRM() {
    if (!tCRM_) tCRM_ = Snapshot(crm_);
    if (!tCRM_->Active()) tCRM_->Start();
    return *tCRM_;
}

// The default text is formatted first, so that a failed lookup still has a complete message to
// return and never hides the error being reported.
std::string TTarvelExecuter::Messaggio(int numero, const std::string& predefinito,
                                       const std::vector<std::string>& valori) {
    const std::string testo = text::Formatta(predefinito, valori);
    try {
        if (!testi_) {
            // The source of the texts is chosen at the first message and then kept, even if the
            // user database is opened later.
            if (kvrUser_.DBUser.Connected()) {
                testi_ = std::make_unique<warehouse::TTestiMessaggi>(&kvrUser_.DBUser, Utente);
            } else {
                // Before the user database is open (a refused request): it
                // is opened for the lookup, when the terminal file names it.
                const platform::ServerEnvironment& env = env_;
                testi_ = std::make_unique<warehouse::TTestiMessaggi>(
                    [&env]() -> std::unique_ptr<db::Connection> {
                        try {
                            return users::TLumbIni22(env, users::kIniTerminali, env.home.string()).DatabaseOsvelUser();
                        } catch (const std::exception&) {
                            return nullptr;
                        }
                    },
                    Utente);
            }
        }
        return testi_->TestoMessaggio(kSituazioneTarvel, numero, valori, testo);
    } catch (const std::exception& e) {
        spdlog::warn("Tarvel: testo {} non letto: {}", numero, e.what());
        return testo;
    }
}

std::string TTarvelExecuter::DirectoryBin() {
    std::string bin = kvrUser_.GetParamDevaZid("Directorybin");
    if (bin.empty()) throw ETarvel(Messaggio(1, "Parametro \"%s\" non configurato nel OsvelUser", {"Directorybin"}));
    return bin;
}

std::string TTarvelExecuter::DirectoryReport() { return users::path::CartellaReport(DirectoryBin()); }

void TTarvelExecuter::ConnettiUtente() {
    const std::filesystem::path ini = env_.home / users::kIniTerminali;
    std::error_code ec;
    // With the error code overload, a path that cannot be examined counts as not found instead of
    // raising a filesystem error.
    if (!std::filesystem::is_regular_file(ini, ec))
        throw ETarvel(Messaggio(2, "File \"%s\" non trovato", {ini.string()}));
    users::TDBConnectionInfo info;
    users::LeggiConnessioneIni(platform::IniFile::Load(ini), "CONFIG", info);
    try {
        kvrUser_.ConnettiDB(info);
    } catch (const std::exception& e) {
        // A derived worker can change the separator, for instance to a line break that puts the
        // cause on its own line.
        throw ETarvel(Messaggio(3, "Fallita connessione USER.FDB") + separatoreErroreUtente_ + e.what());
    }
    try {
        kvrUser_.SetCodiceUtente(Utente);
    } catch (const std::exception&) {
        std::string nome;
        // The database name only enriches the message: if it cannot be built it stays empty, and
        // the unknown user is still what gets reported.
        try {
            nome = users::StringaConnessione(info);
        } catch (const std::exception&) {
        }
        throw ETarvel(Messaggio(4, "Utente %d non trovato nello USER.FDB (\"%s\")", {std::to_string(Utente), nome}));
    }
    kvrUser_.DittaUtente = Ditta;
}

// Needs ConnettiUtente first, since the archive path is a parameter of the connected user.
void TTarvelExecuter::ConnettiDovrel() {
    const std::string archivio = kvrUser_.GetParamDevaZid("Archivio");
    if (archivio.empty())
        throw ETarvel(
            Messaggio(5, "Parametro \"%s\" non trovato o non valorizzato nel DevaZidIni dell'utente", {"Archivio"}));
    try {
        users::ApriDatabaseDaPercorso(dovrel_, archivio, env_.database);
    } catch (const std::exception& e) {
        throw ETarvel(Messaggio(6, "Fallita connessione DB Dovrel: ") + e.what());
    }
    // Outside the try, so a failure here is not reported as a failed connection.
    KvrTabX();
}

// Requires the Dovrel archive to be open, because the path is read from its parameter table. The
// caller's message number and text serve only a failed opening; a missing path is message 7 for
// every archive.
void TTarvelExecuter::ApriArchivio(db::Connection& connessione, const char* parametro, int messaggio,
                                   const char* fallita) {
    const std::string percorso = KvrTabX().GetParametroTesto(parametro, 0);
    if (percorso.empty())
        throw ETarvel(Messaggio(7, "Parametro \"%s\" non trovato o non valorizzato nel TABX dell'archivio Dovrel",
                                {parametro}));
    try {
        users::ApriDatabaseDaPercorso(connessione, percorso, env_.database);
    } catch (const std::exception& e) {
        throw ETarvel(Messaggio(messaggio, fallita) + e.what());
    }
}

void TTarvelExecuter::ConnettiDispenser() {
    ApriArchivio(dispenser_, "ArchivioDispenser", 8, "Fallita connessione DB Dispenser: ");
}

void TTarvelExecuter::ConnettiCRM() { ApriArchivio(crm_, "ArchivioCRM", 9, "Fallita connessione DB CRM: "); }

namespace {

// Builds a fresh client for each call. The printer and limits are set after Assign, so the
// caller's choice stands whatever the info carries.
TTarvelTiravonPrintClient Client(const TTarvelTiravonPrintInfo& info, std::int64_t stampante,
                                 const platform::HttpClientSettings& limiti) {
    TTarvelTiravonPrintClient client;
    client.Assign(info);
    client.NumeroStampante = stampante;
    client.Limiti = limiti;
    return client;
}

}  // namespace

void TTarvelExecuter::InviaAlTiravon(const TTarvelTiravonPrintInfo& info, std::int64_t stampante,
                                     const std::string& script) {
    Client(info, stampante, env_.stampa).RichiediStampa(script);
}

// Uses the same client setup as a real print, so the check goes out with the same info, printer
// and limits.
void TTarvelExecuter::CheckTiravon(const TTarvelTiravonPrintInfo& info, std::int64_t stampante) {
    Client(info, stampante, env_.stampa).RichiediCheck();
}

}  // namespace quarzel::labels
