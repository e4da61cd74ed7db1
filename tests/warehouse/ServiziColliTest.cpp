// The shared parcel services against real databases: translated texts,
// barcode masks, the journal, the operation log, parcel lookup and state,
// pallet entry and exit, document counts.
#include "WarehouseFixture.h"

namespace quarzel::warehouse {
namespace {

TEST_F(WarehouseFixture, MessagesInTheUsersLanguagesOrTheDefault) {
    // Three sources of texts: two users with their own languages and one object without a user
    // database, which has only the caller's default to give.
    TTestiMessaggi mario(&userDb, 1), anna(&userDb, 2), nessuno(nullptr, 1);
    EXPECT_EQ(mario.TestoMessaggio(10002, 9, {"42"}, "default 42"), "Parcel 42 does not exist");  // first language
    EXPECT_EQ(mario.TestoMessaggio(10002, 7, {"42"}, "default"), "Il collo 42 è già uscito");     // second language
    EXPECT_EQ(mario.TestoMessaggio(10002, 6, {}, "default 6"), "default 6");                       // empty text
    EXPECT_EQ(mario.TestoMessaggio(10002, 8, {}, "default 8"), "default 8");                       // other project only
    EXPECT_EQ(mario.TestoMessaggio(10001, 9, {}, "default 9"), "default 9");                       // other situation
    // When no text is found for the user, the default comes back as written, carriage returns
    // included; the values are not applied to it again.
    EXPECT_EQ(anna.TestoMessaggio(10002, 9, {"1"}, "Il collo\r1\rè inesistente"), "Il collo\r1\rè inesistente");
    EXPECT_EQ(nessuno.TestoMessaggio(10002, 9, {"1"}, "d"), "d");
    // Values replace %s from left to right and %% becomes a single percent sign. With two values
    // for three places, the third %s stays in the text.
    EXPECT_EQ(FormattaMessaggio("%s di %s al 100%%, %s", {"3", "5"}), "3 di 5 al 100%, %s");
}

// The cases fix the lengths as well as the characters. A mask may be longer or shorter than the
// barcode ("12" with NNNN, "12x" with NN), and so may the model. An empty mask or model fails,
// while a model of blanks accepts anything. N refuses the B of "1BAA", and an unknown mask letter
// such as X fails.
TEST(VerificaMascheraBarcode, MaskAndModelMustBothPass) {
    struct Case {
        const char* barcode;
        const char* mask;
        const char* model;
        bool ok;
    } cases[] = {
        {"12A", "NNLA", "   ", true},     {"1BAA", "NNLA", " ", false},  {"12A", "NNX", " ", false},
        {"12A", "", " ", false},          {"12A", "NNL", "", false},     {"ABXYZ", "AAAAA", "AB  ", true},
        {"AC", "AA", "AB  ", false},      {"12", "NNNN", "1", true},     {"12x", "NN", "12", true},
        {"a1", "LN", " 1", true},         {"A1", "LN", " 2", false},     {"Z9", "LN", "Z9Q", true},
    };
    // The model is printed between quotes because in several cases it differs only by its blanks.
    for (const auto& c : cases)
        EXPECT_EQ(VerificaMascheraBarcode(c.barcode, c.mask, c.model), c.ok) << c.barcode << " " << c.mask << " '" << c.model << "'";
}

TEST_F(WarehouseFixture, TheJournalRefusesAMovementWithoutItsRequiredValues) {
    TMovimento full{.Causale = "IN", .Data = "15/01/2025", .NSequenza = "1", .Depositante = "DEP1", .CodiceCollo = "1"};
    // Pointers to members let one loop blank each of the five required values in turn, starting
    // from a fresh copy of the complete movement, so exactly one is missing each time.
    for (std::string TMovimento::*field : {&TMovimento::Causale, &TMovimento::Data, &TMovimento::NSequenza,
                                           &TMovimento::Depositante, &TMovimento::CodiceCollo}) {
        TMovimento m = full;
        m.*field = "";
        auto r = RegistraMovimento(archivio, *contesto, m, true);
        EXPECT_FALSE(r.Esito);
        EXPECT_EQ(r.Messaggio, "Impossibile tenere\rtraccia in archivio\rdel movimento per\rinsufficienza di dati");
    }
    // Every call asked for a commit, so a row written in spite of the refusal would be visible
    // here.
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM MOVCOL"), "0");
}

TEST_F(WarehouseFixture, TheJournalStoresTheValuesByItsRules) {
    // The values are chosen for their conversion: dates come as day/month/year, Sostituzione is
    // "2", and the pallet codes, order and reset counter are "0" or empty.
    TMovimento m{.Causale = "IN", .Data = "15/01/2025", .NSequenza = "33", .Depositante = "DEP1", .CodiceCollo = "1",
                 .CodicePalletOrigine = "", .CodicePalletDestinaz = "0", .CodiceOrdine = "", .DataDoc = "02/01/2025",
                 .NDoc = "DDT-1", .Sostituzione = "2", .ContatoreReset = "0"};
    ASSERT_TRUE(RegistraMovimento(archivio, *contesto, m, true).Esito);
    // The dates are stored as real dates, any tested non-zero Sostituzione such as "2" becomes 1,
    // and both operator columns take the context's operator, 9.
    EXPECT_EQ(Archivio("SELECT CAUSALE || '|' || DATA || '|' || NSEQUENZA || '|' || OP1 || '|' || OP2 || '|' || "
                       "SOSTITUZIONE || '|' || DATADOC || '|' || NDOC FROM MOVCOL"),
              "IN|2025-01-15|33|9|9|1|2025-01-02|DDT-1");
    // Zero and empty both mean "no reference" for these columns and are stored as null, as is
    // NUOVODESTINATARIO, which the movement never sets.
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM MOVCOL WHERE CODICEPALLETDESTINAZ IS NULL AND CODICEPALLETORIGINE IS "
                       "NULL AND CODICEORDINE IS NULL AND CONTATORERESET IS NULL AND NUOVODESTINATARIO IS NULL"),
              "1");
    // Unlike ContatoreReset, a Sostituzione of "0" is kept as 0 and not turned into null. The
    // query below finds this second row by its target pallet, which is null in the first.
    m.Sostituzione = "0";
    m.CodicePalletDestinaz = "200";
    ASSERT_TRUE(RegistraMovimento(archivio, *contesto, m, true).Esito);
    EXPECT_EQ(Archivio("SELECT SOSTITUZIONE || CODICEPALLETDESTINAZ FROM MOVCOL WHERE CODICEPALLETDESTINAZ IS NOT NULL"),
              "0200");
}

