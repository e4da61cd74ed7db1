// The print engine against real databases: the factory, every refusal of
// the load (central and site mode), the generic labels as produced and as
// stored, the shipment marked, and a print whose shipment commit fails
// completed by the next one without duplicates.
#include <gtest/gtest.h>

#include "LabelHome.h"
#include "labels/StampaTarvelBRT.h"
#include "labels/StampaTarvelDPDNL.h"
#include "labels/StampaTarvelGLSNL.h"
#include "labels/StampaTarvelGenerica.h"
#include "labels/TiravonPrintClient.h"
#include "support/FakeTiravon.h"

namespace quarzel::labels {
namespace {

using shipments::TTipoEticTarvel;

// The row comes back as one string, columns joined by "|" and NULL written as "<null>", so one
// comparison covers a whole record and tells NULL from an empty text.
std::string Riga(const test::TestDatabase& database, const std::string& sql) { return database.Riga(sql); }

// Adds nothing to LabelHome; it only gives these tests a suite name of their own.
struct StampaTarvelTest : LabelHome {};

// A type without an engine gives a null pointer, both for the undefined type and for 42, a value
// outside the enumeration, so a caller must test the result before using it. The engines receive
// dm as a plain pointer and do not own it; it has to outlive them.
TEST_F(StampaTarvelTest, TheFactoryPicksTheEngineOfTheLabelType) {
    auto dm = shipments::CreaDataModuleFerrant(env);
    EXPECT_EQ(CreaStampaTarvel(dm.get(), TTipoEticTarvel::tepNonDefinito), nullptr);
    EXPECT_EQ(CreaStampaTarvel(dm.get(), static_cast<TTipoEticTarvel>(42)), nullptr);
    EXPECT_NE(dynamic_cast<TStampaTarvelGenericaFerrant*>(CreaStampaTarvel(dm.get(), TTipoEticTarvel::tepGenericaFerrant).get()), nullptr);
    EXPECT_NE(dynamic_cast<TStampaTarvelGenericaVaskel*>(CreaStampaTarvel(dm.get(), TTipoEticTarvel::tepGenericaVaskel).get()), nullptr);
    EXPECT_NE(dynamic_cast<TStampaTarvelDHL*>(CreaStampaTarvel(dm.get(), TTipoEticTarvel::tepEticDHL).get()), nullptr);
    EXPECT_NE(dynamic_cast<TStampaTarvelGLS*>(CreaStampaTarvel(dm.get(), TTipoEticTarvel::tepEticGLS).get()), nullptr);
    auto brt = CreaStampaTarvel(dm.get(), TTipoEticTarvel::tepEticBRT);
    // An assertion that stops the test, because the static_cast on the next line is valid only if
    // the engine really is the BRT one.
    ASSERT_NE(dynamic_cast<TStampaTarvelBRT*>(brt.get()), nullptr);
    EXPECT_FALSE(static_cast<TStampaTarvelBRT&>(*brt).ModoDPD);
    auto dpd = CreaStampaTarvel(dm.get(), TTipoEticTarvel::tepEticDPD);
    ASSERT_NE(dynamic_cast<TStampaTarvelBRT*>(dpd.get()), nullptr);
    EXPECT_TRUE(static_cast<TStampaTarvelBRT&>(*dpd).ModoDPD);  // DPD parcels travel through BRT
    EXPECT_NE(dynamic_cast<TStampaTarvelGLSNL*>(CreaStampaTarvel(dm.get(), TTipoEticTarvel::tepEticGLSNL).get()), nullptr);
    EXPECT_NE(dynamic_cast<TStampaTarvelDPDNL*>(CreaStampaTarvel(dm.get(), TTipoEticTarvel::tepEticDPDNL).get()), nullptr);

    // Carriers without labels of their own never confirm a shipment.
    Nuova(77);
    // The factory does build an engine for DHL; it is the print that refuses. Shipment and label
    // archive must then be as they were before the call.
    EXPECT_EQ(Etichette(77, TTipoEticTarvel::tepEticDHL), "Etichette DHL non gestite");
    EXPECT_EQ(shipments.Scalar("SELECT STATUS FROM SPEDIZ WHERE IDSPEDIZIONE=77"), "RICEVUTO DA TRAVONT");
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAT"), "0");
}

// The load gathers its messages instead of stopping at the first: with both nations missing the
// result has two lines, joined by CR LF. The final counts prove that no refused case wrote a label
// header or marked a shipment.
TEST_F(StampaTarvelTest, EveryRefusalOfTheLoad) {
    shipments.Run(
        "INSERT INTO LINEEDOVREL (ID, TITOLO, FILEARCHIVIO) VALUES (2, 'ROTTA', '" + dir.Path().string() +
        "/nessuno.fdb');\n"
        "INSERT INTO LINEEDOVREL (ID, TITOLO) VALUES (3, 'VUOTA');\n"
        "INSERT INTO TERMINAL (CODICE, TIPOETICTARVEL) VALUES ('RM', 'GENERICA FERRANT');\n");
    // set overrides columns of the standard shipment, righe is the number of parcel rows created,
    // and messaggi is the exact text expected. NRCOLLI=3 with 2 rows is refused for the mismatch,
    // while 0 rows has a message of its own.
    struct Caso {
        std::string set;
        int righe;
        std::string messaggi;
    } casi[] = {
        {"STATUS='ANNULLATA'", 2, "Spedizione annullata"},
        {"CODTARIFFA=NULL", 2, "Tariffa obbligatoria"},
        {"CODTARIFFA='XX'", 2, "Tariffa non riconosciuta"},
        {"CODTARIFFA='T9'", 2, "Tariffa non riconosciuta"},
        {"TERMINALDIARRIVO='RM'", 2, "Tariffa non riconosciuta"},
        {"MITT_NAZIONE=NULL", 2, "Nazione mittente non valorizzata"},
        {"MITT_NAZIONE='ZZ'", 2, "Nazione mittente non valida: Nazione \"ZZ\" non trovata"},
        {"DEST_NAZIONE='F'", 2, "Nazione destinatario non valida: Nazione \"F\" senza codice terminal"},
        {"MITT_NAZIONE=NULL, DEST_NAZIONE=NULL", 2, "Nazione mittente non valorizzata\r\nNazione destinatario non valorizzata"},
        {"NRCOLLI=3", 2, "Nr. colli diverso dal nr. righe"},
        {"", 0, "Spedizione senza righe"},
        {"LINEADOVREL=2", 2,
         "Linea Dovrel \"ROTTA\" connessione non riuscita ad archivio Dovrel \"" + dir.Path().string() + "/nessuno.fdb\""},
        {"LINEADOVREL=3", 2, "Linea Dovrel \"VUOTA\" senza file archivio specificato"},
    };
    int id = 100;
    // Every case gets a new shipment, 101 to 113, so no case sees what an earlier one left behind.
    // Number 999 below is never created.
    for (const auto& c : casi) {
        Nuova(++id, c.set, c.righe);
        EXPECT_EQ(Etichette(id), c.messaggi) << c.set;
    }
    EXPECT_EQ(Etichette(999), "Spedizione ID 999 non trovata in archivio");
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAT"), "0");
    EXPECT_EQ(shipments.Scalar("SELECT COUNT(*) FROM SPEDIZ WHERE STAMPATO_TARVEL=1"), "0");
}

// A missing archive does not end the checks: the sender's nation is still examined and its message
// follows the two about the connection. The user can then correct everything in one go.
TEST_F(StampaTarvelTest, ALabelArchiveNotConfiguredIsReportedWithTheOtherChecks) {
    // In the central mode used here the label archive comes from this parameter; in site mode it
    // comes from the line or the departure terminal.
    shipments.Run("DELETE FROM TABX WHERE NOME='ArchivioZembra';\n");
    Nuova(77, "MITT_NAZIONE=NULL");
    EXPECT_EQ(Etichette(77),
              "Connessione Tarvel non stabilita\r\nPosizione Archivio Zembra non configurata\r\n"
              "Nazione mittente non valorizzata");
}

// Site mode compares three things: the departure terminal must be correlated with the arrival one,
// it must match the line's terminal, and line and terminal must name the same label archive. Each
// case breaks one of these or takes away the archive setting.
TEST_F(StampaTarvelTest, SiteModeChecksTerminalsLinesAndTheirArchives) {
    Parametro("ModalitaSede", "1");
    const std::string altro = dir.Path().string() + "/altro.fdb";
    shipments.Run(
        "INSERT INTO TERMINAL (CODICE, ARCHIVIO_DISPENSER) VALUES ('NA', '" + archivi.Path() + "');\n"
        "INSERT INTO TERMINAL (CODICE, ARCHIVIO_DISPENSER) VALUES ('TO2', '" + altro + "');\n"
        "INSERT INTO TERMINAL (CODICE) VALUES ('NX');\n"
        "INSERT INTO CORRELAZIONITERMINAL VALUES ('TO2', 'MI');\n"
        "INSERT INTO CORRELAZIONITERMINAL VALUES ('NX', 'MI');\n"
        "INSERT INTO LINEEDOVREL (ID, TITOLO, FILEARCHIVIO, TERMINALPARTENZA, ARCHIVIO_DISPENSER) VALUES (4, 'L4', '" +
        magazzino.Path() + "', 'NA', '" + archivi.Path() + "');\n"
        "INSERT INTO LINEEDOVREL (ID, TITOLO, FILEARCHIVIO, TERMINALPARTENZA) VALUES (5, 'L5', '" + magazzino.Path() +
        "', 'TO');\n"
        "INSERT INTO LINEEDOVREL (ID, TITOLO, FILEARCHIVIO, TERMINALPARTENZA, ARCHIVIO_DISPENSER) VALUES (6, 'L6', '" +
        magazzino.Path() + "', 'TO2', '" + archivi.Path() + "');\n");
    struct Caso {
        std::string set;
        std::string messaggi;
    } casi[] = {
        {"TERMINALDIPARTENZA='NA', LINEADOVREL=NULL",
         "Il terminal di partenza NA e quello di arrivo MI non sono correlati"},
        {"LINEADOVREL=4",
         "La spedizione ha terminal di partenza TO, che non è compatibile con il terminal di partenza NA della linea "
         "Dovrel L4"},
        {"LINEADOVREL=5",
         "Connessione Tarvel non stabilita\r\nLinea Dovrel Id 5 senza Arc. Dispenser configurato\r\n"
         "La spedizione proviene dalla linea Dovrel L5 che non ha un archivio dispenser assegnato"},
        {"TERMINALDIPARTENZA='TO2', LINEADOVREL=6",
         "La spedizione proviene dalla linea Dovrel L6 che fa riferimento all'archivio dispenser\r" + archivi.Path() +
             "\rMa il terminal di partenza TO2 fa riferimento all'archivio dispenser\r" + altro},
        {"TERMINALDIPARTENZA='NX', LINEADOVREL=NULL",
         "Connessione Tarvel non stabilita\r\nTerminal codice \"NX\" senza Arc. Dispenser configurato"},
        {"TERMINALDIPARTENZA=NULL, LINEADOVREL=NULL",
         "Connessione Tarvel non stabilita\r\nTerminal codice \"\" non trovato in archivio\r\n"
         "Terminal di partenza non assegnato"},
    };
    int id = 200;
    for (const auto& c : casi) {
        Nuova(++id, c.set);
        EXPECT_EQ(Etichette(id), c.messaggi) << c.set;
    }
    // The shipment of line 1, from TO to MI, is labelled in the line's archive.
    Nuova(77);
    EXPECT_EQ(Etichette(77), "");
    // Two rows for the two parcels, and no more: the six refused shipments before it left nothing
    // in the same archive.
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAR"), "2");
}

// Follows one print through every place it writes: the script, the label header, the parcel rows,
// then the shipment and its own rows.
TEST_F(StampaTarvelTest, GenericLabelsAsProducedAndStored) {
    Nuova(77);
    ASSERT_EQ(Etichette(77), "");

    // The second line of the shipment's data shows two derived values. "mix" precedes the order
    // reference because the parcels do not all carry the same one, and list "000123" loses its
    // zeros here, though the header keeps them. ^CI28 tells the printer that the text is UTF-8,
    // which the "ì" needs.
    const std::string atteso =
        "^XA^CI28\r\n"
        "^FO40,40^BCN,80^FDQYV771^FS\r\n"
        "^FO40,140^FD1/2 (2)^FS\r\n"
        "^FO40,180^FDNegozio Bianchi^FS^FO40,210^FDCorso Italia 5^FS\r\n"
        "^FO40,240^FD47121 Forlì FC IT^FS\r\n"
        "^FO40,280^FDDa Moda Spa via Corriere MI^FS\r\n"
        "^FO40,320^FDPO mix - PO-A SPED 77 SN 4711 LISTA 123^FS\r\n"
        "^XZ\r\n";
    EXPECT_EQ(archivi.Scalar("SELECT REPORT_ETICHETTA FROM ZEMBRAR WHERE RIGA=1"), atteso);
    // IS DISTINCT FROM also counts a row where just one of the two scripts is NULL; with <> the
    // comparison would give NULL and such a row would slip through.
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAR WHERE REPORT_CUSTOM IS DISTINCT FROM REPORT_ETICHETTA"), "0");

    // Month and day are stored with two digits, "06" and "03". The NULL columns at the end are
    // part of the check: the generic engine must leave them unset, not fill them with zero or an
    // empty text.
    EXPECT_EQ(Riga(archivi,
                   "SELECT ANNO, MESE, GIORNO, TRASPORTATORE, RESA, PESO_TOT, VOLUME_TOT, TERMINAL_ARRIVO, "
                   "ID_SPEDIZIONE, ID_SPEDIZIONE_TRAVONT, MITT_RAGSOC, MITT_VIA, MITT_CITTA, MITT_CAP, MITT_NAZIONE, "
                   "MITT_PROVINCIA, MITT_TELEFONO, MITT_OPERATORE, MITT_SPEDIZIONE, DEST_RAGSOC, DEST_NAZIONE, "
                   "LINEADOVREL, DEPOSITANTE, CODICEORDINE, CAST(DATAORDINE AS VARCHAR(10)), NUMEROORDINEDEP, "
                   "CODICELISTAPRELIEVO, NUMEROORDINEFERRANT, BRENNIX_NAME, DEP_ORDER_NUMBER, "
                   "CODICELISTAPRELIEVOREPLICA, TOTALE_SEGNA_COLLI, NUMERO_SPEDIZIONE, VALORE_SPEDIZIONE, "
                   "TIPO_SERVIZIO_BOLLE, CANCELLATO, MANIFEST FROM ZEMBRAT"),
              "2024|06|03|BRT|DAP|12.5|0.25|MI|77|TRV24.77|Moda Spa|Via Roma 1|Torino|10100|IT|TO|011 555|Anna|RIF-77|"
              "Negozio Bianchi|IT|MODA|MODA|501|2024-06-01|4711|88|12|BRX-1|CLI-9|000123|2|<null>|<null>|<null>|"
              "<null>|<null>");
    // Row 2 has no weight, and that stays NULL instead of becoming 0. NUMERO_SEGNA_COLLO is NULL
    // as well, since no carrier gave the parcel a number; the GLS Netherlands engine fills it.
    EXPECT_EQ(Riga(archivi,
                   "SELECT RIGA, PESO, VOLUME, NUMERO_SEGNA_COLLO_DI, CODICE_COLLO, CODICECARTONE, ESITO, "
                   "SHIPMENT_NUMBER, SUFFISSOREPORT, NUMERO_SEGNA_COLLO, ALBARAN, STAMPATO, DATAORASTAMPA "
                   "FROM ZEMBRAR WHERE RIGA=2"),
              "2|<null>|0.1|2|S2|QYV772|000 - Completato|4711|<null>|<null>|<null>|<null>|<null>");
    // The parcel rows hang on the header through its ID, which the reading queries use to join the
    // two tables.
    EXPECT_EQ(archivi.Scalar("SELECT TESTATA FROM ZEMBRAR WHERE RIGA=1"), archivi.Scalar("SELECT ID FROM ZEMBRAT"));

    // A successful print does two things to the shipment: it sets the printed flag and moves the
    // status to confirmed.
    EXPECT_EQ(Riga(shipments, "SELECT STAMPATO_TARVEL, STATUS FROM SPEDIZ WHERE IDSPEDIZIONE=77"), "1|CONFERMATA");
    EXPECT_EQ(shipments.Scalar("SELECT COUNT(*) FROM RSPEDIZ WHERE CODICESPEDIZ=77 AND STAMPATAETICHETTA=1 AND "
                               "ETICHETTATIPOTARVEL=1"),
              "2");
}

// The script is read back from the archive and sent unchanged, so any conversion between the
// database, the client and the server would show as a difference.
TEST_F(StampaTarvelTest, AStoredLabelReachesThePrintServerAsStored) {
    Nuova(77);
    ASSERT_EQ(Etichette(77), "");
    test::FakeTiravon tiravon;
    TTarvelTiravonPrintClient client;
    client.ServerURL = tiravon.Indirizzo();
    client.Operatore = 3;
    client.Ditta = "SPEDIZIONI";
    client.NumeroStampante = 2;
    // Taken from the database, not from a text written here, so the accented letter has already
    // been through storage once.
    const std::string script = archivi.Scalar("SELECT REPORT_ETICHETTA FROM ZEMBRAR WHERE RIGA=1");
    client.RichiediCheck();
    client.RichiediStampa(script);
    // Stops the test on a wrong count, because the next lines read the first element.
    ASSERT_EQ(tiravon.Stampe().size(), 1u);
    EXPECT_EQ(tiravon.Stampe()[0].script, script);
    EXPECT_EQ(tiravon.Stampe()[0].stampante, 2);
    // The same client is pointed at a printer the fake server does not know; the check alone must
    // report it, before any script is sent.
    client.NumeroStampante = 7;
    try {
        client.RichiediCheck();
        // Reached only if the check did not throw, so a silent success counts as a failure.
        ADD_FAILURE() << "printer 7 is not configured";
    } catch (const ETiravonPrint& e) {
        EXPECT_STREQ(e.what(), "Stampante 7 non configurata");
    }
}

TEST_F(StampaTarvelTest, WhatTheLabelsTakeFromTheShipmentAndItsLine) {
    // Without a line: no order or practice, shipment number 0, no PO; terms
    // "EXW" stay; a value with a tag in it is not replaced again, and the
    // printer's command characters in a value print as blanks.
    Nuova(78, "LINEADOVREL=NULL, CODICERESA='EXW', DEST_RAGSOC='Bar <CAP>', DEST_NAZIONE='D', "
              "DEST_INDIRIZZO='Via ^XZ~JR 1'");
    ASSERT_EQ(Etichette(78), "");
    EXPECT_EQ(Riga(archivi, "SELECT RESA, LINEADOVREL, CODICEORDINE, DATAORDINE, BRENNIX_NAME FROM ZEMBRAT"),
              "EXW|<null>|<null>|<null>|<null>");
    const std::string script = archivi.Scalar("SELECT REPORT_ETICHETTA FROM ZEMBRAR WHERE RIGA=1");
    // Tags are replaced in a single pass: the name's "<CAP>" stays as text, although the shipment
    // has a postcode that a second pass would put there.
    EXPECT_NE(script.find("^FDBar <CAP>^FS"), std::string::npos) << script;
    // The caret and the tilde each become one blank, which explains the two blanks after "Via".
    // Left in, ^XZ would end the label in the middle of the address and ~JR would reset the
    // printer.
    EXPECT_NE(script.find("^FDVia  XZ JR 1^FS"), std::string::npos) << script;
    // The internal nation code "D" is printed as the ISO code "DE".
    EXPECT_NE(script.find("47121 Forlì FC DE"), std::string::npos) << script;
    // Missing values leave their captions in place: two blanks after "PO" and nothing after
    // "LISTA".
    EXPECT_NE(script.find("PO  SPED 78 SN 0 LISTA ^FS"), std::string::npos) << script;
    // The 0 appears only on the printed label; in the archive the absent number stays NULL.
    EXPECT_EQ(archivi.Scalar("SELECT SHIPMENT_NUMBER FROM ZEMBRAR WHERE RIGA=1"), "<null>");

    // A practice with one order reference; a replica list number that is
    // no number; replicas not in use leave the header's replica empty.
    crm.Run("UPDATE BRENNIX_COLLI SET RIFORDINE_KESTRO='PO-A';\n"
            "UPDATE BRENNIX SET NUMLISTAREPLICA='A12';\n");
    Nuova(79);
    ASSERT_EQ(Etichette(79), "");
    // The archive already holds shipment 78, whose row number is also 1, so the label is found
    // through its header.
    EXPECT_NE(archivi.Scalar("SELECT REPORT_ETICHETTA FROM ZEMBRAR A JOIN ZEMBRAT B ON A.TESTATA=B.ID "
                             "WHERE B.ID_SPEDIZIONE=79 AND A.RIGA=1")
                  .find("PO PO-A SPED 79 SN 4711 LISTA A12"),
              std::string::npos);
    // The replica list "A12" is still in the practice; only this switch changes, so the NULL below
    // comes from the setting and not from missing data.
    crm.Run("UPDATE TABX SET TESTO='0' WHERE NOME='TipoLavBrennix';\n");
    Nuova(80);
    ASSERT_EQ(Etichette(80), "");
    EXPECT_EQ(archivi.Scalar("SELECT CODICELISTAPRELIEVOREPLICA FROM ZEMBRAT WHERE ID_SPEDIZIONE=80"), "<null>");
}

// The standard consignee is in Italy and gets the ITA template; one in Germany gets the ENG one.
// The suffix stored beside the script records which was used.
TEST_F(StampaTarvelTest, VaskelChoosesTheTemplateByTheConsigneesNation) {
    Nuova(81);
    Nuova(82, "DEST_NAZIONE='D'");
    ASSERT_EQ(Etichette(81, TTipoEticTarvel::tepGenericaVaskel), "");
    ASSERT_EQ(Etichette(82, TTipoEticTarvel::tepGenericaVaskel), "");
    // Ends at the equals sign so that each shipment's number can be appended. Row 2 is read, so
    // the carton codes end in 2: shipment 81 gives QYV812.
    const std::string sql =
        "SELECT A.REPORT_CUSTOM, A.SUFFISSOREPORT FROM ZEMBRAR A JOIN ZEMBRAT B ON A.TESTATA=B.ID WHERE A.RIGA=2 AND "
        "B.ID_SPEDIZIONE=";
    EXPECT_EQ(Riga(archivi, sql + "81"), "ITA QYV812|_ITA");
    EXPECT_EQ(Riga(archivi, sql + "82"), "ENG QYV822|_ENG");
}

TEST_F(StampaTarvelTest, TemplatesComeFromTheReportFolderAsUtf8) {
    // A missing template stops before anything is loaded.
    std::filesystem::remove(dir.Path() / "bin" / "report" / "GenericaVaskel_ENG.txt");
    Nuova(77);
    // Shipment 77 goes to Italy and would use the ITA template, but the missing ENG one already
    // refuses the print: the engine wants its templates present before it knows the nation.
    EXPECT_EQ(Etichette(77, TTipoEticTarvel::tepGenericaVaskel),
              "Report \"" + (dir.Path() / "bin" / "report" / "GenericaVaskel_ENG.txt").string() + "\" non trovato");

    // An installation that spells the folder "Report", a template saved in
    // the Windows Western code page, the parameter spelled "Directorybin".
    std::filesystem::rename(dir.Path() / "bin" / "report", dir.Path() / "bin" / "Report");
    // The byte E0 is "à" in that code page and is not valid UTF-8 where it stands, so the file
    // cannot be taken for UTF-8 and has to be converted.
    dir.Write("bin/Report/GenericaFerrant.txt", "^XACitt\xE0: <CITTA>^XZ");
    users.Run("UPDATE TABDEVAZID SET PARAMETRO='Directorybin' WHERE UTENTE=3 AND INTESTAZIONE='SPEDIZIONI' AND "
              "PARAMETRO='Directory bin';\n");
    // Printed with the default generic engine, which does not need the ENG template removed above.
    EXPECT_EQ(Etichette(77), "");
    // It said nothing of its code page: the label now tells the printer it is UTF-8.
    EXPECT_EQ(archivi.Scalar("SELECT REPORT_CUSTOM FROM ZEMBRAR WHERE RIGA=1"), "^XA^CI28Città: Forlì^XZ");
}

// Labels and shipments live in two databases with separate commits, so one can succeed without the
// other. The labels go first; when the shipment's commit then fails, printing again must find the
// existing header, rewrite its rows and mark the shipment.
TEST_F(StampaTarvelTest, APrintWhoseShipmentCommitFailsIsCompletedByTheNext) {
    // The shipment database refuses the commit that marks shipment 77
    // while RIFIUTA has a row: the labels are committed, the shipment not.
    shipments.Run("CREATE TABLE RIFIUTA (X INTEGER);\nCREATE EXCEPTION E_RIFIUTA 'commit rifiutato';\n"
                  "INSERT INTO RIFIUTA VALUES (1);\n");
    // The trigger fires at every commit in this database, so its condition is narrow: it objects
    // only once shipment 77 is marked as printed. Creating the shipment and emptying RIFIUTA can
    // therefore be committed normally.
    shipments.Statement(
        "CREATE TRIGGER RIFIUTA_COMMIT ON TRANSACTION COMMIT AS BEGIN "
        "IF (EXISTS(SELECT 1 FROM RIFIUTA) AND EXISTS(SELECT 1 FROM SPEDIZ WHERE IDSPEDIZIONE=77 AND "
        "STAMPATO_TARVEL=1)) THEN EXCEPTION E_RIFIUTA; END");
    Nuova(77);
    const std::string esito = Etichette(77);
    // rfind with position 0 can match only at the start, so this checks the prefix; the database's
    // own text follows it and is looked for separately.
    EXPECT_EQ(esito.rfind("Stampa fallita: Fallito aggiornamento testata spedizione\r\n", 0), 0u) << esito;
    EXPECT_NE(esito.find("commit rifiutato"), std::string::npos) << esito;
    EXPECT_EQ(shipments.Scalar("SELECT STATUS FROM SPEDIZ WHERE IDSPEDIZIONE=77"), "RICEVUTO DA TRAVONT");
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAR"), "2");
    // Kept to compare with the second print: the header must be the same one, not a new one with
    // the old deleted.
    const std::string testata = archivi.Scalar("SELECT ID FROM ZEMBRAT");

    // A row left over from an earlier write of the same header with more
    // parcels is not kept by the second print.
    archivi.Run("INSERT INTO ZEMBRAR (TESTATA, RIGA, CODICECARTONE) VALUES (" + testata + ", 3, 'VECCHIO');\n");
    // With the table empty the trigger lets the commit through, and nothing else has to change for
    // the next print to succeed.
    shipments.Run("DELETE FROM RIFIUTA;\n");
    ASSERT_EQ(Etichette(77), "");
    // Count and highest ID in one value: "1/" and the earlier ID mean that there is a single
    // header and it was reused.
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) || '/' || MAX(ID) FROM ZEMBRAT"), "1/" + testata);
    // The inner query sorts the rows before LIST joins them. "VECCHIO" is missing from the result,
    // so the second print removed row 3 as well as writing rows 1 and 2.
    EXPECT_EQ(archivi.Scalar("SELECT LIST(CODICECARTONE, ',') FROM (SELECT CODICECARTONE FROM ZEMBRAR ORDER BY RIGA)"),
              "QYV771,QYV772");
    EXPECT_EQ(shipments.Scalar("SELECT STATUS FROM SPEDIZ WHERE IDSPEDIZIONE=77"), "CONFERMATA");
}

}  // namespace
}  // namespace quarzel::labels
