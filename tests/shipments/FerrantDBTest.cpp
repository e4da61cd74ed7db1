// The shipment data layer against a real shipment database: records and
// their stored forms, the table family, shipments with rows and options,
// parties and the loaders.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db/Connection.h"
#include "db/Transaction.h"
#include "shipments/data/SpedizioniDB.h"
#include "ShipmentDatabase.h"
#include "support/TestDatabases.h"

namespace quarzel::shipments {
namespace {

TEST(FerrantRecords, TextsEnumerationsAndAggregates) {
    // Five letters go in and four come back. Each accented letter takes two bytes in UTF-8, so the
    // kept text is eight bytes long; a cut at four bytes would have left only "àè".
    Testo<4> corto = "àèìòù";
    EXPECT_EQ(corto.str(), "àèìò");  // characters, not bytes
    TSpedizRecord r;
    r.Dest_TelUff = std::string(20, '3');
    EXPECT_EQ(r.Dest_TelUff.str().size(), 16u);

    // The match with the stored text is exact, including case: the lower-case form of a known
    // status and an unknown label text both give the not-defined value instead of failing. In the
    // other direction the not-defined value turns into an empty text.
    EXPECT_EQ(EnumDaTesto<TSpedizStatus>("INVIATO A TRAVONT"), TSpedizStatus::ssInvioTravont);
    EXPECT_EQ(EnumDaTesto<TSpedizStatus>("inviato a travont"), TSpedizStatus::ssNonDefinito);
    EXPECT_EQ(EnumDaTesto<TTipoEticTarvel>("QUALCOSA"), TTipoEticTarvel::tepNonDefinito);
    EXPECT_EQ(TestoEnum(TTipoAssVolume::tavManuale), "Manuale");
    EXPECT_EQ(TestoEnum(TSpedizStatus::ssNonDefinito), "");

    TSpedizDati s;
    // Nuovo takes the competence date and derives AnnoCompetenza from the last two digits of its
    // year, 2025 giving 25; a fresh shipment also starts as ssEntrante.
    s.Nuovo(*platform::EncodeDate(2025, 1, 2));
    EXPECT_EQ(s.Campi.AnnoCompetenza, 25);
    EXPECT_EQ(s.Campi.Status, TSpedizStatus::ssEntrante);
    TSoggettoDati dest;
    dest.Campi.Telefono = "12345678901234567890";
    dest.Campi.Cellulare = "3331234567";
    dest.Campi.EMail = "a@b.it";
    s.SetDestinatario(&dest);
    EXPECT_EQ(s.Campi.Dest_TelUff, "1234567890123456");
    EXPECT_EQ(s.Campi.Mail_Destinatario, "a@b.it");
    TSoggettoDati indietro;
    s.GetDestinatario(indietro);
    EXPECT_EQ(indietro.Campi.Cellulare, "3331234567");

    TRSpedizList righe;
    EXPECT_FALSE(righe.SplitPeso(10));  // nothing to split
    for (int i = 0; i < 3; ++i) righe.New();
    EXPECT_EQ(righe.Capacity(), 12u);
    EXPECT_TRUE(righe.SplitPeso(10));
    // 10 / 3 is rounded to six decimals. The last row gets this rounded share too and not
    // 3.333334, so it does not take up the remainder that would bring the total back to 10.
    EXPECT_DOUBLE_EQ(righe[2].Peso, 3.333333);
    EXPECT_FALSE(righe.SplitVolume(0));
    EXPECT_EQ(righe.Item(3), nullptr);

    TNotifiche n;
    n.Add(TSeveritaNotifica::snWarning, "attenzione");
    EXPECT_TRUE(n.FlagWarning);
    EXPECT_FALSE(n.FlagError);
    std::vector<std::string> errori;
    n.GetLines(TSeveritaNotifica::snError, errori);
    EXPECT_TRUE(errori.empty());
}

// SetVariabile replaces both occurrences of the tag in the working text. Once they are replaced a
// later value finds nothing to replace, so the first value wins until Clear brings the loaded
// template back; the file is not read again.
TEST(FerrantRecords, TemplateTagsAreReplacedUntilCleared) {
    test::TempDir dir;
    dir.Write("etichetta.prn", "^FD@NOME@^FS ^FD@NOME@^FS");
    TReportTXT t;
    std::string errore;
    EXPECT_FALSE(t.Carica((dir.Path() / "manca.prn").string(), errore));
    EXPECT_EQ(errore, "Report \"" + (dir.Path() / "manca.prn").string() + "\" non trovato");
    ASSERT_TRUE(t.Carica((dir.Path() / "etichetta.prn").string(), errore));
    t.Clear();
    t.SetVariabile("@NOME@", "ROSSI");
    t.SetVariabile("@NOME@", "BIANCHI");  // no tag left
    EXPECT_EQ(t.GetStr(), "^FDROSSI^FS ^FDROSSI^FS");
    t.Clear();
    t.SetVariabile("@NOME@", 7);
    EXPECT_EQ(t.GetStr(), "^FD7^FS ^FD7^FS");
}

struct FerrantDBTest : test::ShipmentDatabaseTest {
    // Built while the fixture is constructed, before SetUp runs, so the base fixture must already
    // have created t in its own constructor. The table classes below are made from *base and so
    // share this one transaction.
    std::unique_ptr<TComponentDB> base = std::make_unique<TComponentDB>(*t, nullptr);
};

// One member of the code-table family through all its operations.
template <class Tabella, class Record>
void ProvaTabellaCodice(FerrantDBTest& f, const std::string& tabella, const std::string& colonnaSpediz,
                        const std::string& messaggio) {
    // The same checks run for ten tables, so the trace names the table in any failure. A failing
    // ASSERT returns only from this helper: the caller goes on with the next table, and rows left
    // by the failed one stay behind.
    SCOPED_TRACE(tabella);
    Tabella tab(*f.base);
    const std::string codice = "A'B";  // an apostrophe in the key
    Record r;
    r.Codice = codice;
    // Holds a quote, a closing bracket and a whole DELETE statement. It comes back unchanged only
    // if the value travels as data; pasted into the INSERT it would end the literal early.
    r.Descrizione = "x'); DELETE FROM " + tabella + "; --";
    std::string errore;
    ASSERT_TRUE(tab.Salva(r, errore)) << errore;
    Record letto;
    ASSERT_TRUE(tab.Carica(codice, letto));
    EXPECT_EQ(letto.Descrizione, r.Descrizione);  // stored as given
    r.Descrizione = "";
    ASSERT_TRUE(tab.Salva(r, errore)) << errore;  // the same key: an update
    // One row proves that the second Salva updated instead of inserting. The empty description is
    // stored as NULL, which COALESCE makes visible as the word null.
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) || '/' || COALESCE(MAX(DESCRIZIONE), 'null') FROM " + tabella), "1/null");
    EXPECT_TRUE(tab.CheckEsistenza(codice));

