#pragma once
// The warehouse line's tables that the label engine reads: the depositor
// customers (CLIENTIDEP), the customer orders with their consignee (ORDINI
// joined with CLIENTIDES) of the line's warehouse archive, and the shipment
// files (BRENNIX) of its CRM archive. Each access class is built on a
// connection's read and write transactions supplied by the caller; its
// statements are prepared on first use on the read transaction.
#include <cstdint>
#include <string>

#include "shipments/data/FerrantDB.h"
#include "shipments/data/FerrantTypes.h"

namespace quarzel::shipments {

enum class TStandardBrennix { siPre2020, siPost2020 };                    // "pre2020" / "post2020"
enum class TAbilitaControlliExit { aceStandard, aceExit, aceTrune };       // 0, 1, 2
enum class TEsplosioneOrvik {                                              // 0, 1, 2, 3
    eaNessunAlbaran,
    eaEsplosioneOrvik,
    eaEsplosioneAlbaranGenerico,
    eaEsplosioneAlbaranUnivoco
};
enum class TModoNoteFerrant { mnsDefault, mnsCRM, mnsDovrel };             // "Default", "CRM", "Dovrel"
enum class TPrioritaMailSMSAvvisoSped { asMailConCell, asMailSuCell, asCellSuMail, asNessuno };

struct TClientiDepDovrelRecord {
    Testo<10> Codice;
    Testo<64> RagSoc;
    Testo<3> SiglaSegnaCartone;
    Testo<10> CodiceMittMalvor;
    Testo<10> CodiceCommittenteMalvor;
    TStandardBrennix StandardBrennix = TStandardBrennix::siPre2020;
    TAbilitaControlliExit Abilita_Controlli_Exit = TAbilitaControlliExit::aceStandard;
    bool AbilitaRequestedPairs = false;
    TEsplosioneOrvik Esplosione_Orvik = TEsplosioneOrvik::eaNessunAlbaran;
    bool Peso_Vol_QColli_Da_CRM = false;
    std::int16_t ModoAcqRifMitt = 0;
    Testo<31> BrennixColSpecifica;
    bool RifMittDaShipmNumCliCRM = false;
    TModoNoteFerrant ModoNoteFerrant = TModoNoteFerrant::mnsDefault;
    bool ResaDaCRM = false;
    std::int16_t ModoGestioneMittente = 0;
    std::int16_t PrioritaMailSMSAvvisoSped = 0;

    void Clear() { *this = {}; }
    // The order's delivery notes are exploded (any value but eaNessunAlbaran).
    bool Esplosione() const { return Esplosione_Orvik != TEsplosioneOrvik::eaNessunAlbaran; }
    // 1 asMailConCell, 2 asCellSuMail, 3 asMailSuCell, anything else asNessuno.
    TPrioritaMailSMSAvvisoSped PrioritaAvviso() const;
};

struct TOrdineDovrelRecord {
    std::int32_t Codice = 0;
    TDateTime Data = 0;
    std::int32_t ListaDiPrelievo = 0;
    Testo<10> ClienteDepositante;
    Testo<15> NumeroOrdineDep;
    TDateTime DataOrdineDep = 0;
    std::int32_t Numero = 0;
    std::int32_t ConfSpedNumeroCartoni = 0;
    double ConfSpedPeso = 0;
    double ConfSpedVolume = 0;
    Testo<64> Dest_RagSoc;
    Testo<50> Dest_Indirizzo;
    Testo<32> Dest_Citta;
    Testo<10> Dest_Cap;
    Testo<2> Dest_Provincia;
    Testo<2> Dest_Nazione;
    Testo<16> Dest_Telefono1;
    Testo<16> Dest_Telefono2;
    std::string Note;
    Testo<64> Dest_EMail;

    void Clear() { *this = {}; }
};

struct TPraticaCRMRecord {
    std::int32_t Id = 0;
    std::int32_t Prog_Nr = 0;
    Testo<20> Brennix_Name;
    std::int32_t Tot_Qty_Shipment = 0;
    double Tot_Weight_ShipM = 0;
    double Tot_Vol_ShipM = 0;
    Testo<64> Sender;
    Testo<64> ShipmentNumberCli;
    Testo<6> TipoIncasso;
    double Cod = 0;
    double Instal1 = 0, Instal2 = 0, Instal3 = 0;
    TDateTime Date1 = 0, Date2 = 0, Date3 = 0;
    Testo<30> Resa;
    Testo<10> Currency;
    // Optional columns: an archive without them leaves these empty or 0.
    Testo<10> Sender_Code;
    std::int16_t DelivAppoint = 0;
    std::string NoteDDT;
    std::string NoteAgg;
    std::string NumListaReplica;
    Testo<10> Service;
    Testo<12> CodVettore;
    Testo<32> Service_Tariff;

    void Clear() { *this = {}; }
};

class TClientiDepDovrelDB : public TComponentDB {
public:
    using TComponentDB::TComponentDB;
    bool Carica(const std::string& codice, TClientiDepDovrelRecord& r);
    bool TrovaDaCodiceCommittente(const std::string& codice, TClientiDepDovrelRecord& r);
};

class TOrdineDovrelDB : public TComponentDB {
public:
    using TComponentDB::TComponentDB;
    // An order whose consignee is missing from CLIENTIDES is not found.
    bool Carica(std::int32_t codice, TOrdineDovrelRecord& r);
};

class TPraticaCRMDB : public TComponentDB {
public:
    using TComponentDB::TComponentDB;
    bool Carica(std::int32_t progNr, TPraticaCRMRecord& r);
};

}  // namespace quarzel::shipments
