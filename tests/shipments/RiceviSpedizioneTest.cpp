// Reconciliation of a local shipment with the service's copy, against a
// real shipment database: the change lines and what is stored, the
// refusals for codes the local tables lack, parties and telephones, parcels
// and pallets, tariffs, indicators, members the service leaves out, and the
// load from the fake service.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>

#include "DataModuleHome.h"
#include "shipments/service/RiceviSpedizione.h"
#include "support/FakeTravont.h"

namespace quarzel::shipments {
namespace {

// Shipment 77, mirrored by practice TRV1 and linked to delivery data 1 (AP),
// 2 (TAIL) and 4 (a local one the service is never sent).
const char* const kSpedizione =
    "INSERT INTO SPEDIZ (IDSPEDIZIONE, DATACOMPETENZA, ANNOCOMPETENZA, REPARTO, TERMINALDIPARTENZA, TERMINALDIARRIVO, "
    "CODICERESA, CODICEMITTENTE, MITT_RAGSOC, MITT_INDIRIZZO, MITT_CITTA, MITT_CAP, MITT_PROVINCIA, MITT_NAZIONE, "
    "MITT_TELEFONO, MITT_REFERENTE, CODICEDESTINATARIO, DEST_RAGSOC, DEST_INDIRIZZO, DEST_CITTA, DEST_CAP, "
    "DEST_PROVINCIA, DEST_NAZIONE, DEST_TELUFF, DEST_TELCELL, DEST_REFERENTE, MAIL_DESTINATARIO, CODICECOMMITTENTE, "
    "IDCOMMITTENTE, DATARIFMITTENTE, NUMERORIFMITTENTE, MARCHENUMERI, DATARIFCORRISPONDENTE, NUMERORIFCORRISPONDENTE, "
    "CODTIPOIMBALLO, NRCOLLI, PESODICHIARATO, VOLUMEDICHIARATO, TIPOPALLET, QUANTITASECONDAUDM, TIPOSECONDAUDM, "
    "VALOREMERCE, DIVISAMERCE, CODTIPOMERCE, CODTARIFFA, COD_CLI_DA_TARIFFA, VALORECONTRASSEGNO, DIVISACONTRASSEGNO, "
    "TIPOINCASSO, NOTE1, TIPONOTE1, STATUS, ID_TRAVONT) VALUES (77, '2024-06-03', 24, 'R1', 'MIL', 'BRT', 'F', 'M1', "
    "'DEMO SRL', 'Via Roma 1', 'Milano', '20100', 'MI', 'I', '021234', 'Rossi', 'D1', 'Negozio', 'Corso 5', 'Torino', "
    "'10100', 'TO', 'I', '011555', '333111', 'Bianchi', 'n@x.it', 'COMM1', 1, '2024-06-01', 'RIF1', 'MN', "
    "'2024-06-02', 'RC1', 'CAR', 5, 10, 1, 'EUR', 2.5, 'PZ', 100, 'EUR', 'ABB', 'T1', 'C100', 50, 'EUR', 'BB', "
    "'nota uno', 'N1', 'INVIATO A TRAVONT', 'TRV1');\n"
    "INSERT INTO DATIDICONSEGNA_SPEDIZ (IDSPEDIZIONE, IDDATODICONSEGNA) VALUES (77, 1);\n"
    "INSERT INTO DATIDICONSEGNA_SPEDIZ (IDSPEDIZIONE, IDDATODICONSEGNA) VALUES (77, 2);\n"
    "INSERT INTO DATIDICONSEGNA_SPEDIZ (IDSPEDIZIONE, IDDATODICONSEGNA) VALUES (77, 4);\n";

const char* const kTabelle =
    "INSERT INTO NAZIONI (CODICE, DESCRIZIONE, CEE, CODICEISO2, CODICEISO3) VALUES ('I', 'Italia', 'S', 'IT', 'ITA');\n"
    "INSERT INTO NAZIONI (CODICE, DESCRIZIONE, CEE, CODICEISO2, CODICEISO3) VALUES ('D', 'Germania', 'S', 'DE', 'DEU');\n"
    "INSERT INTO NAZIONI (CODICE, DESCRIZIONE, CEE, CODICEISO2, CODICEISO3) VALUES ('FR', 'Francia', 'S', 'FR', 'FRA');\n"
    "INSERT INTO SOGGETTI (ID, CODICE, RAGSOC) VALUES (1, 'COMM1', 'Committente Uno');\n"
    "INSERT INTO SOGGETTI (ID, CODICE, RAGSOC) VALUES (2, 'COMM2', 'Committente Due');\n"
    "INSERT INTO TIPIPALLET (CODICE) VALUES ('EUR');\n"
    "INSERT INTO TIPIPALLET (CODICE) VALUES ('EPAL');\n"
    "INSERT INTO UNITADIMISURA (CODICE) VALUES ('PZ');\n"
    "INSERT INTO DIVISE (CODICE) VALUES ('EUR');\n"
    "INSERT INTO DIVISE (CODICE) VALUES ('USD');\n"
    "INSERT INTO TIPIMERCE (CODICE) VALUES ('ABB');\n"
    "INSERT INTO TIPIMERCE (CODICE) VALUES ('ALI');\n"
    "INSERT INTO TIPIIMBALLO (CODICE) VALUES ('CAR');\n"
    "INSERT INTO RESE (CODICE) VALUES ('F');\n"
    "INSERT INTO REPARTI (CODICE) VALUES ('R1');\n"
    "INSERT INTO REPARTI (CODICE) VALUES ('R2');\n"
    "INSERT INTO TERMINAL (CODICE) VALUES ('MIL');\n"
    "INSERT INTO TERMINAL (CODICE) VALUES ('BRT');\n"
    "INSERT INTO TERMINAL (CODICE) VALUES ('GLS');\n"
    "INSERT INTO TIPIINCASSO (CODICE) VALUES ('BB');\n"
    "INSERT INTO TIPINOTE (CODICE) VALUES ('N1');\n"
    "INSERT INTO TIPINOTE (CODICE) VALUES ('N2');\n"
    "INSERT INTO TARIFFE (CODICE, CODICECLIENTEBRT, TERMINALDIARRIVO, VALOREEXPORTTRAVONT) "
    "VALUES ('T1', 'C100', 'BRT', 'EXPRESS');\n"
    "INSERT INTO TARIFFE (CODICE, CODICECLIENTEBRT, TERMINALDIARRIVO, VALOREEXPORTTRAVONT) "
    "VALUES ('T2', 'C200', 'GLS', 'EXPRESS');\n"
    "INSERT INTO TARIFFE (CODICE, VALOREEXPORTTRAVONT) VALUES ('T3', 'STANDARD');\n"
    "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, DATOPEREXPORTTRAVONT) VALUES (1, 'Accessorie', 'AP');\n"
    "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, DATOPEREXPORTTRAVONT) VALUES (2, 'Accessorie', 'TAIL');\n"
    "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, DATOPEREXPORTTRAVONT) VALUES (3, 'Servizio', 'FLOOR');\n"
    "INSERT INTO DATIDICONSEGNA (ID, TIPODATO, VALOREDATOESPOSTO) VALUES (4, 'Tipo Note', 'Citofonare');\n"
    "SET GENERATOR IDDATIDICONSEGNACOUNTER TO 10;\n";

// The service's copy of shipment 77 as it stands locally.
const char* const kCopia = R"({
  "CommCodice":"COMM1","CommRagSoc":"Committente Uno",
  "MittCodice":"M1","MittRagSoc":"DEMO SRL","MittIndirizzo":"Via Roma 1","MittNazione":"IT","MittCAP":"20100",
  "MittLocalita":"Milano","MittProvincia":"MI","MittTelefono":"021234","MittPersona":"Rossi",
  "Riferimento":"RIF1","DataRiferimento":"2024-06-01T10:00:00.0Z",
  "DestCodice":"D1","DestRagSoc":"Negozio","DestIndirizzo":"Corso 5","DestNazione":"IT","DestCAP":"10100",
  "DestLocalita":"Torino","DestProvincia":"TO","DestTelefono":"333111","DestPersona":"Bianchi","DestEmail":"n@x.it",
  "RiferimCorrisp":"RC1","DataRiferimCorrisp":"2024-06-02T10:00:00.0Z",
  "Palette":0,"Colli":5,"TipoPaletta":"EUR","UmQta":2.5,"UmTipo":"PZ","ValMerce":100,"ValMerceValuta":"EUR",
  "TipoMerce":"ABB","TipoImballo":"CAR","Peso":10,"Volume":1,"DataCompetenza":"2024-06-03T10:00:00.0Z",
  "Resa":"F","Reparto":"R1","TermPar":"MIL","TermArr":"BRT","MarcheNumeri":"MN","Contrassegno":50,
  "ContrassegnoValuta":"EUR","TipoIncasso":"BB","Servizio":"EXPRESS","TipoNote1":"N1","Note1":"nota uno",
  "TipoNote2":"","Note2":""})";
