/*
 * Builds the three temporary Firebird databases of a check-in test and the ini file that leads the
 * server to them. The constructor lays a chain: the ini holds the path of the user database, user
 * 7's row there holds one section per company, and each section names that company's archives. The
 * rows have fixed keys, which the tests and AggiungiUscita refer to. Parametro changes warehouse
 * settings afterwards.
 */
#include "warehouse/InboundHome.h"

namespace quarzel::test {

// The databases live in dbDir_, not in home, which receives only the ini. The header declares
// dbDir_ before the databases, so it is destroyed after them.
InboundHome::InboundHome(const TempDir& home) : dbDir_(std::make_unique<TempDir>()) {
    users_ = std::make_unique<TestDatabase>(*dbDir_, "utenti.fdb",
                                            std::vector<std::string>{"users.sql", "users-languages.sql"});
    warehouse_ = std::make_unique<TestDatabase>(*dbDir_, "archivio.fdb",
                                                std::vector<std::string>{"tabx.sql", "warehouse.sql"});
    documents_ = std::make_unique<TestDatabase>(*dbDir_, "archivioqnb.fdb", std::vector<std::string>{"documents.sql"});
    std::string server = CurrentDbMode() == DbMode::Tcp ? "Nome Server=localhost\r\n" : "";
    home.Write("ParametriQuarzelDovrel.ini", "[CONFIG]\r\n" + server + "PercorsoDatabase=" + users_->Path() + "\r\n");

    // The companies differ only in which archive keys their section has. The text is pasted
    // unescaped into a quoted SQL literal, so it must not contain an apostrophe.
    std::string ditte = "[MAGAZZINO]\nArchivio=" + warehouse_->Name() + "\nArchivioqnb=" + documents_->Name() +
                        "\n[SOLO MAGAZZINO]\nArchivio=" + warehouse_->Name() + "\n[VUOTA]\nX=1\n";
    users_->Run("INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, DITTA, DEVAZID, LINGUA1) VALUES (7, 'terminale', "
                "'pw', 'MAGAZZINO', '" + ditte + "', 1);\n");
    warehouse_->Run(
        "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (1, 'CodDestDefault', 'DESTX');\n"
        "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (2, 'TipoNumIngClassSuP', 'P1');\n"
        "INSERT INTO CLIENTIDEP (CODICE, COERENZABARCODE, COERENZABARCODE2, VALIDAZBARCODECAR, VALIDAZBARCODEMASK, "
        "SIGLASEGNACARTONE) VALUES ('MODA', 'MD', 'MX', 'LLNNNN', 'M', 'MD');\n"
        "INSERT INTO CLIENTIDEP (CODICE) VALUES ('NUDO');\n"
        "INSERT INTO CLIENTIDES (CODICE, CODICEDEP, DESTINATARIOFITTIZIO) VALUES ('DESTX', 'MODA', 1);\n"
        "INSERT INTO POSIZ (CODICE, IMPEGNOPROVVISORIO) VALUES ('PL1001', 5);\n"
        "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, POSIZIONE) VALUES (1001, 'PL1001', 'MODA', 'A01');\n"
        "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, POSIZIONE) VALUES (1002, 'PL1002', 'MODA', 'A02');\n"
        "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE, USCITO) VALUES (1003, 'PL1003', 'MODA', 1);\n"
        "INSERT INTO PALLET (CODICE, SEGNAPALLET, CODICEDEPOSITANTE) VALUES (1004, 'PL1004', 'ALTRO');\n"
        "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, NUMEROORDINEDEP) "
        "VALUES (501, 'MODA', 'CLI1', 'ORD-9');\n"
        "INSERT INTO RIGORDV (ORDINE, NRIGA, CODICEARTICOLO, VARIANTEARTICOLO, TAGLIAARTICOLO) "
        "VALUES (501, 1, 'XABCDE', '0001', 'M');\n");
    // Pre-loaded parcels point to a document by CODICE (DDT-1), whereas the tests' scan request
    // sends its SEGNADOC (DOC1). ORDINECLI 'ORD-9' equals NUMEROORDINEDEP of order 501.
    documents_->Run(
        "INSERT INTO DOCQNB (CODICE, SEGNADOC, CODICEDEPOSITANTE, DATADOC, NUMERODOC, NUMEROPEZZI, VALORECOLLO, "
        "RIFERIMENTIALTRIDOC) VALUES ('DDT-1', 'DOC1', 'MODA', '2025-03-10', '123', 1234, '12,50', 'rif. d''altro');\n"
        "INSERT INTO DOCQNB (CODICE, SEGNADOC, CODICEDEPOSITANTE, DATADOC, NUMERODOC, NUMEROPEZZI) "
        "VALUES ('DDT-3', 'DOC3', 'NUDO', '2025-03-12', '7', 1);\n"
        "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, CODICEABARREFERRANT, CODICEABARREDEP, ORDINECLI, ARTICOLO, "
        "TAGLIA, PALLET) VALUES (1, 'DDT-1', 'MD0000000000000001', 'DEP0001', 'ORD-9', 'ABCDE0001', 'M', 'PL1001');\n"
        "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, CODICEABARREFERRANT, CODICEABARREDEP) "
        "VALUES (2, 'DDT-1', 'MD0000000000000002', 'DEP0002');\n");
}

void InboundHome::Parametro(const std::string& nome, const std::string& valore) {
    // Deleting first keeps a single global row however often a name is set; rows with a UTENTE
    // stay. Both arguments enter the SQL unescaped.
    std::string script = "DELETE FROM TABX WHERE NOME='" + nome + "' AND UTENTE IS NULL;\n";
    // The offset keeps new codes clear of the constructor's literal 1 and 2: a generator value of
    // 3 gives 103.
    if (!valore.empty())
        script += "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (GEN_ID(CODICETABXCOUNTER, 1) + 100, '" + nome +
                  "', '" + valore + "');\n";
    warehouse_->Run(script);
}

}  // namespace quarzel::test
