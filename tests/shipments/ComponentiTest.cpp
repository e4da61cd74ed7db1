// The send components against real archives: the unique reference and the
// packing-list link from the warehouse line's archives, the delivery-data
// check against the arrival terminal, the send that stores the practice
// number.
#include <gtest/gtest.h>

#include <filesystem>

#include "DataModuleHome.h"
#include "shipments/service/Componenti.h"

namespace quarzel::shipments {
namespace {

// Makes the folders that the warehouse databases are created in. The work sits in a constructor so
// that it can run as a member initialiser, ahead of the database members that follow it.
struct Cartelle {
    explicit Cartelle(const test::TempDir& dir) { std::filesystem::create_directories(dir.Path() / "linea" / "qnb"); }
};

struct ComponentiTest : DataModuleTest {
    ComponentiTest()
        : cartelle(dir),
          magazzino(dir, "linea/archivio.fdb", {"tabx.sql", "warehouse.sql"}, test::DbMode::Embedded),
          quenby(dir, "linea/qnb/QUENBY2.FDB", {"documents.sql"}, test::DbMode::Embedded),
          crm(dir, "linea/crm.fdb", {"crm.sql"}, test::DbMode::Embedded) {
        // Three carton rows match NRCOLLI = 3, which the send compares. 'I' is the one country
        // inserted, so any other code is unknown to the last test.
        shipments.Run(
            "INSERT INTO LINEEDOVREL (ID, FILEARCHIVIO, ARCHIVIO_CRM) VALUES (1, '" + magazzino.Path() + "', '" +
            crm.Path() + "');\n"
            "INSERT INTO NAZIONI (CODICE, CODICEISO2) VALUES ('I', 'IT');\n"
            "INSERT INTO SPEDIZ (IDSPEDIZIONE, DATACOMPETENZA, LINEADOVREL, ORDINEDOVREL, NRCOLLI, MITT_RAGSOC, "
            "MITT_INDIRIZZO, MITT_CITTA, MITT_NAZIONE, DEST_RAGSOC, DEST_INDIRIZZO, DEST_CITTA, DEST_NAZIONE) "
            "VALUES (77, '2024-06-03', 1, 501, 3, 'DEMO', 'Via Roma 1', 'Milano', 'I', 'Negozio', 'Corso 5', "
            "'Milano', 'I');\n"
            "INSERT INTO RSPEDIZ (CODICESPEDIZ, NRIGA, CODICECARTONE) VALUES (77, 1, 'C1');\n"
            "INSERT INTO RSPEDIZ (CODICESPEDIZ, NRIGA, CODICECARTONE) VALUES (77, 2, 'C2');\n"
            "INSERT INTO RSPEDIZ (CODICESPEDIZ, NRIGA, CODICECARTONE) VALUES (77, 3, 'C3');\n");
        // Carton C1 came in with document D1, C2 and C3 with D2: two documents in one shipment
        // make it a mix.
        magazzino.Run(
            "INSERT INTO CLIENTIDEP (CODICE, SIGLASEGNACARTONE) VALUES ('MODA', 'QYVX');\n"
            "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, NUMEROORDINEDEP, PACKINGCOLLEGATO) "
            "VALUES (501, 'MODA', '4711', 9);\n"
            "INSERT INTO LANCIPKLIST (CODICE, DEPOSITANTE, DESTINATARIO, DATAORA) "
            "VALUES (9, 'MODA', 'ROSSI', '1970-01-02 00:00:00');\n"
            "INSERT INTO INDOC (ID, RIFDOCQNB) VALUES (1, 'D1');\n"
            "INSERT INTO INDOC (ID, RIFDOCQNB) VALUES (2, 'D2');\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, CODICEDOCUMENTOINGRESSO) VALUES (1, 'C1', 1);\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, CODICEDOCUMENTOINGRESSO) VALUES (2, 'C2', 2);\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, CODICEDOCUMENTOINGRESSO) VALUES (3, 'C3', 2);\n");
        // D1 has only an arrival date and D2 only a creation date, so comparing the two needs the
        // fallback from one column to the other.
        quenby.Run(
            "INSERT INTO DOCQNB (CODICE, NUMERODOC, DATAARRIVOMERCE, REF_TRUCK_BRENNIX, TARGACAMION) "
            "VALUES ('D1', 'N1', '2025-05-10', 'TB1', 'AA111AA');\n"
            "INSERT INTO DOCQNB (CODICE, NUMERODOC, DATACREAZIONEDOCENTRATA, REF_TRUCK_BRENNIX, TARGACAMION) "
            "VALUES ('D2', 'N2-LUNGO', '2025-05-08', 'TB2', 'BB222BB');\n");
        // PROG_NR equals the order's NUMEROORDINEDEP '4711', which is how the CRM row is found.
        crm.Run("INSERT INTO BRENNIX (ID, BRENNIX_NAME, PROG_NR, SHIPMENTNUMBERCLI) VALUES (1, 'BRX-2025-0001-XYZ', 4711, "
                "'CLI-9');\n");
        // Created last, once the base class has written the INI and the archives hold their rows.
        dm = CreaDataModuleFerrant(env);
    }

