// Booking parcels to orders: refusals, the set-aside case, order lines,
// the "IMP" journal row, and which writes survive a refusal.
#include "WarehouseFixture.h"
#include "warehouse/core/ImpegnoOrdini.h"

namespace quarzel::warehouse {
namespace {

// Drives ImpegnaCollo and CollegaColloOrdine over the fixture's archivio connection, then compares
// the answer and the rows left behind. Valori supplies the booking's consignee, depositor,
// sequence and date; linking takes only a parcel and an order and fills in the rest itself. Parcel
// and journal rows are read back only after archivio is closed, so the checks see what outlasts
// the request. Messages are compared whole, with \r between the lines.
TValoriImpegno Valori() {
    TValoriImpegno v;
    v.NuovoDestinatario = "DEST6";
    v.Depositante = "DEP1";
    v.NSequenza = "70";
    // Day-first text; the journal check expects it stored as 2025-01-20.
    v.DataMovimento = "20/01/2025";
    return v;
}

TEST_F(WarehouseFixture, BookingRefusals) {
    struct Case {
        // Chooses how `code` is read: "4" as the parcel's number, "BC4" as its barcode. Both
        // answers name parcel 4, so the message uses the number found and not the text scanned.
        bool byBarcode;
        const char* code;
        const char* order;
        const char* message;
    } cases[] = {
        {false, "1", "12A", "Impossibile impegnare\ril collo\r1\rperchè manca il\rriferimento all'ordine"},
        {false, "1", "", "Impossibile impegnare\ril collo\r1\rperchè manca il\rriferimento all'ordine"},
        {false, "4", "6", "Il collo\r4\rè già impegnato\rcon l'ordine\r5"},
        {true, "BC4", "6", "Il collo\r4\rè già impegnato\rcon l'ordine\r5"},
        {false, "3", "6", "Il collo\r3\rnon può essere\rimpegnato perchè\rnon è posizionato"},
        {false, "2", "6", "Il collo\r2\rrisulta già uscito"},
        {false, "99", "6", "Il collo\r99\rè inesistente"},
    };
    // The seven cases share one open connection, so the counts below cover them together.
    for (const auto& c : cases) {
        auto r = ImpegnaCollo(archivio, *contesto, c.byBarcode, c.code, c.order, Valori(), true);
        EXPECT_FALSE(r.Esito) << c.code << " " << c.order;
        EXPECT_EQ(r.Messaggio, c.message) << c.code << " " << c.order;
    }
    archivio.Close();
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM MOVCOL"), "0");
    // Two cases tried to move parcel 4 to order 6; it must still belong to 5.
    EXPECT_EQ(Archivio("SELECT CODICEORDINEIMPEGNO FROM DETTCOLL WHERE CODICECOLLO = 4"), "5");
}

TEST_F(WarehouseFixture, BookingAParcelTakesTheOrdersConsigneeAndJournalsIt) {
    auto r = ImpegnaCollo(archivio, *contesto, true, "BC1", "6", Valori(), false);
    ASSERT_TRUE(r.Esito) << r.Messaggio;
    archivio.Close();  // the request ends
    // Again to the same order, in the next request: allowed.
    archivio.Open(warehouse.Params());
    ASSERT_TRUE(ImpegnaCollo(archivio, *contesto, false, "1", "6", Valori(), false).Esito);
    archivio.Close();
    // In SQL a null operand makes the whole || chain null, so this one comparison also proves that
    // every column in it is filled.
    EXPECT_EQ(Archivio("SELECT CODICEORDINEIMPEGNO || '|' || DESTINATARIO || '|' || DESTINATARIOPRECEDENTE || '|' || "
                       "OP2 || '|' || IIF(DATAULTIMAMODIFICA = CURRENT_DATE, 'oggi', 'no') FROM DETTCOLL WHERE "
                       "CODICECOLLO = 1"),
              "6|DEST6|DEST6|9|oggi");  // the second booking kept DEST6 as the previous consignee
    // The values stand in the WHERE clause, so 2 means that both bookings journaled the same data:
    // repeating a booking adds a second row.
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM MOVCOL WHERE CAUSALE = 'IMP' AND CODICECOLLO = 1 AND CODICEORDINE = 6 AND "
                       "SOSTITUZIONE = '0' AND NUOVODESTINATARIO = 'DEST6' AND NSEQUENZA = 70 AND DATA = '2025-01-20'"),
              "2");
}