// Matches links 1 and 2 of shipment 77. Link 4 has no text to be sent under, so its absence here
// is not a difference.
const char* const kIndicatori = R"([{"Indicatore":"AP"},{"Indicatore":"TAIL"}])";

using Righe = std::vector<std::string>;

// Confronta loads shipment 77 into locale, builds servizio from the JSON copy and compares the
// two; Salva then stores locale and commits. After a commit the unit of work is over, so the next
// comparison needs Inizia or Ripristina first.
struct RiceviSpedizioneTest : DataModuleTest {
    // Rows and settings are stored before the data module is created and the first transaction
    // starts. The address is that of the fake service, so a connection made from these settings
    // reaches it and no real host.
    RiceviSpedizioneTest() {
        shipments.Run(kTabelle);
        shipments.Run(kSpedizione);
        Parametro("StEticQYV_SiglaSegnaCartone", "QYV");
        Parametro("RestTravont_User", fake.user);
        Parametro("RestTravont_Password", fake.password);
        Parametro("RestTravont_IP", fake.Indirizzo());
        dm = CreaDataModuleFerrant(env);
        Inizia();
    }
    ~RiceviSpedizioneTest() override { Chiudi(); }

    // A request's unit of work with its loader and reconciler.
    void Inizia() {
        // ricevi points to archivio and archivio works in t, so they are created in this order.
        // Rows that a test prepares with shipments.Run are written before this call, so the new
        // transaction starts after them.
        t = users::CreaTransazioneConcurrencyNoWait(dm->DatabaseFerrant);
        archivio = std::make_unique<TSpedizioneDatiDB>(*t, dm.get());
        ricevi = std::make_unique<TRiceviSpedizioneTravont>(dm.get());
        ricevi->SpedizioneDatiDB = archivio.get();
    }
    void Chiudi() {
        // Reverse order of creation, so that nothing is left pointing to a destroyed object. The
        // Active check is needed because Salva and some tests have already committed; only an open
        // transaction is rolled back.
        ricevi.reset();
        archivio.reset();
        if (t && t->Active()) t->Rollback();
        t.reset();
    }
    // Shipment 77 and its links as they were, in a new unit of work.
    void Ripristina(const std::string& sql = "") {
        // Closing comes first, so that uncommitted changes to these rows are gone before other
        // statements delete them. Delivery data above 4 were created by an earlier comparison; the
        // four from kTabelle stay. The generator is not set back. ricevi is built anew as well, so
        // FlagStampataEtichetta and RestTravont have to be set again after this call.
        Chiudi();
        shipments.Run("DELETE FROM SPEDIZ;\nDELETE FROM DATIDICONSEGNA_SPEDIZ;\nDELETE FROM DATIDICONSEGNA WHERE ID>4;\n");
        shipments.Run(std::string(kSpedizione) + sql);
        Inizia();
    }

