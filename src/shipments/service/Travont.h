#pragma once
// The documents exchanged with the shipment service: the outgoing shipment
// (built from flat records filled from a local shipment, keys in the order
// the service reads them) and the replies, read through thin wrappers over
// a JSON object or array. Missing keys read as empty values; a number or
// date that is present but cannot be converted reads as -1.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shipments/data/Dati.h"
#include "shipments/data/FerrantClasses.h"

namespace quarzel::shipments {

// Dates as the service writes them: ISO 8601 in UTC,
// "yyyy-mm-ddThh:nn:ss.<ms>Z" with the milliseconds unpadded; the local
// date-time is converted to UTC when written and back when read.
std::string DataTravont(TDateTime locale);
// The local date-time of an ISO 8601 text; nullopt when it is no date.
std::optional<TDateTime> DataDaTravont(std::string_view testo);
// Neither 0 nor -1.
inline bool DataValidaTravont(TDateTime d) { return d != 0 && d != -1; }

// ---------------------------------------------------------------------------
// Read side.

class TJsonWrapper {
public:
    TJsonWrapper() = default;
    explicit TJsonWrapper(boost::json::object o) : json_(std::move(o)) {}
    virtual ~TJsonWrapper() = default;
    const boost::json::object& Json() const { return json_; }
    void SetJson(boost::json::object o) { json_ = std::move(o); }