TEST_F(WarehouseFixture, BookingASetAsideParcelClearsItsSetAside) {
    ASSERT_TRUE(ImpegnaCollo(archivio, *contesto, false, "5", "6", Valori(), true).Esito);
    archivio.Close();
    EXPECT_EQ(Archivio("SELECT STATUSAPPARTAGGIO FROM DETTCOLL WHERE CODICECOLLO = 5"), "<null>");
    // The consignee the parcel had before the booking is kept here.
    EXPECT_EQ(Archivio("SELECT DESTINATARIOPRECEDENTE FROM DETTCOLL WHERE CODICECOLLO = 5"), "DESTA");
    // The set-aside list's line is stamped with the booking time, not deleted.
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM DETTLISTEAPP WHERE IDLISTA = 77 AND DATAORAIMPEGNO IS NOT NULL"), "1");
}

TEST_F(WarehouseFixture, LinkingParcelsToAnOrderNumbersItsLines) {
    ASSERT_TRUE(CollegaColloOrdine(archivio, *contesto, "1", "5").Esito);
    warehouse.Run("UPDATE DETTCOLL SET CODICEORDINEIMPEGNO = NULL WHERE CODICECOLLO = 5;\n");
    auto second = CollegaColloOrdine(archivio, *contesto, "4", "5");  // already booked to 5: allowed
    ASSERT_TRUE(second.Esito) << second.Messaggio;
    EXPECT_EQ(Archivio("SELECT LIST(NRIGA || ':' || CODICECOLLO || ':' || OP1, ',') FROM (SELECT * FROM RIGORD ORDER "
                       "BY NRIGA)"),
              "1:1:9,2:4:9");
    archivio.Close();
    EXPECT_EQ(Archivio("SELECT DESTINATARIO || '|' || CODICEORDINEIMPEGNO FROM DETTCOLL WHERE CODICECOLLO = 1"),
              "DEST5|5");
    // No depositor was passed in, yet both rows carry DEP1.
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM MOVCOL WHERE CAUSALE = 'IMP' AND DEPOSITANTE = 'DEP1'"), "2");
}

TEST_F(WarehouseFixture, LinkingRefusals) {
    auto noOrder = CollegaColloOrdine(archivio, *contesto, "1", "42");
    EXPECT_EQ(noOrder.Messaggio, "L'ordine\r42\rnon esiste");
    auto noParcel = CollegaColloOrdine(archivio, *contesto, "99", "5");
    EXPECT_EQ(noParcel.Messaggio, "Il collo\r99\rnon esiste");
    // The same text as a direct booking's refusal: linking is bound by the booking's own
    // conditions.
    auto notPositioned = CollegaColloOrdine(archivio, *contesto, "3", "5");
    EXPECT_EQ(notPositioned.Messaggio, "Il collo\r3\rnon può essere\rimpegnato perchè\rnon è posizionato");
    archivio.Close();
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM RIGORD"), "0");
}

TEST_F(WarehouseFixture, AFailedOrderLineLeavesTheBookingInPlace) {
    // The order line cannot be stored: its generator is gone.
    warehouse.Run("DROP GENERATOR CODICERIGORDCOUNTER;\n");
    auto r = CollegaColloOrdine(archivio, *contesto, "1", "5");
    // A false Esito does not mean that nothing was written; the checks below show what a caller
    // must expect to find.
    EXPECT_FALSE(r.Esito);
    EXPECT_EQ(r.Messaggio, "Impossibile inserire\ril collo\rtra le righe dell'ordine\r5");
    archivio.Close();
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM RIGORD"), "0");
    // The booking and its journal row stay: they were not part of the line's unit of work.
    EXPECT_EQ(Archivio("SELECT CODICEORDINEIMPEGNO || '|' || DESTINATARIO FROM DETTCOLL WHERE CODICECOLLO = 1"), "5|DEST5");
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM MOVCOL WHERE CAUSALE = 'IMP'"), "1");
}

}  // namespace
}  // namespace quarzel::warehouse
