#pragma once
// Row objects of the table controllers (FerrantControllers.h): public fields
// as the mirrored table's columns, with the stored forms kept as they are:
// enumerated columns hold their stored text, Boolean columns their SmallInt,
// texts the same bounds as the records. A field goes to the column named
// like it in upper case, or the one its class's `kColonne` names.
#include <cstdint>
#include <string>
#include <vector>

#include "shipments/data/FerrantTypes.h"

namespace quarzel::shipments {

class IDati {
public:
    virtual ~IDati() = default;
    virtual void Clear() = 0;
};

// The base of the row classes: `cleared` runs Clear at once.
class TDati : public IDati {
public:
    explicit TDati(bool cleared = true) { (void)cleared; }
};

// The fields of a sender or consignee as a shipment row carries them.
struct TDatiAnagrafici {
    std::string Codice, RagSoc, Indirizzo, Citta, Cap, Provincia, Nazione;
};

struct TDatiSoggettiCampi {
    std::int32_t Id = 0;
    Testo<10> Codice;
    std::string TipoCodice;
    std::int32_t Cliente = 0;
    Testo<64> RagSoc;
    Testo<64> Indirizzo;
    Testo<64> Citta;
    Testo<10> Cap;
    Testo<2> Provincia;
    Testo<5> Nazione;
    Testo<32> Referente;
    Testo<20> Telefono;
    Testo<16> CF;
    Testo<20> Cellulare;
    Testo<20> Fax;
    Testo<64> Email;
    Testo<6> TipoMerce;
    Testo<64> OrariApertura;
    std::int16_t TCliente = 0;
    std::int16_t TMittente = 0;
    std::int16_t TDestinatario = 0;
    std::int16_t TFornitore = 0;
    std::int16_t TCorrispondente = 0;
    std::int16_t TTrasportatore = 0;
    std::string Provenienza;
    std::int32_t Operatore = 0;
    std::int16_t Sospeso = 0;
    std::int32_t DirottatoSu = 0;
    TDate DataSosp;
    std::int32_t OperatoreSosp = 0;
    Testo<10> Codice_Esterno;
    Testo<10> Cliente_Collegato;
};
BOOST_DESCRIBE_STRUCT(TDatiSoggettiCampi, (),
                      (Id, Codice, TipoCodice, Cliente, RagSoc, Indirizzo, Citta, Cap, Provincia, Nazione, Referente,
                       Telefono, CF, Cellulare, Fax, Email, TipoMerce, OrariApertura, TCliente, TMittente,
                       TDestinatario, TFornitore, TCorrispondente, TTrasportatore, Provenienza, Operatore, Sospeso,
                       DirottatoSu, DataSosp, OperatoreSosp, Codice_Esterno, Cliente_Collegato))

class TDatiSpediz : public TDati, public TSpedizRecordTestata, public TSpedizCampiDati<TFormaRiga> {
public:
    explicit TDatiSpediz(bool cleared = true) : TDati(cleared) {}
    void Clear() override {
        static_cast<TSpedizRecordTestata&>(*this) = {};
        static_cast<TSpedizCampiDati<TFormaRiga>&>(*this) = {};
        CodiceContratto.clear();
    }
    static constexpr TColonna kColonne[] = {{"IdVariazioneDiDestinazione", "IDVARIAZIONEDESTINAZIONE"},
                                            {"CodCliDaTariffa", "COD_CLI_DA_TARIFFA"},
                                            {"NumeroListaTermArr", "NUMERO_LISTA_TERM_ARR"},
                                            {"StampataListaTermArr", "STAMPATA_LISTA_TERM_ARR"}};

    double GetPeso() const { return PesoRilevato > 0 ? PesoRilevato : PesoDichiarato; }
    double GetVolume() const { return VolumeRilevato > 0 ? VolumeRilevato : VolumeDichiarato; }
    TSpedizStatus GetStatus() const { return EnumDaTesto<TSpedizStatus>(Status); }
    void SetStatus(TSpedizStatus s) { Status = TestoEnum(s); }
    TTipoAssPeso GetTipoAssPeso() const { return EnumDaTesto<TTipoAssPeso>(TipoAssPeso); }
    void SetTipoAssPeso(TTipoAssPeso t) { TipoAssPeso = TestoEnum(t); }
    TTipoAssVolume GetTipoAssVolume() const { return EnumDaTesto<TTipoAssVolume>(TipoAssVolume); }
    void SetTipoAssVolume(TTipoAssVolume t) { TipoAssVolume = TestoEnum(t); }
    bool GetStampataListaTermArr() const { return StampataListaTermArr == 1; }
    bool GetEliminata() const { return Eliminata == 1; }
    bool GetErrore() const { return Errore == 1; }
    TDatiAnagrafici GetMittente() const;
    TDatiAnagrafici GetDestinatario() const;

