// The table controllers: statements generated from the table's columns, the
// row objects with their stored forms, and each controller's own statements.
#include <gtest/gtest.h>

#include "db/Connection.h"
#include "db/Transaction.h"
#include "platform/Errors.h"
#include "shipments/data/FerrantControllers.h"
#include "ShipmentDatabase.h"

namespace quarzel::shipments {
namespace {

// Checks the controllers that map table rows to record objects, from the generated SQL to what is
// finally stored. CampiTabella reads a table's columns, the InitSQL functions build the statements
// from them, and the controllers use such rows to load, insert, update and save. The tests read
// results back with Scalar, directly from the table, or through a second load. The controllers
// work on the fixture's connection and transaction, so the steps of a test see each other's
// changes. The last test needs no database and covers the helpers of the row objects.
struct ControllersTest : test::ShipmentDatabaseTest {
    // A small table with one key column and two others, enough to show where the generated
    // statements treat the key differently.
    ControllersTest() { Run("CREATE TABLE T (A INTEGER NOT NULL PRIMARY KEY, B VARCHAR(10), C VARCHAR(10));\n"); }
    template <class C>
    std::unique_ptr<C> Controller() {
        // The controller is built without an owner and gets its connection and transaction by
        // hand. Both still belong to the fixture, so the controller must not be used after it.
        auto c = std::make_unique<C>(nullptr);
        c->Database = &connection;
        c->Transaction = t.get();
        return c;
    }
};

TEST_F(ControllersTest, StatementsAreGeneratedFromTheTablesColumns) {
    users::TCampoSQLList campi;
    // Besides the names, each entry tells whether the column belongs to the key, which decides the
    // WHERE of the statements below.
    ASSERT_TRUE(users::CampiTabella("T", connection, campi));
    EXPECT_EQ(InitSQLLoad("T", campi), "SELECT\n  *\nFROM\n  T\nWHERE\n  A=:A");
    EXPECT_EQ(InitSQLInsert("T", campi), "INSERT INTO T(\nA\n,\nB\n,\nC\n)\nVALUES(\n:A\n,\n:B\n,\n:C\n)");
    // COALESCE makes a null parameter keep the stored value. An update built this way therefore
    // cannot set a column back to null.
    EXPECT_EQ(InitSQLUpdate("T", campi), "UPDATE T SET\nB=COALESCE(:B,B)\n,\nC=COALESCE(:C,C)\nWHERE\n  A=:A");
    // There is no MATCHING clause, so Firebird decides between update and insert by the table's
    // primary key.
    EXPECT_EQ(InitSQLSave("T", campi), "UPDATE OR INSERT INTO T(\nA\n,\nB\n,\nC\n)\nVALUES(\n:A\n,\n:B\n,\n:C\n)");
    users::TCampoSQLList nessuno;
    EXPECT_EQ(InitSQLInsert("T", nessuno), "");
    // Without a key there would be nothing for the WHERE, and the load would return the whole
    // table; no statement is generated instead.
    for (auto& c : campi) c.Chiave = false;
    EXPECT_EQ(InitSQLLoad("T", campi), "");
}

TEST_F(ControllersTest, ARowThatKnowsFewerColumnsThanItsTable) {
    // TERMINAL has CONVERTI_F_A_IN_DAP_EXW, which the terminal row does not carry.
    Run("INSERT INTO TERMINAL (CODICE, DESCRIZIONE, CONVERTI_F_A_IN_DAP_EXW, PROFILOVIAGGI) VALUES ('T1', 'Uno', 1, 4);\n");
    auto c = Controller<TControllerTerminal>();
    TDatiTerminal r;
    ASSERT_TRUE(c->Carica("T1", r));
    EXPECT_EQ(r.Descrizione, "Uno");
    EXPECT_EQ(r.ProfiloViaggi, 4);
    r.Descrizione = "";   // null: the update keeps the stored text
    r.Reparto = "NAZ";
    r.ProfiloViaggi = 0;  // null as well
    std::string errore;
    ASSERT_TRUE(c->Aggiorna(r, errore)) << errore;
    // The description and the profile were emptied in the row but keep their stored values,
    // REPARTO is written, and the column that the row object does not carry still has its 1.
    EXPECT_EQ(Scalar("SELECT DESCRIZIONE || '/' || REPARTO || '/' || CONVERTI_F_A_IN_DAP_EXW || '/' || PROFILOVIAGGI "
                     "FROM TERMINAL"),
              "Uno/NAZ/1/4");
    TDatiTerminal nuovo;
    nuovo.Codice = "T2";
    nuovo.TipoEticTarvel = "GLS NL";
    ASSERT_TRUE(c->Inserisci(nuovo, errore)) << errore;
    // An insert has no stored value to keep, so the column unknown to the row object stays null.
    EXPECT_EQ(Scalar("SELECT TIPOETICTARVEL || '/' || COALESCE(CONVERTI_F_A_IN_DAP_EXW, 'null') FROM TERMINAL "
                     "WHERE CODICE = 'T2'"),
              "GLS NL/null");
    // A refused insert returns false and leaves the reason in errore, with the table's name in it,
    // instead of throwing.
    EXPECT_FALSE(c->Inserisci(nuovo, errore));  // the key exists
    EXPECT_NE(errore.find("TERMINAL"), std::string::npos) << errore;
}

TEST_F(ControllersTest, ShipmentsRowsAndTheirOwnStatements) {
    auto spediz = Controller<TControllerSpediz>();
    TDatiSpediz s;
    s.Status = "INVIO TRAVONT";  // a text the enumeration does not know is kept as stored
    s.NumeroRiepilogo = 7;
    s.StampataListaTermArr = 1;
    std::string errore;
    ASSERT_TRUE(spediz->Salva(s, errore)) << errore;
    // The test never sets the id: Salva hands the new one back in the row, and the steps below
    // rely on it.
    EXPECT_GT(s.IdSpedizione, 0);
    EXPECT_GT(s.DataCompetenza.Valore, 40000);
    TDatiSpediz letta;
    ASSERT_TRUE(spediz->Carica(s.IdSpedizione, letta));
    EXPECT_EQ(letta.Status, "INVIO TRAVONT");
    // The text read back is intact, while its conversion to the enumeration gives the undefined
    // value; a caller that needs the original has to read Status.
    EXPECT_EQ(letta.GetStatus(), TSpedizStatus::ssNonDefinito);
    EXPECT_TRUE(letta.GetStampataListaTermArr());
    // Quantities that were not set are stored as null and not as 0.
    EXPECT_EQ(Scalar("SELECT COALESCE(NRCOLLI, 'null') || '/' || COALESCE(PESODICHIARATO, 'null') FROM SPEDIZ"),
              "null/null");
    // Finds the shipment by its summary number, 7. The result is a reference to an open query,
    // which is closed here once it has been read.
    auto& viaggio = spediz->CaricaDettaglioViaggio(7);
    EXPECT_FALSE(viaggio.Eof());
    viaggio.Close();
    // Cancelling keeps the row and changes only its status, which is why the shipment can still be
    // used below.
    spediz->Annulla(s.IdSpedizione);
    EXPECT_EQ(Scalar("SELECT STATUS FROM SPEDIZ"), "ANNULLATA");

    auto righe = Controller<TControllerRSpediz>();
    TDatiRSpediz r;
    r.CodiceSpediz = s.IdSpedizione;
    r.NRiga = 1;
    r.CodiceCartone = "QYV0000009";
    ASSERT_TRUE(righe->Inserisci(r, errore)) << errore;
    EXPECT_TRUE(righe->IsAssegnato("QYV0000009"));
    EXPECT_FALSE(righe->IsAssegnato("QYV0000010"));
    // Replaces the carton code on one row, identified by shipment and row number.
    righe->AssegnaCodiceCartone(s.IdSpedizione, 1, "QYV0000010");
    EXPECT_TRUE(righe->IsAssegnato("QYV0000010"));
    std::vector<TDatiRSpediz> lista;
    // Must succeed before the first element is read, as an empty list has none.
    ASSERT_TRUE(righe->CaricaRighe(s.IdSpedizione, lista));
    EXPECT_EQ(lista[0].CodiceSpediz, s.IdSpedizione);

    auto linee = Controller<TControllerLineeDovrel>();
    TDatiLineeDovrel l;
    // Two different misses: -1 for a shipment without a line, -2 for a shipment that does not
    // exist. The result is 0 once the line has been linked.
    EXPECT_EQ(linee->CaricaDaSpedizione(s.IdSpedizione, l), -1);
    EXPECT_EQ(linee->CaricaDaSpedizione(999, l), -2);
    Run("INSERT INTO LINEEDOVREL (ID, TITOLO) VALUES (3, 'LINEA');\nUPDATE SPEDIZ SET LINEADOVREL = 3;\n");
    EXPECT_EQ(linee->CaricaDaSpedizione(s.IdSpedizione, l), 0);
    EXPECT_EQ(l.Titolo, "LINEA");
}

TEST_F(ControllersTest, CorrespondentsOptionsAndCartonCodes) {
    Run("INSERT INTO TERMINAL (CODICE, CORRISPONDENTE) VALUES ('T1', 'NESSUNO');\n"
        "INSERT INTO TERMINAL (CODICE, CORRISPONDENTE) VALUES ('T2', 'C2');\n"
        "INSERT INTO SOGGETTI (ID, CODICE, RAGSOC, T_CORRISPONDENTE) VALUES (2, 'C2', 'Corr', 1);\n"
        "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, VALOREDATOSALVATO) VALUES (1, 'Servizio', 'EXP');\n"
        "INSERT INTO DATIDICONSEGNA_SPEDIZ (IDSPEDIZIONE, IDDATODICONSEGNA, VALORESALVATO_CONSEGNA) VALUES (5, 1, 'EXP');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL (CODICE_TERMINAL, ID_DATODICONSEGNA, DATO_EXPORTTERMINAL) "
        "VALUES ('T2', 1, 'E');\n");
    auto soggetti = Controller<TControllerSoggetti>();
    TDatiSoggetti p;
    // T1 has the word NESSUNO as correspondent, which gives -1 like a missing link, while the
    // unknown terminal T9 gives -2.
    EXPECT_EQ(soggetti->CaricaCorrispondenteTerminal("T1", p), -1);
    EXPECT_EQ(soggetti->CaricaCorrispondenteTerminal("T9", p), -2);
    ASSERT_EQ(soggetti->CaricaCorrispondenteTerminal("T2", p), 0);
    EXPECT_EQ(p.RagSoc, "Corr");
    EXPECT_EQ(p.TCorrispondente, 1);

    auto opzioni = Controller<TControllerDatiDiConsegna>();
    std::vector<TDatiDiConsegna> scelte;
    // An option reaches the shipment through its link row in DATIDICONSEGNA_SPEDIZ, so the three
    // lists that follow start from the same link.
    ASSERT_TRUE(opzioni->CaricaOpzioniSpedizione(5, scelte));
    EXPECT_EQ(scelte[0].TipoDato, "Servizio");
    std::vector<TDatiDiConsegnaSpediz> legami;
    ASSERT_TRUE(opzioni->CaricaLegamiSpedizione(5, legami));
    EXPECT_EQ(legami[0].ValoreSalvatoConsegna, "EXP");
    std::vector<TDatiDiConsegnaTerminal> valori;
    // Combines the options chosen for the shipment with the values that terminal T2 gives them,
    // here E for option 1.
    ASSERT_TRUE(opzioni->CaricaValoriSpedizioneTerminal(5, "T2", valori));
    EXPECT_EQ(valori[0].DatoExportTerminal, "E");
    std::string valore;
    EXPECT_TRUE(opzioni->GetDatoPerExportTerminal("T2", 1, valore));
    EXPECT_EQ(valore, "E");
    EXPECT_FALSE(opzioni->GetDatoPerExportTerminal("T1", 1, valore));
    // Removes the links of the shipment, so the lists above have to be read before this.
    opzioni->EliminaSpediz(5);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DATIDICONSEGNA_SPEDIZ"), "0");

    auto qyv = Controller<TControllerEtichetteQYV>();
    TDatiEtichetteQYV e;
    // A label without any data is refused with an exception, while Salva reports its failures
    // through a result and a text.
    EXPECT_THROW(e.Valida(), Exception);
    e.CodiceQYV = "QYV0000001";
    e.Rag_Soc_Soggetto = "L'Arte";
    std::string errore;
    ASSERT_TRUE(qyv->Salva(e, errore)) << errore;
    EXPECT_GT(e.Id, 0);
    EXPECT_EQ(Scalar("SELECT RAG_SOC_SOGGETTO FROM ETICHETTEQYV"), "L''Arte");
    // Links the label to shipment 5 by the id that Salva put in the row; the load by code then
    // shows the link was stored.
    qyv->AssegnaSpedizione(e.Id, 5);
    TDatiEtichetteQYV letta;
    ASSERT_TRUE(qyv->CaricaDaCodice("QYV0000001", letta));
    EXPECT_EQ(letta.CodiceSpedizioneCollegata, 5);

    auto nazioni = Controller<TControllerNazioni>();
    Run("INSERT INTO NAZIONI (CODICE, CEE, CODICEISO2) VALUES ('I', 'S', 'IT');\n");
    std::string iso;
    EXPECT_TRUE(nazioni->GetCodiceISO2("I", iso));
    EXPECT_EQ(iso, "IT");
    // The variable still holds IT from the call before, so the empty text proves that a miss
    // clears it.
    EXPECT_FALSE(nazioni->GetCodiceISO2("X", iso));
    EXPECT_EQ(iso, "");
}

TEST(FerrantDati, RowHelpers) {
    std::vector<TDatiRSpediz> righe(3);
    righe[0].Peso = 9;
    TDatiRSpediz::SplitPeso(righe, 0);  // a zero share leaves the rows
    EXPECT_EQ(righe[0].Peso, 9);
    // The total is divided by the number of rows: -3 over three rows gives -1 each. Only a total
    // of exactly 0 leaves the weights as they are.
    TDatiRSpediz::SplitPeso(righe, -3);  // a negative one is written
    EXPECT_EQ(righe[2].Peso, -1);
    righe[0].Larghezza = 40;
    TDatiRSpediz::SplitVolume(righe, 1);
    // The share is rounded to six decimals, 1 over 3 giving 0.333333; the unrounded quotient would
    // not pass this comparison.
    EXPECT_DOUBLE_EQ(righe[1].Volume, 0.333333);
    EXPECT_EQ(righe[0].Larghezza, 40);

    // The values are given by position, so changing the order of the fields would change this
    // reference without a compile error where the types agree.
    TDatiRefUnivoco ref{"QYV", "DOC1", *platform::EncodeDate(2025, 3, 4), "B", "M", "C", "T", "AB123CD", "F", true, "S9"};
    EXPECT_EQ(ref.GetStr(), "QYV||DOC1||04/03/2025||B||M||C||T||AB123CD||F||MIX||S9");
    EXPECT_TRUE(ref.CheckDatiCompleti());
    ref.Mix = false;
    ref.DataArrivoMerce = 0;
    // An empty part keeps its separators, so each part stays at the same position: without a date
    // and without the mix mark there are simply two empty places.
    EXPECT_EQ(ref.GetStr(), "QYV||DOC1||||B||M||C||T||AB123CD||F||||S9");
    // The missing date alone makes the data incomplete, or the mix flag does; the check runs after
    // both have been cleared.
    EXPECT_FALSE(ref.CheckDatiCompleti());

    TDatiLinkPkList link{"https://x.it", "MODA", 12, "5", "ROSSI"};
    EXPECT_EQ(link.GetLink(), "https://x.it/downloadPDFPackingMail.php?depositante=MODA&id=12&data=5&destinatario=ROSSI");
    // One empty part is enough to get no link at all, instead of a link with an empty parameter.
    link.Destinatario = "";
    EXPECT_EQ(link.GetLink(), "");

    TZplprintRequest req{3, "DEMO", 2, "^XA^XZ", true, false};
    // The text is compared whole, so the names, their order and the absence of spaces all count.
    EXPECT_EQ(req.ToJSON(),
              R"({"Operatore":3,"Ditta":"DEMO","NumeroStampante":2,"StringaEtichetta":"^XA^XZ","SalvaJSon":true,"SalvaZPL":false})");
    TZplprintResponse resp;
    resp.FromJSON(R"({"Status":0,"Messaggio":"Stampante spenta"})");
    EXPECT_EQ(resp.Status, 0);
    EXPECT_EQ(resp.Messaggio, "Stampante spenta");
}

}  // namespace
}  // namespace quarzel::shipments
