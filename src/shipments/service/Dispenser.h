#pragma once
// The way into the label archive (the "dispenser" archive that holds the
// label headers ZEMBRAT and rows ZEMBRAR) and the check of terminal pairs:
// the proxy that connects the archive a shipment belongs to (one central
// archive, or one per site chosen through the shipment's warehouse line or
// departure terminal), how far a shipment's labels have got, and whether a
// departure and an arrival terminal are correlated.
#include <cstdint>
#include <memory>
#include <string>

#include "db/Connection.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "platform/Errors.h"
#include "shipments/data/FerrantClasses.h"

namespace quarzel::shipments {

// The label archive cannot be reached for a shipment; the message says why.
QUARZEL_ERROR_KIND(EDispenser, Exception);

enum class TStatusTarvel {
    splNessunaStampa,       // no label header for the shipment
    splDispenserSenzaEtic,  // a header, but no row carries a label script
    splEticPronte,          // scripts present, none printed
    splEticStampate,        // at least one row has a print time
    splManifest             // the header is on a manifest
};

class TDispenserProxy : public TComponenteBase {
public:
    explicit TDispenserProxy(PDataModuleFerrant dataModule);
    ~TDispenserProxy() override;

    // Each connects the archive it names (nothing happens when it is the
    // one already open and its connection is up) or raises EDispenser.
    void CheckDBZembra();                         // the central archive, "ArchivioZembra"
    void CheckDaSpedizione(std::int32_t idSpedizione);  // the shipment's line, else its departure terminal
    void CheckDaLineaDovrel(std::int32_t id);
    // The archive of a shipment's labels as the installation keeps them:
    // the central one, or in site mode the shipment's.
    void CheckPerSpedizione(std::int32_t idSpedizione);

    // 0 one central archive, 1 one archive per site (read at creation).
    int ModalitaSede = 0;
    db::Connection Database;
    const std::string& FileAperto() const { return fileAperto_; }

private:
    void Connetti(const std::string& file);
    db::Transaction& Snapshot();
    db::Query& Istruzione(std::unique_ptr<db::Query>& q, const char* sql);

    std::string fileAperto_;
    std::unique_ptr<db::Transaction> snapshot_;
    std::unique_ptr<db::Query> spedizione_, terminal_, linea_;
};

class TVerificaStatusTarvel : public TComponenteBase {
public:
    // `proxy`: the owner's archive connection (not owned); none makes one on first use.
    explicit TVerificaStatusTarvel(PDataModuleFerrant dataModule, TDispenserProxy* proxy = nullptr);
    ~TVerificaStatusTarvel() override;

    // The labels' status as committed now; false (and splNessunaStampa)
    // when the archive cannot be reached. Errors of its own reads raise.
    bool Get(std::int32_t idSpedizione, TStatusTarvel& status);

    TDispenserProxy& DispenserProxy();
    std::int32_t ZembraT_Id = 0;  // the header found by the last Get, 0 when none

private:
    std::unique_ptr<TDispenserProxy> proprio_;
    TDispenserProxy* proxy_;
};

class TValidazioneTerminal : public TComponenteBase {
public:
    explicit TValidazioneTerminal(PDataModuleFerrant dataModule);
    ~TValidazioneTerminal() override;
    // True when the pair is in CORRELAZIONITERMINAL; false for an empty code
    // without touching the database.
    bool HasCorrelazione(const std::string& terminalPartenza, const std::string& terminalArrivo);

private:
    std::unique_ptr<db::Transaction> transazione_;
    std::unique_ptr<db::Query> conta_;
};

}  // namespace quarzel::shipments
