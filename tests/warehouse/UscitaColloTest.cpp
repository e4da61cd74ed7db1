// A parcel's exit against a picking list, on the service: its refusals and
// which writes survive them.
#include "WarehouseFixture.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "warehouse/core/UscitaCollo.h"

namespace quarzel::warehouse {
namespace {

// List 1 with the "TECNICO" order 50 (consignee DEST50, depositor's number
// D-50), whose parcel 11 (product PQ) is booked; free parcels 12 (PQ), 13
// (PQ, carrying another depositor's order number) and 14 (PQ, on the
// unpositioned pallet 101); parcel 15 (PQ) booked to order 60 of list 2
// marked PROPRIETA1 '1'.
struct Uscita : WarehouseFixture {
    Uscita() {
        warehouse.Run(
            "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, NUMEROORDINEDEP, TIPO, "
            "LISTADIPRELIEVO) VALUES (50, 'DEP1', 'DEST50', 'D-50', 'TECNICO', '1');\n"
            "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, TIPO, LISTADIPRELIEVO, PROPRIETA1) "
            "VALUES (60, 'DEP1', 'DEST60', 'N', '2', '1');\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, TAGLIA, ENTRATO, USCITO, "
            "CODICEORDINEIMPEGNO) VALUES (11, 'DEP1', 100, 'PQ', 'M', 1, 0, 50);\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, TAGLIA, ENTRATO, USCITO) "
            "VALUES (12, 'DEP1', 100, 'PQ', 'M', 1, 0);\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, TAGLIA, ENTRATO, USCITO, "
            "NUMEROORDINEDEP) VALUES (13, 'DEP1', 100, 'PQ', 'M', 1, 0, 'D-99');\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, TAGLIA, ENTRATO, USCITO) "
            "VALUES (14, 'DEP1', 101, 'PQ', 'M', 1, 0);\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, TAGLIA, ENTRATO, USCITO, "
            "CODICEORDINEIMPEGNO) VALUES (15, 'DEP1', 100, 'PQ', 'M', 1, 0, 60);\n"
            "INSERT INTO RIGORD (CODICE, ORDINE, NRIGA, CODICECOLLO) VALUES (1, 50, 1, 11);\n");
    }

    TEsitoUscita Esci(const std::string& collo, const std::string& lista = "1", bool perBarcode = false) {
        TValoriUscita v;
        v.Lista = lista;
        v.Depositante = "DEP1";
        v.NSequenza = "40";
        v.DataMovimento = "20/01/2025";
        v.Collo = collo;
        v.PerBarcode = perBarcode;
        TArchiviMagazzino archivi{archivio, documenti, *contesto};
        return UscitaCollo(archivi, guardie, v);
    }
    std::string Giornale() {
        return Archivio("SELECT LIST(R, ' ') FROM (SELECT CAUSALE || ':' || CODICECOLLO || ':' || "
                        "COALESCE(CODICEORDINE, '') || ':' || SOSTITUZIONE AS R FROM MOVCOL ORDER BY CODICE)");
    }
    void Esegui(const std::string& sql) {
        db::Transaction t(archivio);
        db::Query q(t, sql);
        q.ExecSQL();
        t.Commit();
    }