TEST_F(WarehouseFixture, AJournalRowWithoutCommitWaitsForTheConnectionToClose) {
    TMovimento m{.Causale = "IMP", .Data = "15/01/2025", .NSequenza = "1", .Depositante = "DEP1", .CodiceCollo = "4"};
    // With the last argument false the row stays in the open transaction, so the separate reader
    // sees 0 rows until Close commits it. Callers can thus join the journal row to further work.
    ASSERT_TRUE(RegistraMovimento(archivio, *contesto, m, false).Esito);
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM MOVCOL"), "0");
    archivio.Close();
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM MOVCOL"), "1");
}

TEST_F(WarehouseFixture, AFailedJournalRowIsUndoneAndReported) {
    // The sequence is present, so the check on required values passes and the failure comes only
    // when the row is stored; the shorter message tells the two cases apart.
    TMovimento m{.Causale = "IN", .Data = "15/01/2025", .NSequenza = "non numero", .Depositante = "DEP1",
                 .CodiceCollo = "1"};
    auto r = RegistraMovimento(archivio, *contesto, m, false);
    EXPECT_FALSE(r.Esito);
    EXPECT_EQ(r.Messaggio, "Impossibile tenere\rtraccia in archivio\rdel movimento");
    // Close commits whatever is pending, as the test above shows, so the 0 after it proves that
    // the failed row was rolled back.
    archivio.Close();
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM MOVCOL"), "0");
}

