/*
 * Extends the databases of an already constructed InboundHome with data for outbound tests.
 * AggiungiUscita fills the warehouse archive with pick lists, pallets, orders, parcels and
 * cartons, and AggiungiPortale runs a script on the document archive. The rows are linked by
 * literal codes and rely on depositor MODA and consignee DESTX from the inbound data. Codes are
 * fixed, so a second call of AggiungiUscita on one home would insert the same ones again.
 */
#include "warehouse/OutboundHome.h"

#include <fstream>
#include <sstream>

namespace quarzel::test {

void AggiungiUscita(InboundHome& home) {
    // Orders join a list through LISTADIPRELIEVO: 510, 520 and 530 are on list 10, 610 on 20, 710
    // and 720 on 40, and none here on 30. LISPREL is filled by position, so its column order in
    // the schema matters.
    home.Warehouse().Run(
        "INSERT INTO LISPREL VALUES (10, 'SL10', 'MODA', '2025-04-01', 0, NULL);\n"
        "INSERT INTO LISPREL VALUES (20, 'SL20', 'MODA', '2025-04-02', 0, NULL);\n"
        "INSERT INTO LISPREL VALUES (30, 'SL30', 'MODA', '2025-04-03', 1, NULL);\n"
        "INSERT INTO LISPREL VALUES (40, 'SL40', 'MODA', '2025-04-04', 0, 3);\n"
        "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, POSIZIONE, PROGSEGNAPALLET, ENTRATO) "
        "VALUES (2001, 'PL2001', 'MODA', '01A05', 'P1', 1);\n"
        "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, POSIZIONE, PROGSEGNAPALLET, ENTRATO) "
        "VALUES (2002, 'PL2002', 'MODA', '01B03', 'P2', 1);\n"
        "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, POSIZIONE, PROGSEGNAPALLET, ENTRATO) "
        "VALUES (2003, 'PL2003', 'MODA', '02A01', 'P3', 1);\n"
        "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, TIPO, LISTADIPRELIEVO) "
        "VALUES (510, 'MODA', 'CLI1', 'N', '10');\n"
        "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, TIPO, LISTADIPRELIEVO, DATAORDINEDEP, "
        "NUMEROORDINEDEP, NUMEROORDINEDEST, RIFERIMENTOSPEDIZIONE1) "
        "VALUES (520, 'MODA', 'CLI2', 'TECNICO', '10', '2025-03-01', 'D-520', 'N-520', 'R1-520');\n"
        "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, TIPO, LISTADIPRELIEVO) "
        "VALUES (530, 'MODA', 'CLI3', 'N', '10');\n"
        "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, TIPO, LISTADIPRELIEVO) "
        "VALUES (610, 'MODA', 'CLI6', 'N', '20');\n"
        "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, TIPO, LISTADIPRELIEVO) "
        "VALUES (710, 'MODA', 'CLI7', 'N', '40');\n"
        "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, TIPO, LISTADIPRELIEVO) "
        "VALUES (720, 'MODA', 'CLI7', 'N', '40');\n");
    // Only returns SQL text. The order is passed unquoted so that "NULL" becomes a real NULL. The
    // extra assignments run as an UPDATE after the INSERT and can therefore override its fixed
    // values: parcel 114 is inserted with USCITO 0 and then set to 1.
    auto collo = [](int codice, int pallet, const char* prodotto, const char* destinatario, const char* ordine,
                    const std::string& altro = "") {
        std::string c = std::to_string(codice);
        return "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, PRODCOLLO, TAGLIA, CODICEABARRE, DESTINATARIO, "
               "ENTRATO, USCITO, CODICEORDINEIMPEGNO) VALUES (" +
               c + ", 'MODA', " + std::to_string(pallet) + ", '" + prodotto + "', 'M', 'BC" + c + "', '" +
               destinatario + "', 1, 0, " + ordine + ");\n" +
               (altro.empty() ? "" : "UPDATE DETTCOLL SET " + altro + " WHERE CODICECOLLO=" + c + ";\n");
    };
    // Parcels 101 and 102 differ only in code, barcode and pallet. 104, 105 and 111 have consignee
    // DESTX and no order; 104 shares product PB with 103 of order 520, 105 shares PX with 106 of
    // order 530, while PZ occurs on 111 alone. Code 112 is left out.
    home.Warehouse().Run(
        collo(101, 2001, "PA", "CLI1", "510") + collo(102, 2002, "PA", "CLI1", "510") +
        collo(103, 2001, "PB", "CLI2", "520",
              "DATAORAINIZIOLAVORAZIONE='2025-04-01 08:30:00', IDLAVORAZIONE=77") +
        collo(104, 2001, "PB", "DESTX", "NULL") + collo(105, 2001, "PX", "DESTX", "NULL") +
        collo(106, 2003, "PX", "CLI3", "530") +
        collo(107, 2003, "PB", "CLI6", "610", "DATAORAINIZIOLAVORAZIONE='2025-04-02 09:00:00', IDLAVORAZIONE=88") +
        collo(108, 2001, "PA", "CLI1", "510", "STATUSAPPARTAGGIO=1") + collo(109, 2001, "PA", "CLI1", "510") +
        collo(110, 2001, "PA", "CLI1", "510") + collo(111, 2001, "PZ", "DESTX", "NULL") +
        collo(113, 2001, "PA", "CLI1", "510", "CONTATORERESET=4") + collo(114, 2001, "PA", "CLI7", "710", "USCITO=1"));
    // Only parcels 101, 102, 103 and 107 get an order row; others with an order, such as 106 and
    // 109, have none.
    std::string cartoni =
        "INSERT INTO RIGORD (CODICE, ORDINE, NRIGA, CODICECOLLO) VALUES (9001, 520, 1, 103);\n"
        "INSERT INTO RIGORD (CODICE, ORDINE, NRIGA, CODICECOLLO) VALUES (9002, 510, 1, 101);\n"
        "INSERT INTO RIGORD (CODICE, ORDINE, NRIGA, CODICECOLLO) VALUES (9003, 510, 2, 102);\n"
        "INSERT INTO RIGORD (CODICE, ORDINE, NRIGA, CODICECOLLO) VALUES (9004, 610, 1, 107);\n"
        "INSERT INTO RIGORDV (ORDINE, NRIGA, CODICECOLLO, CODICEARTICOLO) VALUES (610, 1, 107, 'PB');\n";
    struct Cartone {
        int codice;
        const char* segno;
        int ordine;
        int chiuso;
        std::vector<int> colli;
    };
    // Each carton varies one situation. C1 and C2 hold parcels of their own order, C3 and C4 a
    // parcel without an order, C5 (order 520) parcel 107 of order 610. C7 mixes two parcels of its
    // order with the unassigned 111. C8 is the only one with chiuso 0; C9 is empty with chiuso 1.
    // C10 names order 999, which is not inserted here, and the last carton's mark equals the
    // barcode of its parcel 113.
    for (const Cartone& c : std::vector<Cartone>{{1, "C1", 510, 1, {101}},
                                                 {2, "C2", 510, 1, {102}},
                                                 {3, "C3", 520, 1, {104}},
                                                 {4, "C4", 530, 1, {105}},
                                                 {5, "C5", 520, 1, {107}},
                                                 {6, "C6", 510, 1, {108}},
                                                 {7, "C7", 510, 1, {109, 110, 111}},
                                                 {8, "C8", 510, 0, {}},
                                                 {9, "C9", 610, 1, {}},
                                                 {10, "C10", 999, 1, {}},
                                                 {11, "BC113", 510, 1, {113}}}) {
        cartoni += "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK, CODICEDEPOSITANTE, CODICEDESTINATARIO, CODICEORDINE, CHIUSURACARTONE) VALUES (" + std::to_string(c.codice) + ", '" + c.segno + "', 'MODA', NULL, " +
                   std::to_string(c.ordine) + ", " + std::to_string(c.chiuso) + ");\n";
        // Here collo is a parcel code and hides the lambda above. C7 yields the pairs (7, 109),
        // (7, 110) and (7, 111); an empty list yields no row.
        for (int collo : c.colli)
            cartoni += "INSERT INTO DETTPKLIST VALUES (" + std::to_string(c.codice) + ", " + std::to_string(collo) + ");\n";
    }
    home.Warehouse().Run(cartoni);
}

void AggiungiPortale(InboundHome& home) {
    // Copying the stream buffer keeps the script's spaces and line breaks, where reading with >>
    // into a string would stop at the first blank.
    std::ifstream in(SchemaFile("portal.sql"));
    std::stringstream sql;
    sql << in.rdbuf();
    home.Documents().Run(sql.str());
}

}  // namespace quarzel::test
