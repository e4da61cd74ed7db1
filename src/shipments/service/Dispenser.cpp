/*
 * Finds which archive serves a shipment, opens it and derives the shipment's label status from the
 * rows stored there; a separate class tells whether two terminals are correlated. TDispenserProxy
 * picks the archive by ModalitaSede and keeps the connection open between calls.
 * TVerificaStatusTarvel::Get goes through it before reading, using a proxy lent by the caller or
 * one of its own. The shipment database is read in short snapshot transactions that are rolled
 * back afterwards.
 */
#include "shipments/service/Dispenser.h"

#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {

namespace {
// A snapshot (concurrency) unit, not started.
db::TransactionOptions Snapshot() { return {2}; }
}  // namespace

TDispenserProxy::TDispenserProxy(PDataModuleFerrant dataModule)
    : TComponenteBase(dataModule), ModalitaSede(dataModule->GetModalitaSede()) {}

// The statements run on snapshot_, so they are released before it is rolled back and destroyed.
TDispenserProxy::~TDispenserProxy() {
    spedizione_.reset();
    terminal_.reset();
    linea_.reset();
    if (snapshot_ && snapshot_->Active()) snapshot_->Rollback();
}

// Creates the transaction on first use but does not start it; the callers do. The qualified
// shipments::Snapshot() is needed because this method hides the free function of the same name.
db::Transaction& TDispenserProxy::Snapshot() {
    if (!snapshot_) {
        DataModule->CheckDatabaseFerrant();
        snapshot_ = std::make_unique<db::Transaction>(DataModule->DatabaseFerrant, shipments::Snapshot());
    }
    return *snapshot_;
}

// The statement is built once and then kept, so sql counts only on the first call and each q must
// always be paired with the same text. It is returned closed, ready for new parameters.
db::Query& TDispenserProxy::Istruzione(std::unique_ptr<db::Query>& q, const char* sql) {
    if (!q) q = std::make_unique<db::Query>(Snapshot(), sql);
    q->Close();
    return *q;
}

void TDispenserProxy::CheckDBZembra() {
    std::string archivio = DataModule->GetArchivioZembra();
    if (archivio.empty()) throw EDispenser("Posizione Archivio Zembra non configurata");
    Connetti(archivio);
}

// The shipment's warehouse line takes precedence; the departure terminal is consulted only when
// LINEADOVREL is null. A missing record or an archive that is not configured raises EDispenser.
void TDispenserProxy::CheckDaSpedizione(std::int32_t idSpedizione) {
    auto& t = Snapshot();
    if (!t.Active()) t.Start();
    db::RollbackOnExit fine(t);

    auto& spedizione = Istruzione(spedizione_,
                                  "SELECT\n  LINEADOVREL,\n  TERMINALDIPARTENZA\nFROM\n  SPEDIZ\nWHERE\n"
                                  "  IDSPEDIZIONE=:IDSPEDIZIONE");
    spedizione.SetInteger("IDSPEDIZIONE", idSpedizione).Open();
    if (spedizione.Eof())
        throw EDispenser("Spedizione Id " + std::to_string(idSpedizione) + " non trovata in archivio");
    const auto& linea = spedizione.FieldByName("LINEADOVREL");
    if (!linea.IsNull()) {
        // The id is copied out before Close, because linea refers to a field of the open query.
        std::int32_t id = static_cast<std::int32_t>(linea.AsInteger());
        spedizione.Close();
        CheckDaLineaDovrel(id);
        return;
    }
    std::string codice = spedizione.FieldByName("TERMINALDIPARTENZA").AsString();
    spedizione.Close();

    auto& terminal = Istruzione(terminal_, "SELECT\n  ARCHIVIO_DISPENSER\nFROM\n  TERMINAL\nWHERE\n  CODICE=:CODICE");
    terminal.SetString("CODICE", codice).Open();
    if (terminal.Eof()) throw EDispenser("Terminal codice \"" + codice + "\" non trovato in archivio");
    std::string archivio = terminal.FieldByName("ARCHIVIO_DISPENSER").AsString();
    terminal.Close();
    if (archivio.empty()) throw EDispenser("Terminal codice \"" + codice + "\" senza Arc. Dispenser configurato");
    Connetti(archivio);
}

void TDispenserProxy::CheckDaLineaDovrel(std::int32_t id) {
    auto& t = Snapshot();
    // When called from CheckDaSpedizione the transaction is already active, so avviata is false
    // and the rollback is left to that caller. Called directly, this method starts and ends it
    // itself.
    const bool avviata = !t.Active();
    if (avviata) t.Start();
    db::RollbackOnExit fine(t, avviata);

    auto& linea = Istruzione(linea_, "SELECT\n  ARCHIVIO_DISPENSER\nFROM\n  LINEEDOVREL\nWHERE\n  ID=:ID");
    linea.SetInteger("ID", id).Open();
    if (linea.Eof()) throw EDispenser("Linea Dovrel Id " + std::to_string(id) + " non trovata in archivio");
    std::string archivio = linea.FieldByName("ARCHIVIO_DISPENSER").AsString();
    linea.Close();
    if (archivio.empty())
        throw EDispenser("Linea Dovrel Id " + std::to_string(id) + " senza Arc. Dispenser configurato");
    Connetti(archivio);
}

void TDispenserProxy::Connetti(const std::string& file) {
    if (file == fileAperto_ && Database.Connected()) return;
    // The name is forgotten before the attempt and set again only on success, so a failed opening
    // is not taken for an open archive and the next call tries again.
    fileAperto_.clear();
    try {
        users::ApriDatabaseDaPercorso(Database, file, DataModule->Ambiente().database);
    } catch (const std::exception& e) {
        throw EDispenser(std::string("Fallita connessione Archivio Zembra\r") + e.what());
    }
    fileAperto_ = file;
}