    // The local shipment 77 against the copy with `cambi` merged in and
    // `assenti` left out; the indicators as given (none: no list in the reply).
    int Confronta(const std::string& cambi, Righe& righe, const std::vector<std::string>& assenti = {},
                  const char* indicatori = kIndicatori) {
        // Loads the stored state each time, so changes that an earlier comparison made to locale
        // do not carry over. EXPECT and not ASSERT, since ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(ricevi->Carica(77, locale));
        auto copia = boost::json::parse(kCopia).as_object();
        // Removal comes before the merge: a member named both in assenti and in cambi is sent with
        // the value from cambi. The test of left-out members uses this to send some of them as
        // null.
        for (const auto& k : assenti) copia.erase(k);
        auto variati = boost::json::parse(cambi);
        for (const auto& [k, v] : variati.as_object()) copia[k] = v;
        // servizio is a member and is filled again by each call; without this, the indicators of
        // an earlier copy could stay when none are given.
        servizio.Clear();
        servizio.Testata.SetJson(copia);
        // No list and an empty list are different input: a null pointer leaves SpedIndicatori
        // unset, while "[]" is a list that was sent with nothing in it and removes links.
        if (indicatori) servizio.SpedIndicatori.SetJsonArray(boost::json::parse(indicatori).as_array());
        return ricevi->EseguiConfronto(locale, servizio, righe);
    }
    // Salva and commit; the stored columns of shipment 77.
    std::string Salva(const std::string& colonne) {
        std::string errore;
        EXPECT_TRUE(ricevi->Salva(locale, errore)) << errore;
        // shipments reads outside t, so without the commit the query below would return the old
        // values.
        t->Commit();
        return Memorizzato(colonne);
    }
    std::string Memorizzato(const std::string& colonne) {
        return shipments.Riga("SELECT " + colonne + " FROM SPEDIZ WHERE IDSPEDIZIONE=77");
    }
    std::string Legami() {
        // The inner query sorts the ids, so the list does not depend on the order in which links
        // were added.
        return shipments.Scalar(
            "SELECT LIST(IDDATODICONSEGNA, ',') FROM (SELECT IDDATODICONSEGNA FROM DATIDICONSEGNA_SPEDIZ "
            "WHERE IDSPEDIZIONE=77 ORDER BY IDDATODICONSEGNA)");
    }

    // Members are destroyed from the last to the first, so ricevi, archivio and t go before dm,
    // and dm before fake.
    test::FakeTravont fake;
    std::unique_ptr<TDataModuleFerrant> dm;
    std::unique_ptr<db::Transaction> t;
    std::unique_ptr<TSpedizioneDatiDB> archivio;
    std::unique_ptr<TRiceviSpedizioneTravont> ricevi;
    TSpedizioneDati locale;
    TSpedizioneTravontDati servizio;
};

TEST_F(RiceviSpedizioneTest, AnIdenticalCopyChangesOnlyTheStatusAndTheStampsAndNothingIsCommitted) {
    EXPECT_EQ(ricevi->SiglaSegnaCartone(), "QYV");
    // The line already in the list must be gone afterwards: EseguiConfronto starts from an empty
    // list and does not add to the caller's.
    Righe righe{"da prima"};
    EXPECT_EQ(Confronta("{}", righe), kConfrontoInvariato);
    EXPECT_TRUE(righe.empty());
    const auto& c = locale.Testata.Campi;
    EXPECT_EQ(c.Status, TSpedizStatus::ssRiceviTravont);
    EXPECT_EQ(c.IdUltimoAggTravont, 1);
    // Dates count in days, so 1.0 / 24 / 60 is one minute: the stamp must be within a minute of
    // now, in either direction.
    EXPECT_LT(std::fabs(c.UltimoAggDaTravont - platform::Now()), 1.0 / 24 / 60);

    std::string errore;
    ASSERT_TRUE(ricevi->Salva(locale, errore)) << errore;
    // The caller commits: until then others see the shipment as it was.
    EXPECT_EQ(Memorizzato("STATUS, IDULTIMOAGGTRAVONT"), "INVIATO A TRAVONT|<null>");
    t->Commit();
    EXPECT_EQ(Memorizzato("STATUS, IDULTIMOAGGTRAVONT, ULTIMOAGGDATRAVONT IS NOT NULL, DATACOMPETENZA, NRCOLLI"),
              "RICEVUTO DA TRAVONT|1|True|03/06/2024|5");
    EXPECT_EQ(Legami(), "1,2,4");

    // A second reconciliation takes the next stamp.
    Inizia();
    // What was saved compares as equal again, so only the stamp moves on, from 1 to 2.
    EXPECT_EQ(Confronta("{}", righe), kConfrontoInvariato);
    EXPECT_EQ(locale.Testata.Campi.IdUltimoAggTravont, 2);
}