    TGuardieMagazzino guardie;
};

TEST_F(Uscita, Refusals) {
    struct Caso {
        const char* collo;
        const char* lista;
        bool perBarcode;
        const char* messaggio;
    };
    for (const Caso& c : std::vector<Caso>{
             {"1", "", false, "Il collo\r1\rnon risulta essere\rimpegnato"},
             {"BC1", "X", true, "Il collo\r1\rnon risulta essere\rimpegnato"},  // a list code that is no number
             {"99", "1", false, "Il collo\r99\rè inesistente"},
             {"2", "1", false, "Il collo\r2\rrisulta già uscito"},
             {"5", "1", false, "Il collo\r5\rrisulta essere\rappartato"},
             {"13", "1", false,
              "Impossibile collegare\ril collo\r13\rcon l'ordine\r50\rper incongruenza dei\rdati ordine"},
             {"14", "1", false, "Il collo\r14\rnon può essere\rimpegnato perchè\rnon è posizionato"},
         }) {
        auto r = Esci(c.collo, c.lista, c.perBarcode);
        EXPECT_FALSE(r.Esito) << c.collo;
        EXPECT_FALSE(r.Uscito) << c.collo;
        EXPECT_EQ(r.Messaggio, c.messaggio) << c.collo;
    }
    archivio.Close();
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM MOVCOL"), "0");
    EXPECT_EQ(Archivio("SELECT LIST(CODICECOLLO || ':' || COALESCE(CODICEORDINEIMPEGNO, 0) || ':' || "
                       "COALESCE(USCITO, 0)) FROM (SELECT * FROM DETTCOLL WHERE CODICECOLLO > 10 ORDER BY CODICECOLLO)"),
              "11:50:0,12:0:0,13:0:0,14:0:0,15:60:0");
}

// A booked parcel without a list simply leaves.
TEST_F(Uscita, ABookedParcelWithoutAList) {
    auto r = Esci("BC4", "", true);
    EXPECT_TRUE(r.Esito) << r.Messaggio;
    EXPECT_TRUE(r.Uscito);
    EXPECT_EQ(Archivio("SELECT USCITO || '|' || OP2 FROM DETTCOLL WHERE CODICECOLLO=4"), "1|9");
    EXPECT_EQ(Giornale(), "OUT:4:5:0");
    EXPECT_EQ(Archivio("SELECT COALESCE(USCITO, 0) FROM PALLET WHERE CODICE=100"), "0");
}

// By product and size, a parcel booked to an order whose PROPRIETA1 is '1'
// keeps it: refused as booked.
TEST_F(Uscita, ABookedParcelOfAKeptOrderIsNotSwapped) {
    warehouse.Run("INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (GEN_ID(CODICETABXCOUNTER, 1), 'OUTTipoCollo', 'A');\n");
    auto r = Esci("15");
    EXPECT_FALSE(r.Esito);
    EXPECT_EQ(r.Messaggio, "Il collo\r15\rè già impegnato\rcon l'ordine\r60");
    archivio.Close();
    EXPECT_EQ(Archivio("SELECT COUNT(*) FROM MOVCOL"), "0");
}

// A refusal after the replacement keeps the replacement (the scanned parcel
// booked in the other's place, the order line, the journal rows) and not the
// exit: the parcel is still in, and the answer says it was refused.
TEST_F(Uscita, ARefusalAfterTheReplacementKeepsTheReplacementOnly) {
    Esegui("CREATE EXCEPTION NO_OUT 'no exit'");
    Esegui("CREATE TRIGGER MOVCOL_NO_OUT FOR MOVCOL BEFORE INSERT AS BEGIN IF (NEW.CAUSALE = 'OUT') THEN "
           "EXCEPTION NO_OUT; END");
    auto r = Esci("12");
    EXPECT_FALSE(r.Esito);
    EXPECT_FALSE(r.Uscito);
    EXPECT_EQ(r.Messaggio, "Impossibile tenere\rtraccia in archivio\rdel movimento");
    // Committed already: what another request sees.
    EXPECT_EQ(Archivio("SELECT CODICEORDINEIMPEGNO || '|' || DESTINATARIO || '|' || NUMEROORDINEDEP || '|' || "
                       "COALESCE(USCITO, 0) FROM DETTCOLL WHERE CODICECOLLO=12"),
              "50|DEST50|D-50|0");
    EXPECT_EQ(Archivio("SELECT COALESCE(CODICEORDINEIMPEGNO, 0) FROM DETTCOLL WHERE CODICECOLLO=11"), "0");
    EXPECT_EQ(Archivio("SELECT CODICECOLLO FROM RIGORD WHERE ORDINE=50"), "12");
    EXPECT_EQ(Giornale(), "IMP:12:50:1 DIS:11:50:1");

    // Scanned again without the fault, it now belongs to the list and leaves.
    Esegui("DROP TRIGGER MOVCOL_NO_OUT");
    auto again = Esci("12");
    EXPECT_TRUE(again.Esito) << again.Messaggio;
    EXPECT_EQ(Giornale(), "IMP:12:50:1 DIS:11:50:1 OUT:12:50:0");
}

}  // namespace
}  // namespace quarzel::warehouse
