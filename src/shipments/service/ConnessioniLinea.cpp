#include "shipments/service/ConnessioniLinea.h"

#include <filesystem>
#include <system_error>

#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {

namespace {
// Lines name their archives as the warehouse's machines see them (often with
// backslashes); the check looks at the same file from here.
bool EsisteFile(const std::string& file) {
    std::error_code ec;
    return std::filesystem::exists(users::path::LocalPath(file), ec);
}
}  // namespace

TStatoConnessione TConnessioneProxy::AvviaConnessione(const std::string& fileArchivio) {
    if (fileArchivio.empty()) return Stato = TStatoConnessione::scFileNonSpecificato;
    // The label engine asks again for every shipment of the same line: an open
    // connection to the same file is reused. A file whose last attempt failed
    // is tried again, so that the state never reports a connection that is
    // not there.
    if (fileArchivio == FileArchivio && Database.Connected()) return Stato = TStatoConnessione::scAvviata;
    FileArchivio = fileArchivio;
    try {
        users::ApriDatabaseDaPercorso(Database, fileArchivio, DataModule->Ambiente().database);
        Stato = TStatoConnessione::scAvviata;
    } catch (...) {
        // Whatever went wrong, no connection to another file may stay behind
        // under this file's name.
        try {
            Database.Close();
        } catch (...) {
        }
        Stato = TStatoConnessione::scFallita;
    }
    return Stato;
}

void TConnessioniLinea::AvviaConnessioni(const TLineeDovrelRecord& linea) {
    Linea = linea;
    const std::string& archivio = Linea.FileArchivio;
    ConnessioneDovrel.AvviaConnessione(archivio);

    // The older archive sits beside the line's archive, under either extension.
    std::string quenby;
    if (!archivio.empty()) {
        const std::string cartella = users::path::ExtractFilePath(archivio);
        quenby = cartella + "QUENBY.GDB";
        if (!EsisteFile(quenby)) quenby = cartella + "QUENBY.FDB";
    }
    ConnessioneQuenby.AvviaConnessione(quenby);

    ConnessioneCRM.AvviaConnessione(Linea.Archivio_CRM);
}

}  // namespace quarzel::shipments
