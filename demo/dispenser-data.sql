-- Demo Dispenser archive: the special label's data of the SA parcel.
INSERT INTO COLLISPECIALI (ID, CODICECARTONE, QUALIFICACARTONE, PLT_CLI, DESTINATARIO, LOCALITA, STAMPATO)
  VALUES (1, 'MD0000000000000004', 'URGENTE', NULL, 'Negozio di Forlì', 'Forlì', 0);

-- Cartons whose barcode begins with QYV belong to line L1 of depositor MODA.
INSERT INTO SIGLESEGNACARTONI (SIGLA, LINEA, DEPOSITANTE) VALUES ('QYV', 'L1', 'MODA');
