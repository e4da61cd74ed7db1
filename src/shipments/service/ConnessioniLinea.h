#pragma once
// The three archives of a warehouse line, opened for the label engine: the
// line's warehouse archive, the older warehouse archive kept beside it
// ("QUENBY.GDB", else "QUENBY.FDB", in the same folder) and the CRM archive.
// Each proxy keeps its own connection and reports how the opening went; a
// failure is a state, never an exception.
#include <string>

#include "db/Connection.h"
#include "shipments/data/FerrantClasses.h"
#include "shipments/data/FerrantTypes.h"

namespace quarzel::shipments {

enum class TStatoConnessione { scNonAvviata, scFileNonSpecificato, scFileNonTrovato, scFallita, scAvviata };

class TConnessioneProxy : public TComponenteBase {
public:
    explicit TConnessioneProxy(PDataModuleFerrant dataModule) : TComponenteBase(dataModule) {}
    // Opens `fileArchivio` (with "dati.ini" beside it) unless it is already
    // open; the new state is kept in Stato and returned.
    TStatoConnessione AvviaConnessione(const std::string& fileArchivio);

    db::Connection Database;
    std::string FileArchivio;  // the file last asked for
    TStatoConnessione Stato = TStatoConnessione::scNonAvviata;
};

class TConnessioniLinea : public TComponenteBase {
public:
    explicit TConnessioniLinea(PDataModuleFerrant dataModule)
        : TComponenteBase(dataModule),
          ConnessioneDovrel(dataModule),
          ConnessioneQuenby(dataModule),
          ConnessioneCRM(dataModule) {}
    // Copies the line and opens its three archives; the caller reads the states.
    void AvviaConnessioni(const TLineeDovrelRecord& linea);

    TConnessioneProxy ConnessioneDovrel;
    TConnessioneProxy ConnessioneQuenby;
    TConnessioneProxy ConnessioneCRM;
    TLineeDovrelRecord Linea;
};

}  // namespace quarzel::shipments
