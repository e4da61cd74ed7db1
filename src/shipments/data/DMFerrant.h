#pragma once
// The shipment side's data module: one per request, with the configured
// back-office user, the shipment database and, on demand, the partner
// database, and typed access to the system parameters in the shipment
// database's TABX.
#include <map>
#include <memory>
#include <string>

#include "db/Connection.h"
#include "platform/Dates.h"
#include "platform/Settings.h"
#include "users/KvrDBUtility.h"
#include "users/KvrTabX.h"
#include "users/KvrUser.h"

namespace quarzel::shipments {

using platform::TDateTime;

enum class TModoGenIDSpedizione { mgsGeneratoreFerrant = 0, mgsGeneratoreMalvora = 1 };
enum class TModoContaSpediz2 { mcsGeneratoreFerrant = 0, mcsGeneratoreMalvora = 1 };
enum class TStEticLDV_TipoEtichettaTarvel { tepStandard = 0, tepCustom = 1 };

class TDataModuleFerrant {
public:
    explicit TDataModuleFerrant(const platform::ServerEnvironment& env);
    ~TDataModuleFerrant();  // closes its connections, committing what is still open
    TDataModuleFerrant(const TDataModuleFerrant&) = delete;
    TDataModuleFerrant& operator=(const TDataModuleFerrant&) = delete;

    db::Connection DatabaseFerrant;
    db::Connection DatabaseZembra;
    db::Connection DatabaseMalvora;
    users::TKvrUser KvrUser;
    users::TKvrTabX& KvrTabX();  // on DatabaseFerrant, made on first use

    std::string NomeProgetto() const { return KvrUser.DittaUtente; }
    const platform::ServerEnvironment& Ambiente() const { return env_; }
    std::string Archivio();    // user parameter "Archivio"
    std::string BinDir();      // user parameter "Directory bin" (or "Directorybin")
    std::string TabTempDir();  // user parameter "Directory tabelle temporanee"

    // Open, or raise with the messages of the data module.
    void CheckDatabaseFerrant();
    void CheckDatabaseMalvora();
    int GetNumUser() const { return KvrUser.CodiceUtente; }
    std::string GetNomeUser() const { return KvrUser.NomeUtente; }
    db::Connection& GetDatabaseFerrant() { return DatabaseFerrant; }
    db::Connection& GetDatabaseMalvora() { return DatabaseMalvora; }
    // The columns of a table of one of this request's connections, read
    // from the database once and kept for the request.
    const users::TCampoSQLList& CampiTabellaInCache(db::Connection& connection, const std::string& tabella);
    // BinDir + "report" + separator + file name, with a separator after
    // BinDir when it has none, and "Report" when that is how the folder is
    // spelled on this machine.
    std::string GetFileReport(const std::string& fileName);

