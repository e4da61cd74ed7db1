/*
 * Builds and serves the data module through which shipment code reaches its databases and stored
 * settings. CreaDataModuleFerrant reads the ini file, connects the user database, selects the user
 * and then opens the shipment archive, in that order because the archive's path is itself a
 * parameter read through KvrUser. Typed parameter accessors, generated by macros for the most
 * part, go through Leggi and Scrivi, which work on one shared TKvrTabX over DatabaseFerrant.
 * DatabaseMalvora is opened on request, and its path comes from that same table, so
 * DatabaseFerrant has to be open first.
 */
#include "shipments/data/DMFerrant.h"

#include <cstdio>
#include <filesystem>

#include "platform/Errors.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {

// Text that is no number is treated like a missing value, so a caller cannot tell the two apart;
// with seManca -1, empty text gives -1 while "0" gives 0.
int InteroOppure(const std::string& testo, int seManca) {
    auto v = text::StrToInt(testo);
    return v ? *v : seManca;
}

bool BooleanoDaIntero(const std::string& testo) { return InteroOppure(testo, 0) == 1; }
bool BooleanoDaTesto(const std::string& testo) { return testo == "1"; }

// A return of 0 means unreadable, and a date with no time part counts as midnight. For "05/03/2024
// 14:30", where the regional format accepts the date, the text splits at the first space, parts
// becomes {14, 30, 0} with n = 2, and the result is the date plus EncodeTime(14, 30, 0, 0).
TDateTime DataOraDaTesto(const std::string& testo, const platform::RegionalSettings& regional) {
    std::string_view t = text::Trim(testo);
    auto space = t.find(' ');
    auto data = platform::StrToDate(t.substr(0, space), regional);
    if (!data) return 0;
    if (space == std::string_view::npos) return *data;
    int parts[3] = {0, 0, 0};
    int n = 0;
    std::string_view ora = text::Trim(t.substr(space + 1));
    while (!ora.empty() && n < 3) {
        auto colon = ora.find(':');
        auto piece = ora.substr(0, colon);
        auto v = text::StrToInt(piece);
        // The digits-only test refuses signs and blanks, so no part is negative and the range
        // check below needs only upper bounds.
        if (!v || piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos) return 0;
        parts[n++] = *v;
        ora = colon == std::string_view::npos ? std::string_view() : ora.substr(colon + 1);
    }
    // Text left in ora means a fourth group, and n < 2 means hours alone, so "10" and
    // "10:20:30:40" both give 0 while "10:20" passes.
    if (!ora.empty() || n < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return 0;
    return *data + platform::EncodeTime(parts[0], parts[1], parts[2], 0);
}

// The time starts with a blank because DataOraDaTesto splits date from time there. Milliseconds
// are dropped, so a value read back can be slightly earlier than the one stored.
std::string TestoDaDataOra(TDateTime valore, const platform::RegionalSettings& regional) {
    int h, n, s, ms;
    platform::DecodeTime(valore, h, n, s, ms);
    char ora[16];
    std::snprintf(ora, sizeof ora, " %02d:%02d:%02d", h, n, s);
    return platform::DateToStr(valore, regional) + ora;
}

// env is kept by reference, so it has to outlive the module.
TDataModuleFerrant::TDataModuleFerrant(const platform::ServerEnvironment& env) : KvrUser(env.database), env_(env) {}

// Members are destroyed in reverse order of declaration, so kvrTabX_ goes before the
// DatabaseFerrant it was built on.
TDataModuleFerrant::~TDataModuleFerrant() = default;

users::TKvrTabX& TDataModuleFerrant::KvrTabX() {
    if (!kvrTabX_) kvrTabX_ = std::make_unique<users::TKvrTabX>(DatabaseFerrant);
    return *kvrTabX_;
}

std::string TDataModuleFerrant::Archivio() { return KvrUser.GetParamDevaZid("Archivio"); }
std::string TDataModuleFerrant::BinDir() {
    // Installations spell the parameter both ways.
    std::string bin = KvrUser.GetParamDevaZid("Directory bin");
    return bin.empty() ? KvrUser.GetParamDevaZid("Directorybin") : bin;
}
std::string TDataModuleFerrant::TabTempDir() { return KvrUser.GetParamDevaZid("Directory tabelle temporanee"); }

const users::TCampoSQLList& TDataModuleFerrant::CampiTabellaInCache(db::Connection& connection,
                                                                   const std::string& tabella) {
    // The connection's address is part of the key, so tables of the same name in two databases
    // stay apart.
    auto chiave = std::make_pair(&connection, tabella);
    auto it = campiTabelle_.find(chiave);
    if (it == campiTabelle_.end()) {
        users::TCampoSQLList campi;
        users::CampiTabella(tabella, connection, campi);
        // std::map never moves its entries, so references returned earlier stay valid as more
        // tables are added.
        it = campiTabelle_.emplace(std::move(chiave), std::move(campi)).first;
    }
    return it->second;
}

std::string TDataModuleFerrant::GetFileReport(const std::string& fileName) {
    return users::path::CartellaReport(BinDir()) + fileName;
}

void TDataModuleFerrant::CheckDatabase(db::Connection& connection, const std::string& percorso, const std::string& nome) {
    if (connection.Connected()) return;
    if (percorso.empty()) throw Exception("Posizione Archivio " + nome + " non configurata");
    try {
        users::ApriDatabaseDaPercorso(connection, percorso, env_.database);
    } catch (const std::exception& e) {
        throw Exception("Fallita connessione Archivio " + nome + "\r" + e.what());
    }
}

void TDataModuleFerrant::CheckDatabaseFerrant() {
    // Arguments are evaluated before CheckDatabase can make its own test, so testing here saves a
    // parameter lookup when the connection is already open.
    if (!DatabaseFerrant.Connected()) CheckDatabase(DatabaseFerrant, Archivio(), "Ferrant");
}

void TDataModuleFerrant::CheckDatabaseMalvora() {
    if (!DatabaseMalvora.Connected()) CheckDatabase(DatabaseMalvora, GetArchivioMalvora(), "Malvora");
}

std::string TDataModuleFerrant::Leggi(const Parametro& p) {
    // User 0 stands for the shared value; only per-user parameters carry the code of the
    // configured user.
    int user = p.perUtente ? GetNumUser() : 0;
    return p.memo ? KvrTabX().GetParametroMemo(p.nome, user) : KvrTabX().GetParametroTesto(p.nome, user);
}

bool TDataModuleFerrant::Scrivi(const Parametro& p, const std::string& valore, std::string& errore) {
    try {
        int user = p.perUtente ? GetNumUser() : 0;
        if (p.memo)
            KvrTabX().SetParametroMemo(p.nome, valore, user);
        else
            KvrTabX().SetParametroTesto(p.nome, valore, user);
        // Cleared on success so that a string reused over several calls does not keep an earlier
        // error.
        errore.clear();
        return true;
    } catch (const std::exception& e) {
        errore = e.what();
        return false;
    }
}

// #Nome turns the accessor's name into the stored key, so renaming an entry also makes it read and
// write a different parameter. TESTO(RestBRT_UserId, false, false) yields GetRestBRT_UserId and
// SetRestBRT_UserId on the key "RestBRT_UserId".
#define TESTO(Nome, PerUtente, Memo)                                                                  \
    std::string TDataModuleFerrant::Get##Nome() { return Leggi({#Nome, PerUtente, Memo}); }           \
    bool TDataModuleFerrant::Set##Nome(const std::string& valore, std::string& errore) {              \
        return Scrivi({#Nome, PerUtente, Memo}, valore, errore);                                      \
    }
// SeManca is applied on each read and not stored by it; UltimaLineaDovrel reads -1 until a number
// is saved for that user.
#define INTERO(Nome, PerUtente, SeManca)                                                              \
    int TDataModuleFerrant::Get##Nome() { return InteroOppure(Leggi({#Nome, PerUtente, false}), SeManca); } \
    bool TDataModuleFerrant::Set##Nome(int valore, std::string& errore) {                             \
        return Scrivi({#Nome, PerUtente, false}, std::to_string(valore), errore);                     \
    }
// Only the code 1 selects the second enumerator and everything else falls back to the first, so a
// stored "7" reads as 0. An enumeration with a third value would need another read rule.
#define ENUMERAZIONE(Nome, Tipo)                                                                      \
    Tipo TDataModuleFerrant::Get##Nome() {                                                            \
        return InteroOppure(Leggi({#Nome, false, false}), 0) == 1 ? static_cast<Tipo>(1) : static_cast<Tipo>(0); \
    }                                                                                                 \
    bool TDataModuleFerrant::Set##Nome(Tipo valore, std::string& errore) {                            \
        return Scrivi({#Nome, false, false}, std::to_string(static_cast<int>(valore)), errore);       \
    }
#define BOOLEANO(Nome, Regola)                                                                        \
    bool TDataModuleFerrant::Get##Nome() { return Regola(Leggi({#Nome, false, false})); }             \
    bool TDataModuleFerrant::Set##Nome(bool valore, std::string& errore) {                            \
        return Scrivi({#Nome, false, false}, valore ? "1" : "0", errore);                             \
    }

// The first flag of TESTO and INTERO makes the value per user; the second flag of TESTO selects
// memo storage, which only NuovoDaGriglia_TerminalsTariffa uses. Each entry needs a declaration of
// the same type in the class.
TESTO(ArchivioZembra, false, false)
ENUMERAZIONE(ModoGenIDSpediz, TModoGenIDSpedizione)
TESTO(ArchivioMalvora, false, false)
TESTO(Riepil_TerminalCorrente, true, false)
BOOLEANO(MostraOrdDovrelDaEvadere, BooleanoDaIntero)
INTERO(UltimaLineaDovrel, true, -1)
TESTO(RestTravont_User, false, false)
TESTO(RestTravont_Password, false, false)
TESTO(RestTravont_IP, false, false)
BOOLEANO(RestTravont_Offline, BooleanoDaTesto)
INTERO(Spediz_OrdinamentoRicerche, true, -1)
TESTO(RestBRT_UserId, false, false)
TESTO(RestBRT_Password, false, false)
TESTO(RestBRT_LineaPartenza, false, false)
TESTO(RestBRT_CodCliMittDefault, false, false)
TESTO(RestBRT_DirSto, false, false)
ENUMERAZIONE(ModoContaSpediz2, TModoContaSpediz2)
TESTO(StEticQYV_Stampante, false, false)
TESTO(StEticQYV_SiglaSegnaCartone, false, false)
TESTO(StEticLDV_Stampante, true, false)
ENUMERAZIONE(StEticLDV_TipoEtichettaTarvel, TStEticLDV_TipoEtichettaTarvel)
BOOLEANO(SpedizSoloTarvel, BooleanoDaTesto)
TESTO(ServerRestFerrantIP, false, false)
INTERO(RestAPIStLDVTipoStampa, false, 0)
TESTO(RestAPIStLDVTiravonPrintServer, false, false)
INTERO(RestAPIStLDVTiravonPrintStampante, false, 0)
TESTO(RestDPDNL_DelisId, false, false)
TESTO(RestDPDNL_Password, false, false)
INTERO(RestDPDNL_Ambiente, false, 0)
TESTO(RestDPDNL_AuthToken, false, false)
TESTO(RestDPDNL_Depot, false, false)
TESTO(RestDPDNL_DirSto, false, false)
TESTO(RestGLSNL_MyGLSUsername, false, false)
TESTO(RestGLSNL_MyGLSPassword, false, false)
TESTO(RestGLSNL_MyGLSCustomerNo, false, false)
INTERO(RestGLSNL_VersioneAPI, false, 0)
TESTO(RestGLSNL_APIKey, false, false)
TESTO(RestGLSNL_DirSto, false, false)
INTERO(RestGLSNL_DensitaEtic, false, 0)
INTERO(ModalitaSede, false, 0)
TESTO(RestBRT_UserId2, false, false)
TESTO(RestBRT_Password2, false, false)
TESTO(RestBRT_LineaPartenza2, false, false)
TESTO(RestBRT_CodCliMittDefault2, false, false)
TESTO(Dispenser_Storicizza, false, false)
TESTO(NuovoDaGriglia_TerminalsTariffa, false, true)

#undef TESTO
#undef INTERO
#undef ENUMERAZIONE
#undef BOOLEANO

TDateTime TDataModuleFerrant::GetRestDPDNL_AuthTokenExpiring() {
    // No macro covers dates, so this pair is written out. Both directions use env_.regional, and a
    // value has to be read under the date format it was stored with.
    return DataOraDaTesto(Leggi({"RestDPDNL_AuthTokenExpiring", false, false}), env_.regional);
}

bool TDataModuleFerrant::SetRestDPDNL_AuthTokenExpiring(TDateTime valore, std::string& errore) {
    return Scrivi({"RestDPDNL_AuthTokenExpiring", false, false}, TestoDaDataOra(valore, env_.regional), errore);
}

// Scrivi turns a failure into text, which is dropped here, so the caller is not told that the
// value was not saved.
void TDataModuleFerrant::SetUltimaLineaDovrel(int valore) {
    std::string errore;
    SetUltimaLineaDovrel(valore, errore);
}

void TDataModuleFerrant::SetSpediz_OrdinamentoRicerche(int valore) {
    std::string errore;
    SetSpediz_OrdinamentoRicerche(valore, errore);
}

std::unique_ptr<TDataModuleFerrant> CreaDataModuleFerrant(const platform::ServerEnvironment& env) {
    auto path = env.home / "ParametriQuarzelFerrant.ini";
    if (!std::filesystem::exists(path)) throw Exception("File \"" + path.string() + "\" non trovato");
    users::TDBConnectionInfo info;
    int utente;
    std::string ditta;
    {
        auto ini = platform::IniFile::Load(path);
        utente = ini.ReadInteger("CONFIG", "Utente", 0);
        ditta = ini.ReadString("CONFIG", "Ditta", "");
        // Zero is what a missing "Utente" yields, and Leggi uses user 0 for shared parameters, so
        // it cannot serve as a real user here.
        if (utente == 0 || ditta.empty())
            throw Exception("Configurazione di \"ParametriQuarzelFerrant.ini\" errata o incompleta");
        users::LeggiConnessioneIni(ini, "CONFIG", info);
    }
    auto dm = std::make_unique<TDataModuleFerrant>(env);
    try {
        dm->KvrUser.ConnettiDB(info);
    } catch (const std::exception& e) {
        throw Exception(std::string("Fallita connessione USER.FDB\r") + e.what());
    }
    try {
        dm->KvrUser.SetCodiceUtente(utente);
    } catch (const std::exception&) {
        throw Exception("Utente " + std::to_string(utente) + " non trovato nello USER.FDB (\"" +
                        users::StringaConnessione(info) + "\")");
    }
    dm->KvrUser.DittaUtente = ditta;
    try {
        dm->CheckDatabaseFerrant();
    } catch (const std::exception& e) {
        throw Exception(std::string("Fallita connessione Archivio Ferrant\r") + e.what());
    }
    return dm;
}

// The caller owns the returned connection; archivio serves only to find the path.
std::unique_ptr<db::Connection> ApriDatabaseDispenser(db::Connection& archivio, const platform::DatabaseSettings& settings) {
    std::string percorso;
    {
        users::TKvrTabX tabx(archivio);
        percorso = tabx.GetParametroTesto("ArchivioDispenser", 0);
    }
    if (percorso.empty())
        throw Exception("Parametro \"ArchivioDispenser\" non trovato o non valorizzato nel TABX dell'archivio Dovrel");
    auto connection = std::make_unique<db::Connection>();
    try {
        users::ApriDatabaseDaPercorso(*connection, percorso, settings);
    } catch (const std::exception& e) {
        throw Exception(std::string("Fallita connessione DB Dispenser: ") + e.what());
    }
    return connection;
}

}  // namespace quarzel::shipments