// ---------------------------------------------------------------------------

TVerificaStatusTarvel::TVerificaStatusTarvel(PDataModuleFerrant dataModule, TDispenserProxy* proxy)
    : TComponenteBase(dataModule), proxy_(proxy) {}

TVerificaStatusTarvel::~TVerificaStatusTarvel() = default;

// A proxy given to the constructor is used but not owned, so it must outlive this object. Without
// one, the first call creates it.
TDispenserProxy& TVerificaStatusTarvel::DispenserProxy() {
    if (!proxy_) {
        proprio_ = std::make_unique<TDispenserProxy>(DataModule);
        proxy_ = proprio_.get();
    }
    return *proxy_;
}

void TDispenserProxy::CheckPerSpedizione(std::int32_t idSpedizione) {
    // Mode 0 uses the one configured archive whatever the shipment, and mode 1 looks it up from
    // the shipment; in other modes no archive is opened here.
    if (ModalitaSede == 0)
        CheckDBZembra();
    else if (ModalitaSede == 1)
        CheckDaSpedizione(idSpedizione);
}

// False means only that the archive could not be reached. A shipment without a header there is a
// valid answer: true, with splNessunaStampa and ZembraT_Id at 0. Database errors after the
// connection are not caught here and reach the caller.
bool TVerificaStatusTarvel::Get(std::int32_t idSpedizione, TStatusTarvel& status) {
    status = TStatusTarvel::splNessunaStampa;
    ZembraT_Id = 0;
    auto& proxy = DispenserProxy();
    try {
        proxy.CheckPerSpedizione(idSpedizione);
    } catch (const std::exception&) {
        return false;
    }

    // A unit of its own for each call, so every call sees the archive as
    // committed at that moment; it changes nothing and is rolled back.
    db::Transaction t(proxy.Database, {2});
    t.Start();
    // The queries below are declared after this guard, so they are destroyed before it rolls back.
    db::RollbackOnExit fine(t);
    {
        db::Query testata(t, "SELECT\n  ID,\n  MANIFEST\nFROM\n  ZEMBRAT\nWHERE\n  ID_SPEDIZIONE=:ID_SPEDIZIONE");
        testata.SetInteger("ID_SPEDIZIONE", idSpedizione).Open();
        if (testata.Eof()) return true;
        ZembraT_Id = static_cast<std::int32_t>(testata.FieldByName("ID").AsInteger());
        if (!testata.FieldByName("MANIFEST").IsNull()) {
            status = TStatusTarvel::splManifest;
            return true;
        }
    }
    db::Query righe(t, "SELECT\n  REPORT_CUSTOM,\n  REPORT_ETICHETTA,\n  DATAORASTAMPA\nFROM\n  ZEMBRAR\nWHERE\n"
                       "  TESTATA=:TESTATA");
    righe.SetInteger("TESTATA", ZembraT_Id).Open();
    bool script = false;
    // One printed row settles the status at once: a first row with only a report and a second with
    // DATAORASTAMPA give splEticStampate. Without a printed row, a single report is enough for
    // splEticPronte, and a header without rows ends as splDispenserSenzaEtic.
    for (; !righe.Eof(); righe.Next()) {
        if (!righe.FieldByName("REPORT_CUSTOM").IsNull() || !righe.FieldByName("REPORT_ETICHETTA").IsNull())
            script = true;
        if (!righe.FieldByName("DATAORASTAMPA").IsNull()) {
            status = TStatusTarvel::splEticStampate;
            return true;
        }
    }
    status = script ? TStatusTarvel::splEticPronte : TStatusTarvel::splDispenserSenzaEtic;
    return true;
}

// ---------------------------------------------------------------------------

TValidazioneTerminal::TValidazioneTerminal(PDataModuleFerrant dataModule) : TComponenteBase(dataModule) {}

// The query is released before the transaction it runs on.
TValidazioneTerminal::~TValidazioneTerminal() {
    conta_.reset();
    if (transazione_ && transazione_->Active()) transazione_->Rollback();
}

// The pair has a direction: A to B does not imply B to A. An empty code gives false without
// touching the database.
bool TValidazioneTerminal::HasCorrelazione(const std::string& terminalPartenza, const std::string& terminalArrivo) {
    if (terminalPartenza.empty() || terminalArrivo.empty()) return false;
    if (!transazione_) {
        DataModule->CheckDatabaseFerrant();
        transazione_ = std::make_unique<db::Transaction>(DataModule->DatabaseFerrant, Snapshot());
        conta_ = std::make_unique<db::Query>(*transazione_,
                                             "SELECT\n  COUNT(*)\nFROM\n  CORRELAZIONITERMINAL\nWHERE\n"
                                             "  TERMINALPARTENZA=:TERMINALPARTENZA\n  AND\n"
                                             "  TERMINALARRIVO=:TERMINALARRIVO");
    }
    // Starting anew on each call gives a fresh snapshot, so correlations committed since the last
    // call are seen. The guard below ends the transaction on every exit, which is why it can be
    // started here without a check.
    transazione_->Start();
    db::RollbackOnExit fine(*transazione_);
    conta_->Close();
    conta_->SetString("TERMINALPARTENZA", terminalPartenza).SetString("TERMINALARRIVO", terminalArrivo).Open();
    bool trovata = !conta_->Eof() && conta_->Field(0).AsInteger() > 0;
    conta_->Close();
    return trovata;
}

}  // namespace quarzel::shipments