TEST_F(WarehouseFixture, TheOperationLogWritesOneRowPerStep) {
    TOperazione o{.Barcode = "BC1", .TipoBarcode = "COLLO", .Depositante = "DEP1", .Pallet = "100",
                  .Descrizione = "INGRESSO COLLO", .CausaleMovCol = "INC", .DataDDT = "02/01/2025", .NDDT = "DDT-1",
                  .NrColliDDT = "12"};
    EXPECT_TRUE(RegistraOperazione(documenti, *contesto, o));
    EXPECT_EQ(documents.Scalar("SELECT BARCODE || '|' || TIPOBARCODE || '|' || PALLET || '|' || DATADDT || '|' || "
                               "NRCOLLIDDT || '|' || CODOPERATORE || '|' || ID FROM PALLQNB"),
              "BC1|COLLO|100|2025-01-02|12|9|1");
    // Fields left empty in the operation are stored as null. Subtracting 1 from a timestamp goes
    // back one day, so the time only has to be recent.
    EXPECT_EQ(documents.Scalar("SELECT COUNT(*) FROM PALLQNB WHERE LISTA IS NULL AND POSIZIONE IS NULL AND "
                               "DATAORA > CURRENT_TIMESTAMP - 1"),
              "1");
    // A count that is not a number makes the row fail; the caller gets false, not an exception.
    o.NrColliDDT = "dodici";
    EXPECT_FALSE(RegistraOperazione(documenti, *contesto, o));
}

TEST_F(WarehouseFixture, ParcelsAreFoundByCodeOrBarcode) {
    // The last argument chooses the key: false looks for the parcel code, true for the barcode.
    // Values come back as text, dates as day/month/year, and a missing document number as an empty
    // string.
    auto byCode = CaricaCollo(archivio, "1", false);
    ASSERT_TRUE(byCode.Esito);
    EXPECT_EQ(byCode.CodiceBarre, "BC1");
    EXPECT_EQ(byCode.PalletCollo, "100");
    EXPECT_EQ(byCode.DepCollo, "DEP1");
    EXPECT_EQ(byCode.QMerceCollo, "2.5");
    EXPECT_EQ(byCode.DataScadCollo, "31/03/2025");
    EXPECT_EQ(byCode.OUTTipoCollo, "S");
    EXPECT_EQ(byCode.NDocCollo, "");
    EXPECT_EQ(CaricaCollo(archivio, "BC4", true).Collo, "4");
    EXPECT_FALSE(CaricaCollo(archivio, "BC9", true).Esito);
    // The quotes are part of the barcode looked for, so the text matches no parcel instead of
    // changing the condition.
    EXPECT_FALSE(CaricaCollo(archivio, "1' OR '1'='1", true).Esito);
}

TEST_F(WarehouseFixture, TheStateCheckRunsItsChecksInOrder) {
    struct Case {
        const char* operation;
        bool byBarcode;
        const char* code;
        const char* message;  // "" : accepted
    } cases[] = {
        {"IN", true, "NUOVO", ""},
        {"IN", false, "99", "Il collo\r99\rè inesistente"},
        {"OUT", true, "NUOVO", "Il collo\rNUOVO\rè inesistente"},
        {"IN", true, "BC1", "Il collo\rBC1\rrisulta già entrato"},
        {"IN", true, "BC2", "Il collo\rBC2\rrisulta già uscito"},  // both entered and left: the later check wins
        {"OUT", false, "1", ""},
        {"OUT", false, "2", "Il collo\r2\rrisulta già uscito"},
        {"POS", false, "2", "Il collo\r2\rrisulta già uscito"},
        {"IMP", false, "2", "Il collo\r2\rrisulta già uscito"},
        {"DIS", false, "2", "Il collo\r2\rrisulta già uscito"},
        {"AN", false, "2", ""},
        {"AN", false, "1", "Il collo\r1\rnon risulta uscito"},
        {"AN", false, "4", "Il collo\r4\rnon risulta uscito"},  // USCITO null
        {"IN", false, "3", "Il collo\r3\rrisulta già entrato"},
    };
    // Acceptance and an empty message must go together. The cases show that an unknown barcode is
    // accepted for IN, where the parcel may be new, but an unknown code is not, and that AN is the
    // one operation here that needs a parcel already out.
    for (const auto& c : cases) {
        auto r = ControllaStatoCollo(archivio, *contesto, c.operation, c.byBarcode, c.code);
        EXPECT_EQ(r.Esito, std::string(c.message).empty()) << c.operation << " " << c.code;
        EXPECT_EQ(r.Messaggio, c.message) << c.operation << " " << c.code;
    }
    TTestiMessaggi mario(&userDb, 1);
    // The same check with another context: the wording follows the user's texts, while the
    // built-in Italian serves as the default.
    TContestoMagazzino inglese{9, mario, regional};
    EXPECT_EQ(ControllaStatoCollo(archivio, inglese, "OUT", false, "99").Messaggio, "Parcel 99 does not exist");
}

