-- Demo Dispenser archive: the special label's data of the SA parcel.
INSERT INTO COLLISPECIALI (ID, CODICECARTONE, QUALIFICACARTONE, PLT_CLI, DESTINATARIO, LOCALITA, STAMPATO)
  VALUES (1, 'MD0000000000000004', 'URGENTE', NULL, 'Negozio di Forlì', 'Forlì', 0);

-- Cartons whose barcode begins with QYV belong to line L1 of depositor MODA.
INSERT INTO SIGLESEGNACARTONI (SIGLA, LINEA, DEPOSITANTE) VALUES ('QYV', 'L1', 'MODA');

-- The shipping bench's print settings: workplace 1 prints through the print
-- server on 127.0.0.1:18091 (the test build's fake, README), BRT and
-- generic labels on its printer 1, DHL and GLS Netherlands labels on 2.
INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (GEN_ID(CODICETABXCOUNTER, 1), 'TipoStTarvel', '1');
INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (GEN_ID(CODICETABXCOUNTER, 1), 'TiravonPrint_URL', 'http://127.0.0.1:18091');
INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (GEN_ID(CODICETABXCOUNTER, 1), 'StampanteBRT', '1');
INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (GEN_ID(CODICETABXCOUNTER, 1), 'StampanteDHL', '2');
INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (GEN_ID(CODICETABXCOUNTER, 1), 'TiravonPrint_Operatore', '1');
INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (GEN_ID(CODICETABXCOUNTER, 1), 'TiravonPrint_Ditta', 'DEMO SRL');