    std::string CodiceContratto;  // not a column
};
BOOST_DESCRIBE_STRUCT(TDatiSpediz, (TSpedizRecordTestata, TSpedizCampiDati<TFormaRiga>), ())

class TDatiRSpediz : public TDati, public TRSpedizCampi<TFormaRiga> {
public:
    explicit TDatiRSpediz(bool cleared = true) : TDati(cleared) {}
    void Clear() override {
        CodiceSpediz = 0;
        static_cast<TRSpedizCampi<TFormaRiga>&>(*this) = {};
    }
    static constexpr TColonna kColonne[] = {{"EticettaTipoTarvel", "ETICHETTATIPOTARVEL"},
                                            {"PodDestinatario", "PODESTINATARIO"}};
    // Every row of the list gets total / rows (rounded to 6 decimals, half to
    // even) as its weight (volume); a share of zero leaves the rows as they
    // are, a negative one is written like any other. The measures stay.
    static void SplitPeso(std::vector<TDatiRSpediz>& righe, double totale);
    static void SplitVolume(std::vector<TDatiRSpediz>& righe, double totale);

    std::int32_t CodiceSpediz = 0;
};
BOOST_DESCRIBE_STRUCT(TDatiRSpediz, (TRSpedizCampi<TFormaRiga>), (CodiceSpediz))

class TDatiSoggetti : public TDati, public TDatiSoggettiCampi {
public:
    explicit TDatiSoggetti(bool cleared = true) : TDati(cleared) {}
    void Clear() override { static_cast<TDatiSoggettiCampi&>(*this) = {}; }
    static constexpr TColonna kColonne[] = {
        {"OrariApertura", "ORARIAPERTURA"}, {"TCliente", "T_CLIENTE"},       {"TMittente", "T_MITTENTE"},
        {"TDestinatario", "T_DESTINATARIO"}, {"TFornitore", "T_FORNITORE"},   {"TCorrispondente", "T_CORRISPONDENTE"},
        {"TTrasportatore", "T_TRASPORTATORE"}};
};
BOOST_DESCRIBE_STRUCT(TDatiSoggetti, (TDatiSoggettiCampi), ())

class TDatiTerminal : public TDati {
public:
    explicit TDatiTerminal(bool cleared = true) : TDati(cleared) {}
    void Clear() override { *this = TDatiTerminal(); }
    static constexpr TColonna kColonne[] = {{"NomeCorrierePerEtich", "NOME_CORRIERE_PER_ETIC"}};

    Testo<6> Codice;
    Testo<40> Descrizione;
    Testo<6> Reparto;
    Testo<10> Corrispondente;
    std::int32_t IdCorrispondente = 0;
    std::string TipoEticTarvel;
    Testo<15> NomeCorrierePerEtich;
    std::int32_t ProfiloViaggi = 0;
    std::int32_t NumeroOpzioniConsegna = 0;
    Testo<128> Archivio_Dispenser;
};
BOOST_DESCRIBE_STRUCT(TDatiTerminal, (),
                      (Codice, Descrizione, Reparto, Corrispondente, IdCorrispondente, TipoEticTarvel,
                       NomeCorrierePerEtich, ProfiloViaggi, NumeroOpzioniConsegna, Archivio_Dispenser))

class TDatiNazioni : public TDati {
public:
    explicit TDatiNazioni(bool cleared = true) : TDati(cleared) {}
    void Clear() override { *this = TDatiNazioni(); }
    bool GetCEE() const { return CEE == "S"; }
    void SetCEE(bool cee) { CEE = cee ? "S" : "N"; }

    Testo<5> Codice;
    Testo<40> Descrizione;
    std::string CEE;
    Testo<2> CodiceISO2;
    Testo<3> CodiceISO3;
};
BOOST_DESCRIBE_STRUCT(TDatiNazioni, (), (Codice, Descrizione, CEE, CodiceISO2, CodiceISO3))

class TDatiTariffe : public TDati, public TTariffeRecord {
public:
    explicit TDatiTariffe(bool cleared = true) : TDati(cleared) {}
    void Clear() override { TTariffeRecord::Clear(); }
};
BOOST_DESCRIBE_STRUCT(TDatiTariffe, (TTariffeRecord), ())

class TDatiLineeDovrel : public TDati, public TLineeDovrelRecord {
public:
    explicit TDatiLineeDovrel(bool cleared = true) : TDati(cleared) {}
    void Clear() override { TLineeDovrelRecord::Clear(); }
};
BOOST_DESCRIBE_STRUCT(TDatiLineeDovrel, (TLineeDovrelRecord), ())

class TDatiDiConsegna : public TDati {
public:
    explicit TDatiDiConsegna(bool cleared = true) : TDati(cleared) {}
    void Clear() override { *this = TDatiDiConsegna(); }