TEST_F(RiceviSpedizioneTest, EveryDifferenceIsWrittenAndTold) {
    // Each case changes shipment 77 if needed, sends a changed copy and gives the lines and the
    // stored row to expect. Lines follow the comparison's own order and not that of the JSON: the
    // pallet type comes first even where the copy names it near the end.
    struct Caso {
        const char* nome;
        std::string prima;  // SQL on the local shipment
        // JSON members merged over kCopia. Palette 2.7 is cut to 2 and the parcels become 2 as
        // well, although Colli says 9; with Palette 0 the parcels come from Colli, here 4. Weight
        // 10.0005 against 10 is within tolerance and changes nothing, while volume 1.000001
        // against 1 is a difference.
        std::string cambi;
        int esito;
        // The lines can differ from what is stored: 1234.5678 is shown as 1.234,568, with Italian
        // separators and three decimals, and stored in full; country D is shown by its ISO2 code
        // DE and stored as D. A text is shown as cut to its field, so 50 X give 45 in both places.
        Righe righe;
        // Columns to read back and their expected values. Emptied texts and codes are stored as
        // NULL, and so are a cash-on-delivery amount and a pallet total of 0.
        std::string colonne, memorizzato;
    } casi[] = {
        {"texts, one cut to the field, one emptied", "",
         R"({"Riferimento":"RIF2","RiferimCorrisp":"RC2","MarcheNumeri":")" + std::string(50, 'X') +
             R"(","Note1":""})",
         kConfrontoVariato,
         {"- Variazione nr° rif. mittente da \"RIF1\" a \"RIF2\"",
          "- Variazione nr° rif. corrispondente da \"RC1\" a \"RC2\"",
          "- Variazione marche numeri da \"MN\" a \"" + std::string(45, 'X') + "\"",
          "- Variazione note 1 da \"nota uno\" a \"\""},
         "NUMERORIFMITTENTE, NUMERORIFCORRISPONDENTE, CHAR_LENGTH(MARCHENUMERI), NOTE1", "RIF2|RC2|45|<null>"},
        {"dates", "",
         R"({"DataRiferimento":"2024-06-05T10:00:00.0Z","DataRiferimCorrisp":"2024-06-06T12:00:00.0Z",)"
         R"("DataCompetenza":"2024-07-10T10:00:00.0Z"})",
         kConfrontoVariato,
         {"- Variazione data rif. mittente da 01/06/2024 a 05/06/2024",
          "- Variazione data rif. corrispondente da 02/06/2024 a 06/06/2024",
          "- Variazione data competenza da 03/06/2024 a 10/07/2024"},
         "DATARIFMITTENTE, DATARIFCORRISPONDENTE, DATACOMPETENZA", "05/06/2024|06/06/2024|10/07/2024"},
        {"dates of the same day, and a sender's reference date that is no date", "",
         R"({"DataCompetenza":"2024-06-03T12:00:00.0Z","DataRiferimento":"domani"})", kConfrontoInvariato, {},
         "DATACOMPETENZA, DATARIFMITTENTE", "03/06/2024|01/06/2024"},
        {"a sender's reference date where there was none", "UPDATE SPEDIZ SET DATARIFMITTENTE=NULL;\n",
         R"({"DataRiferimento":"2024-06-05T10:00:00.0Z"})", kConfrontoVariato,
         {"- Variazione data rif. mittente da \"\" a 05/06/2024"}, "DATARIFMITTENTE", "05/06/2024"},
        {"reals within and beyond their tolerance", "", R"({"Peso":10.0005,"Volume":1.000001})", kConfrontoVariato,
         {"- Variazione volume dichiarato da 1 a 1,000001"}, "PESODICHIARATO, VOLUMEDICHIARATO", "10|1.000001"},
        {"reals as the lines write them", "",
         R"({"UmQta":3,"ValMerce":1234567.25,"Peso":1234.5678,"Contrassegno":0})", kConfrontoVariato,
         {"- Variazione 2° U.M. da 2,5 a 3", "- Variazione valore merce da 100 a 1.234.567,25",
          "- Variazione peso dichiarato da 10 a 1.234,568", "- Variazione valore contrassegno da 50 a 0"},
         "QUANTITASECONDAUDM, VALOREMERCE, PESODICHIARATO, VALORECONTRASSEGNO", "3|1234567.25|1234.5678|<null>"},
        {"codes the tables have, and an emptied one", "",
         R"({"TipoMerce":"ALI","Resa":"","Reparto":"R2","TermPar":"GLS","TipoNote2":"N2","TipoPaletta":"EPAL",)"
         R"("ContrassegnoValuta":"USD"})",
         kConfrontoVariato,
         {"- Variazione tipo pallet da \"EUR\" a \"EPAL\"", "- Variazione tipo merce da \"ABB\" a \"ALI\"",
          "- Variazione resa da \"F\" a \"\"", "- Variazione reparto da \"R1\" a \"R2\"",
          "- Variazione terminal partenza da \"MIL\" a \"GLS\"",
          "- Variazione divisa contrassegno da \"EUR\" a \"USD\"", "- Variazione tipo note 2 da \"\" a \"N2\""},
         "TIPOPALLET, CODTIPOMERCE, CODICERESA, REPARTO, TERMINALDIPARTENZA, DIVISACONTRASSEGNO, TIPONOTE2",
         "EPAL|ALI|<null>|R2|GLS|USD|N2"},
        {"the principal, with its id", "", R"({"CommCodice":"COMM2"})", kConfrontoVariato,
         {"- Variazione codice committente da \"COMM1\" a \"COMM2\""}, "CODICECOMMITTENTE, IDCOMMITTENTE",
         "COMM2|2"},
        {"pallets: the parcels follow them", "", R"({"Palette":2.7,"Colli":9})", kConfrontoVariato,
         {"- Variazione nr. colli da 5 a 2", "- Variazione totale pallet da 0 a 2"}, "NRCOLLI, TOTALEPALLET", "2|2"},
        {"no pallets any more", "UPDATE SPEDIZ SET TOTALEPALLET=3;\n", R"({"Palette":0,"Colli":4})",
         kConfrontoVariato, {"- Variazione nr. colli da 5 a 4", "- Variazione totale pallet da 3 a 0"},
         "NRCOLLI, TOTALEPALLET", "4|<null>"},
        {"the sender's fields", "",
         R"({"MittRagSoc":"NUOVA SRL","MittIndirizzo":"Via Po 2","MittCAP":"20121","MittLocalita":"Monza",)"
         R"("MittProvincia":"MB","MittNazione":"D","MittPersona":"Verdi","MittTelefono":"039999"})",
         kConfrontoVariato,
         {"- Variazione rag. soc. mittente da \"DEMO SRL\" a \"NUOVA SRL\"",
          "- Variazione indirizzo mittente da \"Via Roma 1\" a \"Via Po 2\"",
          "- Variazione cap mittente da \"20100\" a \"20121\"", "- Variazione città mittente da \"Milano\" a \"Monza\"",
          "- Variazione provincia mittente da \"MI\" a \"MB\"", "- Variazione nazione mittente da \"IT\" a \"DE\"",
          "- Variazione referente mittente da \"Rossi\" a \"Verdi\"",
          "- Variazione telefono mittente da \"021234\" a \"039999\""},
         "MITT_RAGSOC, MITT_INDIRIZZO, MITT_CAP, MITT_CITTA, MITT_PROVINCIA, MITT_NAZIONE, MITT_REFERENTE, "
         "MITT_TELEFONO, CODICEMITTENTE",
         "NUOVA SRL|Via Po 2|20121|Monza|MB|D|Verdi|039999|M1"},
        {"the consignee's fields, its country found by code", "",
         R"({"DestRagSoc":"Bottega","DestNazione":"FR","DestTelefono":"0229","DestEmail":"b@y.fr"})",
         kConfrontoVariato,
         {"- Variazione rag. soc. destinatario da \"Negozio\" a \"Bottega\"",
          "- Variazione nazione destinatario da \"IT\" a \"FR\"",
          "- Variazione telefono destinatario da \"011555\" a \"0229\"",
          "- Variazione E-Mail destinatario da \"n@x.it\" a \"b@y.fr\""},
         "DEST_RAGSOC, DEST_NAZIONE, DEST_TELUFF, DEST_TELCELL, MAIL_DESTINATARIO, CODICEDESTINATARIO",
         "Bottega|FR|0229|333111|b@y.fr|D1"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Ripristina(c.prima);
        Righe righe;
        EXPECT_EQ(Confronta(c.cambi, righe), c.esito);
        EXPECT_EQ(righe, c.righe);
        EXPECT_EQ(Salva(c.colonne + ", STATUS"), c.memorizzato + "|RICEVUTO DA TRAVONT");
    }
}

