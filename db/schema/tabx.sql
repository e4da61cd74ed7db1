-- Parameter table of an archive (warehouse archive, shipment database):
-- a parameter for every user (UTENTE null) or for one user.
CREATE GENERATOR CODICETABXCOUNTER;
CREATE TABLE TABX (
  CODICE INTEGER NOT NULL PRIMARY KEY,
  NOME VARCHAR(64),
  TESTO VARCHAR(255),
  MEMO BLOB SUB_TYPE TEXT,
  UTENTE INTEGER
);
CREATE INDEX TABX_NOME ON TABX (NOME);
