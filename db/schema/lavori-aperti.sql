-- This system's own table in the warehouse archive (the server also creates
-- it when an archive lacks it). A terminal scan whose first unit of work
-- committed (a parcel is in) and whose later units are still to commit
-- leaves a row here, written in that first unit and removed in the last
-- one. A row that stays means the connection to a database was lost in
-- between: the next scan of the same key finishes the work.
CREATE TABLE QZ_LAVORIAPERTI (
  FLUSSO VARCHAR(20) NOT NULL,
  CHIAVE VARCHAR(60) NOT NULL,
  OPERATORE INTEGER,
  DATAORA TIMESTAMP,
  DATI BLOB SUB_TYPE TEXT,
  CONSTRAINT QZ_LAVORIAPERTI_PK PRIMARY KEY (FLUSSO, CHIAVE)
);