    std::string uso;
    EXPECT_FALSE(tab.CheckUtilizzo(codice, uso));
    f.Run("INSERT INTO SPEDIZ (IDSPEDIZIONE, " + colonnaSpediz + ") VALUES (900, 'A''B');\n");
    EXPECT_TRUE(tab.CheckUtilizzo(codice, uso));
    EXPECT_EQ(uso, messaggio);
    // Leaves SPEDIZ empty, so that the delete below starts with no reference and the next table's
    // first CheckUtilizzo finds none.
    f.Run("DELETE FROM SPEDIZ;\n");

    ASSERT_TRUE(tab.Elimina(codice, errore)) << errore;
    // letto still holds the row read earlier, so an empty Codice shows that a failed Carica clears
    // the record it was given instead of leaving old values in it.
    EXPECT_FALSE(tab.Carica(codice, letto));
    EXPECT_TRUE(letto.Codice.empty());  // cleared
    // Ends this table's work and opens the next unit on the same transaction object; base was
    // built on that object, so it is restarted and not replaced.
    f.t->Commit();
    f.t->Start();
}

TEST_F(FerrantDBTest, EveryCodeTableLoadsSavesDeletesAndTellsItsUse) {
    ProvaTabellaCodice<TDiviseDB, TDiviseRecord>(*this, "DIVISE", "DIVISACONTRASSEGNO",
                                                 "La divisa \"A'B\" è utilizzato in almeno una spedizione");
    ProvaTabellaCodice<TRepartiDB, TRepartiRecord>(*this, "REPARTI", "REPARTO",
                                                   "Il reparto \"A'B\" è utilizzato in almeno una spedizione");
    ProvaTabellaCodice<TReseDB, TReseRecord>(*this, "RESE", "CODICERESA",
                                             "La resa \"A'B\" è utilizzata in almeno una spedizione");
    ProvaTabellaCodice<TTipiImballoDB, TTipiImballoRecord>(
        *this, "TIPIIMBALLO", "CODTIPOIMBALLO", "Il tipo imballo \"A'B\" è utilizzato in almeno una spedizione");
    ProvaTabellaCodice<TTipiIncassoDB, TTipiIncassoRecord>(
        *this, "TIPIINCASSO", "TIPOINCASSO", "Il tipo incasso \"A'B\" è utilizzato in almeno una spedizione");
    ProvaTabellaCodice<TTipiMerceDB, TTipiMerceRecord>(*this, "TIPIMERCE", "CODTIPOMERCE",
                                                       "Il tipo merce \"A'B\" è utilizzato in almeno una spedizione");
    ProvaTabellaCodice<TTipiNoteDB, TTipiNoteRecord>(*this, "TIPINOTE", "TIPONOTE2",
                                                     "Il tipo note \"A'B\" è utilizzato in almeno una spedizione");
    ProvaTabellaCodice<TTipiPalletDB, TTipiPalletRecord>(*this, "TIPIPALLET", "TIPOPALLET",
                                                         "Il tipo pallet \"A'B\" è utilizzato in almeno una spedizione");
    ProvaTabellaCodice<TUnitaDiMisuraDB, TUnitaDiMisuraRecord>(
        *this, "UNITADIMISURA", "TIPOSECONDAUDM", "L'unità di misura \"A'B\" è usata in almeno una spedizione");
    // Countries are also referred to by parties. SOGGETTI gets no rows here, so the shipment is
    // what is reported; the order of the two is tested below.
    ProvaTabellaCodice<TNazioniDB, TNazioniRecord>(*this, "NAZIONI", "DEST_NAZIONE",
                                                   "La nazione \"A'B\" è utilizzata in almeno una spedizione");
}

TEST_F(FerrantDBTest, BindingRulesOfTheFamily) {
    std::string errore;
    TNazioniDB nazioni(*base);
    // Filled by position: code, description, CEE flag, ISO2, ISO3. Greece has a code, GR, that
    // differs from its ISO2, EL, and Switzerland has no ISO2; the lookups below depend on both.
    TNazioniRecord it{"IT", "Italia", true, "IT", "ITA"}, ch{"CH", "Svizzera", false, "", "CHE"},
        gr{"GR", "Grecia", true, "EL", "GRC"};
    ASSERT_TRUE(nazioni.Salva(it, errore) && nazioni.Salva(ch, errore) && nazioni.Salva(gr, errore)) << errore;
    EXPECT_EQ(Scalar("SELECT LIST(CEE, '') FROM (SELECT CEE FROM NAZIONI ORDER BY CODICE)"), "NSS");
    TNazioniRecord n;
    ASSERT_TRUE(nazioni.CaricaDaISO("GRC", n));  // by ISO3, the row having an ISO2
    EXPECT_EQ(n.Codice, "GR");
    EXPECT_FALSE(nazioni.CaricaDaISO("CHE", n));  // no ISO2: not found by the other codes
    Run("INSERT INTO SOGGETTI (ID, CODICE, NAZIONE) VALUES (1, 'S1', 'IT');\n"
           "INSERT INTO SPEDIZ (IDSPEDIZIONE, DEST_NAZIONE) VALUES (1, 'IT');\n");
    std::string uso;
    ASSERT_TRUE(nazioni.CheckUtilizzo("IT", uso));
    EXPECT_EQ(uso, "La nazione \"IT\" è utilizzata in almeno un soggetto");  // the party first

    TTerminalDB terminal(*base);
    TTerminalRecord tr;
    tr.Codice = "GLSNL1";
    tr.TipoEticTarvel = TTipoEticTarvel::tepEticGLSNL;
    tr.ConvertiFAInDAPEXW = true;
    ASSERT_TRUE(terminal.Salva(tr, errore)) << errore;
    // COALESCE is needed on the columns that may be NULL, because joining a NULL with || makes the
    // whole result NULL. The enumeration is stored as its text, the flag as 1, and the unset
    // correspondent id and description as NULL.
    EXPECT_EQ(Scalar("SELECT TIPOETICTARVEL || '/' || CONVERTI_F_A_IN_DAP_EXW || '/' || "
                     "COALESCE(IDCORRISPONDENTE, 'null') || '/' || COALESCE(DESCRIZIONE, 'null') FROM TERMINAL"),
              "GLS NL/1/null/null");
    // Only the case of the text changes. The row still loads, but the text no longer matches and
    // the field falls back to the not-defined value.
    Run("UPDATE TERMINAL SET TIPOETICTARVEL = 'gls nl';\n");
    ASSERT_TRUE(terminal.Carica("GLSNL1", tr));
    EXPECT_EQ(tr.TipoEticTarvel, TTipoEticTarvel::tepNonDefinito);
    Run("INSERT INTO SPEDIZ (IDSPEDIZIONE, TERMINALDIARRIVO) VALUES (2, 'GLSNL1');\n"
           "INSERT INTO RIEPIL (NUMERORIEPILOGO, TERMINALDIARRIVO) VALUES (1, 'GLSNL1');\n");
    ASSERT_TRUE(terminal.CheckUtilizzo("GLSNL1", uso));
    EXPECT_EQ(uso, "Il terminal \"GLSNL1\" è utilizzato in almeno un viaggio");

    TLineeDovrelDB linee(*base);
    TLineeDovrelRecord linea;
    linea.Titolo = "DEMO";
    // A list of principals separated by semicolons. TrovaLineaDaCommitt finds the line by ALTRO,
    // its second entry, so it looks inside the list and does not compare the whole text.
    linea.Committenti_Travont = "MODA;ALTRO";
    ASSERT_TRUE(linee.Salva(linea, errore)) << errore;
    EXPECT_EQ(linea.Id, 1);  // the first line of an empty table
    ASSERT_TRUE(linee.TrovaLineaDaCommitt("ALTRO", linea));
    EXPECT_EQ(linea.Titolo, "DEMO");

    TProfiliViaggiDB profili(*base);
    TProfiliViaggiRecord p;
    p.TipoFileExport = TTipoFileExport::tfeDPDNL;
    ASSERT_TRUE(profili.Salva(p, errore)) << errore;
    EXPECT_GT(p.Id, 0);
    EXPECT_EQ(Scalar("SELECT TIPOFILEEXPORT FROM PROFILI_VIAGGI"), "DPD NL");
}

TEST_F(FerrantDBTest, AWholeShipmentSavesAndLoadsWithItsLookups) {
    // Everything the shipment will name, except country XX. The links run by code: arrival
    // terminal BRT01 leads to party CORR, BRT01 with IT leads to the terminal's own country code
    // I, and BRT01 with option 2 leads to the export value E.
    Run("INSERT INTO NAZIONI (CODICE, DESCRIZIONE, CEE) VALUES ('IT', 'Italia', 'S');\n"
           "INSERT INTO NAZIONI_TERM (TERMINAL, CODICENAZIONE, CODICENAZIONETERM) VALUES ('BRT01', 'IT', 'I');\n"
           "INSERT INTO REPARTI (CODICE, DESCRIZIONE) VALUES ('NAZ', 'Nazionale');\n"
           "INSERT INTO TERMINAL (CODICE, DESCRIZIONE, CORRISPONDENTE) VALUES ('BRT01', 'BRT Milano', 'CORR');\n"
           "INSERT INTO SOGGETTI (ID, CODICE, RAGSOC) VALUES (5, 'CORR', 'Corrispondente');\n"
           "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, VALOREDATOSALVATO) VALUES (2, 'Servizio', 'EXPRESS');\n"
           "INSERT INTO DATIDICONSEGNA_TERMINAL (CODICE_TERMINAL, ID_DATODICONSEGNA, DATO_EXPORTTERMINAL) "
           "VALUES ('BRT01', 2, 'E');\n");
    TSpedizioneDatiDB loader(*base);
    TSpedizioneDati s;
    s.Nuovo(0);
    // A reference into s, so the id and the date that Salva writes back into the shipment are read
    // through c afterwards.
    auto& c = s.Testata.Campi;
    c.Reparto = "NAZ";
    c.TerminalDiArrivo = "BRT01";
    c.Mitt_Nazione = "IT";
    c.Dest_Nazione = "XX";  // unknown country
    c.TipoAssPeso = TTipoAssPeso::tapSplitDaTestata;
    // The row numbers have gaps: Salva numbers the rows again from 1 in list order, so 5, 9, 12
    // are stored as 1, 2, 3.
    for (int n : {5, 9, 12}) s.Righe.New().NRiga = n;
    s.Righe[0].Peso = 2.5;
    // Only the option's id is given. Salva takes the stored value, EXPRESS, from DATIDICONSEGNA
    // and keeps it with the link.
    s.DatiDiConsegna.Add({.IdDatoDiConsegna = 2});
    std::string errore;
    ASSERT_TRUE(loader.Salva(s, errore)) << errore;
    std::int32_t id = c.IdSpedizione;
    EXPECT_GT(id, 0);
    EXPECT_GT(c.DataCompetenza.Valore, 40000);  // today, written back
    EXPECT_EQ(Scalar("SELECT STATUS || '/' || COALESCE(PESODICHIARATO, 'null') || '/' || COALESCE(NRCOLLI, 'null') "
                     "FROM SPEDIZ"),
              "ENTRANTE/null/null");
    EXPECT_EQ(Scalar("SELECT LIST(NRIGA, ',') FROM (SELECT NRIGA FROM RSPEDIZ ORDER BY NRIGA)"), "1,2,3");
    EXPECT_EQ(Scalar("SELECT VALORESALVATO_CONSEGNA FROM DATIDICONSEGNA_SPEDIZ"), "EXPRESS");

    TSpedizioneDati letta;
    ASSERT_TRUE(loader.Carica(id, letta));
    EXPECT_TRUE(letta.Testata.NazioneDest.Codice.empty());
    EXPECT_EQ(letta.Testata.NazioneDestCodiceTerm, "");
    EXPECT_EQ(letta.Testata.NazioneMitt.Descrizione, "Italia");
    EXPECT_EQ(letta.Testata.NazioneMittCodiceTerm, "I");
    EXPECT_EQ(letta.Testata.Reparto.Descrizione, "Nazionale");
    EXPECT_EQ(letta.Testata.TerminalArrivo.Corrispondente.Campi.RagSoc, "Corrispondente");
    EXPECT_EQ(letta.Testata.Campi.TipoAssPeso, TTipoAssPeso::tapSplitDaTestata);
    ASSERT_EQ(letta.Righe.Count(), 3u);
    EXPECT_DOUBLE_EQ(letta.Righe[0].Peso, 2.5);
    ASSERT_EQ(letta.DatiDiConsegna.Count(), 1u);
    EXPECT_EQ(letta.DatiDiConsegna[0].DatoExportTerminal, "E");
    EXPECT_EQ(letta.DatiDiConsegna[0].TipoDato, TTipoDatoConsegna::tdcServizio);

    // Row 1 weighs 2.5, row 2 now 12.5 and row 3 nothing, so the shipment's PESORILEVATO becomes
    // 15.00. Setting one row's weight also turns the weight assignment from split to Manuale; the
    // CAST fixes the text at two decimals.
    loader.AssegnaPesoRiga(id, 2, 12.5);
    EXPECT_EQ(Scalar("SELECT CAST(PESORILEVATO AS NUMERIC(9,2)) || '/' || TIPOASSPESO FROM SPEDIZ"), "15.00/Manuale");

    TSpedizDB spediz(*base);
    spediz.SetStatus(id, TSpedizStatus::ssAnnullata);
    EXPECT_EQ(Scalar("SELECT STATUS FROM SPEDIZ"), "ANNULLATA");
}

TEST_F(FerrantDBTest, PartiesKeepTheirStoredNamesAndTellTheirUse) {
    TSoggettiDB soggetti(*base);
    TSoggettiRecord p;
    p.Codice = "OBRIEN";
    p.RagSoc = "O'Brien & Figli";
    p.T_Mittente = true;
    p.Cliente_Collegato = "MODA";
    p.TipoCodice = TTipoCodiceSoggetti::tcsNomiVari;
    std::string errore;
    ASSERT_TRUE(soggetti.Salva(p, errore)) << errore;
    EXPECT_GT(p.Id, 0);
    // The stored name itself carries the apostrophe doubled, while the lookup below is given the
    // plain name and must still find the row. Writing and searching have to keep to the same form.
    EXPECT_EQ(Scalar("SELECT RAGSOC || '/' || TIPOCODICE || '/' || T_MITTENTE FROM SOGGETTI"),
              "O''Brien & Figli/NOMIVARI/1");
    TSoggettiRecord trovato;
    ASSERT_TRUE(soggetti.CaricaDaCliColl1("MODA", "O'Brien & Figli", trovato));
    EXPECT_EQ(trovato.Id, p.Id);
    ASSERT_TRUE(soggetti.Carica(std::string("OBRIEN"), trovato));
    EXPECT_TRUE(soggetti.CheckEsistenza(std::string("OBRIEN")));
    // Pasted into a condition, this text would make it true for each row. As a compared value it
    // is just a code that no party has.
    EXPECT_FALSE(soggetti.CheckEsistenza(std::string("' OR ''='")));

    std::string uso;
    EXPECT_FALSE(soggetti.CheckUtilizzo(p.Id, uso));
    Run("INSERT INTO SPEDIZ (IDSPEDIZIONE, IDCOMMITTENTE) VALUES (1, " + std::to_string(p.Id) + ");\n");
    ASSERT_TRUE(soggetti.CheckUtilizzo(p.Id, uso));
    EXPECT_EQ(uso, "Il soggetto \"" + std::to_string(p.Id) + "\" è utilizzato in almeno una spedizione");
}

TEST_F(FerrantDBTest, OptionsWithoutATerminalAndTheTerminalsTwoStepDelete) {
    Run("INSERT INTO DATIDICONSEGNA (ID, TIPODATO, VALOREDATOSALVATO) VALUES (1, 'Servizio', 'EXP');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL (CODICE_TERMINAL, ID_DATODICONSEGNA, DATO_EXPORTTERMINAL) "
        "VALUES (NULL, 1, 'ANY');\n"
        "INSERT INTO DATIDICONSEGNA_TERMINAL (CODICE_TERMINAL, ID_DATODICONSEGNA, DATO_EXPORTTERMINAL) "
        "VALUES ('T1', 1, 'T1V');\n"
        "INSERT INTO TERMINAL (CODICE) VALUES ('T1');\n");
    TDatiDiConsegnaSpedizDB opzioni(*base);
    std::string errore;
    ASSERT_TRUE(opzioni.Aggiungi(7, 1, errore)) << errore;
    TDatiDiConsegnaSpedizList lista;
    ASSERT_TRUE(opzioni.Carica(7, "", lista));
    EXPECT_EQ(lista[0].DatoExportTerminal, "ANY");  // the value that belongs to no terminal
    // The same list is used again and its first entry is now T1V, so Carica replaces the contents
    // instead of adding to them.
    ASSERT_TRUE(opzioni.Carica(7, "T1", lista));
    EXPECT_EQ(lista[0].DatoExportTerminal, "T1V");
    EXPECT_EQ(lista[0].ValoreSalvatoConsegna, "EXP");
    ASSERT_TRUE(opzioni.Rimuovi(7, 1, errore)) << errore;
    EXPECT_FALSE(opzioni.Carica(7, "", lista));

    TTerminalDB terminal(*base);
    ASSERT_TRUE(terminal.Elimina("T1", errore)) << errore;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TERMINAL"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DATIDICONSEGNA_TERMINAL"), "1");  // only the terminal's own values go
}

