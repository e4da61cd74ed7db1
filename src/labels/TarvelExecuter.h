#pragma once
// The base of the label printing routes' workers: one per request, it
// opens for the requesting operator the user database, the company's
// warehouse archive (with its parameter table), the label archive and the
// CRM archive, each when the worker asks for it, and closes them with
// itself. Every failure raises ETarvel with the text the terminal shows;
// the texts of the connection steps are looked up in the operator's
// language (situation 13).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Transaction.h"
#include "labels/TarvelRecords.h"
#include "platform/Errors.h"
#include "platform/Settings.h"
#include "users/KvrTabX.h"
#include "users/KvrUser.h"

namespace quarzel::warehouse {
class TTestiMessaggi;
}

namespace quarzel::labels {

QUARZEL_ERROR_KIND(ETarvel, Exception);

// The situation of the label printing texts in the translated messages.
inline constexpr int kSituazioneTarvel = 13;

// An error text as a terminal shows it: one trailing line break dropped,
// every other CR LF, CR or LF a single space.
std::string TestoErroreTerminale(std::string testo);

// The print settings take the request's operator and company where their
// own are empty, and are checked: the first missing setting's message with
// " (TiravonPrintInfo)", or "" when they are complete.
std::string CompletaTiravonPrintInfo(TTarvelTiravonPrintInfo& info, std::int32_t utente, const std::string& ditta);

class TTarvelExecuter {
public:
    explicit TTarvelExecuter(const platform::ServerEnvironment& env);
    virtual ~TTarvelExecuter();
    TTarvelExecuter(const TTarvelExecuter&) = delete;
    TTarvelExecuter& operator=(const TTarvelExecuter&) = delete;

    std::int32_t Utente = 0;
    std::string Ditta;

    users::TKvrUser& KvrUser() { return kvrUser_; }
    // The warehouse archive's parameter table (after ConnettiDovrel).
    users::TKvrTabX& KvrTabX();

    db::Connection& DBDovrel() { return dovrel_; }
    db::Connection& DBDispenser() { return dispenser_; }
    db::Connection& DBCRM() { return crm_; }

    // Snapshot units that only read, made on first use; whoever uses one
    // rolls it back when done.
    virtual db::Transaction& TransazioneDovrel();
    virtual db::Transaction& TransazioneDispenser();
    virtual db::Transaction& TransazioneCRM();

    // The operator's "Directorybin"; the report folder inside it, with a
    // trailing separator.
    virtual std::string DirectoryBin();
    virtual std::string DirectoryReport();

    virtual void ConnettiUtente();
    virtual void ConnettiDovrel();
    virtual void ConnettiDispenser();
    virtual void ConnettiCRM();

    // Sends a label script to the print server of the settings, on the
    // printer; raises ETiravonPrint (the server's settings give the time
    // limits).
    void InviaAlTiravon(const TTarvelTiravonPrintInfo& info, std::int64_t stampante, const std::string& script);
    // Checks the print server and one of its printers; raises ETiravonPrint.
    void CheckTiravon(const TTarvelTiravonPrintInfo& info, std::int64_t stampante);

protected:
    // Text `numero` of the label printing situation in the operator's
    // language, filled with the values ("%s", "%d"); `predefinito` when
    // there is none.
    virtual std::string Messaggio(int numero, const std::string& predefinito,
                                  const std::vector<std::string>& valori = {});
    // Between "Fallita connessione USER.FDB" and the error.
    std::string separatoreErroreUtente_ = "\r";

    const platform::ServerEnvironment& env_;

private:
    void ApriArchivio(db::Connection& connessione, const char* parametro, int messaggio, const char* fallita);

    users::TKvrUser kvrUser_;
    db::Connection dovrel_, dispenser_, crm_;
    std::unique_ptr<users::TKvrTabX> kvrTabX_;
    std::unique_ptr<db::Transaction> tDovrel_, tDispenser_, tCRM_;
    std::unique_ptr<warehouse::TTestiMessaggi> testi_;
};

}  // namespace quarzel::labels
