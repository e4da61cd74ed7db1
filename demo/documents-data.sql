-- Demo document archive: a pre-loaded inbound document of 24 pieces.
INSERT INTO DOCQNB (CODICE, NUMEROPEZZI) VALUES ('DDT-2025-0001', 24);