TEST_F(RiceviSpedizioneTest, CodesTheTablesLackRefuseTheWholeUpdate) {
    Righe righe;
    // The copy mixes fifteen codes or countries that have no local row with changes that would be
    // accepted alone, such as Reparto R2 and Riferimento RIF9. One refusal is enough to turn down
    // the whole, and the list then holds only refusals, so the acceptable changes get no line.
    EXPECT_EQ(Confronta(R"({"CommCodice":"NOPE","CommRagSoc":"Ignoto Spa","MittNazione":"XX","MittRagSoc":"Altra",)"
                        R"("DestNazione":"","TipoPaletta":"CASSA","UmTipo":"LT","ValMerceValuta":"CHF",)"
                        R"("TipoMerce":"XXX","TipoImballo":"SAC","Resa":"EXW","Reparto":"R2","TermPar":"DHL",)"
                        R"("TermArr":"UPS","ContrassegnoValuta":"GBP","TipoIncasso":"ASS","TipoNote1":"Z1",)"
                        R"("TipoNote2":"Z2","Riferimento":"RIF9"})",
                        righe),
              kConfrontoRifiutato);
    // An empty country is refused, unlike an empty Resa or Servizio, which clears the field. No
    // line tells of the tariff, although EXPRESS has no row for terminal UPS. The two country
    // lines carry no leading dash; the texts are compared whole.
    EXPECT_EQ(righe, (Righe{"- Committente \"NOPE\" non codificato in Ferrant (Rag. Soc. \"Ignoto Spa\")",
                            "Nazione mittente \"XX\" non trovata in Ferrant",
                            "Nazione destinatario \"\" non trovata in Ferrant",
                            "- Tipo pallet \"CASSA\" non codificato in Ferrant",
                            "- Tipo 2° U.M. \"LT\" non codificata in Ferrant",
                            "- Divisa merce \"CHF\" non codificata in Ferrant",
                            "- Tipo merce \"XXX\" non codificato in Ferrant",
                            "- Tipo imballo \"SAC\" non codificato in Ferrant",
                            "- Resa \"EXW\" non codificata in Ferrant",
                            "- Terminal partenza \"DHL\" non codificato in Ferrant",
                            "- Terminal arrivo \"UPS\" non codificato in Ferrant",
                            "- Divisa contrassegno \"GBP\" non codificata in Ferrant",
                            "- Tipo incasso \"ASS\" non codificato in Ferrant",
                            "- Tipo note 1 \"Z1\" non codificato in Ferrant",
                            "- Tipo note 2 \"Z2\" non codificato in Ferrant"}));
    // Not received: no status, no stamp taken, and the caller saves nothing.
    EXPECT_EQ(locale.Testata.Campi.Status, TSpedizStatus::ssInvioTravont);
    // The sender's new name was not copied either: locale keeps its loaded values, so no
    // half-updated shipment is left for the caller.
    EXPECT_EQ(locale.Testata.Campi.Mitt_RagSoc, "DEMO SRL");
    EXPECT_EQ(locale.Testata.Campi.TerminalDiArrivo, "BRT");
    t->Commit();
    // GEN_ID with a step of 0 reads the counter without moving it. Generators do not follow
    // transactions, so a stamp taken by mistake would show here even if it had never been stored.
    EXPECT_EQ(shipments.Scalar("SELECT GEN_ID(IDULTIMOAGGTRAVONTCOUNTER, 0) FROM RDB$DATABASE"), "0");
    EXPECT_EQ(Memorizzato("STATUS, REPARTO, NUMERORIFMITTENTE"), "INVIATO A TRAVONT|R1|RIF1");
}

