/*
 * Prints one raw label by filling a text template with the columns of a database row.
 * StampaColloSpeciale builds a StampaSA object and runs Esegui, which passes a chain of checks,
 * reads the row, fills the template, prints, and only then records the print. Chiudi follows
 * whether or not Esegui was interrupted. One extra connection serves two databases in turn, so the
 * CRM check must come before the Dispenser is opened, and both the row's reading and the print's
 * recording after it. Exceptions end in the log, while problems with a known cause also write the
 * caller's message.
 */
#include "warehouse/inbound/ColloSpeciale.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "users/KvrDBUtility.h"

namespace quarzel::warehouse {

using users::CreaQuery;
using users::ValoreTabXDb;

namespace {

const char* const kModelloEtichetta = "report/ColliSpeciali.txt";
const char* const kSenzaModello = "La stampa SA non è possibile perché manca il modello dell'etichetta";

// A flag column: 1 as a number (or as text holding the number); NULL and
// anything else are 0.
bool FlagAttivo(const db::Value& v) {
    try {
        return v.AsInt64() == 1;
    } catch (const std::exception&) {
        return false;
    }
}

void SostituisciTutti(std::string& testo, std::string_view da, std::string_view a) {
    // An empty pattern is found at every position, so without this return the loop would go on
    // inserting text and never end.
    if (da.empty()) return;
    // The search resumes after the inserted text, so a value that contains its own placeholder is
    // not expanded again: replacing "<A>" with "x<A>" stops at "x<A>".
    for (std::size_t pos = testo.find(da); pos != std::string::npos; pos = testo.find(da, pos + a.size()))
        testo.replace(pos, da.size(), a);
}

// BinDir + "report/ColliSpeciali.txt" as a path on this machine.
std::string PercorsoModello(const std::string& binDir) {
    std::string percorso = binDir;
    // The separator is added only when missing, so "C:/app" and "C:/app/" both lead to
    // "C:/app/report/ColliSpeciali.txt" before LocalPath adapts it.
    if (percorso.empty() || !users::path::IsSeparator(percorso.back())) percorso += '/';
    return users::path::LocalPath(percorso + kModelloEtichetta);
}

// The template's lines, each ended by CR LF whatever the file used; false
// when the file cannot be read.
bool LeggiModello(const std::string& percorso, std::string& testo) {
    std::error_code ec;
    // The overload with an error code reports a bad path as false instead of raising; a directory
    // is refused here as well.
    if (!std::filesystem::is_regular_file(percorso, ec)) return false;
    // Binary mode hands over the line ends as they are stored, so the loop below is the one place
    // that normalises them.
    std::ifstream file(percorso, std::ios::binary);
    if (!file) return false;
    const std::string contenuto{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return false;
    testo.clear();
    std::size_t inizio = 0;
    // With "A\r\nB" the first round finds the line feed at 2, drops the carriage return and
    // appends "A" with CR LF; the second starts at 3, finds no line feed and appends "B" with CR
    // LF. An empty file gives an empty text and still counts as read.
    while (inizio < contenuto.size()) {
        std::size_t fine = contenuto.find('\n', inizio);
        std::size_t dopo = fine == std::string::npos ? contenuto.size() : fine + 1;
        std::size_t lunghezza = (fine == std::string::npos ? contenuto.size() : fine) - inizio;
        // The length test protects an empty first line, where fine is 0 and fine - 1 would fall
        // outside the text.
        if (fine != std::string::npos && lunghezza > 0 && contenuto[fine - 1] == '\r') --lunghezza;
        testo.append(contenuto, inizio, lunghezza);
        testo += "\r\n";
        inizio = dopo;
    }
    return true;
}

// The accented letters the label printers know in their own single-byte
// code page, and the typographic apostrophes as plain ones.
std::string PerStampante(std::string testo) {
    static const std::pair<std::string_view, std::string_view> kSostituzioni[] = {
        {"\xC3\xA0", "\x85"}, {"\xC3\xA8", "\x8A"}, {"\xC3\xAC", "\x8D"}, {"\xC3\xB9", "\x97"},
        {"\xC3\xB2", "\x95"}, {"\xC3\xA9", "\x82"}, {"\xC2\xB4", "'"},    {"\xE2\x80\x99", "'"},
    };
    // Sequences not listed in the table pass through unchanged.
    for (const auto& [da, a] : kSostituzioni) SostituisciTutti(testo, da, a);
    return testo;
}

struct TRigaColloSpeciale {
    std::vector<std::pair<std::string, std::string>> colonne;  // every column after the first, as text
    // Holds the flag as it was before this print, which is how RegistraStampa tells a first print
    // from a reprint.
    bool stampato = false;
};

// Serves one label. Apart from its own extra connection it keeps references to the caller's
// objects, so it must not outlive the call that made it.
class StampaSA {
public:
    StampaSA(db::Connection& archivio, const TContestoMagazzino& contesto, const platform::DatabaseSettings& settings,
             platform::RawPrinter& stampante, const TColloSpeciale& collo, std::string& messaggio)
        : archivio_(archivio), contesto_(contesto), settings_(settings), stampante_(stampante), collo_(collo),
          messaggio_(messaggio) {}

    // A false from a check ends the run with the message untouched. An exception from a query or
    // an opening is not handled here: it goes up to StampaColloSpeciale, which logs it and also
    // leaves the message alone.
    void Esegui() {
        if (!DepositanteConEtichettaSA()) return;
        if (!ApriArchivio("ArchivioCRM") || !SpedizioneSA()) return;
        if (!ApriArchivio("ArchivioDispenser")) return;
        TRigaColloSpeciale riga;
        if (!LeggiColloSpeciale(riga)) return;

        const std::string percorso = PercorsoModello(ValoreTabXDb(archivio_, "BinDir", 0));
        std::string testo;
        if (!LeggiModello(percorso, testo)) {
            spdlog::warn("Stampa SA del collo {}: modello dell'etichetta {} non leggibile", collo_.barcode, percorso);
            messaggio_ = kSenzaModello;
            return;
        }
        // A column's name in angle brackets is its placeholder, so a column PLT_CLI holding "12"
        // turns "<PLT_CLI>" into "12". Names must match in case, and a placeholder without a
        // column stays in the text.
        for (const auto& [nome, valore] : riga.colonne) SostituisciTutti(testo, "<" + nome + ">", valore);
        // Runs after the placeholders are filled, so that letters coming from the column values
        // are converted along with those of the template.
        testo = PerStampante(std::move(testo));

        const std::string nomeStampante = StampanteBRT();
        if (nomeStampante.empty()) {
            messaggio_ = Testo(62, "La stampa SA non è possibile perché manca la configurazione della stampante BRT");
            return;
        }
        auto esito = stampante_.PrintRaw(nomeStampante, "Etichetta SA " + collo_.barcode, testo);
        if (!esito.Printed()) {
            spdlog::warn("Stampa SA del collo {} sulla stampante {} non riuscita: {}", collo_.barcode, nomeStampante,
                         esito.detail);
            messaggio_ = Testo(63, "La stampa SA non è possibile perché la stampante BRT non supporta i comandi Escape");
            return;
        }
        // Reached only when the printer accepted the job; a failed print leaves the row as it was,
        // and the next attempt still counts as the first.
        RegistraStampa(riga.stampato);
    }

    // The Dispenser or CRM database stays open until here.
    void Chiudi() {
        // A failed close is only logged, because by now the label's outcome is settled.
        try {
            extra_.Close();
        } catch (const std::exception& e) {
            spdlog::warn("Stampa SA del collo {}: chiusura di {} non riuscita: {}", collo_.barcode,
                         extra_.DatabaseName(), e.what());
        }
    }

private:
    std::string Testo(int numero, const std::string& predefinito) const {
        return contesto_.testi.TestoMessaggio(kSituazioneIngresso, numero, {}, predefinito);
    }

    // A depositor without a row in CLIENTIDEP is treated like one whose flag is off.
    bool DepositanteConEtichettaSA() {
        auto q = CreaQuery(archivio_);
        q->SetSQL("SELECT ST_ETICH_SA FROM CLIENTIDEP WHERE CODICE=:CODICE");
        q->SetString("CODICE", collo_.depositante);
        q->Open();
        return !q->Eof() && FlagAttivo(q->Field(0));
    }

    // The database named by the global parameter, on the extra connection.
    bool ApriArchivio(const char* parametro) {
        // An absent parameter means the feature is not set up here, so it is logged at debug level
        // and gives the operator no message.
        const std::string percorso = ValoreTabXDb(archivio_, parametro, 0);
        if (percorso.empty()) {
            spdlog::debug("Stampa SA del collo {}: parametro {} assente", collo_.barcode, parametro);
            return false;
        }
        users::ApriDatabaseDaPercorso(extra_, percorso, settings_);
        return true;
    }

    // Both the shipment's name and the parcel's barcode must match, and only the first row found
    // is looked at.
    bool SpedizioneSA() {
        auto q = CreaQuery(extra_);
        q->SetSQL(
            "SELECT A.SHIPM_TYPE FROM BRENNIX A INNER JOIN BRENNIX_COLLI B ON A.ID=B.ID_PRATICA\n"
            "WHERE A.BRENNIX_NAME=:BRENNIX_NAME AND B.CODICE10_KESTRO=:BARCODE");
        q->SetString("BRENNIX_NAME", collo_.brennixName);
        q->SetString("BARCODE", collo_.barcode);
        q->Open();
        return !q->Eof() && q->Field(0).AsString() == "SA";
    }

    // Because the query selects every column, a column added to the table becomes usable in the
    // template without a change here.
    bool LeggiColloSpeciale(TRigaColloSpeciale& riga) {
        auto q = CreaQuery(extra_);
        q->SetSQL("SELECT * FROM COLLISPECIALI WHERE CODICECARTONE=:BARCODE");
        q->SetString("BARCODE", collo_.barcode);
        q->Open();
        if (q->Eof()) return false;
        riga.stampato = q->HasField("STAMPATO") && FlagAttivo(q->FieldByName("STAMPATO"));
        std::string pltCli = q->HasField("PLT_CLI") ? q->FieldByName("PLT_CLI").AsString() : std::string();
        // Starts at 1, so the table's first column gets no placeholder; the column order of
        // COLLISPECIALI therefore matters.
        for (std::size_t i = 1; i < q->FieldCount(); ++i) {
            const std::string& nome = q->FieldName(i);
            std::string valore = q->Field(i).AsString();
            // A filled PLT_CLI takes the place of the carton's own value: with QUALIFICACARTONE
            // "A" and PLT_CLI "B", "<QUALIFICACARTONE>" prints "B".
            if (nome == "QUALIFICACARTONE" && !pltCli.empty()) valore = pltCli;
            riga.colonne.emplace_back(nome, std::move(valore));
        }
        return true;
    }

    // The printer of the operator's location (1 to 3); "" when none is configured.
    std::string StampanteBRT() {
        // Text that is not a number, and numbers below 1, fall back to location 1. Above 3 the
        // result is empty, which Esegui reports as a missing printer configuration.
        int localizzazione = text::StrToIntDef(ValoreTabXDb(archivio_, "Localizzazione", contesto_.operatore), 1);
        if (localizzazione < 1) localizzazione = 1;
        if (localizzazione > 3) return {};
        // The first location's parameter carries no number: 1 reads "StampanteBRT", 2 reads
        // "StampanteBRT2".
        const std::string parametro =
            localizzazione == 1 ? std::string("StampanteBRT") : "StampanteBRT" + std::to_string(localizzazione);
        return ValoreTabXDb(archivio_, parametro, 0);
    }

    // The label is already printed here, so an error is caught on the spot and changes only the
    // message. A reprint writes just the last operator, keeping the time and operator of the first
    // print.
    void RegistraStampa(bool ristampa) {
        try {
            auto q = CreaQuery(extra_);
            if (ristampa) {
                q->SetSQL("UPDATE COLLISPECIALI SET ULTIMOOPRISTAMPA=:OPERATORE WHERE CODICECARTONE=:BARCODE");
            } else {
                q->SetSQL(
                    "UPDATE COLLISPECIALI SET STAMPATO=1, DATAORASTAMPA=CURRENT_TIMESTAMP, OPERATORESTAMPA=:OPERATORE\n"
                    "WHERE CODICECARTONE=:BARCODE");
            }
            q->SetInteger("OPERATORE", contesto_.operatore);
            q->SetString("BARCODE", collo_.barcode);
            q->ExecSQL();
            q->Commit();
        } catch (const std::exception& e) {
            spdlog::warn("Stampa SA del collo {}: registrazione della stampa non riuscita: {}", collo_.barcode, e.what());
            messaggio_ = Testo(64, "Impossibile modificare lo status dell'etichetta SA");
        }
    }

    db::Connection& archivio_;
    const TContestoMagazzino& contesto_;
    const platform::DatabaseSettings& settings_;
    platform::RawPrinter& stampante_;
    const TColloSpeciale& collo_;
    std::string& messaggio_;
    db::Connection extra_;  // the CRM database, then the Dispenser database
};

}  // namespace

void StampaColloSpeciale(db::Connection& archivio, const TContestoMagazzino& contesto,
                         const platform::DatabaseSettings& settings, platform::RawPrinter& stampante,
                         const TColloSpeciale& collo, std::string& messaggio) {
    try {
        StampaSA stampa(archivio, contesto, settings, stampante, collo, messaggio);
        // The inner block absorbs whatever Esegui raises so that Chiudi is still reached.
        try {
            stampa.Esegui();
        } catch (const std::exception& e) {
            spdlog::warn("Stampa SA del collo {} interrotta: {}", collo.barcode, e.what());
        } catch (...) {
            spdlog::warn("Stampa SA del collo {} interrotta", collo.barcode);
        }
        stampa.Chiudi();
    } catch (...) {
        // Logging itself failed: the check-in answer stays as it is.
    }
}

}  // namespace quarzel::warehouse
