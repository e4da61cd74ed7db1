#pragma once
// The label archive's rows in memory and their writers: one header per
// shipment (ZEMBRAT) and one row per parcel (ZEMBRAR) holding the label
// scripts that terminals print by carton code. Empty texts and zero
// numbers are written as NULL (dates also at -1), so a column another
// program reads as "not set" stays NULL.
#include <boost/describe/class.hpp>

#include <cstdint>
#include <deque>
#include <string>

#include "shipments/data/FerrantDB.h"
#include "shipments/data/FerrantTypes.h"

namespace quarzel::labels {

using shipments::TDate;
using shipments::Testo;

// The carrier of a label header, stored as its code (NULL when not defined).
enum class TZembraTrasportatore { ectNonDefinito, ectBRT, ectDHL, ectDPDNL, etcGLSNL };

// The fields are in the order of the header statement's columns.
struct TZembraTRecord {
    std::int32_t Id = 0;
    Testo<4> Anno;
    Testo<2> Mese;
    Testo<2> Giorno;
    TZembraTrasportatore Trasportatore = TZembraTrasportatore::ectNonDefinito;
    Testo<255> Mitt_RagSoc;
    Testo<255> Mitt_Via;
    Testo<255> Mitt_Citta;
    Testo<10> Mitt_Cap;
    Testo<30> Mitt_Nazione;
    Testo<5> Mitt_Provincia;
    Testo<255> Mitt_Spedizione;
    Testo<255> Mitt_Telefono;
    Testo<255> Mitt_Operatore;
    Testo<255> Dest_RagSoc;
    Testo<255> Dest_Via;
    Testo<255> Dest_Citta;
    Testo<10> Dest_Cap;
    Testo<30> Dest_Nazione;
    Testo<5> Dest_Provincia;
    std::int32_t Totale_Segna_Colli = 0;
    Testo<36> Numero_Spedizione;
    double Valore_Spedizione = 0;
    Testo<255> Resa;
    double Peso_Tot = 0;
    double Volume_Tot = 0;
    Testo<30> Terminal_Arrivo;
    std::int32_t Id_Spedizione = 0;
    Testo<64> LineaDovrel;
    Testo<10> Depositante;
    std::int32_t CodiceOrdine = 0;
    TDate DataOrdine;
    Testo<15> NumeroOrdineDep;
    std::int32_t CodiceListaPrelievo = 0;
    std::int32_t NumeroOrdineFerrant = 0;
    Testo<20> Brennix_Name;
    Testo<30> Id_Spedizione_Travont;
    Testo<64> Dep_Order_Number;
    Testo<5> TipoServizioBolle;
    Testo<30> CodiceListaPrelievoReplica;

    static constexpr shipments::TColonna kColonne[] = {{"TipoServizioBolle", "TIPO_SERVIZIO_BOLLE"}};
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TZembraTRecord, (),
                      (Id, Anno, Mese, Giorno, Trasportatore, Mitt_RagSoc, Mitt_Via, Mitt_Citta, Mitt_Cap,
                       Mitt_Nazione, Mitt_Provincia, Mitt_Spedizione, Mitt_Telefono, Mitt_Operatore, Dest_RagSoc,
                       Dest_Via, Dest_Citta, Dest_Cap, Dest_Nazione, Dest_Provincia, Totale_Segna_Colli,
                       Numero_Spedizione, Valore_Spedizione, Resa, Peso_Tot, Volume_Tot, Terminal_Arrivo,
                       Id_Spedizione, LineaDovrel, Depositante, CodiceOrdine, DataOrdine, NumeroOrdineDep,
                       CodiceListaPrelievo, NumeroOrdineFerrant, Brennix_Name, Id_Spedizione_Travont,
                       Dep_Order_Number, TipoServizioBolle, CodiceListaPrelievoReplica))

// One parcel's label; written under its header's id (column TESTATA).
struct TZembraRRecord {
    std::int32_t Riga = 0;
    double Peso = 0;
    double Volume = 0;
    std::int16_t Numero_Segna_Collo_Di = 0;
    Testo<255> Codice_Collo;
    std::string Report_Etichetta;  // the label script as produced (the carrier's own where there is one)
    std::string Report_Custom;     // the in-house label script
    Testo<15> CodiceCartone;
    Testo<255> Esito;
    std::int32_t Shipment_Number = 0;
    Testo<32> SuffissoReport;
    Testo<30> Numero_Segna_Collo;
    Testo<31> Albaran;

    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TZembraRRecord, (),
                      (Riga, Peso, Volume, Numero_Segna_Collo_Di, Codice_Collo, Report_Etichetta, Report_Custom,
                       CodiceCartone, Esito, Shipment_Number, SuffissoReport, Numero_Segna_Collo, Albaran))

// The label rows of one shipment, in shipment row order. A record once
// returned by New stays where it is while more are added.
class TZembraRList {
public:
    TZembraRRecord& New();  // appends a cleared record
    // The record at `i`, or none outside the list.
    TZembraRRecord* Get_Items(std::size_t i) { return i < items_.size() ? &items_[i] : nullptr; }
    std::size_t Count() const { return items_.size(); }
    void Clear() { items_.clear(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::deque<TZembraRRecord> items_;
};

// The writers, on a write and a read transaction of the label archive.
// Nothing here commits.
class TZembraTDB : public shipments::TComponentDB {
public:
    explicit TZembraTDB(const TComponentDB& base) : TComponentDB(base) {}
    // Writes the header (UPDATE OR INSERT by ID), taking a new id from
    // ID_ZEMBRAT_COUNTER first when it has none; false and the database's
    // text on failure.
    bool Salva(TZembraTRecord& r, std::string& errore);
    // The header the shipment already has and that is not withdrawn (the
    // newest), 0 when none: writing the labels again updates it instead of
    // adding a second header for the same shipment.
    std::int32_t IdDaSpedizione(std::int32_t idSpedizione);
};

class TZembraRDB : public shipments::TComponentDB {
public:
    explicit TZembraRDB(const TComponentDB& base) : TComponentDB(base) {}
    // Writes every row under `testata` (UPDATE OR INSERT by TESTATA, RIGA),
    // stopping at the first failure.
    bool Salva(const TZembraRList& lista, std::int32_t testata, std::string& errore);
    // Removes the rows of `testata` after row `ultimaRiga` (left over from
    // an earlier write of the same header with more parcels).
    bool RimuoviOltre(std::int32_t testata, std::int32_t ultimaRiga, std::string& errore);
};

}  // namespace quarzel::labels

namespace quarzel::shipments {
QUARZEL_TESTI_ENUM(labels::TZembraTrasportatore, "", "BRT", "DHL", "DPDNL", "LGLS")
}  // namespace quarzel::shipments