    std::string Testo(std::string_view chiave) const;
    std::int64_t Intero(std::string_view chiave) const;     // -1 when not a number
    double Reale(std::string_view chiave) const;            // -1 when not a number
    TDateTime Data(std::string_view chiave) const;          // -1 when not a date
    bool Booleano(std::string_view chiave) const;
    std::string Scalare(std::string_view chiave) const;     // any scalar as its text
    // The key is there with a value (not null). The readers above give an
    // absent key its empty value; whoever must tell "not sent" from "sent
    // empty" (the reconciliation, which keeps a local value the service
    // left out) asks this first.
    bool Presente(std::string_view chiave) const;

private:
    boost::json::object json_;
};

class TSpedizTravont : public TJsonWrapper {
public:
    using TJsonWrapper::TJsonWrapper;
#define QUARZEL_TESTO_TRAVONT(K) \
    std::string K() const { return Testo(#K); }
    QUARZEL_TESTO_TRAVONT(MittCodice)
    QUARZEL_TESTO_TRAVONT(MittRagSoc)
    QUARZEL_TESTO_TRAVONT(MittIndirizzo)
    QUARZEL_TESTO_TRAVONT(MittNazione)
    QUARZEL_TESTO_TRAVONT(MittCAP)
    QUARZEL_TESTO_TRAVONT(MittLocalita)
    QUARZEL_TESTO_TRAVONT(MittProvincia)
    QUARZEL_TESTO_TRAVONT(MittTelefono)
    QUARZEL_TESTO_TRAVONT(MittPersona)
    QUARZEL_TESTO_TRAVONT(DestCodice)
    QUARZEL_TESTO_TRAVONT(DestRagSoc)
    QUARZEL_TESTO_TRAVONT(DestIndirizzo)
    QUARZEL_TESTO_TRAVONT(DestNazione)
    QUARZEL_TESTO_TRAVONT(DestCAP)
    QUARZEL_TESTO_TRAVONT(DestLocalita)
    QUARZEL_TESTO_TRAVONT(DestProvincia)
    QUARZEL_TESTO_TRAVONT(DestTelefono)
    QUARZEL_TESTO_TRAVONT(DestPersona)
    QUARZEL_TESTO_TRAVONT(CommCodice)
    QUARZEL_TESTO_TRAVONT(CommRagSoc)
    QUARZEL_TESTO_TRAVONT(ContrassegnoValuta)
    QUARZEL_TESTO_TRAVONT(Resa)
    QUARZEL_TESTO_TRAVONT(Reparto)
    QUARZEL_TESTO_TRAVONT(TermPar)
    QUARZEL_TESTO_TRAVONT(TermArr)
    QUARZEL_TESTO_TRAVONT(Riferimento)
    QUARZEL_TESTO_TRAVONT(RiferimCorrisp)
    QUARZEL_TESTO_TRAVONT(TipoPaletta)
    QUARZEL_TESTO_TRAVONT(UmTipo)
    QUARZEL_TESTO_TRAVONT(TipoImballo)
    QUARZEL_TESTO_TRAVONT(TipoMerce)
    QUARZEL_TESTO_TRAVONT(MarcheNumeri)
    QUARZEL_TESTO_TRAVONT(TipoIncasso)
    QUARZEL_TESTO_TRAVONT(Servizio)
    QUARZEL_TESTO_TRAVONT(Note1)
    QUARZEL_TESTO_TRAVONT(TipoNote1)
    QUARZEL_TESTO_TRAVONT(Note2)
    QUARZEL_TESTO_TRAVONT(TipoNote2)
    QUARZEL_TESTO_TRAVONT(DestEmail)
#undef QUARZEL_TESTO_TRAVONT
    double Contrassegno() const { return Reale("Contrassegno"); }
    std::int64_t Colli() const { return Intero("Colli"); }
    double Peso() const { return Reale("Peso"); }
    double Volume() const { return Reale("Volume"); }
    std::string ValMerceValuta() const { return Scalare("ValMerceValuta"); }
    TDateTime DataCompetenza() const { return Data("DataCompetenza"); }
    TDateTime DataRiferimento() const { return Data("DataRiferimento"); }
    TDateTime DataRiferimCorrisp() const { return Data("DataRiferimCorrisp"); }
    double Palette() const { return Reale("Palette"); }
    double UmQta() const { return Reale("UmQta"); }
    double ValMerce() const { return Reale("ValMerce"); }

    // The sender's or consignee's fields into a cleared party, each text cut
    // to the party's width (the sender has no e-mail).
    void GetMittente(TSoggettiRecord& r) const;
    void GetDestinatario(TSoggettiRecord& r) const;
};

class TSpedIndicatoreTravont : public TJsonWrapper {
public:
    using TJsonWrapper::TJsonWrapper;
    std::string Indicatore() const { return Testo("Indicatore"); }
};

class TSpedIndicatoriArrayTravont {
public:
    const boost::json::array& JsonArray() const { return array_; }
    // The array as the reply gave it (then Presente).
    void SetJsonArray(boost::json::array a) {
        array_ = std::move(a);
        presente_ = true;
    }
    // Empty and not received.
    void Clear() {
        array_.clear();
        presente_ = false;
    }
    // The reply carried the array (a reply without it says nothing of the indicators).
    bool Presente() const { return presente_; }
    std::size_t Count() const { return array_.size(); }
    // A view of element `i` (valid until the next Get_Item), or none outside the array.
    const TSpedIndicatoreTravont* Get_Item(std::size_t i);

private:
    boost::json::array array_;
    bool presente_ = false;
    TSpedIndicatoreTravont vista_;
};

// A complete shipment as the service gives it back.
class TSpedizioneTravontDati {
public:
    void Clear() {
        Testata.SetJson({});
        SpedIndicatori.Clear();
    }
    TSpedizTravont Testata;
    TSpedIndicatoriArrayTravont SpedIndicatori;
};

// ---------------------------------------------------------------------------
// Write side.

struct TTravont_DatiSpedizione {
    std::int32_t PrgInterno = 0;
    std::string PrefissoPratica, NPratica, FTipoDocumento, MittCodice, MittRagSoc, MittIndirizzo, MittNazione, MittCAP,
        MittLocalita, MittProvincia, MittTelefono, MittPersona, DestCodice, DestRagSoc, DestIndirizzo, DestNazione,
        DestCAP, DestLocalita, DestProvincia, DestTelefono, DestPersona, CommCodice, CommRagSoc;
    double Contrassegno = 0;
    std::string ContrassegnoValuta;
    std::int32_t Colli = 0;
    double Peso = 0, Volume = 0;
    std::string ValMerceValuta;
    TDateTime DataCompetenza = 0;
    std::string Resa, Reparto, TermPar, TermArr, Riferimento;
    TDateTime DataRiferimento = 0;
    std::string RiferimCorrisp;
    TDateTime DataRiferimCorrisp = 0;
    double Palette = 0;
    std::string TipoPaletta;
    double UmQta = 0;
    std::string UmTipo;
    double ValMerce = 0;
    std::string TipoImballo, TipoMerce, MarcheNumeri, TipoIncasso, Servizio, Note1, TipoNote1, Note2, TipoNote2, DestEmail;
    std::int32_t OrdineDovrel = 0;
    std::string LinkPkList;
    void Clear() { *this = {}; }
};

struct TTravont_DatiSpedMerce {
    std::int32_t PrgMerce = 0;
    std::string TipoPaletta;
    std::int32_t Palette = 0;
    double Peso = 0, Volume = 0;
    std::string MarcheNumeri;
    double Lunghezza = 0, Larghezza = 0, Altezza = 0;
    std::int32_t Colli = 0;
    std::string TipoPalettaCliente;
    double MLineari = 0, ValMerce = 0;
    std::string Sovrapponibile;
};

struct TTravont_DatiSpedRif {
    std::string TipoRiferimento, NumRif;
};
BOOST_DESCRIBE_STRUCT(TTravont_DatiSpedRif, (), (TipoRiferimento, NumRif))

struct TTravont_DatiSpedIndicatori {
    std::string Indicatore, MitDes;
};
BOOST_DESCRIBE_STRUCT(TTravont_DatiSpedIndicatori, (), (Indicatore, MitDes))

struct TTravont_DatiSpedColli {
    std::int32_t PrgColli = 0;
    std::string Segnacollo, MittenteRif1;
};
BOOST_DESCRIBE_STRUCT(TTravont_DatiSpedColli, (), (PrgColli, Segnacollo, MittenteRif1))

// What a send to the service is made of.
struct TTravont_Spedizione {
    TTravont_DatiSpedizione Testata;
    std::vector<TTravont_DatiSpedMerce> Merce;
    std::vector<TTravont_DatiSpedRif> Riferimenti;
    std::vector<TTravont_DatiSpedIndicatori> Indicatori;
    std::vector<TTravont_DatiSpedColli> Colli;
};

// The local shipment the document is made from (nothing owned; absent
// parts are null).
struct TSorgenteTravont {
    const TDatiSpediz* Spediz = nullptr;
    const TDatiNazioni* NazioneMitt = nullptr;
    const TDatiNazioni* NazioneDest = nullptr;
    const std::vector<TDatiRSpediz>* Righe = nullptr;
    const std::vector<TDatiDiConsegna>* DatiDiConsegna = nullptr;
    const TDatiRefUnivoco* RefUnivoco = nullptr;
    const TDatiTariffe* Tariffa = nullptr;
    const TDatiLinkPkList* LinkPkList = nullptr;
};

// The mandatory data: every failed rule adds its error notification (all
// rules are evaluated); true when none failed.
bool VerificaDatiTravont(const TDatiSpediz& spediz, const std::vector<TDatiRSpediz>* righe, TNotifiche& notifiche);
// Header, goods rows, parcels, indicators and references from the local shipment.
void CompilaTravont(const TSorgenteTravont& sorgente, TTravont_Spedizione& s);
// The outgoing document, keys in the service's order.
boost::json::object DocumentoTravont(const TTravont_Spedizione& s);
// The external-link notes: the reference, the warehouse order and the
// packing-list link, each followed by a line feed, when present.
std::string NoteLinkEsterni(const TTravont_DatiSpedizione& t);

}  // namespace quarzel::shipments
