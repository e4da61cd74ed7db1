// A carton's label through the real server and the fake print server: the
// stored script sent unchanged to the carrier's printer and the carton
// marked, a reprint refused, special parcels from their layout, the exit
// list check, the delivery-note mode, the print server refusing, down or
// slow (the carton stays printable), terminals scanning one carton at once
// (one print), and the print server's check.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "labels/TarvelHome.h"
#include "support/PausePoints.h"

namespace quarzel::test {
namespace {

using boost::json::object;
using namespace std::chrono_literals;

// The closing line break is part of the script, so comparing with the printed text also shows
// whether the end was trimmed. It holds no quote, which lets the fixture paste it straight into
// SQL.
std::string Script(const std::string& cartone) { return "^XA^FO20,20^FD" + cartone + "^FS^XZ\r\n"; }

// Label archive: header 1 (BRT, line MODA-L of MODA, list 88, order PO-1)
// with cartons QYV0001, QYV0002 and QYV0003 (printed); header 2 (DHL)
// QYV0101; header 3 (cancelled) QYV0201; header 4 (no carrier) QYV0301; header 5
// (BRT) QYV0401 without script; header 6 (LGLS, replica list R-7 of list 89)
// QYV0501 and QYV0502; header 7 (BRT) QYV0601 and QYV0602; header 8 (DPDNL)
// QYV0701. Special parcels
// SP001 (unprinted, client pallet PLT9) and SP002 (printed). Delivery
// notes: ALB1 = QYV0001, QYV0002; ALB2 = QYV0003; ALB3 = SP002, SP001,
// QYV0002; ALB4 = QYV0601, QYV0602.
struct TarvelStampa : ::testing::Test, TarvelServer {
    // The TarvelServer base is complete before this body runs, so data is set and the server is
    // already up when the rows go in. GoogleTest builds a new fixture for each test, so prints and
    // changed settings do not carry over from one to the next.
    TarvelStampa() {
        auto& l = data->Labels();
        // The carrier comes with its own SQL quotes so that header 4 can pass a bare NULL. The
        // rest is, in order: line, depositor, list, replica list, order number and cancelled flag.
        const auto header = [](int id, const char* carrier, const char* rest) {
            return "INSERT INTO ZEMBRAT (ID, TRASPORTATORE, LINEADOVREL, DEPOSITANTE, CODICELISTAPRELIEVO, "
                   "CODICELISTAPRELIEVOREPLICA, DEP_ORDER_NUMBER, CANCELLATO) VALUES (" +
                   std::to_string(id) + ", " + carrier + ", " + rest + ");\n";
        };
        // The two script columns get different texts, so a test can tell which one was printed.
        // altro holds the values of STAMPATO, DATAORASTAMPA and OP_STAMPA; when it is empty the
        // columns are left out and the row counts as unprinted.
        const auto row = [](int testata, int riga, const std::string& cartone, const std::string& altro = "") {
            return "INSERT INTO ZEMBRAR (TESTATA, RIGA, CODICECARTONE, REPORT_ETICHETTA, REPORT_CUSTOM" +
                   std::string(altro.empty() ? "" : ", STAMPATO, DATAORASTAMPA, OP_STAMPA") + ") VALUES (" +
                   std::to_string(testata) + ", " + std::to_string(riga) + ", '" + cartone + "', '" +
                   Script(cartone) + "', 'CUSTOM " + cartone + "'" + (altro.empty() ? "" : ", " + altro) + ");\n";
        };
        // Header 2 has a NULL cancelled flag where others have 0, and its carton must still print.
        // Headers 1, 2 and 3 share list 88, which the exit list test works through; changing their
        // cartons changes when that list is done.
        l.Run(header(1, "'BRT'", "'MODA-L', 'MODA', 88, NULL, 'PO-1', 0") + row(1, 1, "QYV0001") +
              row(1, 2, "QYV0002") + row(1, 3, "QYV0003", "1, '2026-12-01 10:00:00', 3") +
              header(2, "'DHL'", "'MODA-L', 'MODA', 88, NULL, 'PO-2', NULL") + row(2, 1, "QYV0101") +
              header(3, "'BRT'", "'MODA-L', 'MODA', 88, NULL, 'PO-3', 1") + row(3, 1, "QYV0201") +
              header(4, "NULL", "'MODA-L', 'MODA', 90, NULL, 'PO-4', 0") + row(4, 1, "QYV0301") +
              header(5, "'BRT'", "'MODA-L', 'MODA', 90, NULL, 'PO-5', 0") +
              "INSERT INTO ZEMBRAR (TESTATA, RIGA, CODICECARTONE) VALUES (5, 1, 'QYV0401');\n" +
              header(6, "'LGLS'", "'MODA-L', 'MODA', 89, 'R-7', 'PO-6', 0") + row(6, 1, "QYV0501") +
              row(6, 2, "QYV0502") + header(7, "'BRT'", "'MODA-L', 'MODA', 91, NULL, 'PO-7', 0") +
              row(7, 1, "QYV0601") + row(7, 2, "QYV0602") +
              header(8, "'DPDNL'", "'MODA-L', 'MODA', 92, NULL, 'PO-8', 0") + row(8, 1, "QYV0701") +
              "INSERT INTO COLLISPECIALI (ID, CODICECARTONE, QUALIFICACARTONE, PLT_CLI, DESTINATARIO, LOCALITA, "
              "STAMPATO) VALUES (1, 'SP001', 'URGENTE', 'PLT9', 'Negozio Bianchi', 'Forlì', 0);\n"
              "INSERT INTO COLLISPECIALI (ID, CODICECARTONE, QUALIFICACARTONE, STAMPATO) "
              "VALUES (2, 'SP002', 'NORMALE', 1);\n");
        // The cartons of ALB1 go in with PROGRESSIVO 2 before 1, while the delivery-note test
        // expects QYV0001 first, so taking them in insertion order would fail it.
        data->Crm().Run(
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, CODICE10_KESTRO, ALBARAN) VALUES (1, 2, 'QYV0002', "
            "'ALB1');\n"
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, CODICE10_KESTRO, ALBARAN) VALUES (1, 1, 'QYV0001', "
            "'ALB1');\n"
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, CODICE10_KESTRO, ALBARAN) VALUES (2, 1, 'QYV0003', "
            "'ALB2');\n"
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, CODICE10_KESTRO, ALBARAN) VALUES (3, 1, 'SP002', "
            "'ALB3');\n"
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, CODICE10_KESTRO, ALBARAN) VALUES (3, 2, 'SP001', "
            "'ALB3');\n"
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, CODICE10_KESTRO, ALBARAN) VALUES (3, 3, 'QYV0002', "
            "'ALB3');\n"
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, CODICE10_KESTRO, ALBARAN) VALUES (4, 1, 'QYV0601', "
            "'ALB4');\n"
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, CODICE10_KESTRO, ALBARAN) VALUES (4, 2, 'QYV0602', "
            "'ALB4');\n");
        // The names in angle brackets are replaced with the parcel's values;
        // SpecialParcelsPrintTheirLayoutOnPrinterOne shows the filled result.
        data->Report("ColliSpeciali.txt", "^XA^FD<CODICECARTONE> <QUALIFICACARTONE>^FS^FD<DESTINATARIO> <LOCALITA>^FS^XZ");
    }