TEST_F(RiceviSpedizioneTest, TheConsigneeNumberGoesWhereItBelongs) {
    // The service sends one number and the shipment has two fields. A number that is empty or
    // already in either field changes nothing. Otherwise one starting with 3 goes to the mobile
    // field; the others go to the telephone field, unless that is filled and the mobile field is
    // empty, as when 0229 arrives and only 011555 is stored. A leading space, as in " 0229", is
    // kept.
    struct Caso {
        const char* telefono;
        const char* cellulare;
        const char* numero;
        const char* riga;  // "" for none
        const char* telefonoDopo;
        const char* cellulareDopo;
    } casi[] = {
        {"", "", "0115", "- Variazione telefono destinatario da \"\" a \"0115\"", "0115", ""},
        {"", "", "333", "- Variazione cellulare destinatario da \"\" a \"333\"", "", "333"},
        {"", "333111", "0115", "- Variazione telefono destinatario da \"\" a \"0115\"", "0115", "333111"},
        {"011555", "", "3479", "- Variazione cellulare destinatario da \"\" a \"3479\"", "011555", "3479"},
        {"011555", "", "0229", "- Variazione cellulare destinatario da \"\" a \"0229\"", "011555", "0229"},
        {"011555", "333111", " 0229", "- Variazione telefono destinatario da \"011555\" a \" 0229\"", " 0229",
         "333111"},
        {"011555", "333111", "3479", "- Variazione cellulare destinatario da \"333111\" a \"3479\"", "011555",
         "3479"},
        {"011555", "333111", "", "", "011555", "333111"},
        {"011555", "333111", "011555", "", "011555", "333111"},
        {"011555", "333111", "333111", "", "011555", "333111"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.telefono) + "/" + c.cellulare + " <- " + c.numero);
        Ripristina(std::string("UPDATE SPEDIZ SET DEST_TELUFF='") + c.telefono + "', DEST_TELCELL='" + c.cellulare +
                   "';\n");
        Righe righe;
        Confronta(R"({"DestTelefono":")" + std::string(c.numero) + "\"}", righe);
        // An empty riga means that no line is expected at all, which is not the same as one empty
        // line.
        EXPECT_EQ(righe, *c.riga ? Righe{c.riga} : Righe{});
        EXPECT_EQ(locale.Testata.Campi.Dest_TelUff, c.telefonoDopo);
        EXPECT_EQ(locale.Testata.Campi.Dest_TelCell, c.cellulareDopo);
    }
}

