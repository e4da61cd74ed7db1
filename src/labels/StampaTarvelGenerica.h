#pragma once
// The in-house carton labels: no carrier service is involved; the label is
// a ZPL template from the report folder with the shipment's data put in
// place of its tags, one per shipment row, stored in both script columns
// so that printing works whichever column the print configuration reads.
// Generic labels print on the printer of BRT labels.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/Query.h"
#include "labels/StampaTarvel.h"
#include "shipments/data/FerrantClasses.h"

namespace quarzel::labels {

// A value from customers or the shipment service as label field data: the
// printer's command characters "^" and "~" would end the field and run
// commands, so they print as blanks.
std::string DatoEtichetta(std::string valore);

// The purchase-order number of a CRM practice (its PROG_NR), as both the
// generic labels and the dummy labels print it: the order reference of the
// practice's first parcel by progressive number, "mix - " before it when
// its parcels carry different references. The statement is prepared on a
// CRM transaction by CreaQueryNumeroPO and may be run again and again;
// nothing when it gives no row (it gives one, empty for an unknown practice).
std::unique_ptr<db::Query> CreaQueryNumeroPO(db::Transaction& crm);
std::optional<std::string> LeggiNumeroPO(db::Query& query, std::int32_t progNr);

class TStampaTarvelGenerica : public TStampaTarvel {
public:
    using TStampaTarvel::TStampaTarvel;
    ~TStampaTarvelGenerica() override;

protected:
    bool CaricaSpedizione(std::int32_t idSpedizione) override;
    bool CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz) override;
    // The template this shipment's labels are made from.
    virtual shipments::TReportTXT& Modello() = 0;
    // Loads a template from the report folder; false and the message when missing.
    bool CaricaModello(shipments::TReportTXT& modello, const std::string& nome);
    // The purchase-order number of a CRM practice: its first parcel's
    // order reference, "mix - " before it when the parcels carry several;
    // empty without a CRM archive or without parcels.
    std::string NumeroPO(std::int32_t progNr);

private:
    std::unique_ptr<db::Query> po_;
};

class TStampaTarvelGenericaFerrant : public TStampaTarvelGenerica {
public:
    using TStampaTarvelGenerica::TStampaTarvelGenerica;
    bool Inizializza() override;

protected:
    shipments::TReportTXT& Modello() override { return modello_; }

private:
    shipments::TReportTXT modello_;
};

// Italian labels for consignees in Italy (and those without a nation),
// English ones for the others.
class TStampaTarvelGenericaVaskel : public TStampaTarvelGenerica {
public:
    using TStampaTarvelGenerica::TStampaTarvelGenerica;
    bool Inizializza() override;

protected:
    bool CaricaDestinatario() override;
    bool CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz) override;
    shipments::TReportTXT& Modello() override { return estero_ ? eng_ : ita_; }

private:
    shipments::TReportTXT ita_, eng_;
    bool estero_ = false;
};

}  // namespace quarzel::labels