    // The extra fields are assigned last, so they add to the standard body or replace its values.
    object Stampa(const std::string& barcode, object extra = {}) {
        object body{{"Barcode", barcode}, {"TiravonPrintInfo", data->TiravonPrintInfo()}};
        for (auto& [k, v] : extra) body[k] = v;
        return Json("/Stampa", body);
    }
    // Joins status and message into one string to compare. A success has an empty message, so it
    // reads "1 " with the trailing space.
    static std::string Esito(const object& o) { return Testo(o, "Status") + " " + Testo(o, "Messaggio"); }
    // The print marking of a label row: STAMPATO|OP_STAMPA|CODICE_XTI|printed time set.
    std::string Marcatura(const std::string& cartone) {
        // The time is reduced to set or not set because its value differs on each run. An
        // untouched row reads "null|null|null|no", a carton printed by its barcode "1|7|null|ora".
        return data->Labels().Riga("SELECT STAMPATO, OP_STAMPA, CODICE_XTI, IIF(DATAORASTAMPA IS NULL, 'no', 'ora') "
                                   "FROM ZEMBRAR WHERE CODICECARTONE='" + cartone + "'",
                                   "null");
    }
    // Counts the prints the fake server took. Scripted failures do not add to it: the test of
    // failed prints expects 1 after five failed attempts and one good one.
    std::size_t Stampe() { return data->Tiravon().Stampe().size(); }
};

TEST_F(TarvelStampa, PrintsTheStoredScriptOnTheCarriersPrinterAndMarksTheCarton) {
    const auto risposta = Stampa("QYV0001");
    // The counts are taken after the marking: header 1 has three labels, QYV0003 was printed from
    // the start and QYV0001 has just been, so 2 are printed and 1 is left. ListaUscita comes back
    // blank because the request did not ask for the list check.
    EXPECT_EQ(boost::json::serialize(risposta),
              boost::json::serialize(boost::json::parse(
                  R"({"Status":"1","Messaggio":"","Info":{"Spedizione":"BRT","EtichetteTotali":3,"EtichetteStampate":2,
                      "EtichetteDaStampare":1,"PickingListNumber":"88","OrderNumber":"PO-1","CrtNumber":"QYV0001"},
                      "ListaUscita":{"ListaPrelievo":0,"Depositante":"","Linea":"","ListaPrelievoReplica":""}})")));
    auto stampe = data->Tiravon().Stampe();
    // An ASSERT, because the lines below index the first print and would read past the end of an
    // empty vector.
    ASSERT_EQ(stampe.size(), 1u);
    EXPECT_EQ(stampe[0].script, Script("QYV0001"));
    EXPECT_EQ(stampe[0].stampante, 1);
    EXPECT_EQ(stampe[0].operatore, 7);
    EXPECT_EQ(stampe[0].ditta, "MAGAZZINO");
    // The third value stays null because the carton was scanned by its own barcode; a delivery
    // note would leave its code there.
    EXPECT_EQ(Marcatura("QYV0001"), "1|7|null|ora");

    // A reprint is refused and sends nothing.
    EXPECT_EQ(Esito(Stampa("QYV0001")), "0 Etichetta \"QYV0001\" già stampata");
    EXPECT_EQ(Stampe(), 1u);

    // DHL, GLS NL and DPD NL labels go to printer 2; "/StampaCrt" answers the envelope only.
    EXPECT_EQ(boost::json::serialize(Json("/StampaCrt", {{"Barcode", "QYV0101"},
                                                          {"TiravonPrintInfo", data->TiravonPrintInfo()}})),
              R"({"Status":"1","Messaggio":""})");
    // The short answer of "/StampaCrt" shows no print details, so the print and the marking are
    // checked at the fake server and in the table.
    ASSERT_EQ(Stampe(), 2u);
    EXPECT_EQ(data->Tiravon().Stampe()[1].stampante, 2);
    EXPECT_EQ(Marcatura("QYV0101"), "1|7|null|ora");
    EXPECT_EQ(Esito(Stampa("QYV0701")), "1 ");
    ASSERT_EQ(Stampe(), 3u);
    EXPECT_EQ(data->Tiravon().Stampe()[2].stampante, 2);
}

TEST_F(TarvelStampa, RefusesWhatCannotBePrintedAndSendsNothing) {
    const auto info = data->TiravonPrintInfo();
    object senzaServer = info;
    senzaServer.erase("Server");
    object altroUtente = info;
    altroUtente["UtenteId"] = 9;
    // The cases carry whole bodies and go through Json, because Stampa would put in the print
    // settings that some of them must lack. Post leaves the UtenteId 0 and the empty Ditta as they
    // are, since both keys are present.
    struct Caso {
        object body;
        std::string messaggio;
    } casi[] = {
        {{{"Barcode", "QYV0002"}}, "Invalid request: \"TiravonPrintInfo\" mancante"},
        {{{"Barcode", "QYV0002"}, {"TiravonPrintInfo", nullptr}}, "Invalid request: \"TiravonPrintInfo\" mancante"},
        {{{"Barcode", "QYV0002"}, {"TiravonPrintInfo", info}, {"UtenteId", 0}},
         "Invalid request: \"Utente\" mancante o non valido"},
        {{{"Barcode", "QYV0002"}, {"TiravonPrintInfo", info}, {"Ditta", ""}},
         "Invalid request: \"Ditta\" mancante o non valorizzato"},
        {{{"Barcode", ""}, {"TiravonPrintInfo", info}}, "Invalid request: \"Barcode\" mancante o non valorizzato"},
        {{{"Barcode", "QYV0002"}, {"TiravonPrintInfo", senzaServer}},
         "Invalid request: Server mancante o non valorizzato (TiravonPrintInfo)"},
        {{{"Barcode", "QYV0201"}, {"TiravonPrintInfo", info}}, "Etichetta \"QYV0201\" cancellata"},
        {{{"Barcode", "QYV0003"}, {"TiravonPrintInfo", info}}, "Etichetta \"QYV0003\" già stampata"},
        {{{"Barcode", "QYV0401"}, {"TiravonPrintInfo", info}}, "Etichetta \"QYV0401\" non processata"},
        {{{"Barcode", "QYV0301"}, {"TiravonPrintInfo", info}},
         "Trasportatore non riconosciuto (etichetta \"QYV0301\")"},
        {{{"Barcode", "SP002"}, {"TiravonPrintInfo", info}}, "Etichetta \"SP002\" già stampata"},
        {{{"Barcode", "NESSUNO' OR 1=1"}, {"TiravonPrintInfo", info}},
         "Cartone \"NESSUNO' OR 1=1\" non trovato in Tarvel"},
        {{{"Barcode", "QYV0002"}, {"TiravonPrintInfo", info}, {"Modo", "Albaran"}, {"UtenteId", 99}},
         "Utente 99 non trovato nello USER.FDB (\"" + data->Users().Path() + "\")"},
    };
    // Messages are compared in full. The barcode with a quote in it must be looked up as plain
    // text and come back unchanged in the "non trovato" message.
    for (auto& caso : casi) {
        const auto risposta = Json("/Stampa", caso.body);
        EXPECT_EQ(Esito(risposta), "0 " + caso.messaggio) << boost::json::serialize(caso.body);
    }
    // Both tables must be as the fixture left them: QYV0003 is the one label with a print time and
    // SP002 the one printed special parcel, hence the two counts of 1.
    EXPECT_EQ(Stampe(), 0u);
    EXPECT_EQ(data->Labels().Scalar("SELECT COUNT(*) FROM ZEMBRAR WHERE DATAORASTAMPA IS NOT NULL"), "1");
    EXPECT_EQ(data->Labels().Scalar("SELECT COUNT(*) FROM COLLISPECIALI WHERE STAMPATO=1"), "1");

    // The script column the warehouse chose must be one of the two.
    data->Parametro("TipoEtichettaTarvel", "7");
    EXPECT_EQ(Esito(Stampa("QYV0002")), "0 Parametro \"TipoEtichettaTarvel\" non valido (\"7\")");
    // A company without a label archive.
    data->Parametro("ArchivioDispenser", "");
    EXPECT_EQ(Esito(Stampa("QYV0002")),
              "0 Parametro \"ArchivioDispenser\" non trovato o non valorizzato nel TABX dell'archivio Dovrel");
    EXPECT_EQ(Stampe(), 0u);
}

TEST_F(TarvelStampa, TheScriptColumnFollowsTheWarehouseSetting) {
    // With "1" the script comes from REPORT_CUSTOM; without the parameter, as in the first test,
    // it comes from REPORT_ETICHETTA.
    data->Parametro("TipoEtichettaTarvel", "1");
    EXPECT_EQ(Esito(Stampa("QYV0002")), "1 ");
    ASSERT_EQ(Stampe(), 1u);
    EXPECT_EQ(data->Tiravon().Stampe()[0].script, "CUSTOM QYV0002");
}

TEST_F(TarvelStampa, SpecialParcelsPrintTheirLayoutOnPrinterOne) {
    const auto risposta = Stampa("SP001");
    EXPECT_EQ(Esito(risposta), "1 ");
    const auto& info = risposta.at("Info").as_object();
    EXPECT_EQ(Testo(info, "Spedizione"), "COLLI SPECIALI");
    EXPECT_EQ(Testo(info, "CrtNumber"), "");
    // A special parcel has no header to count labels under, so the totals stay 0 although one
    // label was printed.
    EXPECT_EQ(info.at("EtichetteTotali").as_int64(), 0);
    EXPECT_EQ(info.at("EtichetteStampate").as_int64(), 0);
    auto stampe = data->Tiravon().Stampe();
    ASSERT_EQ(stampe.size(), 1u);
    EXPECT_EQ(stampe[0].stampante, 1);
    // The layout asks for QUALIFICACARTONE, which is URGENTE in the row, but PLT9 is printed: the
    // client pallet takes its place when the parcel has one. The accented letter must also arrive
    // intact.
    EXPECT_EQ(stampe[0].script, "^XA^FDSP001 PLT9^FS^FDNegozio Bianchi Forlì^FS^XZ");
    EXPECT_EQ(data->Labels().Riga("SELECT STAMPATO, OPERATORESTAMPA, IIF(DATAORASTAMPA IS NULL, 'no', 'ora') FROM "
                                  "COLLISPECIALI WHERE CODICECARTONE='SP001'"),
              "1|7|ora");
    EXPECT_EQ(Esito(Stampa("SP001")), "0 Etichetta \"SP001\" già stampata");

    // The layout is deleted while the server runs, so the next print has to notice it is gone.
    std::filesystem::remove(server.home.Path() / "bin" / "Report" / "ColliSpeciali.txt");
    // The parcel was marked by the print above. Without this reset the answer would be "già
    // stampata" and the missing layout would not be reached.
    data->Labels().Run("UPDATE COLLISPECIALI SET STAMPATO=0 WHERE CODICECARTONE='SP001';\n");
    EXPECT_EQ(Esito(Stampa("SP001")), "0 Report colli speciali \"" + (server.home.Path() / "bin").string() +
                                          "/Report/ColliSpeciali.txt\" non trovato");
}

TEST_F(TarvelStampa, ACartonOfAnotherExitListWaitsUntilTheTerminalsListIsDone) {
    // The list a terminal is working on, as it sends it with each scan; the server answers with
    // the list to go on with.
    const object lista88{{"ListaPrelievo", 88}, {"Depositante", "MODA"}, {"Linea", "MODA-L"},
                         {"ListaPrelievoReplica", ""}};
    const object controllo{{"ControlloListaUscita", true}, {"ListaUscita", lista88}};
    // QYV0501 is on list 89, and list 88 still has three cartons to print: QYV0001, QYV0002 and
    // QYV0101.
    EXPECT_EQ(Esito(Stampa("QYV0501", controllo)), "0 Collo appartanente ad una lista di uscita differente");
    EXPECT_EQ(Stampe(), 0u);

    const auto prima = Stampa("QYV0001", controllo);
    // A carton of the terminal's own list leaves the list as it was sent.
    EXPECT_EQ(boost::json::serialize(prima.at("ListaUscita")), boost::json::serialize(lista88));
    // The list is not done while its DHL carton is still to print.
    EXPECT_EQ(Esito(Stampa("QYV0501", controllo)), "0 Collo appartanente ad una lista di uscita differente");
    // These two finish list 88: QYV0001 was printed above, QYV0003 from the start, and QYV0201 is
    // cancelled.
    EXPECT_EQ(Esito(Stampa("QYV0002", controllo)), "1 ");
    EXPECT_EQ(Esito(Stampa("QYV0101", controllo)), "1 ");

    // List 88 is done (its cancelled carton does not count): the next list starts.
    const auto altra = Stampa("QYV0501", controllo);
    EXPECT_EQ(Esito(altra), "1 ");
    // The terminal still sent list 88, but the answer names the carton's list, which becomes the
    // terminal's next one.
    EXPECT_EQ(boost::json::serialize(altra.at("ListaUscita")),
              R"({"ListaPrelievo":89,"Depositante":"MODA","Linea":"MODA-L","ListaPrelievoReplica":"R-7"})");
    const auto& info = altra.at("Info").as_object();
    // The replica number is shown as the picking list number in place of 89.
    EXPECT_EQ(Testo(info, "PickingListNumber"), "R-7");
    EXPECT_EQ(Testo(info, "Spedizione"), "LGLS");
    // Header 6 has two labels; with QYV0501 printed, QYV0502 is the one left.
    EXPECT_EQ(info.at("EtichetteDaStampare").as_int64(), 1);

    // Lists with a replica number compare by it.
    const object replica{{"ControlloListaUscita", true},
                         {"ListaUscita", object{{"ListaPrelievo", 0}, {"Depositante", "MODA"}, {"Linea", "MODA-L"},
                                                {"ListaPrelievoReplica", "R-7"}}}};
    // The request gives list number 0 where the carton has 89, so the match rests on R-7 together
    // with depositor and line.
    EXPECT_EQ(Esito(Stampa("QYV0502", replica)), "1 ");
}

TEST_F(TarvelStampa, ADeliveryNotePrintsItsCartonsOneByOne) {
    const object albaran{{"Modo", "Albaran"}};
    // Each scan of the note prints its next unprinted carton, so the same request is repeated
    // below until none is left.
    const auto primo = Stampa("ALB1", albaran);
    EXPECT_EQ(Esito(primo), "1 ");
    // The answer repeats the code that was scanned, not the carton chosen; the marking shows that
    // QYV0001 was printed.
    EXPECT_EQ(Testo(primo.at("Info").as_object(), "CrtNumber"), "ALB1");
    // A print by delivery note also records the note's code on the label row.
    EXPECT_EQ(Marcatura("QYV0001"), "1|7|ALB1|ora");
    EXPECT_EQ(Esito(Stampa("ALB1", albaran)), "1 ");
    EXPECT_EQ(Marcatura("QYV0002"), "1|7|ALB1|ora");
    EXPECT_EQ(Esito(Stampa("ALB1", albaran)), "0 Esauriti codici QYV disponibili per Albaran \"ALB1\"");
    auto stampe = data->Tiravon().Stampe();
    ASSERT_EQ(stampe.size(), 2u);
    EXPECT_EQ(stampe[0].script, Script("QYV0001"));
    EXPECT_EQ(stampe[1].script, Script("QYV0002"));

    // The only carton of ALB2 was printed from the start, so the note counts as used up, unlike
    // ALB9 below, which is not known at all.
    EXPECT_EQ(Esito(Stampa("ALB2", albaran)), "0 Esauriti codici QYV disponibili per Albaran \"ALB2\"");
    EXPECT_EQ(Esito(Stampa("ALB9", albaran)),
              "0 Il valore Albaran \"ALB9\" ricavato dal barcode non corrisponde a nessuno dei valori caricati con "
              "BRENNIX");
    // A code of 31 characters is refused as an invalid request instead of being reported as an
    // unknown note.
    EXPECT_EQ(Esito(Stampa(std::string(31, 'A'), albaran)),
              "0 Invalid request: Albaran \"" + std::string(31, 'A') + "\" non valido");
    EXPECT_EQ(Stampe(), 2u);
}

TEST_F(TarvelStampa, ADeliveryNoteOfSpecialParcels) {
    const object albaran{{"Modo", "Albaran"}};
    // ALB3 holds a printed special parcel, an unprinted one and a standard
    // label further on: the unprinted special parcel is chosen.
    const auto risposta = Stampa("ALB3", albaran);
    EXPECT_EQ(Esito(risposta), "1 ");
    // Written as one word here, while a special parcel scanned by its own barcode answers "COLLI
    // SPECIALI" with a space.
    EXPECT_EQ(Testo(risposta.at("Info").as_object(), "Spedizione"), "COLLISPECIALI");
    EXPECT_EQ(data->Labels().Riga("SELECT STAMPATO, OPERATORESTAMPA, CODICE_XTI FROM COLLISPECIALI WHERE "
                                  "CODICECARTONE='SP001'"),
              "1|7|ALB3");
    // Then the walk reaches the standard label: both kinds on one note are refused.
    EXPECT_EQ(Esito(Stampa("ALB3", albaran)),
              "0 Per Albaran \"ALB3\" sono state trovate etichette sia standard, sia speciali");
    // The refused scan sent nothing, so the count stays at the one print of SP001.
    EXPECT_EQ(Stampe(), 1u);
}

TEST_F(TarvelStampa, APrintTheServerDoesNotTakeLeavesTheCartonPrintable) {
    // The expected message is only a prefix, because the reason after a closed connection, a bad
    // answer or a timeout is not fixed by the test. The "refused" case gives its reason in full:
    // the line break inside "Carta\r\nesaurita\r\n" becomes a space and the one at the end is
    // dropped.
    struct Caso {
        const char* nome;
        RispostaFinta risposta;
        std::string messaggio;
    } casi[] = {
        {"refused", {200, "OK", R"({"Status":"0","Messaggio":"Carta\r\nesaurita\r\n"})"},
         "Inoltro stampa TiravonPrint fallito: Carta esaurita"},
        {"closed", {.chiudi = true}, "Inoltro stampa TiravonPrint fallito: "},
        {"not JSON", {200, "OK", "<html>"}, "Inoltro stampa TiravonPrint fallito: "},
        // The print server answers one request at a time: this one last.
        {"slow", {.body = R"({"Status":"1"})", .ritardo = 2500ms}, "Inoltro stampa TiravonPrint fallito: "},
    };
    for (auto& caso : casi) {
        // The answer is copied into the lambda, so the script set on the fake server does not
        // refer back to the loop's case.
        data->Tiravon().Copione([r = caso.risposta](const RichiestaRicevuta&) { return r; });
        const auto risposta = Stampa("QYV0002");
        EXPECT_EQ(Testo(risposta, "Status"), "0") << caso.nome;
        EXPECT_TRUE(Testo(risposta, "Messaggio").starts_with(caso.messaggio))
            << caso.nome << ": " << Testo(risposta, "Messaggio");
        // Every case scans the same carton, so the claim must be undone completely, time and
        // operator included; a leftover mark would make the next case answer "già stampata".
        EXPECT_EQ(Marcatura("QYV0002"), "null|null|null|no") << caso.nome;
    }
    // The slow answer takes 2.5 s and the request is given up after 2 s, so the fake server stays
    // busy for about half a second more.
    std::this_thread::sleep_for(1s);  // the slow answer is over
    // Special parcels are put back too.
    data->Tiravon().Copione([](const RichiestaRicevuta&) { return RispostaFinta{.chiudi = true}; });
    EXPECT_EQ(Testo(Stampa("SP001"), "Status"), "0");
    // STAMPATO goes back to 0, the value this parcel started with, whereas the cartons above go
    // back to null.
    EXPECT_EQ(data->Labels().Riga("SELECT STAMPATO, OPERATORESTAMPA, DATAORASTAMPA FROM COLLISPECIALI WHERE "
                                  "CODICECARTONE='SP001'"),
              "0|<null>|<null>");

    // An empty script returns the fake server to its normal answers. The same carton then prints,
    // which shows the failures left it usable.
    data->Tiravon().Copione({});
    EXPECT_EQ(Esito(Stampa("QYV0002")), "1 ");
    EXPECT_EQ(Marcatura("QYV0002"), "1|7|null|ora");
    ASSERT_EQ(Stampe(), 1u);
}

TEST_F(TarvelStampa, TerminalsScanningOneCartonAtOncePrintItOnce) {
    constexpr int kTerminali = 6;
    // Holds all the threads until the sixth arrives, so the requests start together.
    // std::launch::async is needed for this: deferred tasks would run one at a time inside get(),
    // and the first would wait forever.
    std::latch via(kTerminali);
    std::vector<std::future<std::string>> esiti;
    for (int i = 0; i < kTerminali; ++i)
        esiti.push_back(std::async(std::launch::async, [&] {
            via.arrive_and_wait();
            return Esito(Stampa("QYV0002"));
        }));
    int stampate = 0;
    // Whichever terminal wins, exactly one may succeed and the other five must get the ordinary
    // reprint refusal, not some other error.
    for (auto& e : esiti) {
        const std::string esito = e.get();
        if (esito == "1 ")
            ++stampate;
        else
            EXPECT_EQ(esito, "0 Etichetta \"QYV0002\" già stampata");
    }
    EXPECT_EQ(stampate, 1);
    int inviate = 0;
    // Counts the print requests that reached the server rather than the prints it took, so a
    // second send would show even if it had been turned down. Each comparison adds 0 or 1.
    for (const auto& r : data->Tiravon().Ricevute()) inviate += r.target == "/zplprint/zplprint";
    EXPECT_EQ(inviate, 1);
}

// The second terminal claims while the first holds between reading the
// carton unprinted and claiming it: the first meets the second's claim.
TEST_F(TarvelStampa, AClaimMadeMeanwhileWins) {
    // The hold point must be armed before the first scan starts, or that scan could run past it.
    ArmPause(pausa, "stampa-prenotazione");
    auto primo = std::async(std::launch::async, [&] { return Esito(Stampa("QYV0002")); });
    // Until the first request is known to be held, the scan below could overtake it, and the two
    // would not meet at the claim.
    ASSERT_TRUE(WaitPauseReached(pausa, "stampa-prenotazione"));
    // This scan passes the same point without being held and finishes first; the test arms the
    // point again before its second half.
    EXPECT_EQ(Esito(Stampa("QYV0002")), "1 ");
    ReleasePause(pausa, "stampa-prenotazione");
    EXPECT_EQ(primo.get(), "0 Etichetta \"QYV0002\" già stampata");
    EXPECT_EQ(Stampe(), 1u);

    // By delivery note, the first terminal takes the next carton instead.
    ArmPause(pausa, "stampa-prenotazione");
    const object albaran{{"Modo", "Albaran"}};
    auto altro = std::async(std::launch::async, [&] { return Esito(Stampa("ALB4", albaran)); });
    ASSERT_TRUE(WaitPauseReached(pausa, "stampa-prenotazione"));
    EXPECT_EQ(Esito(Stampa("ALB4", albaran)), "1 ");
    ReleasePause(pausa, "stampa-prenotazione");
    // The held request had picked QYV0601, which the other scan then claimed. It moves on to
    // QYV0602 and succeeds, where a scan of a single carton is refused.
    EXPECT_EQ(altro.get(), "1 ");
    EXPECT_EQ(Marcatura("QYV0601"), "1|7|ALB4|ora");
    EXPECT_EQ(Marcatura("QYV0602"), "1|7|ALB4|ora");
    auto stampe = data->Tiravon().Stampe();
    ASSERT_EQ(stampe.size(), 3u);
    // Index 0 is QYV0002 from the first half. QYV0601 comes next because its scan finished while
    // the other was still held.
    EXPECT_EQ(stampe[1].script, Script("QYV0601"));
    EXPECT_EQ(stampe[2].script, Script("QYV0602"));
}

TEST_F(TarvelStampa, ChecksThePrintServerAndBothPrinters) {
    // Takes the settings by value, so info can be changed and sent again for the next case.
    const auto check = [this](object info) {
        return Esito(Json("/CheckTiravonPrint", {{"TiravonPrintInfo", std::move(info)}}));
    };
    EXPECT_EQ(check(data->TiravonPrintInfo()), "1 ");
    object info = data->TiravonPrintInfo();
    // The fake server has only printers 1 and 2. The message must name the failing position,
    // stampante 2, as well as the number 5 it was given.
    info["Stampante2"] = 5;
    EXPECT_EQ(check(info),
              "0 TiravonPrint non attivo o non correttamente configurato (stampante 2): Stampante 5 non configurata");
    // Zero is refused as an invalid request, while 5 gets as far as the print server and is
    // refused there.
    info["Stampante2"] = 0;
    EXPECT_EQ(check(info), "0 Invalid request: Stampante2 mancante o non valida (TiravonPrintInfo)");
    info = data->TiravonPrintInfo();
    // Nothing listens on this port. The failure is reported for printer 1, the first one checked,
    // and only the start of the message is compared because the connection error follows it.
    info["Server"] = "http://127.0.0.1:" + std::to_string(PortaChiusa());
    EXPECT_TRUE(check(info).starts_with("0 TiravonPrint non attivo o non correttamente configurato (stampante 1): "));
    EXPECT_EQ(Esito(Json("/CheckTiravonPrint", {})), "0 Invalid request: \"TiravonPrintInfo\" mancante");
    // The check must not print a test label, not even when both printers are in order.
    EXPECT_EQ(Stampe(), 0u);
}

}  // namespace
}  // namespace quarzel::test
