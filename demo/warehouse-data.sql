-- Demo warehouse archive: function-key rules of the scan screens.
INSERT INTO INIQNB VALUES ('1', 'ingresso;documento;pallet;collo');
INSERT INTO INIQNB VALUES ('2', 'uscita;lista;cartone');
INSERT INTO INIQNB VALUES ('3', 'posizionamento;pallet;posizione');