    // System parameters: GetP returns the typed value by its read rule;
    // SetP stores it and returns false with the error's message instead of
    // raising. Texts are stored as they are, integers in decimal,
    // enumerations as their code, Booleans as "1"/"0".
#define QUARZEL_PARAMETRO_TESTO(Nome)   \
    std::string Get##Nome();            \
    bool Set##Nome(const std::string& valore, std::string& errore);
#define QUARZEL_PARAMETRO(Nome, Tipo) \
    Tipo Get##Nome();                 \
    bool Set##Nome(Tipo valore, std::string& errore);
    QUARZEL_PARAMETRO_TESTO(ArchivioZembra)
    QUARZEL_PARAMETRO(ModoGenIDSpediz, TModoGenIDSpedizione)
    QUARZEL_PARAMETRO_TESTO(ArchivioMalvora)
    QUARZEL_PARAMETRO_TESTO(Riepil_TerminalCorrente)
    QUARZEL_PARAMETRO(MostraOrdDovrelDaEvadere, bool)
    QUARZEL_PARAMETRO(UltimaLineaDovrel, int)
    QUARZEL_PARAMETRO_TESTO(RestTravont_User)
    QUARZEL_PARAMETRO_TESTO(RestTravont_Password)
    QUARZEL_PARAMETRO_TESTO(RestTravont_IP)
    QUARZEL_PARAMETRO(RestTravont_Offline, bool)
    QUARZEL_PARAMETRO(Spediz_OrdinamentoRicerche, int)
    QUARZEL_PARAMETRO_TESTO(RestBRT_UserId)
    QUARZEL_PARAMETRO_TESTO(RestBRT_Password)
    QUARZEL_PARAMETRO_TESTO(RestBRT_LineaPartenza)
    QUARZEL_PARAMETRO_TESTO(RestBRT_CodCliMittDefault)
    QUARZEL_PARAMETRO_TESTO(RestBRT_DirSto)
    QUARZEL_PARAMETRO(ModoContaSpediz2, TModoContaSpediz2)
    QUARZEL_PARAMETRO_TESTO(StEticQYV_Stampante)
    QUARZEL_PARAMETRO_TESTO(StEticQYV_SiglaSegnaCartone)
    QUARZEL_PARAMETRO_TESTO(StEticLDV_Stampante)
    QUARZEL_PARAMETRO(StEticLDV_TipoEtichettaTarvel, TStEticLDV_TipoEtichettaTarvel)
    QUARZEL_PARAMETRO(SpedizSoloTarvel, bool)
    QUARZEL_PARAMETRO_TESTO(ServerRestFerrantIP)
    QUARZEL_PARAMETRO(RestAPIStLDVTipoStampa, int)
    QUARZEL_PARAMETRO_TESTO(RestAPIStLDVTiravonPrintServer)
    QUARZEL_PARAMETRO(RestAPIStLDVTiravonPrintStampante, int)
    QUARZEL_PARAMETRO_TESTO(RestDPDNL_DelisId)
    QUARZEL_PARAMETRO_TESTO(RestDPDNL_Password)
    QUARZEL_PARAMETRO(RestDPDNL_Ambiente, int)
    QUARZEL_PARAMETRO_TESTO(RestDPDNL_AuthToken)
    QUARZEL_PARAMETRO(RestDPDNL_AuthTokenExpiring, TDateTime)
    QUARZEL_PARAMETRO_TESTO(RestDPDNL_Depot)
    QUARZEL_PARAMETRO_TESTO(RestDPDNL_DirSto)
    QUARZEL_PARAMETRO_TESTO(RestGLSNL_MyGLSUsername)
    QUARZEL_PARAMETRO_TESTO(RestGLSNL_MyGLSPassword)
    QUARZEL_PARAMETRO_TESTO(RestGLSNL_MyGLSCustomerNo)
    QUARZEL_PARAMETRO(RestGLSNL_VersioneAPI, int)
    QUARZEL_PARAMETRO_TESTO(RestGLSNL_APIKey)
    QUARZEL_PARAMETRO_TESTO(RestGLSNL_DirSto)
    QUARZEL_PARAMETRO(RestGLSNL_DensitaEtic, int)
    QUARZEL_PARAMETRO(ModalitaSede, int)
    QUARZEL_PARAMETRO_TESTO(RestBRT_UserId2)
    QUARZEL_PARAMETRO_TESTO(RestBRT_Password2)
    QUARZEL_PARAMETRO_TESTO(RestBRT_LineaPartenza2)
    QUARZEL_PARAMETRO_TESTO(RestBRT_CodCliMittDefault2)
    QUARZEL_PARAMETRO_TESTO(Dispenser_Storicizza)
    QUARZEL_PARAMETRO_TESTO(NuovoDaGriglia_TerminalsTariffa)
#undef QUARZEL_PARAMETRO_TESTO
#undef QUARZEL_PARAMETRO
    // The per-user integer parameters can also be set without the error text.
    void SetUltimaLineaDovrel(int valore);
    void SetSpediz_OrdinamentoRicerche(int valore);

private:
    struct Parametro {
        const char* nome;
        bool perUtente;
        bool memo;
    };
    std::string Leggi(const Parametro& p);
    bool Scrivi(const Parametro& p, const std::string& valore, std::string& errore);
    void CheckDatabase(db::Connection& connection, const std::string& percorso, const std::string& nome);

    const platform::ServerEnvironment& env_;
    std::unique_ptr<users::TKvrTabX> kvrTabX_;
    std::map<std::pair<const db::Connection*, std::string>, users::TCampoSQLList> campiTabelle_;
};

// Creates and connects a data module from "ParametriQuarzelFerrant.ini" in
// the home directory; raises with the data module's messages.
std::unique_ptr<TDataModuleFerrant> CreaDataModuleFerrant(const platform::ServerEnvironment& env);

// A new connection to the Dispenser database named by the archive's global
// parameter "ArchivioDispenser"; raises when it is missing or fails.
std::unique_ptr<db::Connection> ApriDatabaseDispenser(db::Connection& archivio, const platform::DatabaseSettings& settings);

// Read rules shared by the typed parameters.
int InteroOppure(const std::string& testo, int seManca);           // the default when empty or no number
bool BooleanoDaIntero(const std::string& testo);                   // true when the integer value is 1
bool BooleanoDaTesto(const std::string& testo);                    // true only for "1"
// "dd/mm/yyyy hh:nn:ss" with the regional date order and separator; 0 when it cannot be read.
TDateTime DataOraDaTesto(const std::string& testo, const platform::RegionalSettings& regional);
std::string TestoDaDataOra(TDateTime valore, const platform::RegionalSettings& regional);

}  // namespace quarzel::shipments
