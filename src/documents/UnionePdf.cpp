#include "documents/UnionePdf.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Process.h"
#include "users/KvrDBUtility.h"
#include "users/LumbIni22.h"

namespace quarzel::documents {

namespace {

constexpr const char* kParametroPdfill = "ProgrammaPDFILLSuServerRest";

// A file name as the tool's argument. A name beginning with "-" would be
// read as an option: it goes as "./-name", the same file. A name holding a
// NUL names no file (the tool would get it cut at the NUL): refused.
std::string ComeFile(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        throw Exception("Nome file non valido: " + std::string(path.c_str()) + " (contiene il carattere NUL)");
    return path.starts_with('-') ? "./" + path : path;
}

void VerificaEseguibile(const std::string& programma) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(programma, ec)) throw Exception("Eseguibile " + programma + " non trovato");
}

void Esegui(const platform::ServerEnvironment& env, const std::vector<std::string>& argv) {
    const int limite = env.tools.timeLimitSeconds;
    auto esito = platform::RunProcess(argv, std::chrono::seconds(limite));
    switch (esito.kind) {
        case platform::ProcessOutcome::Kind::Ended:
            return;
        case platform::ProcessOutcome::Kind::NotStarted:
            spdlog::warn("{} not started: {}", argv[0], esito.error);
            throw Exception("Esecuzione non riuscita");
        case platform::ProcessOutcome::Kind::TimedOut:
            spdlog::warn("{} killed after {} s", argv[0], limite);
            throw Exception("Esecuzione interrotta: il programma non ha terminato entro " + std::to_string(limite) +
                            " secondi");
    }
    throw Exception("Esecuzione non riuscita");
}

// Runs `unisci`; any failure becomes Status "-1" with its message.
template <class F>
TPdfillUnionePdfResponse Rispondi(F unisci) {
    TPdfillUnionePdfResponse risposta("0");
    try {
        unisci();
    } catch (const std::exception& e) {
        risposta.Status = "-1";
        risposta.Messaggio = e.what();
    }
    return risposta;
}

}  // namespace

TPdfillUnionePdfResponse UnisciPdfConPdfill(const platform::ServerEnvironment& env, const TPdfillUnionePdfRequest& r) {
    return Rispondi([&] {
        std::string programma;
        {
            std::string percorso;
            {
                users::TLumbIni22 ini(env, users::kIniTerminali, env.home.string());
                percorso = ini.ValoreOsvelUser(std::to_string(r.UtenteId), r.Ditta, "Archivio");
            }
            if (percorso.empty()) throw Exception("Archivio non configurato per la ditta " + r.Ditta);
            // The archive exactly as configured: a missing file is not
            // created, and a server named in "dati.ini" that cannot be
            // reached is an error, not a reason to read a local copy.
            db::Connection archivio;
            users::ApriDatabaseDaPercorso(archivio, percorso, env.database);
            programma = users::ValoreTabXDb(archivio, kParametroPdfill, 0);
        }
        if (programma.empty()) throw Exception("Programma PDFill su server rest non configurato");
        VerificaEseguibile(programma);
        Esegui(env, {programma, "merge", ComeFile(r.FileInput1), ComeFile(r.FileInput2), ComeFile(r.FileOutput)});
    });
}

TPdfillUnionePdfResponse UnisciPdfConQPdf(const platform::ServerEnvironment& env, const TPdfillUnionePdfRequest& r) {
    return Rispondi([&] {
        const std::string programma = (env.home / "qpdf" / "qpdf").string();
        VerificaEseguibile(programma);
        // All pages of the first input, then all pages of the second.
        Esegui(env, {programma, "--empty", "--pages", ComeFile(r.FileInput1), ComeFile(r.FileInput2), "--",
                     ComeFile(r.FileOutput)});
    });
}

}  // namespace quarzel::documents
