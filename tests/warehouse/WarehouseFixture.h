#pragma once
// A user database, a warehouse archive and a document archive with a few
// rows that show the rules of the parcel services.
//
// Pallets: 100 positioned at A01 (mark P100, position P100 provisionally
// booked), 101 without position, 102 NONREMOVIBILE, 900 the single pallet of
// depositor DEP1, 200 empty and positioned.
// Parcels: 1 on 100 (barcode BC1), 2 on 100 entered and left (BC2),
// 3 on 101, 4 on 100 booked to order 5 (BC4), 5 on 100 set aside on list 77,
// 6 on 102, 7 on 900.
// Orders 5 and 6 of DEP1 for consignees DEST5 and DEST6; order 5 has no lines.
// User 1 reads English first, then Italian; user 2 has no languages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Settings.h"
#include "support/TestDatabases.h"
#include "warehouse/core/ServiziColli.h"

namespace quarzel::warehouse {

struct WarehouseFixture : ::testing::Test {
    WarehouseFixture()
        : users(dir, "utenti.fdb", {"users.sql", "users-languages.sql"}, test::DbMode::Embedded),
          warehouse(dir, "archivio.fdb", {"tabx.sql", "warehouse.sql"}, test::DbMode::Embedded),
          documents(dir, "archivioqnb.fdb", {"documents.sql"}, test::DbMode::Embedded) {
        users.Run(
            "INSERT INTO UTENTI (CODICE, NOMEUTENTE, LINGUA1, LINGUA2) VALUES (1, 'mario', 2, 1);\n"
            "INSERT INTO UTENTI (CODICE, NOMEUTENTE) VALUES (2, 'anna');\n"
            "INSERT INTO LINGUECOMPONENT VALUES (532, 10002, '#MSG009', 1, 'Collo %s mai visto');\n"
            "INSERT INTO LINGUECOMPONENT VALUES (532, 10002, '#MSG009', 2, 'Parcel %s does not exist');\n"
            "INSERT INTO LINGUECOMPONENT VALUES (532, 10002, '#MSG007', 1, 'Il collo %s è già uscito');\n"
            "INSERT INTO LINGUECOMPONENT VALUES (532, 10002, '#MSG006', 2, '');\n"
            "INSERT INTO LINGUECOMPONENT VALUES (531, 10002, '#MSG008', 2, 'other project');\n");
        warehouse.Run(
            "INSERT INTO CLIENTIDEP (CODICE, PALLETUNICO) VALUES ('DEP1', 900);\n"
            "INSERT INTO POSIZ (CODICE, IMPEGNOPROVVISORIO) VALUES ('P100', 7);\n"
            "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, POSIZIONE) VALUES (100, 'P100', 'DEP1', 'A01');\n"
            "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE) VALUES (101, 'P101', 'DEP1');\n"
            "INSERT INTO PALLET (CODICE, POSIZIONE, NONREMOVIBILE) VALUES (102, 'B01', 1);\n"
            "INSERT INTO PALLET (CODICE, POSIZIONE) VALUES (900, 'C01');\n"
            "INSERT INTO PALLET (CODICE, SEGNAPALLET, POSIZIONE) VALUES (200, 'P200', 'D01');\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, CODICEABARRE, PRODCOLLO, DESTINATARIO, ENTRATO, "
            "USCITO, QUANTITAMERCE, DATASCADENZA, TIPOCOLLO) VALUES (1, 'DEP1', 100, 'BC1', 'PRD', 'DEST1', 1, 0, 2.5, "
            "'2025-03-31', 'S');\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, CODICEABARRE, ENTRATO, USCITO) "
            "VALUES (2, 'DEP1', 100, 'BC2', 1, 1);\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, ENTRATO, USCITO) VALUES (3, 'DEP1', 101, 1, 0);\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, CODICEABARRE, ENTRATO, CODICEORDINEIMPEGNO, "
            "DESTINATARIO) VALUES (4, 'DEP1', 100, 'BC4', 1, 5, 'DEST5');\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, ENTRATO, STATUSAPPARTAGGIO, IDLISTAAPPARTAGGIO, "
            "DESTINATARIO) VALUES (5, 'DEP1', 100, 1, 1, 77, 'DESTA');\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, ENTRATO, USCITO) VALUES (6, 'DEP1', 102, 1, 1);\n"
            "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, PALLET, ENTRATO, USCITO) VALUES (7, 'DEP1', 900, 1, 1);\n"
            "INSERT INTO DETTLISTEAPP (IDLISTA, CODICECOLLO) VALUES (77, 5);\n"
            "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO) VALUES (5, 'DEP1', 'DEST5');\n"
            "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO) VALUES (6, 'DEP1', 'DEST6');\n");
        documents.Run("INSERT INTO DOCQNB (CODICE, NUMEROPEZZI) VALUES ('DDT-1', 12);\n");
        userDb.Open(users.Params());
        archivio.Open(warehouse.Params());
        documenti.Open(documents.Params());
        testiItaliani = std::make_unique<TTestiMessaggi>(nullptr, 0);
        contesto = std::make_unique<TContestoMagazzino>(TContestoMagazzino{9, *testiItaliani, regional});
    }

    // What other requests see in the archive.
    std::string Archivio(const std::string& sql) { return warehouse.Scalar(sql); }

    test::TempDir dir;
    test::TestDatabase users, warehouse, documents;
    db::Connection userDb, archivio, documenti;
    platform::RegionalSettings regional;
    std::unique_ptr<TTestiMessaggi> testiItaliani;  // no user database: the default texts
    std::unique_ptr<TContestoMagazzino> contesto;
};

}  // namespace quarzel::warehouse
