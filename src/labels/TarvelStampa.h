#pragma once
// A carton's label printed at the shipping bench ("/Tarvel/Stampa",
// "/Tarvel/StampaCrt"): the script the print engine stored for the carton
// (or the special-parcel layout filled from its row) goes to the print
// server on the printer that serves the carrier, once.
//
// One print per carton: before sending, the carton is claimed in the
// label archive by an update that only succeeds while it is unprinted,
// committed on its own (unit `TPrenotazioneStampa`). Two terminals that
// scan the same carton at once both read it unprinted, but only one claim
// succeeds; the other answers as for a carton already printed. The claim
// is the print marking (time, flag, operator); a print the print server
// does not take releases it, so the carton can be printed again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/Query.h"
#include "labels/TarvelExecuter.h"

namespace quarzel::labels {

// Where the label script comes from.
enum class TSorgenteEtichetta { seArchivio = 0, seColliSpeciali = 1 };

class TTarvelStampa : public TTarvelExecuter {
public:
    using TTarvelExecuter::TTarvelExecuter;

    std::string Barcode;
    std::optional<TTarvelTiravonPrintInfo> TiravonPrintInfo;
    std::int64_t Stampante = 0;
    std::string Spedizione;
    bool ControlloListaUscita = false;
    TTarvelListaUscita ListaUscitaIn;
    TTarvelListaUscita ListaUscitaOut;
    std::string PickingListNumber;
    std::string OrderNumber;
    std::string CrtNumber;

    // Raises ETarvel "Invalid request: ..." for a request that cannot print.
    virtual void ValidaRichiesta();
    virtual void Elabora() {}
    // The print server and both printers reachable.
    void CheckPrintServer();

    // The label rows of the printed label's header, all and printed; 0 for
    // a special parcel.
    std::int32_t EtichetteTotali();
    std::int32_t EtichetteStampate();

protected:
    // The settings checks shared by the print and the check.
    std::string ErroreRichiesta(bool conBarcode);
    // The script column of the label rows that the warehouse archive's
    // "TipoEtichettaTarvel" chooses.
    std::string ColonnaScript();
    // The printer of a label header's carrier.
    std::int64_t StampanteDaTrasportatore(const std::string& trasportatore);
    // A special parcel's COLLISPECIALI row as the layout's tags and values,
    // and the layout filled with them.
    using TValoriEtichetta = std::vector<std::pair<std::string, std::string>>;
    static TValoriEtichetta ValoriColloSpeciale(const db::Query& riga);
    std::string ScriptColloSpeciale(const TValoriEtichetta& valori);

    // Claims the chosen carton, sends the script, releases the claim when
    // the print server does not take it. False when another terminal
    // claimed the carton first.
    bool StampaPrenotata(const std::string& codiceXTI);

    std::string script_;
    std::int32_t testata_ = 0;
    std::int32_t riga_ = 0;
    TSorgenteEtichetta sorgente_ = TSorgenteEtichetta::seArchivio;
    std::string cartone_;  // the carton code printed
};

// By carton code.
class TTarvelStandard : public TTarvelStampa {
public:
    using TTarvelStampa::TTarvelStampa;
    void Elabora() override;

private:
    // Loads the carton's label; false when it is in neither archive table.
    void Carica();
};

// By delivery-note code: the first of its cartons still to print.
class TTarvelAlbaran : public TTarvelStampa {
public:
    using TTarvelStampa::TTarvelStampa;
    void ValidaRichiesta() override;
    void Elabora() override;

    std::string CodiceQYV;  // the carton chosen

private:
    // Chooses the first carton still to print; `escludi` cartons another
    // terminal has just claimed.
    void Scegli();
};

}  // namespace quarzel::labels