TEST_F(WarehouseFixture, TheFirstParcelOnAPalletMarksItsEntry) {
    EntrataPallet(archivio, 9, "50", "200");
    // EntrataPallet leaves its changes uncommitted; closing the connection commits them, so the
    // reads must come after it.
    archivio.Close();
    EXPECT_EQ(Archivio("SELECT PRIMOCOLLOENTRATO || '|' || ENTRATO || '|' || OP2 || '|' || "
                       "IIF(DATAENTRATA = CURRENT_DATE, 'oggi', DATAENTRATA) FROM PALLET WHERE CODICE = 200"),
              "50|1|9|oggi");
    // Pallet 200 leaves the provisional commitment of position P100 at 7; an entry on pallet 100,
    // in the next test, brings it to 0.
    EXPECT_EQ(Archivio("SELECT IMPEGNOPROVVISORIO FROM POSIZ WHERE CODICE = 'P100'"), "7");
}

TEST_F(WarehouseFixture, AParcelOnAPalletWithoutFirstParcelNamesAnExistingOne) {
    EntrataPallet(archivio, 9, "50", "100");  // parcels lie on 100 already; none is recorded as first
    archivio.Close();
    // Which of the parcels on the pallet gets named is left open: the test only excludes the new
    // one, 50, and a null.
    EXPECT_NE(Archivio("SELECT PRIMOCOLLOENTRATO FROM PALLET WHERE CODICE = 100"), "50");
    EXPECT_NE(Archivio("SELECT PRIMOCOLLOENTRATO FROM PALLET WHERE CODICE = 100"), "<null>");
    EXPECT_EQ(Archivio("SELECT IMPEGNOPROVVISORIO FROM POSIZ WHERE CODICE = 'P100'"), "0");
}

TEST_F(WarehouseFixture, TheLastParcelOffAPalletMarksItsExit) {
    // Four exits with one connection, and only the first may close its pallet: 101 has no parcel
    // left, while the others are kept open by remaining parcels, by their flag or by being a
    // depositor's single pallet.
    UscitaPallet(archivio, 9, "3", "101");  // parcel 3 was the only one on 101
    UscitaPallet(archivio, 9, "1", "100");  // parcels 4 and 5 are still on 100
    UscitaPallet(archivio, 9, "6", "102");  // NONREMOVIBILE
    UscitaPallet(archivio, 9, "7", "900");  // a depositor's single pallet
    archivio.Close();
    EXPECT_EQ(Archivio("SELECT ULTIMOCOLLOUSCITO || '|' || USCITO || '|' || OP2 FROM PALLET WHERE CODICE = 101"), "3|1|9");
    for (const char* pallet : {"100", "102", "900"})
        EXPECT_EQ(Archivio(std::string("SELECT COALESCE(USCITO, 0) FROM PALLET WHERE CODICE = ") + pallet), "0") << pallet;
}

TEST_F(WarehouseFixture, PalletOfAParcelAndDocumentCounts) {
    EXPECT_EQ(PalletDelCollo(archivio, "3"), "101");
    EXPECT_EQ(PalletDelCollo(archivio, ""), "");
    EXPECT_EQ(PalletDelCollo(archivio, "99"), "");
    // Links three parcels to document 8, which is where the count of 3 read parcels below comes
    // from; the expected 12 is found separately, by the document number.
    warehouse.Run("UPDATE DETTCOLL SET CODICEDOCUMENTOINGRESSO = 8 WHERE CODICECOLLO IN (1, 2, 3);\n");
    auto c = ConteggiDocumento(archivio, documenti, "8", "DDT-1");
    EXPECT_EQ(c.attesi, 12);
    EXPECT_EQ(c.letti, 3);
    auto none = ConteggiDocumento(archivio, documenti, "", "DDT-9");
    EXPECT_EQ(none.attesi, 0);
    EXPECT_EQ(none.letti, 0);
    // A document code that is not a number counts as no parcels and does not throw.
    EXPECT_EQ(ConteggiDocumento(archivio, documenti, "otto", "").letti, 0);
}

}  // namespace
}  // namespace quarzel::warehouse
