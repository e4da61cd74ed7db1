-- Demo users (password = name), their companies and screen texts.
-- @DB@ is replaced by the demo's database folder, @HOME@ by its home.
INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, DESCRIZIONE, DITTA, LINGUA1, LINGUA2, DEVAZID)
VALUES (1, 'demo', 'demo', 'Operatore di prova', 'DEMO SRL', 1, 2,
'[DEMO SRL]
Archivio=@DB@/demo-srl/archivio.fdb
Archivioqnb=@DB@/demo-srl/archivioqnb.fdb
[MAGAZZINO CHIUSO <INATTIVA>]
Archivio=@DB@/chiuso/archivio.fdb
[Società Nord]
Archivio=@DB@/societa-nord/archivio.fdb
Archivioqnb=@DB@/societa-nord/archivioqnb.fdb
');

INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, DESCRIZIONE, DITTA, LINGUA1, LINGUA2, DEVAZID)
VALUES (2, 'operator', 'operator', 'English-speaking operator', 'Società Nord', 2, 1,
'[Società Nord]
Archivio=@DB@/societa-nord/archivio.fdb
Archivioqnb=@DB@/societa-nord/archivioqnb.fdb
');

-- The label printing routes read the operator's warehouse archive and the
-- folder of its label layouts from the operator's settings.
INSERT INTO TABDEVAZID (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (1, 'DEMO SRL', 'Archivio', '@DB@/demo-srl/archivio.fdb', 1);
INSERT INTO TABDEVAZID (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (1, 'DEMO SRL', 'Directorybin', '@HOME@/bin/', 2);

-- The shipment office's back-office user: the server's shipment routes work
-- as this user in company SPEDIZIONI (ParametriQuarzelFerrant.ini), whose
-- settings name the shipment database and the folder of the label templates.
INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, DESCRIZIONE, DITTA, LINGUA1, LINGUA2, DEVAZID)
VALUES (3, 'ufficio', 'ufficio', 'Ufficio spedizioni', 'SPEDIZIONI', 1, 2,
'[SPEDIZIONI]
Archivio=@DB@/ferrant/spedizioni.fdb
Directory bin=@HOME@/bin/
');
INSERT INTO TABDEVAZID (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (3, 'SPEDIZIONI', 'Archivio', '@DB@/ferrant/spedizioni.fdb', 1);
INSERT INTO TABDEVAZID (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (3, 'SPEDIZIONI', 'Directory bin', '@HOME@/bin/', 2);

-- Project 1, screen 1: login; screen 2: inbound parcels. Language 1 Italian, 2 English.
INSERT INTO LINGUECOMPONENT VALUES (1, 1, 'lblUtente', 1, 'Utente');
INSERT INTO LINGUECOMPONENT VALUES (1, 1, 'lblUtente', 2, 'User');
INSERT INTO LINGUECOMPONENT VALUES (1, 1, 'lblPassword', 1, 'Password');
INSERT INTO LINGUECOMPONENT VALUES (1, 1, 'lblPassword', 2, 'Password');
INSERT INTO LINGUECOMPONENT VALUES (1, 1, 'btnEntra', 1, 'Entra');
INSERT INTO LINGUECOMPONENT VALUES (1, 1, 'btnEntra', 2, 'Sign in');
INSERT INTO LINGUECOMPONENT VALUES (1, 2, 'lblDocumento', 1, 'Documento di entrata');
INSERT INTO LINGUECOMPONENT VALUES (1, 2, 'lblDocumento', 2, 'Inbound document');
INSERT INTO LINGUECOMPONENT VALUES (1, 2, 'lblCollo', 1, 'Spara il collo già etichettato');
INSERT INTO LINGUECOMPONENT VALUES (1, 2, 'lblCollo', 2, 'Scan the labelled parcel');
INSERT INTO LINGUECOMPONENT VALUES (1, 2, 'lblFine', 1, 'Più colli? Premi F4 per finire');
INSERT INTO LINGUECOMPONENT VALUES (1, 2, 'lblFine', 2, 'More parcels? Press F4 to finish');
