#pragma once
// A home where shipments become labels: the shipment database with a
// generic-template arrival terminal "MI" (departure "TO"), countries and
// their terminal codes, tariff T1 for MI, a label archive, a warehouse line
// (1, "MODA") with its warehouse and CRM archives, and the report folder
// with the generic templates. `Nuova` adds a shipment that labels cleanly
// unless `set` changes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/Transaction.h"
#include "labels/StampaTarvel.h"
#include "shipments/DataModuleHome.h"
#include "support/LogCapture.h"
#include "users/KvrDBUtility.h"

namespace quarzel::labels {

inline const char* const kModelloFerrant =
    "^XA^CI28\r\n"
    "^FO40,40^BCN,80^FD<CODICECARTONE>^FS\r\n"
    "^FO40,140^FD<CARTONI> (<TOTALE_CARTONI>)^FS\r\n"
    "^FO40,180^FD<RAGSOC_CLI>^FS^FO40,210^FD<INDIRIZZO>^FS\r\n"
    "^FO40,240^FD<CAP> <CITTA> <PROVINCIA> <NAZIONE>^FS\r\n"
    "^FO40,280^FDDa <MITTENTE> via <LINEA>^FS\r\n"
    "^FO40,320^FDPO <PO_NUMBER> SPED <SPED_NUMBER> SN <SHIPMENT_NUMBER> LISTA <NUMLISTA>^FS\r\n"
    "^XZ\r\n";

struct LabelHome : shipments::DataModuleTest {
    LabelHome()
        : archivi(dir, "zembra.fdb", {"dispenser.sql"}, test::DbMode::Embedded),
          magazzino(dir, "archivio.fdb", {"tabx.sql", "warehouse.sql"}, test::DbMode::Embedded),
          crm(dir, "crm.fdb", {"tabx.sql", "crm.sql"}, test::DbMode::Embedded) {
        std::filesystem::create_directories(dir.Path() / "bin" / "report");
        Modello("GenericaFerrant.txt", kModelloFerrant);
        Modello("GenericaVaskel_ITA.txt", "ITA <CODICECARTONE>");
        Modello("GenericaVaskel_ENG.txt", "ENG <CODICECARTONE>");
        users.Run("UPDATE TABDEVAZID SET VALORE='" + (dir.Path() / "bin").string() +
                  "/' WHERE UTENTE=3 AND INTESTAZIONE='SPEDIZIONI' AND PARAMETRO='Directory bin';\n");
        Parametro("ArchivioZembra", archivi.Path());
        shipments.Run(
            "INSERT INTO TERMINAL (CODICE, DESCRIZIONE, TIPOETICTARVEL, NOME_CORRIERE_PER_ETIC, "
            "CONVERTI_F_A_IN_DAP_EXW, ARCHIVIO_DISPENSER) VALUES ('MI', 'Hub Milano', 'GENERICA FERRANT', "
            "'Corriere MI', 1, '" + archivi.Path() + "');\n"
            "INSERT INTO TERMINAL (CODICE, DESCRIZIONE, ARCHIVIO_DISPENSER) VALUES ('TO', 'Torino', '" +
            archivi.Path() + "');\n"
            "INSERT INTO CORRELAZIONITERMINAL VALUES ('TO', 'MI');\n"
            "INSERT INTO NAZIONI (CODICE, CODICEISO2) VALUES ('I', 'IT');\n"
            "INSERT INTO NAZIONI (CODICE, CODICEISO2) VALUES ('D', 'DE');\n"
            "INSERT INTO NAZIONI (CODICE, CODICEISO2) VALUES ('F', 'FR');\n"
            "INSERT INTO NAZIONI_TERM VALUES ('MI', 'I', 'IT');\n"
            "INSERT INTO NAZIONI_TERM VALUES ('MI', 'D', 'DE');\n"
            "INSERT INTO TARIFFE (CODICE, TERMINALDIARRIVO) VALUES ('T1', 'MI');\n"
            "INSERT INTO TARIFFE (CODICE, TERMINALDIARRIVO, BLOCCO) VALUES ('T9', 'MI', 1);\n"
            "INSERT INTO LINEEDOVREL (ID, TITOLO, FILEARCHIVIO, ARCHIVIO_CRM, TERMINALPARTENZA, ARCHIVIO_DISPENSER) "
            "VALUES (1, 'MODA', '" + magazzino.Path() + "', '" + crm.Path() + "', 'TO', '" + archivi.Path() + "');\n");
        magazzino.Run(
            "INSERT INTO CLIENTIDEP (CODICE) VALUES ('MODA');\n"
            "INSERT INTO CLIENTIDES (CODICE, CODICEDEP, RAGSOC) VALUES ('ROSSI', 'MODA', 'Rossi');\n"
            "INSERT INTO ORDINI (CODICE, CLIENTEDEPOSITANTE, CLIENTEDESTINATARIO, NUMEROORDINEDEP, DATA, "
            "LISTADIPRELIEVO, NUMERO) VALUES (501, 'MODA', 'ROSSI', '4711', '2024-06-01', '88', 12);\n");
        crm.Run(
            "INSERT INTO BRENNIX (ID, BRENNIX_NAME, PROG_NR, SHIPMENTNUMBERCLI, NUMLISTAREPLICA) "
            "VALUES (1, 'BRX-1', 4711, 'CLI-9', '000123');\n"
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, RIFORDINE_KESTRO) VALUES (1, 2, 'PO-B');\n"
            "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, RIFORDINE_KESTRO) VALUES (1, 1, 'PO-A');\n"
            "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (1, 'TipoLavBrennix', '1');\n");
    }