    // Members are built in this order: the folders must exist before the databases. Destruction
    // runs backwards, so dm goes before the archives it may have open.
    Cartelle cartelle;
    test::TestDatabase magazzino, quenby, crm;
    std::unique_ptr<TDataModuleFerrant> dm;
};

TEST_F(ComponentiTest, TheUniqueReferenceTakesTheEarliestArrivalAndTellsAMix) {
    TCalcolaRefUnivoco calcola(dm.get());
    TDatiRefUnivoco ref;
    ASSERT_TRUE(calcola.Get(77, ref));
    EXPECT_EQ(ref.SiglaSegnaCartone, "QYV");            // cut to 3
    EXPECT_EQ(ref.NumeroDocEntrata, "N2-LUN");          // 8 May (its creation date) before 10 May; cut to 6
    EXPECT_EQ(platform::DateToStr(ref.DataArrivoMerce, {}), "08/05/2025");
    EXPECT_EQ(ref.RefTruckBrennix, "TB2");
    EXPECT_EQ(ref.TargaCamion, "BB222BB");
    EXPECT_TRUE(ref.Mix);
    EXPECT_EQ(ref.FileNrBrennix, "BRX-2025-000");       // cut to 12
    EXPECT_EQ(ref.ShipmentNoCli, "CLI-9");

    // Every carton now leads to D2, and the order number can no longer match a numeric PROG_NR.
    magazzino.Run("UPDATE DETTCOLL SET CODICEDOCUMENTOINGRESSO = 2;\nUPDATE ORDINI SET NUMEROORDINEDEP = 'ABC';\n");
    // The calculator is new but ref is reused, still holding "BRX-2025-000" and "CLI-9". The empty
    // values expected below therefore also prove that Get overwrites what an earlier call left.
    TCalcolaRefUnivoco nuovo(dm.get());
    ASSERT_TRUE(nuovo.Get(77, ref));
    EXPECT_FALSE(ref.Mix);  // every row from the same document
    EXPECT_EQ(ref.FileNrBrennix, "");  // no numeric order number: no CRM file
    EXPECT_EQ(ref.ShipmentNoCli, "");
    EXPECT_FALSE(nuovo.Get(78, ref));  // no such shipment
}

TEST_F(ComponentiTest, ThePackingListLink) {
    TCalcolaLinkPkList calcola(dm.get());
    TDatiLinkPkList link;
    ASSERT_TRUE(calcola.Get(77, link));
    // Order 501 leads through PACKINGCOLLEGATO to list 9, which supplies the client, the recipient
    // and the date. The date is sent as seconds since 1 January 1970: midnight of 2 January is 24
    // × 3600 = 86400, with no zone offset in the expected figure.
    EXPECT_EQ(link.GetLink(), std::string(kNomeSitoPredefinito) +
                                  "/downloadPDFPackingMail.php?depositante=MODA&id=9&data=86400&destinatario=ROSSI");
    // The site name is read from the TABX of the warehouse archive, not from that of the shipment
    // database.
    magazzino.Run("INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (1, 'NomeSitoAppoggio', 'https://moda.example');\n");
    TCalcolaLinkPkList altro(dm.get());
    ASSERT_TRUE(altro.Get(77, link));
    EXPECT_EQ(link.NomeSito, "https://moda.example");
    // An order number of 0 means no linked order, so there is no packing list to point at.
    shipments.Run("UPDATE SPEDIZ SET ORDINEDOVREL = 0;\n");
    TCalcolaLinkPkList senzaOrdine(dm.get());
    EXPECT_FALSE(senzaOrdine.Get(77, link));
}

TEST_F(ComponentiTest, DeliveryDataAgainstTheArrivalTerminal) {
    // Options 1, 2 and 3 belong to both terminals, and each terminal accepts two. T2 counts all
    // three, and 3 > 2 is refused. B1 leaves out "e" and "H", counts one, and passes.
    shipments.Run(
        "INSERT INTO TERMINAL (CODICE, NUMEROOPZIONICONSEGNA, TIPOETICTARVEL) VALUES ('T2', 2, 'GLS');\n"
        "INSERT INTO TERMINAL (CODICE, NUMEROOPZIONICONSEGNA, TIPOETICTARVEL) VALUES ('B1', 2, 'BRT');\n"
        "INSERT INTO DATIDICONSEGNA_SPEDIZ (IDSPEDIZIONE, IDDATODICONSEGNA) VALUES (77, 1);\n"
        "INSERT INTO DATIDICONSEGNA_SPEDIZ (IDSPEDIZIONE, IDDATODICONSEGNA) VALUES (77, 2);\n"
        "INSERT INTO DATIDICONSEGNA_SPEDIZ (IDSPEDIZIONE, IDDATODICONSEGNA) VALUES (77, 3);\n"
        "INSERT INTO DATIDICONSEGNA_SPEDIZ (IDSPEDIZIONE, IDDATODICONSEGNA) VALUES (77, 4);\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL VALUES ('T2', 1, 'x');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL VALUES ('T2', 2, 'y');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL VALUES ('T2', 3, 'z');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL VALUES ('B1', 1, 'e');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL VALUES ('B1', 2, 'H');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL VALUES ('B1', 3, 'A');\n");  // option 4 has no terminal: free
    TValidazioneDatiConsegna v(dm.get());
    std::string errore;
    ASSERT_TRUE(v.SetTerminal("T2"));
    EXPECT_FALSE(v.Verifica(77, errore));
    EXPECT_EQ(errore, "I dati di consegna collegati al terminal \"T2\" superano il numero massimo di opzioni accettate (2)");
    ASSERT_TRUE(v.SetTerminal("B1"));
    EXPECT_TRUE(v.Verifica(77, errore)) << errore;  // "e" and "H" are BRT services, not options
    shipments.Run("DELETE FROM DATIDICONSEGNA_TERMINAL WHERE CODICE_TERMINAL = 'B1' AND ID_DATODICONSEGNA = 3;\n");
    ASSERT_TRUE(v.SetTerminal("T2"));
    // T2 keeps options 1 and 2, within its limit of 2, while option 3 now belongs to B1 alone. The
    // count check passes and the check on other terminals is reached. SetTerminal ran before this
    // change, so the result relies on Verifica reading the links itself.
    shipments.Run("DELETE FROM DATIDICONSEGNA_TERMINAL WHERE CODICE_TERMINAL = 'T2' AND ID_DATODICONSEGNA = 3;\n"
                  "INSERT INTO DATIDICONSEGNA_TERMINAL VALUES ('B1', 3, 'A');\n");
    EXPECT_FALSE(v.Verifica(77, errore));
    EXPECT_EQ(errore, "Rilevati dati di consegna collegati a terminal differenti da \"T2\"");
    // A failed lookup also clears the code, so the earlier "T2" does not stay selected.
    EXPECT_FALSE(v.SetTerminal("NESSUNO"));
    EXPECT_EQ(v.CodiceTerminal, "");
}

TEST_F(ComponentiTest, TheSendLoadsChecksAndStoresThePracticeNumber) {
    // The fixture starts no shipment service, so the send has to run offline. The value must be
    // exactly "1" to count as true.
    shipments.Run("INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (GEN_ID(CODICETABXCOUNTER, 1), 'RestTravont_Offline', '1');\n");
    TInviaSpedizioneTravont invio(dm.get());
    TNotifica n;
    invio.SetSpedizione(99, n);
    EXPECT_EQ(n.Testo, "Spedizione IdSpedizione \"99\" non trovata in archivio");
    // The same object and the same notification are used after the failure on 99: a good load must
    // replace the earlier error.
    invio.SetSpedizione(77, n);
    EXPECT_EQ(n.Severita, TSeveritaNotifica::snInformation) << n.Testo;
    // Loading the shipment already works out the unique reference, before Verifica is called.
    EXPECT_EQ(invio.DatiRefUnivoco().NumeroDocEntrata, "N2-LUN");
    invio.Verifica(n);
    ASSERT_EQ(n.Severita, TSeveritaNotifica::snInformation) << n.Testo;
    std::string errore;
    ASSERT_TRUE(invio.Esegui(errore)) << errore;
    // No WHERE is needed, as the table holds one shipment. The parts are the practice number
    // "SRL24.77", the shipment number 77 and the 3 packages.
    EXPECT_EQ(shipments.Scalar("SELECT ID_TRAVONT || '/' || NUMEROSPEDIZIONE || '/' || NRCOLLI FROM SPEDIZ"),
              "SRL24.77/77/3");

    // The header now says 2 packages against three rows. The mismatch is reported by
    // SetSpedizione, so a caller must look at the notification before going on to Verifica and
    // Esegui.
    shipments.Run("UPDATE SPEDIZ SET NRCOLLI = 2, CODTARIFFA = NULL;\n");
    TInviaSpedizioneTravont altro(dm.get());
    altro.SetSpedizione(77, n);
    EXPECT_EQ(n.Severita, TSeveritaNotifica::snError);
    EXPECT_EQ(n.Testo, "Il n° di colli della testata (2) è differente dal n° di righe (3)");
    // The count goes back to 3 so that its check passes and the unknown sender country is the
    // error reported.
    shipments.Run("UPDATE SPEDIZ SET NRCOLLI = 3, MITT_NAZIONE = 'ZZ';\n");
    TInviaSpedizioneTravont terzo(dm.get());
    terzo.SetSpedizione(77, n);
    EXPECT_EQ(n.Testo, "Nazione mittente Codice \"ZZ\" non trovata in archivio");
}

}  // namespace
}  // namespace quarzel::shipments
