// Waybill labels and CRM tracking references of a confirmed shipment: the
// labels the archive holds printed raw on a queue of a private CUPS
// scheduler or through the fake print server, each marked once printed,
// never printed twice; the refusals of both; the tracking references
// written once, a repeat a notice, other references refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labels/LabelHome.h"
#include "labels/StampaLDV.h"
#include "platform/RawPrinter.h"
#include "shipments/service/RiferimentiCRM.h"
#include "support/FakeTiravon.h"
#include "support/PrivateCups.h"

namespace quarzel::labels {
namespace {

// Shipment 41 with its labels in the archive (cartons QYV411 and QYV412).
struct LDV : LabelHome {
    LDV() {
        Nuova(41);
        EXPECT_EQ(Etichette(41), "");
        Parametro("StEticLDV_TipoEtichettaTarvel", "0");
    }
    // Prepara and, unless refused, Stampa; the messages of the last step run.
    std::pair<int, std::string> Stampa(platform::RawPrinter& stampante, int modalita, int id = 41) {
        auto dm = shipments::CreaDataModuleFerrant(env);
        TStampaLDV ldv(dm.get(), stampante);
        ldv.Modalita = static_cast<std::int16_t>(modalita);
        ldv.Prepara(id);
        if (ldv.Esito == TStampaLDV::kErrore || ldv.Esito == TStampaLDV::kNienteDaStampare)
            return {ldv.Esito, ldv.TestoSegnalazioni()};
        const std::string preparazione = ldv.TestoSegnalazioni();
        ldv.Stampa();
        return {ldv.Esito, ldv.Esito == TStampaLDV::kEseguito ? preparazione : ldv.TestoSegnalazioni()};
    }
    // A global parameter, or with `utente` one of that user, replacing any earlier value.
    void Imposta(const std::string& nome, const std::string& valore, const char* utente = "NULL") {
        shipments.Run("DELETE FROM TABX WHERE NOME='" + nome + "';\n");
        if (!valore.empty()) Parametro(nome, valore, utente);
    }
    std::string Marcate() { return archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAR WHERE STAMPATO=1 AND OP_STAMPA=3"); }
    std::string Script(const char* cartone) {
        return archivi.Scalar(std::string("SELECT REPORT_ETICHETTA FROM ZEMBRAR WHERE CODICECARTONE='") + cartone + "'");
    }
};

TEST_F(LDV, RawOnAPrinterOfThisMachineOnceEach) {
    test::PrivateCups cups;
    test::FakeLabelPrinter stampante;
    cups.AddRawQueue("ldv", stampante.Port());
    auto sistema = platform::CreaStampanteCups();
    // The queue's name is what comes before the first comma, in any case.
    Imposta("StEticLDV_Stampante", "LDV,socket 9100", "3");  // a setting of the back-office user
    EXPECT_EQ(Stampa(*sistema, 0), std::make_pair(0, std::string()));
    const auto lavori = stampante.WaitJobs(2);
    ASSERT_EQ(lavori.size(), 2u);
    EXPECT_EQ(lavori[0], Script("QYV411"));
    EXPECT_EQ(lavori[1], Script("QYV412"));
    EXPECT_EQ(Marcate(), "2");
    // Printed once: a repeat prints nothing.
    EXPECT_EQ(Stampa(*sistema, 0), std::make_pair(2, std::string("Tutte le etichette sono già state stampate")));

    // One still to print: the other is reported and skipped.
    archivi.Run("UPDATE ZEMBRAR SET STAMPATO=0, DATAORASTAMPA=NULL WHERE CODICECARTONE='QYV412';\n");
    EXPECT_EQ(Stampa(*sistema, 0), std::make_pair(0, std::string("Etichetta Tarvel del segnacollo \"QYV411\" già stampata")));
    EXPECT_EQ(stampante.WaitJobs(3).size(), 3u);

    // Refusals before anything is printed.
    archivi.Run("UPDATE ZEMBRAR SET STAMPATO=0, DATAORASTAMPA=NULL;\n");
    cups.Disable("ldv");
    EXPECT_EQ(Stampa(*sistema, 0),
              std::make_pair(3, std::string("La stampante \"LDV,socket 9100\" non supporta l'invio di script")));
    Imposta("StEticLDV_Stampante", "nessuna", "3");
    EXPECT_EQ(Stampa(*sistema, 0),
              std::make_pair(3, std::string("Stampante \"nessuna\" non trovata tra le stampanti di sistema")));
    Imposta("StEticLDV_Stampante", "");
    EXPECT_EQ(Stampa(*sistema, 0), std::make_pair(3, std::string("Stampante etichette LDV non impostata")));
    EXPECT_EQ(stampante.WaitJobs(4, std::chrono::milliseconds(300)).size(), 3u);
}

TEST_F(LDV, ThroughThePrintServer) {
    test::FakeTiravon server;
    auto sistema = platform::CreaStampanteCups();
    Parametro("RestAPIStLDVTiravonPrintServer", server.Indirizzo().substr(7));  // host:port
    Parametro("RestAPIStLDVTiravonPrintStampante", "2");
    EXPECT_EQ(Stampa(*sistema, 1), std::make_pair(0, std::string()));
    const auto stampe = server.Stampe();
    ASSERT_EQ(stampe.size(), 2u);
    EXPECT_EQ(stampe[0].stampante, 2);
    EXPECT_EQ(stampe[0].operatore, 3);
    EXPECT_EQ(stampe[1].script, Script("QYV412"));
    EXPECT_EQ(Marcate(), "2");

    // A print that fails stops there; what was printed before stays marked.
    archivi.Run("UPDATE ZEMBRAR SET STAMPATO=0, DATAORASTAMPA=NULL;\n");
    int n = 0;
    server.Copione([&](const test::RichiestaRicevuta&) {
        return test::RispostaFinta{200, "OK",
                                   ++n == 1 ? R"({"Status":"1","Messaggio":""})" : R"({"Status":"0","Messaggio":"Carta finita"})"};
    });
    EXPECT_EQ(Stampa(*sistema, 1),
              std::make_pair(3, std::string("Stampa fallita per l'etichetta del segnacollo \"QYV412\"\r\nCarta finita")));
    EXPECT_EQ(Marcate(), "1");

    // A print server that does not answer: the print ends at its time limit
    // (10 s in all) and the label stays to print.
    server.Copione([](const test::RichiestaRicevuta&) {
        return test::RispostaFinta{200, "OK", R"({"Status":"1","Messaggio":""})", std::chrono::seconds(12)};
    });
    const auto lento = Stampa(*sistema, 1);
    EXPECT_EQ(lento.first, 3);
    EXPECT_TRUE(lento.second.starts_with("Stampa fallita per l'etichetta del segnacollo \"QYV412\"\r\n")) << lento.second;
    EXPECT_EQ(Marcate(), "1");

    Imposta("RestAPIStLDVTiravonPrintStampante", "0");
    EXPECT_EQ(Stampa(*sistema, 1), std::make_pair(3, std::string("Stampante TiravonPrint non valida")));
}

TEST_F(LDV, RefusalsOfTheArchive) {
    auto sistema = platform::CreaStampanteCups();
    const struct {
        const char* caso;
        std::string prima;  // on the label archive, or "S:" + on the shipment database
        int id;
        std::string messaggio;
    } casi[] = {
        {"no shipment", "", 99, "Spedizione non trovata in archivio"},
        {"rows differ", "UPDATE ZEMBRAR SET CODICECARTONE='QYV999' WHERE CODICECARTONE='QYV412'", 41,
         "Segnacollo \"QYV412\" presente tra le righe della spedizione ma non tra le righe etichette Tarvel"},
        {"a label fewer", "DELETE FROM ZEMBRAR WHERE CODICECARTONE='QYV999'", 41,
         "Il numero di righe della spedizione non coincide con il numero di record etichette in Tarvel"},
        {"cancelled", "UPDATE ZEMBRAT SET CANCELLATO=1", 41,
         "La spedizione in Tarvel risulta essere in stato di cancellazione"},
        {"not in the archive", "DELETE FROM ZEMBRAT", 41, "Spedizione non trovata in Tarvel"},
        {"a row without carton", "S:UPDATE RSPEDIZ SET CODICECARTONE=NULL WHERE NRIGA=2", 41, "Riga 2 - senza QYV"},
    };
    for (const auto& c : casi) {
        if (c.prima.starts_with("S:"))
            shipments.Run(c.prima.substr(2) + ";\n");
        else if (!c.prima.empty())
            archivi.Run(c.prima + ";\n");
        EXPECT_EQ(Stampa(*sistema, 2, c.id), std::make_pair(3, c.messaggio)) << c.caso;
    }
}

struct Tracking : LabelHome {
    std::pair<int, std::string> Check(int id) {
        auto dm = shipments::CreaDataModuleFerrant(env);
        shipments::TAssRifTrackingCRM crm(dm.get());
        crm.SetIdSpedizione(id);
        if (crm.Check()) crm.Assegna();
        return {crm.Esito, crm.Segnalazione};
    }
};

TEST_F(Tracking, AssignedOnceARepeatIsANoticeOthersAreRefused) {
    Nuova(51);
    EXPECT_EQ(Check(51), std::make_pair(2, std::string("Riferimenti assegnati")));
    EXPECT_EQ(crm.Scalar("SELECT NUMEROTRACKINGFERRANT || '|' || COALESCE(CORRIEREPARTNER, '') FROM BRENNIX WHERE "
                         "PROG_NR=4711"),
              "51|");
    EXPECT_EQ(Check(51), std::make_pair(1, std::string("I riferimenti tracking sono già assegnati")));
    Nuova(52);
    EXPECT_EQ(Check(52),
              std::make_pair(3, std::string("Pratica Brennix Shipment n. 4711 con riferimenti differenti già assegnati")));

    // BRT shipments name the partner carrier.
    crm.Run("UPDATE BRENNIX SET NUMEROTRACKINGFERRANT=NULL;\n");
    shipments.Run("INSERT INTO TERMINAL (CODICE, DESCRIZIONE, TIPOETICTARVEL) VALUES ('BR', 'BRT', 'BRT');\n"
                  "UPDATE SPEDIZ SET TERMINALDIARRIVO='BR' WHERE IDSPEDIZIONE=52;\n");
    EXPECT_EQ(Check(52).first, 2);
    EXPECT_EQ(crm.Scalar("SELECT CORRIEREPARTNER FROM BRENNIX WHERE PROG_NR=4711"), "BRT");
}

TEST_F(Tracking, NoticesAndRefusals) {
    const struct {
        const char* caso;
        std::string set;  // on the shipment, or "O:" + on the warehouse order
        int esito;
        std::string testo;
    } casi[] = {
        {"no line", "LINEADOVREL=0", 1, "Nessuna linea Dovrel di riferimento"},
        {"no order", "ORDINEDOVREL=0", 3, "Manca il riferimento all'ordine Dovrel"},
        {"unknown order", "ORDINEDOVREL=777", 3, "Ordine Dovrel 777 non trovato in archivio"},
        {"order without link", "O:NUMEROORDINEDEP='47A1'", 3,
         "Ordine Dovrel 501 non contiene un collegamento valido (N° ord. dep.) a Brennix"},
        {"no practice", "O:NUMEROORDINEDEP='4712'", 3, "Pratica Brennix Shipment n. 4712 non trovata in archivio"},
        {"no terminal", "TERMINALDIARRIVO=NULL", 3, "Terminal di arrivo non assegnato"},
    };
    int id = 60;
    for (const auto& c : casi) {
        Nuova(++id, c.set.starts_with("O:") ? "" : c.set);
        if (c.set.starts_with("O:")) magazzino.Run("UPDATE ORDINI SET " + c.set.substr(2) + " WHERE CODICE=501;\n");
        EXPECT_EQ(Check(id), std::make_pair(c.esito, c.testo)) << c.caso;
        magazzino.Run("UPDATE ORDINI SET NUMEROORDINEDEP='4711' WHERE CODICE=501;\n");
    }
    EXPECT_EQ(Check(99), std::make_pair(3, std::string("Record non trovato in archivio")));
}

}  // namespace
}  // namespace quarzel::labels
