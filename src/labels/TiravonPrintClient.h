#pragma once
// The print server's client: label scripts and printer checks go to the
// print server, which owns the printers (each known by its number), as JSON
// over HTTP; its answer is the usual envelope, "Status" "0" a refusal.
#include <cstdint>
#include <string>

#include "platform/Errors.h"
#include "labels/TarvelRecords.h"
#include "platform/HttpClient.h"

namespace quarzel::labels {

QUARZEL_ERROR_KIND(ETiravonPrint, Exception);

// How long the print server may take by default: 8 s to connect and 16 s in
// all (libcurl has no separate read limit: 8 s to connect plus 8 s to answer).
platform::HttpClientSettings LimitiTiravon();

class TTarvelTiravonPrintClient {
public:
    std::string ServerURL;
    std::int32_t Operatore = 0;
    std::string Ditta;
    std::int64_t NumeroStampante = 0;
    // Time limits ([STAMPA] of the server's settings; LimitiTiravon() by default).
    platform::HttpClientSettings Limiti = LimitiTiravon();

    // Raise ETiravonPrint with the settings' message, the transport's text or
    // the print server's refusal.
    // Server, operator and company of the print settings.
    void Assign(const TTarvelTiravonPrintInfo& info) {
        ServerURL = info.Server;
        Operatore = info.UtenteId;
        Ditta = info.Ditta;
    }

    void RichiediStampa(const std::string& script);
    void RichiediCheck();

private:
    void Valida() const;
    void Invia(const std::string& risorsa, const std::string& corpo);
};

}  // namespace quarzel::labels