TEST_F(RiceviSpedizioneTest, TheTariffIsFoundByTheServiceForTheArrivalTerminal) {
    // A tariff is found by its export value together with the arrival terminal, and the new
    // terminal counts: EXPRESS with GLS gives T2, no longer T1. T3 has no terminal, so STANDARD is
    // refused for BRT and found only when the terminal is emptied too. An empty Servizio clears
    // the tariff, while one that is not found refuses the update.
    struct Caso {
        const char* cambi;
        int esito;
        Righe righe;
        // Tariff and customer code left in locale. They change together, since the customer code
        // comes from the tariff row, and after a refusal both still have the old values.
        const char* tariffa;
        const char* cliente;
    } casi[] = {
        {R"({"TermArr":"GLS"})", kConfrontoVariato,
         {"- Variazione terminal arrivo da \"BRT\" a \"GLS\"", "- Variazione tariffa da \"T1\" a \"T2\"",
          "- Variazione cod. cli. da tariffa da \"C100\" a \"C200\""},
         "T2", "C200"},
        {R"({"Servizio":"STANDARD"})", kConfrontoRifiutato,
         {"- Tariffa \"STANDARD\" non trovata in Ferrant (valore export Travont per il terminal di arrivo BRT)"}, "T1",
         "C100"},
        {R"({"Servizio":"STANDARD","TermArr":""})", kConfrontoVariato,
         {"- Variazione terminal arrivo da \"BRT\" a \"\"", "- Variazione tariffa da \"T1\" a \"T3\"",
          "- Variazione cod. cli. da tariffa da \"C100\" a \"\""},
         "T3", ""},
        {R"({"Servizio":"NESSUNO","TermArr":""})", kConfrontoRifiutato,
         {"- Tariffa \"NESSUNO\" non trovata in Ferrant (valore export Travont)"}, "T1", "C100"},
        {R"({"Servizio":""})", kConfrontoVariato,
         {"- Variazione tariffa da \"T1\" a \"\"", "- Variazione cod. cli. da tariffa da \"C100\" a \"\""}, "", ""},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.cambi);
        Ripristina();
        Righe righe;
        EXPECT_EQ(Confronta(c.cambi, righe), c.esito);
        EXPECT_EQ(righe, c.righe);
        EXPECT_EQ(locale.Testata.Campi.CodTariffa, c.tariffa);
        EXPECT_EQ(locale.Testata.Campi.CodCliDaTariffa, c.cliente);
    }
}

TEST_F(RiceviSpedizioneTest, IndicatorsAreLinkedCreatedAndUnlinked) {
    const std::string lungo(40, 'N');
    // AP is linked already, FLOOR exists as 3 but is not linked and comes twice, the long text is
    // unknown, and TAIL, link 2, is missing.
    const std::string indicatori = R"([{"Indicatore":"AP"},{"Indicatore":"FLOOR"},{"Indicatore":")" + lungo +
                                   R"("},{"Indicatore":"FLOOR"}])";
    // Additions come first, in the order sent, then removals. The second FLOOR gives no second
    // line, and the new text is shown at its full 40 letters although only 35 of them are stored.
    const Righe attese{"- Variazione indicatori associati", "> Aggiunta ID 3",
                       "> Aggiunta DATO \"" + lungo + "\" (NUOVA CODIFICA)", "> Rimozione ID 2"};
    Righe righe;
    EXPECT_EQ(Confronta("{}", righe, {}, indicatori.c_str()), kConfrontoVariato);
    EXPECT_EQ(righe, attese);
    EXPECT_EQ(Salva("STATUS"), "RICEVUTO DA TRAVONT");
    // 4 is never sent to the service and stays.
    EXPECT_EQ(Legami(), "1,3,4,11");
    // Id 11 is the first value after the generator's 10; the text is cut from 40 letters to 35.
    EXPECT_EQ(shipments.Riga("SELECT TIPODATO, DATOPEREXPORTTRAVONT FROM DATIDICONSEGNA WHERE ID=11"),
              "|" + lungo.substr(0, 35));  // the kind not defined, an empty text

    // Printed labels keep the delivery data they carry: told, not written.
    Ripristina();
    // Set after Ripristina, which builds a new ricevi and would lose the flag.
    ricevi->FlagStampataEtichetta = true;
    EXPECT_EQ(Confronta("{}", righe, {}, indicatori.c_str()), kConfrontoVariato);
    Righe conAvviso = attese;
    conAvviso.push_back(
        "ATTENZIONE: essendo l'etichetta già stampata, gli indicatori in Ferrant non subiranno variazioni");
    EXPECT_EQ(righe, conAvviso);
    // The flag holds back only the delivery data: the status is saved as usual.
    EXPECT_EQ(Salva("STATUS"), "RICEVUTO DA TRAVONT");
    EXPECT_EQ(Legami(), "1,2,4");
    // Ripristina removed the row created above, so four means that no new one was created this
    // time.
    EXPECT_EQ(shipments.Scalar("SELECT COUNT(*) FROM DATIDICONSEGNA"), "4");

    // An empty list sent unlinks every indicator the service knows.
    Ripristina();
    EXPECT_EQ(Confronta("{}", righe, {}, "[]"), kConfrontoVariato);
    EXPECT_EQ(righe, (Righe{"- Variazione indicatori associati", "> Rimozione ID 1", "> Rimozione ID 2"}));
    Salva("STATUS");
    EXPECT_EQ(Legami(), "4");
}

