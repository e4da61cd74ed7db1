-- Demo CRM archive: a shipment file of type "SA" holding one parcel.
INSERT INTO BRENNIX (ID, BRENNIX_NAME, SHIPM_TYPE) VALUES (1, 'PRATICA-SA-1', 'SA');
INSERT INTO BRENNIX_COLLI (ID_PRATICA, CODICE10_KESTRO) VALUES (1, 'MD0000000000000004');
-- The customer's practice 4711 (order 503's depositor number), whose
-- tracking references the confirmation of shipment 5 fills.
INSERT INTO BRENNIX (ID, BRENNIX_NAME, SHIPM_TYPE, PROG_NR) VALUES (2, 'PRATICA-4711', 'STD', 4711);
