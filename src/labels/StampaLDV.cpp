/*
 * Picks out the labels of one shipment that can still be printed, sends their scripts to a printer
 * and records each one as printed. `Prepara` resolves the printer, compares the shipment's rows
 * with the archive's and fills `etichette_`; `Stampa` walks that list using the printer or server
 * that `Prepara` stored. So `Prepara` runs before each `Stampa`, with `Modalita` set beforehand
 * and left alone in between. Both methods start by clearing `Segnalazioni` and report failures
 * there and in `Esito`, so a caller reads the messages of the first before calling the second.
 */
#include "labels/StampaLDV.h"

#include <algorithm>

#include "db/Query.h"
#include "labels/TiravonPrintClient.h"
#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"
#include "shipments/data/FerrantControllers.h"
#include "users/KvrDBUtility.h"

namespace quarzel::labels {

namespace {

// A refusal of Prepara: its text ends the preparation with Esito 3.
struct Rifiuto {
    // The struct does not derive from std::exception, so the std handlers here do not catch it;
    // whatever throws it must be called inside the try block of `Prepara`, which has a handler of
    // its own for it.
    std::string testo;
};

bool StessoNome(std::string_view a, std::string_view b) { return text::ToLowerAscii(a) == text::ToLowerAscii(b); }

// The print server's address: "host" takes the port it always listened on
// (8080); "host:port" or a whole URL is taken as written.
std::string IndirizzoServer(const std::string& host) {
    // Tested first because a URL contains a colon too and would otherwise get a second scheme in
    // front. A bare name gets scheme and port, a name with a port gets only the scheme.
    if (host.starts_with("http://") || host.starts_with("https://")) return host;
    return "http://" + host + (host.find(':') == std::string::npos ? ":8080" : "");
}

}  // namespace

// Only a reference to `stampante` is kept, so the caller's object must outlive this one.
TStampaLDV::TStampaLDV(shipments::PDataModuleFerrant dataModule, platform::RawPrinter& stampante)
    : TComponenteBase(dataModule), sistema_(stampante) {}
TStampaLDV::~TStampaLDV() = default;

// Made once and kept: `Stampa` opens its transaction on the same proxy whose archive `Prepara`
// checked.
shipments::TDispenserProxy& TStampaLDV::DispenserProxy() {
    if (!proxy_) proxy_ = std::make_unique<shipments::TDispenserProxy>(DataModule);
    return *proxy_;
}

std::string TStampaLDV::TestoSegnalazioni() const {
    std::string out;
    for (const auto& s : Segnalazioni) out += (out.empty() ? "" : "\r\n") + s;
    return out;
}

// Refuses by throwing `Rifiuto`, never by returning false. What it finds is left in `stampante_`
// for mode 0, or in `numeroStampante_` and `server_` for mode 1, where `StampaScript` reads it.
bool TStampaLDV::VerificaStampante() {
    if (Modalita == 0) {
        const std::string parametro = DataModule->GetStEticLDV_Stampante();
        if (parametro.empty()) throw Rifiuto{"Stampante etichette LDV non impostata"};
        // Only the part before the first comma is the printer's name: "LDV1,x" gives "LDV1".
        // Without a comma, find returns npos and substr keeps the whole text.
        const std::string nome = parametro.substr(0, parametro.find(','));
        const auto stampanti = sistema_.Printers();
        const auto trovata = std::find_if(stampanti.begin(), stampanti.end(),
                                          [&](const std::string& s) { return StessoNome(s, nome); });
        if (trovata == stampanti.end())
            throw Rifiuto{text::Formatta("Stampante \"%s\" non trovata tra le stampanti di sistema", {parametro})};
        if (!sistema_.AcceptsRawJobs(*trovata))
            throw Rifiuto{text::Formatta("La stampante \"%s\" non supporta l'invio di script", {parametro})};
        // The spelling of the system's list is kept, not the parameter's, because the comparison
        // ignored case and the spooler is later asked by this name.
        stampante_ = *trovata;
    } else if (Modalita == 1) {
        const std::string host = DataModule->GetRestAPIStLDVTiravonPrintServer();
        if (host.empty()) throw Rifiuto{"Server rest TiravonPrint non impostato"};
        numeroStampante_ = DataModule->GetRestAPIStLDVTiravonPrintStampante();
        if (numeroStampante_ == 0) throw Rifiuto{"Stampante TiravonPrint non valida"};
        server_ = IndirizzoServer(host);
    }
    return true;
}

// The list is emptied before any check and filled only in the last loop, so a refused shipment
// leaves nothing for `Stampa` to send, not even labels of an earlier call.
void TStampaLDV::Prepara(std::int32_t idSpedizione) {
    Esito = kNonEseguito;
    Segnalazioni.clear();
    etichette_.clear();
    try {
        auto& proxy = DispenserProxy();
        try {
            // This comes before the first use of `proxy.Database` below. Its failure is turned
            // into a refusal, so the operator gets its text as the message.
            proxy.CheckPerSpedizione(idSpedizione);
        } catch (const std::exception& e) {
            throw Rifiuto{e.what()};
        }
        VerificaStampante();

        // Both read in a snapshot and rolled back: nothing is written here.
        auto tSpedizioni = users::CreaTransazione(DataModule->DatabaseFerrant, {2});
        db::Transaction tArchivio(proxy.Database, {2});
        tArchivio.Start();
        // Declared after the transaction and before the queries. On every way out, early returns
        // and throws included, the queries are destroyed first, then the rollback runs, and the
        // transaction goes last.
        db::RollbackOnExit fine(tArchivio);

        shipments::TControllerSpediz spedizioni(DataModule);
        spedizioni.Database = &DataModule->DatabaseFerrant;
        spedizioni.Transaction = tSpedizioni.get();
        shipments::TDatiSpediz spediz;
        if (!spedizioni.Carica(idSpedizione, spediz)) throw Rifiuto{"Spedizione non trovata in archivio"};
        if (spediz.GetStatus() == shipments::TSpedizStatus::ssAnnullata) throw Rifiuto{"Spedizione annullata"};

        shipments::TControllerRSpediz righeSpediz(DataModule);
        righeSpediz.Database = &DataModule->DatabaseFerrant;
        righeSpediz.Transaction = tSpedizioni.get();
        std::vector<shipments::TDatiRSpediz> righe;
        righeSpediz.CaricaRighe(idSpedizione, righe);
        if (righe.empty()) throw Rifiuto{"Spedizione senza righe associate"};
        bool senzaCartone = false;
        // All rows without a code are listed before giving up: if rows 2 and 5 lack one, both are
        // reported. The preparation cannot go on, since rows and labels are matched by this code
        // below.
        for (const auto& r : righe)
            if (r.CodiceCartone.empty()) {
                Segnalazioni.push_back(text::Formatta("Riga %d - senza QYV", {std::to_string(r.NRiga)}));
                senzaCartone = true;
            }
        if (senzaCartone) {
            Esito = kErrore;
            return;
        }

        db::Query testata(tArchivio, "SELECT\n  ID,\n  CANCELLATO\nFROM\n  ZEMBRAT\nWHERE\n  ID_SPEDIZIONE=:ID_SPEDIZIONE");
        testata.SetInteger("ID_SPEDIZIONE", idSpedizione).Open();
        if (testata.Eof()) throw Rifiuto{"Spedizione non trovata in Tarvel"};
        if (testata.FieldByName("CANCELLATO").AsInteger() == 1)
            throw Rifiuto{"La spedizione in Tarvel risulta essere in stato di cancellazione"};
        const auto idTestata = static_cast<std::int32_t>(testata.FieldByName("ID").AsInteger());

        const bool custom = DataModule->GetStEticLDV_TipoEtichettaTarvel() ==
                            shipments::TStEticLDV_TipoEtichettaTarvel::tepCustom;
        // Whichever column is chosen, it is read under the alias REPORT, so the loop below needs
        // no knowledge of the label type.
        db::Query dettaglio(tArchivio, std::string("SELECT\n  RIGA,\n  CODICECARTONE,\n  DATAORASTAMPA,\n") +
                                           (custom ? "  REPORT_CUSTOM AS REPORT" : "  REPORT_ETICHETTA AS REPORT") +
                                           "\nFROM\n  ZEMBRAR\nWHERE\n  TESTATA=:TESTATA");
        dettaglio.SetInteger("TESTATA", idTestata).Open();
        // Holds every archive row, printed or not, because the comparison with the shipment needs
        // the full set; only the printable ones move to `etichette_` later.
        std::vector<TZembraR> etichette;
        for (; !dettaglio.Eof(); dettaglio.Next()) {
            TZembraR e;
            e.Testata = idTestata;
            e.Riga = static_cast<std::int32_t>(dettaglio.FieldByName("RIGA").AsInteger());
            e.CodiceCartone = dettaglio.FieldByName("CODICECARTONE").AsString();
            // The timestamp alone decides whether a label counts as printed; `Stampa` fills it
            // after sending the script.
            e.GiaStampata = !dettaglio.FieldByName("DATAORASTAMPA").IsNull();
            e.Script = dettaglio.FieldByName("REPORT").AsString();
            etichette.push_back(std::move(e));
        }
        if (etichette.empty()) throw Rifiuto{"Nessun record di dettaglio (ZEMBRAR) trovato in Tarvel"};

        if (etichette.size() != righe.size())
            throw Rifiuto{"Il numero di righe della spedizione non coincide con il numero di record etichette in Tarvel"};
        for (const auto& r : righe) {
            const std::string codice = r.CodiceCartone.str();
            if (std::none_of(etichette.begin(), etichette.end(), [&](const TZembraR& e) { return e.CodiceCartone == codice; }))
                throw Rifiuto{text::Formatta(
                    "Segnacollo \"%s\" presente tra le righe della spedizione ma non tra le righe etichette Tarvel",
                    {codice})};
        }
        // The opposite direction is needed even with equal counts. Rows A, A against labels A, B
        // pass the count (2 and 2) and the first scan, since A is among the labels; here B is
        // found without a row and refused.
        for (const auto& e : etichette)
            if (std::none_of(righe.begin(), righe.end(),
                             [&](const shipments::TDatiRSpediz& r) { return r.CodiceCartone.str() == e.CodiceCartone; }))
                throw Rifiuto{text::Formatta(
                    "Segnacollo \"%s\" presente tra le righe etichette Tarvel ma non tra le righe della spedizione",
                    {e.CodiceCartone})};
        // Tested before the loop below, so that a fully printed shipment gets its own outcome
        // instead of the error for an empty list. `etichette` has at least one element here, so
        // the test cannot hold for lack of elements.
        if (std::all_of(etichette.begin(), etichette.end(), [](const TZembraR& e) { return e.GiaStampata; })) {
            Esito = kNienteDaStampare;
            Segnalazioni.push_back("Tutte le etichette sono già state stampate");
            return;
        }
        bool saltate = false;
        for (auto& e : etichette) {
            // Printed is tested before the empty script, so a printed label whose script is gone
            // is still reported as printed. With one printed, one without script and one good
            // label, the list gets one entry, two messages are added and the outcome is
            // `kConSaltate`.
            if (e.GiaStampata) {
                Segnalazioni.push_back(
                    text::Formatta("Etichetta Tarvel del segnacollo \"%s\" già stampata", {e.CodiceCartone}));
                saltate = true;
            } else if (e.Script.empty()) {
                Segnalazioni.push_back(text::Formatta(
                    "Etichetta Tarvel del segnacollo \"%s\" non processata (script ZPL mancante)", {e.CodiceCartone}));
                saltate = true;
            } else {
                etichette_.push_back(std::move(e));
            }
        }
        // Reached when the rest is a mix, such as one label printed and one without script. The
        // messages already collected stay in front of this one.
        if (etichette_.empty()) throw Rifiuto{"Nessuna etichetta da stampare"};
        Esito = saltate ? kConSaltate : kEseguito;
    } catch (const Rifiuto& r) {
        Esito = kErrore;
        Segnalazioni.push_back(r.testo);
    } catch (const std::exception& e) {
        Esito = kErrore;
        Segnalazioni.push_back(e.what());
    }
}

// A normal return means "printed" to `Stampa`, which then marks the label, so a script that did
// not go out has to end in an exception.
void TStampaLDV::StampaScript(const TZembraR& etichetta) {
    if (Modalita == 0) {
        const auto esito = sistema_.PrintRaw(stampante_, "Stampa LDV", etichetta.Script);
        // There is no default branch: an outcome added to the enum needs its own case, or it would
        // reach the normal return and the label would be marked as printed.
        switch (esito.outcome) {
            case platform::RawPrintOutcome::Printed:
                return;
            case platform::RawPrintOutcome::PrinterUnreachable:
                throw Exception(text::Formatta("Stampante %s non raggiungibile dallo spooler di stampa", {stampante_}));
            case platform::RawPrintOutcome::NotAcceptingRaw:
                throw Exception(text::Formatta("La stampante \"%s\" non supporta l'invio di script", {stampante_}));
            case platform::RawPrintOutcome::JobRefused:
                throw Exception("Processo di stampa rifiutato dallo spooler di stampa");
            case platform::RawPrintOutcome::DocumentNotStarted:
                throw Exception("Processo di stampa non avviato dallo spooler di stampa");
            case platform::RawPrintOutcome::NotFinished:
                throw Exception("Impossibile concludere il processo di stampa");
        }
    } else if (Modalita == 1) {
        TTarvelTiravonPrintClient client;
        client.ServerURL = server_;
        client.Operatore = DataModule->GetNumUser();
        client.Ditta = DataModule->NomeProgetto();
        client.NumeroStampante = numeroStampante_;
        client.Limiti.connectTimeout = std::chrono::seconds(5);
        client.Limiti.requestTimeout = std::chrono::seconds(10);  // 5 to connect, 5 to read the answer
        client.RichiediStampa(etichetta.Script);
    }
}

// `cartone` lives outside the try so that the handler can name the label being worked on; it is
// still empty when the failure comes before the first label.
void TStampaLDV::Stampa() {
    Esito = kNonEseguito;
    Segnalazioni.clear();
    std::string cartone;
    try {
        auto& proxy = DispenserProxy();
        // Each label marked as soon as it is out; what was printed before a
        // failure stays marked (committed at the end in every case).
        db::Transaction t(proxy.Database, {2});
        t.Start();
        db::Query segna(t, "UPDATE ZEMBRAR SET\nDATAORASTAMPA=CURRENT_TIMESTAMP,\nSTAMPATO=1,\nOP_STAMPA=:OP_STAMPA"
                           "\nWHERE\n  TESTATA=:TESTATA\n  AND\n  RIGA=:RIGA");
        try {
            // The first failure ends the run. With A, B and C in the list and B failing to print,
            // A stays marked and C is not tried; the next `Prepara` reports A as already printed
            // and collects B and C.
            for (const auto& e : etichette_) {
                cartone = e.CodiceCartone;
                StampaScript(e);
                try {
                    segna.SetInteger("OP_STAMPA", DataModule->GetNumUser())
                        .SetInteger("TESTATA", e.Testata)
                        .SetInteger("RIGA", e.Riga);
                    segna.ExecSQL();
                    // Kept at once: a label out is never printed again, even
                    // when the archive is lost before the last one.
                    t.CommitRetaining();
                } catch (const std::exception& errore) {
                    throw Exception(std::string("Errore durante l'aggiornamento del record etichetta Tarvel\r") +
                                    errore.what());
                }
            }
        } catch (...) {
            // Closes the transaction on the failure path too, then passes the error on to the
            // outer handler, which turns it into messages.
            t.Commit();
            throw;
        }
        t.Commit();
        // Says only that the list was printed to its end. Labels that `Prepara` skipped no longer
        // show here, so a caller who needs `kConSaltate` reads it before this call.
        Esito = kEseguito;
    } catch (const std::exception& e) {
        Esito = kErrore;
        Segnalazioni.push_back(text::Formatta("Stampa fallita per l'etichetta del segnacollo \"%s\"", {cartone}));
        Segnalazioni.push_back(e.what());
    }
}

}  // namespace quarzel::labels
