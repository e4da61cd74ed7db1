-- Warehouse archive of a company.

-- Parameter table: a parameter for every user (UTENTE null) or for one user.
CREATE GENERATOR CODICETABXCOUNTER;
CREATE TABLE TABX (
  CODICE INTEGER NOT NULL PRIMARY KEY,
  NOME VARCHAR(64),
  TESTO VARCHAR(255),
  MEMO BLOB SUB_TYPE TEXT,
  UTENTE INTEGER
);

-- Function-key rules of the terminal scan screens.
CREATE TABLE INIQNB (
  NRPULSANTE VARCHAR(10),
  REGOLE VARCHAR(1024)
);