    void Modello(const std::string& nome, const std::string& testo) { dir.Write("bin/report/" + nome, testo); }

    // None of the secrets (nor the database password) is in what the test logged.
    void NessunSegretoNelLog(std::vector<std::string> segreti) const {
        segreti.push_back(test::TestDbPassword());
        const std::string testo = registro.Text();
        for (const auto& s : segreti) {
            if (!s.empty()) {
                EXPECT_EQ(testo.find(s), std::string::npos) << "secret in the log: " << s;
            }
        }
    }
    test::LogCapture registro;  // what the engines log during the test

    // A shipment from line 1, order 501, two rows (cartons QYV<id>1 and
    // QYV<id>2, the second without weight); `set` is an UPDATE's SET list
    // applied after.
    void Nuova(int id, const std::string& set = "", int righe = 2) {
        const std::string s = std::to_string(id);
        shipments.Run(
            "INSERT INTO SPEDIZ (IDSPEDIZIONE, DATACOMPETENZA, STATUS, TERMINALDIPARTENZA, TERMINALDIARRIVO, "
            "CODICERESA, CODTARIFFA, NRCOLLI, PESODICHIARATO, PESORILEVATO, VOLUMEDICHIARATO, ID_TRAVONT, "
            "LINEADOVREL, ORDINEDOVREL, MITT_RAGSOC, MITT_INDIRIZZO, MITT_CITTA, MITT_CAP, MITT_PROVINCIA, "
            "MITT_NAZIONE, MITT_TELEFONO, MITT_REFERENTE, NUMERORIFMITTENTE, DEST_RAGSOC, DEST_INDIRIZZO, "
            "DEST_CITTA, DEST_CAP, DEST_PROVINCIA, DEST_NAZIONE) VALUES (" + s +
            ", '2024-06-03', 'RICEVUTO DA TRAVONT', 'TO', 'MI', 'F', 'T1', 2, 12.5, 0, 0.25, 'TRV24." + s +
            "', 1, 501, 'Moda Spa', 'Via Roma 1', 'Torino', '10100', 'TO', 'I', '011 555', 'Anna', 'RIF-" + s +
            "', 'Negozio Bianchi', 'Corso Italia 5', 'Forlì', '47121', 'FC', 'I');\n");
        for (int r = 1; r <= righe; ++r)
            shipments.Run("INSERT INTO RSPEDIZ (CODICESPEDIZ, NRIGA, PESO, VOLUME, SEGNACOLLO, CODICECARTONE) VALUES (" +
                          s + ", " + std::to_string(r) + ", " + (r == 1 ? "5.5" : "0") + ", 0.1, 'S" +
                          std::to_string(r) + "', 'QYV" + s + std::to_string(r) + "');\n");
        if (!set.empty()) shipments.Run("UPDATE SPEDIZ SET " + set + " WHERE IDSPEDIZIONE=" + s + ";\n");
    }

    // Runs the engine of the arrival terminal's label type as the
    // confirmation does (one snapshot unit for reading and writing the
    // shipment, committed on success); the messages, "" on success.
    std::string Etichette(int id, shipments::TTipoEticTarvel tipo = shipments::TTipoEticTarvel::tepGenericaFerrant) {
        auto dm = shipments::CreaDataModuleFerrant(env);
        std::string esito;
        {
            auto t = users::CreaTransazione(dm->DatabaseFerrant, {2});
            auto engine = CreaStampaTarvel(dm.get(), tipo);
            engine->ModalitaConsole = true;
            engine->SetTransactionLettura(t.get());
            engine->SetTransactionScrittura(t.get());
            if (!engine->Inizializza() || !engine->CaricaDati(id))
                esito = engine->TestoSegnalazioni();
            else if (!engine->Stampa())
                esito = "Stampa fallita: " + engine->TestoSegnalazioni();
            if (esito.empty())
                t->Commit();
            else
                t->Rollback();
        }
        return esito;
    }

    test::TestDatabase archivi, magazzino, crm;
};

}  // namespace quarzel::labels