    std::int32_t Id = 0;
    std::string TipoDato;
    Testo<35> ValoreDatoEsposto;
    Testo<35> ValoreDatoSalvato;
    Testo<35> DatoPerExportTravont;
};
BOOST_DESCRIBE_STRUCT(TDatiDiConsegna, (), (Id, TipoDato, ValoreDatoEsposto, ValoreDatoSalvato, DatoPerExportTravont))

class TDatiDiConsegnaSpediz : public TDati {
public:
    explicit TDatiDiConsegnaSpediz(bool cleared = true) : TDati(cleared) {}
    void Clear() override { *this = TDatiDiConsegnaSpediz(); }
    static constexpr TColonna kColonne[] = {{"ValoreSalvatoConsegna", "VALORESALVATO_CONSEGNA"}};

    std::int32_t IdSpedizione = 0;
    std::int32_t IdDatoDiConsegna = 0;
    Testo<35> ValoreSalvatoConsegna;
};
BOOST_DESCRIBE_STRUCT(TDatiDiConsegnaSpediz, (), (IdSpedizione, IdDatoDiConsegna, ValoreSalvatoConsegna))

class TDatiDiConsegnaTerminal : public TDati {
public:
    explicit TDatiDiConsegnaTerminal(bool cleared = true) : TDati(cleared) {}
    void Clear() override { *this = TDatiDiConsegnaTerminal(); }
    static constexpr TColonna kColonne[] = {{"CodiceTerminal", "CODICE_TERMINAL"},
                                            {"IdDatoDiConsegna", "ID_DATODICONSEGNA"},
                                            {"DatoExportTerminal", "DATO_EXPORTTERMINAL"}};

    Testo<6> CodiceTerminal;
    std::int32_t IdDatoDiConsegna = 0;
    Testo<35> DatoExportTerminal;
};
BOOST_DESCRIBE_STRUCT(TDatiDiConsegnaTerminal, (), (CodiceTerminal, IdDatoDiConsegna, DatoExportTerminal))

class TDatiEtichetteQYV : public TDati {
public:
    explicit TDatiEtichetteQYV(bool cleared = true) : TDati(cleared) {}
    void Clear() override { *this = TDatiEtichetteQYV(); }
    static constexpr TColonna kColonne[] = {{"CodiceSpedizioneCollegata", "CODICE_SPEDIZIONE_COLLEGATA"}};
    // Raises "Codice QYV mancante" without a code.
    void Valida() const;

    std::int32_t Id = 0;
    Testo<16> CodiceQYV;
    TIstante DataOraCreazione;
    Testo<10> TipoCreazione;
    std::int32_t OperatoreCreazione = 0;
    Testo<10> CodiceSoggettoCollegato;
    std::int32_t CodiceSpedizioneCollegata = 0;
    Testo<20> Status;
    Testo<64> Rag_Soc_Soggetto;
};
BOOST_DESCRIBE_STRUCT(TDatiEtichetteQYV, (),
                      (Id, CodiceQYV, DataOraCreazione, TipoCreazione, OperatoreCreazione, CodiceSoggettoCollegato,
                       CodiceSpedizioneCollegata, Status, Rag_Soc_Soggetto))

// The unique reference of a shipment's goods, as the shipment service keeps it.
struct TDatiRefUnivoco {
    std::string SiglaSegnaCartone, NumeroDocEntrata;
    TDateTime DataArrivoMerce = 0;
    std::string RefTruckBrennix, RefTruckMan, CMRRefFile1, RefTruck1, TargaCamion, FileNrBrennix;
    bool Mix = false;
    std::string ShipmentNoCli;
    // Every part followed by "||" (the date as dd/mm/yyyy, empty when none;
    // "MIX" or empty), ShipmentNoCli last without a separator.
    std::string GetStr() const;
    // Every text set, a valid date and ShipmentNoCli (Mix does not count).
    bool CheckDatiCompleti() const;
};

// The link to a picking list's packing document on the customer's site.
struct TDatiLinkPkList {
    std::string NomeSito, Depositante;
    std::int32_t PkList = 0;
    std::string DateDiff, Destinatario;
    std::string GetLink() const;  // empty unless all five are set
};

// The exchange with the print server.
struct TZplprintRequest {
    std::int32_t Operatore = 0;
    std::string Ditta;
    std::int64_t NumeroStampante = 0;
    std::string StringaEtichetta;
    bool SalvaJSon = false;
    bool SalvaZPL = false;
    std::string ToJSON() const;
};
BOOST_DESCRIBE_STRUCT(TZplprintRequest, (), (Operatore, Ditta, NumeroStampante, StringaEtichetta, SalvaJSon, SalvaZPL))

struct TZplprintResponse {
    std::int32_t Status = 1;
    std::string Messaggio;
    // Reads Status and Messaggio from a JSON object; raises on malformed JSON.
    void FromJSON(const std::string& json);
};
BOOST_DESCRIBE_STRUCT(TZplprintResponse, (), (Status, Messaggio))

}  // namespace quarzel::shipments