TEST_F(FerrantDBTest, TheDemoShipmentLoadsWithEveryLookupItNames) {
    // The demo data is found from the schema file: three parent_path calls drop the file name and
    // two folders, and demo/ferrant-data.sql is added to what is left. Moving either file breaks
    // this path.
    std::ifstream in(test::SchemaFile("ferrant.sql").parent_path().parent_path().parent_path() / "demo" /
                     "ferrant-data.sql");
    std::string dati((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(dati.empty());
    // Replaces each six-character @HOME@ with the test's temporary folder. The search starts again
    // from the beginning each time, so it ends only because the folder's path does not contain the
    // mark itself.
    for (std::size_t at; (at = dati.find("@HOME@")) != std::string::npos;) dati.replace(at, 6, dir.Path().string());
    Run(dati);
    TSpedizioneDatiDB loader(*base);
    TSpedizioneDati s;
    ASSERT_TRUE(loader.Carica(1, s));
    // Hides the fixture's transaction, also called t, for the rest of this test.
    const auto& t = s.Testata;
    EXPECT_EQ(t.Campi.Status, TSpedizStatus::ssConfermata);
    // Named by the shipment: found.
    for (const auto& [nome, valore] : std::vector<std::pair<std::string, std::string>>{
             {"consignee country", t.NazioneDest.Codice},       {"sender country", t.NazioneMitt.Codice},
             {"department", t.Reparto.Codice},                   {"terms", t.Resa.Codice},
             {"packing", t.TipoImballo.Codice},                  {"currency", t.DivisaMerce.Codice},
             {"goods type", t.TipoMerce.Codice},                 {"tariff", t.Tariffa.Codice},
             {"note type 1", t.TipoNote1.Codice},                {"principal", t.Committente.Campi.Codice},
             {"departure terminal", t.TerminalPartenza.Campi.Codice},
             {"arrival terminal", t.TerminalArrivo.Campi.Codice},
             {"its correspondent", t.TerminalArrivo.Corrispondente.Campi.Codice},
             {"its trip profile", t.TerminalArrivo.ProfiloViaggio.Descrizione},
             {"warehouse line", t.LineaDovrel.Titolo}})
        EXPECT_FALSE(valore.empty()) << nome;
    // Not named: left cleared, without stopping the others.
    for (const auto& [nome, valore] : std::vector<std::pair<std::string, std::string>>{
             {"pallet type", t.TipoPallet.Codice},          {"second unit", t.TipoSecondaUDM.Codice},
             {"COD currency", t.DivisaContrassegno.Codice}, {"collection type", t.TipoIncasso.Codice},
             {"note type 2", t.TipoNote2.Codice},           {"redirection", t.VariazioneDiDestinazione.Campi.Codice}})
        EXPECT_TRUE(valore.empty()) << nome;
    EXPECT_EQ(s.Righe.Count(), 2u);
    ASSERT_EQ(s.DatiDiConsegna.Count(), 1u);
    EXPECT_EQ(s.DatiDiConsegna[0].DatoExportTerminal, "E");
}

TEST_F(FerrantDBTest, TariffsCountryCodesAndDeliveryOptions) {
    std::string errore;
    TTariffeDB tariffe(*base);
    // Filled by position: the fourth value is the arrival terminal, the fifth the text that the
    // Travont lookup searches and the sixth Blocco, as the checks below rely on.
    TTariffeRecord a{"STD", "Standard", "", "BRT01", "BRT-STD", 0, "000", "", 1, "N"};
    TTariffeRecord b{"EXP", "Espresso", "", "GLS1", "EXP", 1, "", "", 0, ""};
    ASSERT_TRUE(tariffe.Salva(a, errore) && tariffe.Salva(b, errore)) << errore;
    TTariffeRecord r;
    EXPECT_TRUE(tariffe.Carica(std::string("STD"), "BRT01", r));
    EXPECT_FALSE(tariffe.Carica(std::string("STD"), "GLS1", r));
    ASSERT_TRUE(tariffe.CaricaDaTravont("EXP", r));
    EXPECT_EQ(r.Blocco, 1);
    EXPECT_TRUE(tariffe.CaricaDaTravont("BRT-STD", "BRT01", r));
    std::string uso;
    EXPECT_FALSE(tariffe.CheckUtilizzo("STD", uso));  // tariffs never refuse a delete

    TNazioniTerminalDB nt(*base);
    TNazioniTerminalRecord n{"BRT01", "IT", "I"};
    ASSERT_TRUE(nt.Salva(n, errore)) << errore;
    EXPECT_FALSE(nt.Salva(n, errore));  // a plain insert: the same pair twice is refused
    EXPECT_TRUE(nt.CheckEsistenza("BRT01", "IT"));
    ASSERT_TRUE(nt.Rimuovi("BRT01", "IT", errore)) << errore;
    EXPECT_FALSE(nt.CheckEsistenza("BRT01", "IT"));

    TDatiDiConsegnaDB opzioni(*base);
    TDatiDiConsegnaRecord o;
    o.ValoreDatoSalvato = "PIANO";
    o.DatoPerExportTravont = "FLOOR";
    ASSERT_TRUE(opzioni.Salva(o, errore)) << errore;
    EXPECT_GT(o.Id, 0);
    // The brackets tell an empty text from NULL, since a NULL would make the whole result NULL.
    // This differs from the general rule tested below, where an undefined enumeration is bound as
    // NULL.
    EXPECT_EQ(Scalar("SELECT '[' || TIPODATO || ']' FROM DATIDICONSEGNA"), "[]");  // the kind's text even when none
    std::int32_t id = 0;
    ASSERT_TRUE(opzioni.TrovaDaTravont("FLOOR", id));
    EXPECT_EQ(id, o.Id);
    EXPECT_TRUE(opzioni.CheckUtilizzo(o.Id, uso));
}

TEST(FerrantRecords, BindingRules) {
    // Rules as for shipment rows: a listed id of 0, a real of 0 and a date of -1 are all bound as
    // NULL. An integer column that is not listed, such as OP1, keeps its 0.
    const TRegoleLegame spediz{.nulloSeZero = {"IDMITTENTE"}, .realiNulliSeZero = true, .dateNulleSeMenoUno = true};
    // No special rules, so a real 0 stays 0. Empty texts, undefined enumerations and date 0 still
    // become NULL without any rule asking for it.
    const TRegoleLegame codici{};
    auto testo = [](const db::Value& v) { return v.IsNull() ? std::string("null") : v.AsString(); };
    struct Caso {
        const char* regola;
        db::Value valore;
        std::string atteso;
    } casi[] = {
        {"empty text", ValoreCampo(Testo<6>(""), "REPARTO", codici), "null"},
        {"text", ValoreCampo(Testo<6>("NAZ"), "REPARTO", codici), "NAZ"},
        {"free text", ValoreCampo(std::string(), "NOTE1", codici), "null"},
        {"true", ValoreCampo(true, "ELIMINATA", codici), "1"},
        {"false", ValoreCampo(false, "ELIMINATA", codici), "0"},
        {"enumeration", ValoreCampo(TSpedizStatus::ssRiceviTravont, "STATUS", codici), "RICEVUTO DA TRAVONT"},
        {"not defined", ValoreCampo(TSpedizStatus::ssNonDefinito, "STATUS", codici), "null"},
        {"listed reference 0", ValoreCampo(std::int32_t{0}, "IDMITTENTE", spediz), "null"},
        {"other integer 0", ValoreCampo(std::int32_t{0}, "OP1", spediz), "0"},
        {"real 0 in shipments", ValoreCampo(0.0, "PESODICHIARATO", spediz), "null"},
        {"real 0 elsewhere", ValoreCampo(0.0, "PESO", codici), "0"},
        {"no date", ValoreCampo(TDate(0), "DATASOSP", codici), "null"},
        {"not a date in shipments", ValoreCampo(TDate(-1), "DATARIFMITTENTE", spediz), "null"},
        {"CEE yes", ValoreCampo(TFlagSN(true), "CEE", codici), "S"},
        {"CEE no", ValoreCampo(TFlagSN(false), "CEE", codici), "N"},
    };
    for (const auto& c : casi) EXPECT_EQ(testo(c.valore), c.atteso) << c.regola;
}

}  // namespace
}  // namespace quarzel::shipments