TEST_F(RiceviSpedizioneTest, WhatTheServiceLeavesOutKeepsTheLocalValue) {
    // Every member left out but two, a few sent as null, and no indicator list.
    auto copia = boost::json::parse(kCopia).as_object();
    std::vector<std::string> assenti;
    for (const auto& [k, v] : copia)
        if (k != "Riferimento" && k != "MarcheNumeri") assenti.emplace_back(k);
    Righe righe;
    // The six nulls go back in after the removal and must count as left out. An empty MarcheNumeri
    // is different: it was sent, so it clears the local text. The null pointer at the end means
    // that the reply has no indicator list, so the links stay.
    EXPECT_EQ(Confronta(R"({"Riferimento":"RIF2","MarcheNumeri":"","DataCompetenza":null,"Peso":null,)"
                        R"("CommCodice":null,"Palette":null,"DestTelefono":null,"DestNazione":null})",
                        righe, assenti, nullptr),
              kConfrontoVariato);
    EXPECT_EQ(righe, (Righe{"- Variazione nr° rif. mittente da \"RIF1\" a \"RIF2\"",
                            "- Variazione marche numeri da \"MN\" a \"\""}));
    // Reads columns from each group that was left out, among them the tariff, which an empty
    // Servizio would have cleared and a missing one keeps.
    EXPECT_EQ(Salva("NUMERORIFMITTENTE, MARCHENUMERI, DATACOMPETENZA, PESODICHIARATO, NRCOLLI, CODICECOMMITTENTE, "
                    "MITT_RAGSOC, DEST_NAZIONE, DEST_TELUFF, DEST_TELCELL, CODTARIFFA, DATARIFCORRISPONDENTE, NOTE1, "
                    "STATUS"),
              "RIF2|<null>|03/06/2024|10|5|COMM1|DEMO SRL|I|011555|333111|T1|02/06/2024|nota uno|"
              "RICEVUTO DA TRAVONT");
    EXPECT_EQ(Legami(), "1,2,4");
}

TEST_F(RiceviSpedizioneTest, LoadingRefusesWhatCannotBeReconciled) {
    Chiudi();
    shipments.Run(
        "INSERT INTO SPEDIZ (IDSPEDIZIONE, STATUS) VALUES (78, 'INVIATO A TRAVONT');\n"
        "INSERT INTO SPEDIZ (IDSPEDIZIONE, STATUS, ID_TRAVONT) VALUES (79, 'ANNULLATA', 'TRV2');\n"
        "INSERT INTO SPEDIZ (IDSPEDIZIONE, STATUS, ID_TRAVONT) VALUES (80, 'CONFERMATA', 'TRV3');\n");
    Inizia();
    // Only practice TRV1 is known. The refusal also comes with status 200, so success has to be
    // read from the body's Success member. The copy carries AP alone as indicator.
    fake.Spedizioni([](const test::RichiestaRicevuta& r) {
        if (r.method == "GET" && r.target == "/spedizioni/spedizione_completa/TRV1")
            return test::RispostaFinta{200, "OK",
                                       std::string(R"({"Success":true,"spedizione":)") + kCopia +
                                           R"(,"spedindicatori":[{"Indicatore":"AP"}]})"};
        return test::RispostaFinta{200, "OK", R"({"Success":false,"Err_Message":"Pratica sconosciuta"})"};
    });
    std::unique_ptr<TRestTravont> rest;
    std::string messaggio;
    ASSERT_TRUE(ConnettiRestTravont(*dm, rest, messaggio)) << messaggio;
    // A plain pointer; rest stays the owner and must live as long as ricevi makes calls through
    // it.
    ricevi->RestTravont = rest.get();

    struct Caso {
        std::int32_t id;
        const char* segnalazione;
    } casi[] = {{999, "Spedizione non trovata in archivio"},
                {78, "Spedizione senza n° pratica Travont"},
                {79, "Spedizione annullata"},
                {80, "Spedizione confermata"}};
    for (const auto& c : casi) {
        std::string segnalazione;
        EXPECT_FALSE(ricevi->Carica(c.id, locale, servizio, segnalazione)) << c.id;
        EXPECT_EQ(segnalazione, c.segnalazione);
    }
    EXPECT_EQ(fake.Ricevute().size(), 1u);  // the login only: no refused shipment was asked for

    std::string segnalazione;
    ASSERT_TRUE(ricevi->Carica(77, locale, servizio, segnalazione)) << segnalazione;
    EXPECT_EQ(locale.Testata.Campi.Id_Travont, "TRV1");
    EXPECT_EQ(locale.Testata.NazioneMitt.CodiceISO2, "IT");
    EXPECT_EQ(locale.DatiDiConsegna.Count(), 3u);
    EXPECT_EQ(servizio.Testata.DestRagSoc(), "Negozio");
    Righe righe;
    EXPECT_EQ(ricevi->EseguiConfronto(locale, servizio, righe), kConfrontoVariato);
    // The reply lists AP only, so TAIL, id 2, is the one difference. Link 4 is not mentioned, as
    // it has no text the service could send.
    EXPECT_EQ(righe, (Righe{"- Variazione indicatori associati", "> Rimozione ID 2"}));

    // The service's own refusal is the message.
    Ripristina("UPDATE SPEDIZ SET ID_TRAVONT='TRV9';\n");
    // Ripristina replaced ricevi, so the new one has to be given the connection again.
    ricevi->RestTravont = rest.get();
    EXPECT_FALSE(ricevi->Carica(77, locale, servizio, segnalazione));
    EXPECT_EQ(segnalazione, "Pratica sconosciuta");
}

}  // namespace
}  // namespace quarzel::shipments
