-- This system's own table in the warehouse archive (the server also creates
-- it when an archive lacks it). A server holding a guard on a key (a
-- barcode, document, order, list, pallet, position a scan works on) writes
-- the key's row in a transaction it never commits: a second server (or a
-- second request of the same one) writing the same row waits until the
-- first rolls back. Rows are never committed, so the table stays empty; a
-- committed row (left by hand) changes nothing: the guard then updates it,
-- which waits all the same.
CREATE TABLE QZ_GUARDIE (
  CHIAVE VARCHAR(200) NOT NULL,
  CONSTRAINT QZ_GUARDIE_PK PRIMARY KEY (CHIAVE)
);
