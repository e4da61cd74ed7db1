-- Dispenser archive ("ArchivioDispenser"): special parcels and their labels,
-- and the outgoing pallets built at the terminals (at the end).
-- The columns after the first are the placeholders of the label template.
CREATE TABLE COLLISPECIALI (
  ID INTEGER NOT NULL PRIMARY KEY,
  CODICECARTONE VARCHAR(60),
  QUALIFICACARTONE VARCHAR(30),
  PLT_CLI VARCHAR(30),
  DESTINATARIO VARCHAR(80),
  LOCALITA VARCHAR(80),
  STAMPATO SMALLINT,
  DATAORASTAMPA TIMESTAMP,
  OPERATORESTAMPA INTEGER,
  ULTIMOOPRISTAMPA INTEGER
);
CREATE INDEX COLLISPECIALI_CARTONE ON COLLISPECIALI (CODICECARTONE);

-- Outgoing pallets built at the terminals from the cartons of a
-- depositor's order (pallet data). New ids come from the generators.
CREATE GENERATOR PALLET_T_ID;
CREATE GENERATOR PALLET_R_ID_SEQUENZA;

-- Pallet header. SEGNAPALLETQYV is the pallet's mark: "P", the carton
-- prefix, the id padded with zeros to 7 digits. Length, width, height,
-- volume and weight are NULL when not measured; OPZFILM 1 = film wrapped;
-- CRTONPLT the cartons on the pallet (NULL when not given); OPERATORE the
-- user who created it.
CREATE TABLE PALLET_T (
  ID INTEGER NOT NULL PRIMARY KEY,
  LINEA VARCHAR(20),
  DEPOSITANTE VARCHAR(20),
  SEGNAPALLETQYV VARCHAR(30),
  LUPLTVER DOUBLE PRECISION,
  LAPLTVER DOUBLE PRECISION,
  HPLTVER DOUBLE PRECISION,
  VOLPLTVER DOUBLE PRECISION,
  PESOPLTVER DOUBLE PRECISION,
  OPZFILM SMALLINT,
  CRTONPLT INTEGER,
  OPERATORE INTEGER
);
CREATE INDEX PALLET_T_SEGNA ON PALLET_T (SEGNAPALLETQYV);

-- Pallet lines: one per carton (its barcode), in the order they were
-- stored; the first is the carton that opened the pallet.
CREATE TABLE PALLET_R (
  ID_SEQUENZA INTEGER NOT NULL PRIMARY KEY,
  ID_PALLET INTEGER,
  CODICEQYV_CRT VARCHAR(60)
);
CREATE INDEX PALLET_R_PALLET ON PALLET_R (ID_PALLET);
CREATE INDEX PALLET_R_CARTONE ON PALLET_R (CODICEQYV_CRT);

-- Carton prefixes: the first three characters of a carton's barcode name
-- the warehouse line and the depositor its pallets belong to.
CREATE TABLE SIGLESEGNACARTONI (
  SIGLA VARCHAR(3) NOT NULL PRIMARY KEY,
  LINEA VARCHAR(20),
  DEPOSITANTE VARCHAR(20)
);
