-- The users' first and second language, which older user databases lack.
ALTER TABLE UTENTI ADD LINGUA1 SMALLINT, ADD LINGUA2 SMALLINT;
