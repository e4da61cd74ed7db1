/*
 * Holds shipment data between the database and the program in value types that carry the tables'
 * limits themselves. Text is cut to its field's length on assignment, and EnumDaTesto and
 * TestoEnum turn enumerations from and into their stored texts. The records are plain fields with
 * defaults, which Clear puts back. TRSpedizList keeps its rows side by side and can spread a total
 * over them through Quota, while TListaRecord allocates each record apart, so that references to
 * it survive further additions.
 */
#pragma once
// The shipment database's rows in memory: one fixed-layout record per table,
// the enumerations with the exact texts under which the tables store them,
// and the lists of records. Each record is described (Boost.Describe), so
// loading it from a row and binding it to a statement are written once for
// every table (FerrantDB.h); a field is stored in the column named like the
// field in upper case unless the record's `kColonne` names another.
#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Dates.h"
#include "platform/Text.h"

namespace quarzel::shipments {

using platform::TDateTime;

// A text of at most N characters: longer input is cut to N characters
// (counted in characters, never half of one) when it is copied in.
template <std::size_t N>
class Testo {
public:
    static constexpr std::size_t kMassimo = N;
    Testo() = default;
    // The other text constructors all end here, so none of them skips the cut: a Testo<2> built
    // from "Milano" holds "Mi". They are implicit, which lets records be filled straight from
    // strings.
    Testo(std::string_view s) : v_(text::PrimiCaratteri(s, N)) {}
    // The pointer must not be null and its text must be terminated, since string_view finds the
    // length by looking for the terminator.
    Testo(const char* s) : Testo(std::string_view(s)) {}
    Testo(const std::string& s) : Testo(std::string_view(s)) {}
    Testo& operator=(std::string_view s) {
        v_.assign(text::PrimiCaratteri(s, N));
        return *this;
    }
    Testo& operator=(const std::string& s) { return *this = std::string_view(s); }
    Testo& operator=(const char* s) { return *this = std::string_view(s); }
    // Copying between different lengths cuts again: a Testo<10> holding "ABCDEFGH" arrives in a
    // Testo<6> as "ABCDEF". Equal lengths use the implicit copy, where nothing can be lost.
    template <std::size_t M>
    Testo(const Testo<M>& o) : Testo(std::string_view(o.str())) {}
    template <std::size_t M>
    Testo& operator=(const Testo<M>& o) {
        return *this = std::string_view(o.str());
    }
    operator const std::string&() const { return v_; }
    operator std::string_view() const { return v_; }
    const std::string& str() const { return v_; }
    bool empty() const { return v_.empty(); }
    // Comparison is exact and does not cut the other side: a Testo<2> assigned "ITA" holds "IT"
    // and is therefore not equal to "ITA". The separate overloads give each text type an exact
    // match.
    friend bool operator==(const Testo& a, std::string_view b) { return a.v_ == b; }
    friend bool operator==(const Testo& a, const char* b) { return a.v_ == b; }
    friend bool operator==(const Testo& a, const std::string& b) { return a.v_ == b; }
    friend bool operator==(const Testo& a, const Testo& b) { return a.v_ == b.v_; }
    // Joining gives an ordinary string with no limit; the cut comes only when the result is stored
    // in a Testo again.
    friend std::string operator+(const std::string& a, const Testo& b) { return a + b.v_; }
    friend std::string operator+(const Testo& a, const std::string& b) { return a.v_ + b; }
    friend std::string operator+(const char* a, const Testo& b) { return a + b.v_; }
    friend std::string operator+(const Testo& a, const char* b) { return a.v_ + b; }

private:
    std::string v_;
};

// A date (DATE column) and a date with time (TIMESTAMP column); 0 is no
// date, -1 not a date, as the tables count them.
struct TDate {
    // The wrapper converts freely from and to TDateTime but remains a type of its own, so code
    // selected by field type can tell this date from the date with time in TIstante.
    TDateTime Valore = 0;
    TDate() = default;
    TDate(TDateTime v) : Valore(v) {}
    operator TDateTime() const { return Valore; }
};
struct TIstante {
    TDateTime Valore = 0;
    TIstante() = default;
    TIstante(TDateTime v) : Valore(v) {}
    operator TDateTime() const { return Valore; }
};

// A flag stored as the text "S" or "N" (read true when the text begins with "S").
struct TFlagSN {
    bool Valore = false;
    TFlagSN() = default;
    TFlagSN(bool v) : Valore(v) {}
    operator bool() const { return Valore; }
};

// ---------------------------------------------------------------------------
// Enumerations. The first value ("not defined") is stored as an empty text
// and read back from any text that matches no other value (exact match,
// letter case included).

template <class E>
struct TestiEnum;  // static constexpr std::string_view testi[]: the stored text of each value in order

// Holds only for enumerations that have a TestiEnum specialization. The primary template has no
// body, so for other types the test is false and the two conversions below are not offered.
template <class E>
concept EnumConTesti = requires { TestiEnum<E>::testi; };

// The enumerator's number is the index of its text. A number outside the table gives an empty
// text, the same as the first value; a negative one is covered too, because the cast turns it into
// a very large index.
template <EnumConTesti E>
std::string_view TestoEnum(E e) {
    constexpr auto& t = TestiEnum<E>::testi;
    auto i = static_cast<std::size_t>(e);
    return i < std::size(t) ? t[i] : std::string_view();
}

// The search starts at index 1 because index 0 is the fallback anyway. For TTipoFileExport, "DPD
// NL" is found at 5 and gives tfeDPDNL, while "dpd nl" matches nothing and gives tfeNonDefinito;
// passing that back through TestoEnum yields an empty text, so the original wording is lost.
template <EnumConTesti E>
E EnumDaTesto(std::string_view testo) {
    constexpr auto& t = TestiEnum<E>::testi;
    for (std::size_t i = 1; i < std::size(t); ++i)
        if (t[i] == testo) return static_cast<E>(i);
    return static_cast<E>(0);
}

// Only position joins a text to its enumerator, so the texts must follow the enumeration's order
// with the empty one first. A value inserted in the middle needs its text at the same place, or
// the later values take their neighbours' texts. The macro specializes TestiEnum, so it is used in
// this namespace, after the enumeration and before the first use of its conversions.
#define QUARZEL_TESTI_ENUM(E, ...)                                    \
    template <>                                                       \
    struct TestiEnum<E> {                                             \
        static constexpr std::string_view testi[] = {__VA_ARGS__};    \
    };

// The stored wording need not resemble the enumerator: ssInvioTravont, at index 5, is stored as
// "INVIATO A TRAVONT". Rewording a text here leaves rows already stored with the old one
// unmatched, and they read as ssNonDefinito.
enum class TSpedizStatus {
    ssNonDefinito, ssEntrante, ssParking, ssRichiedi, ssConfermata, ssInvioTravont, ssRiceviTravont, ssAnnullata
};
QUARZEL_TESTI_ENUM(TSpedizStatus, "", "ENTRANTE", "PARKING", "RICHIEDI", "CONFERMATA", "INVIATO A TRAVONT",
                   "RICEVUTO DA TRAVONT", "ANNULLATA")

enum class TTipoDatoConsegna { tdcNonDefinito, tdcTipoConsegna, tdcAccessorie, tdcServizio, tdcTipoNote };
QUARZEL_TESTI_ENUM(TTipoDatoConsegna, "", "Tipo Consegna", "Accessorie", "Servizio", "Tipo Note")

enum class TTipoFileExport { tfeNonDefinito, tfeWendor, tfeBRT, tfePaskin, tfeDPD, tfeDPDNL, tfeGLSNL, tfeDrumel };
QUARZEL_TESTI_ENUM(TTipoFileExport, "", "WENDOR", "BRT", "PASKIN", "DPD", "DPD NL", "GLS NL", "DRUMEL")

enum class TTipoEticTarvel {
    tepNonDefinito, tepGenericaFerrant, tepEticBRT, tepEticDHL, tepEticGLS, tepEticDPD, tepEticDPDNL, tepEticGLSNL,
    tepGenericaVaskel
};
// The numbering belongs to this enumeration alone: DPD is 5 here and 4 in TTipoFileExport, so a
// cast from one to the other picks the wrong entry.
QUARZEL_TESTI_ENUM(TTipoEticTarvel, "", "GENERICA FERRANT", "BRT", "DHL", "GLS", "DPD", "DPD NL", "GLS NL",
                   "GENERICA VASKEL")

enum class TFattResa { frNonDefinito, frMittente, ftDestinatario };
QUARZEL_TESTI_ENUM(TFattResa, "", "MITT", "DEST")

enum class TTipoCodiceSoggetti { tcsNonDefinito, tcsTravont, tcsNomiVari, tcsProprietarioCli };
QUARZEL_TESTI_ENUM(TTipoCodiceSoggetti, "", "TRAVONT", "NOMIVARI", "PROPRIETARIOCLI")

enum class TProvenienzaSoggetti { psNonDefinito, psManuale, psInternet, psFile };
QUARZEL_TESTI_ENUM(TProvenienzaSoggetti, "", "MANUALE", "INTERNET", "FILE")

enum class TTipoAssPeso { tapNessuno, tapSplitDaTestata, tapManuale, tapSplitDaDovrel, tapDirettoDaCRM };
// These texts are in mixed case and the match is exact: "MANUALE", which is right for
// TProvenienzaSoggetti, would read here as tapNessuno.
QUARZEL_TESTI_ENUM(TTipoAssPeso, "", "SplitDaTestata", "Manuale", "SplitDaDovrel", "DirettoDaCRM")

enum class TTipoAssVolume { tavNessuno, tavSplitDaTestata, tavManuale, tavSplitDaDovrel, tavDirettoDaCRM };
QUARZEL_TESTI_ENUM(TTipoAssVolume, "", "SplitDaTestata", "Manuale", "SplitDaDovrel", "DirettoDaCRM")

// How a record keeps enumerations and flags: the table family's records as
// values (TFormaRecord), the table controllers' rows as the table stores
// them (TFormaRiga: the text, the SmallInt), so a value another program
// wrote comes back unchanged. A table's fields are declared once for both.
struct TFormaRecord {
    template <class E>
    using Enum = E;
    using Flag = bool;
};
// A status of "SOSPESA" stays that text in this form, while as a TSpedizStatus it would match
// nothing and become ssNonDefinito. A flag of 2 likewise stays 2 here, where a bool keeps only
// true. Enum ignores its argument, so each enumeration becomes the same string type.
struct TFormaRiga {
    template <class E>
    using Enum = std::string;
    using Flag = std::int16_t;
};

// A field stored under another column than its upper-cased name.
struct TColonna {
    // The field's C++ name repeated as text. The compiler does not tie the two together, so
    // renaming a field means changing its entry as well.
    std::string_view campo;
    std::string_view colonna;
};

// ---------------------------------------------------------------------------
// Records, one per table (the field order is the tables' column order).

// SPEDIZ, in two described halves (a description holds at most 52 members).
struct TSpedizRecordTestata {
    // Each half has 42 fields, and the 84 together would pass the limit. A field missing from the
    // description below still compiles but stays unseen by code that walks the description, so a
    // new field goes into both the struct and the list, at the same position.
    std::int32_t IdSpedizione = 0;
    TDate DataCompetenza;
    std::int16_t AnnoCompetenza = 0;
    Testo<15> NumeroSpedizione;
    Testo<6> Reparto;
    Testo<10> TerminalDiPartenza;
    std::int32_t IdCorrispondentePartenza = 0;
    Testo<10> TerminalDiArrivoProposto;
    Testo<10> TerminalDiArrivo;
    std::int32_t IdCorrispondenteDiArrivo = 0;
    Testo<6> CodiceResa;
    Testo<10> CodiceMittente;
    std::int32_t IdMittente = 0;
    Testo<64> Mitt_RagSoc;
    Testo<64> Mitt_Indirizzo;
    Testo<64> Mitt_Citta;
    // Text rather than a number, so a value such as 00184 keeps its leading zeros.
    Testo<10> Mitt_Cap;
    // Two characters only: a longer name is cut without any error.
    Testo<2> Mitt_Provincia;
    Testo<5> Mitt_Nazione;
    Testo<20> Mitt_Telefono;
    Testo<64> Mitt_EMail;
    Testo<32> Mitt_Referente;
    Testo<10> CodiceDestinatario;
    std::int32_t IdDestinatario = 0;
    Testo<64> Dest_RagSoc;
    Testo<64> Dest_Indirizzo;
    Testo<64> Dest_Citta;
    Testo<10> Dest_Cap;
    Testo<2> Dest_Provincia;
    Testo<5> Dest_Nazione;
    Testo<16> Dest_TelCell;
    Testo<16> Dest_TelUff;
    Testo<32> Dest_Referente;
    Testo<10> VariazioneDiDestinazione;
    std::int32_t IdVariazioneDiDestinazione = 0;
    Testo<10> CodiceCommittente;
    std::int32_t IdCommittente = 0;
    TDate DataRifMittente;
    Testo<35> NumeroRifMittente;
    Testo<45> MarcheNumeri;
    TDate DataRifCorrispondente;
    Testo<32> NumeroRifCorrispondente;
};
BOOST_DESCRIBE_STRUCT(TSpedizRecordTestata, (),
                      (IdSpedizione, DataCompetenza, AnnoCompetenza, NumeroSpedizione, Reparto, TerminalDiPartenza,
                       IdCorrispondentePartenza, TerminalDiArrivoProposto, TerminalDiArrivo, IdCorrispondenteDiArrivo,
                       CodiceResa, CodiceMittente, IdMittente, Mitt_RagSoc, Mitt_Indirizzo, Mitt_Citta, Mitt_Cap,
                       Mitt_Provincia, Mitt_Nazione, Mitt_Telefono, Mitt_EMail, Mitt_Referente, CodiceDestinatario,
                       IdDestinatario, Dest_RagSoc, Dest_Indirizzo, Dest_Citta, Dest_Cap, Dest_Provincia,
                       Dest_Nazione, Dest_TelCell, Dest_TelUff, Dest_Referente, VariazioneDiDestinazione,
                       IdVariazioneDiDestinazione, CodiceCommittente, IdCommittente, DataRifMittente,
                       NumeroRifMittente, MarcheNumeri, DataRifCorrispondente, NumeroRifCorrispondente))

template <class F>
struct TSpedizCampiDati {
    // F decides the type of the enumeration and flag fields alone; the remaining fields are the
    // same in both forms. A change to this list therefore reaches the record and the table row
    // together.
    Testo<3> CodTipoImballo;
    std::int32_t NrColli = 0;
    double PesoDichiarato = 0;
    double VolumeDichiarato = 0;
    double PesoRilevato = 0;
    double VolumeRilevato = 0;
    Testo<10> TipoPallet;
    double TotalePallet = 0;
    double QuantitaSecondaUDM = 0;
    Testo<6> TipoSecondaUDM;
    double ValoreMerce = 0;
    Testo<6> DivisaMerce;
    Testo<6> CodTipoMerce;
    Testo<6> CodTariffa;
    Testo<10> CodCliDaTariffa;
    double ValoreContrassegno = 0;
    Testo<6> DivisaContrassegno;
    Testo<6> TipoIncasso;
    // A plain string, so a note keeps its whole length, where the Testo fields around it would cut
    // it.
    std::string Note1;
    Testo<6> TipoNote1;
    std::string Note2;
    Testo<6> TipoNote2;
    // The empty braces give a defined start in either form: ssNonDefinito, or the empty string
    // that stands for it in the table. F is a template parameter, so the compiler needs "typename"
    // and "template" to take Enum as a type template.
    typename F::template Enum<TSpedizStatus> Status{};
    std::int32_t NumeroListaTermArr = 0;
    typename F::Flag StampataListaTermArr{};
    typename F::Flag Eliminata{};
    typename F::Flag Errore{};
    std::int32_t Op1 = 0;
    std::int32_t Op2 = 0;
    std::int32_t TotaleCartoni = 0;
    std::int32_t TotaleCartoniFuoriPallet = 0;
    std::int32_t NumeroRiepilogo = 0;
    Testo<30> Id_Travont;
    std::int32_t LineaDovrel = 0;
    std::int32_t OrdineDovrel = 0;
    typename F::template Enum<TTipoAssPeso> TipoAssPeso{};
    typename F::template Enum<TTipoAssVolume> TipoAssVolume{};
    std::int32_t IdSessioneMassiva = 0;
    typename F::Flag Stampato_Tarvel{};
    Testo<64> Mail_Destinatario;
    TIstante UltimoAggDaTravont;
    std::int32_t IdUltimoAggTravont = 0;

    // Placed inside the class because the class is a template, which BOOST_DESCRIBE_STRUCT cannot
    // describe from outside. After the empty list of bases come the public, protected and private
    // members, the last two empty here.
    BOOST_DESCRIBE_CLASS(TSpedizCampiDati, (),
                         (CodTipoImballo, NrColli, PesoDichiarato, VolumeDichiarato, PesoRilevato, VolumeRilevato,
                          TipoPallet, TotalePallet, QuantitaSecondaUDM, TipoSecondaUDM, ValoreMerce, DivisaMerce,
                          CodTipoMerce, CodTariffa, CodCliDaTariffa, ValoreContrassegno, DivisaContrassegno, TipoIncasso,
                          Note1, TipoNote1, Note2, TipoNote2, Status, NumeroListaTermArr, StampataListaTermArr,
                          Eliminata, Errore, Op1, Op2, TotaleCartoni, TotaleCartoniFuoriPallet, NumeroRiepilogo,
                          Id_Travont, LineaDovrel, OrdineDovrel, TipoAssPeso, TipoAssVolume, IdSessioneMassiva,
                          Stampato_Tarvel, Mail_Destinatario, UltimoAggDaTravont, IdUltimoAggTravont),
                         (), ())
};
using TSpedizRecordDati = TSpedizCampiDati<TFormaRecord>;

// The description of this type names its two bases and no fields of its own, so code that walks it
// has to include inherited members to reach the columns.
struct TSpedizRecord : TSpedizRecordTestata, TSpedizRecordDati {
    // One list serves both halves: the first entry is a field of TSpedizRecordTestata, the others
    // belong to the second half. Without them the upper-case rule would give
    // IDVARIAZIONEDIDESTINAZIONE, with a DI the column lacks, and CODCLIDATARIFFA, without the
    // underscores.
    static constexpr TColonna kColonne[] = {{"IdVariazioneDiDestinazione", "IDVARIAZIONEDESTINAZIONE"},
                                            {"CodCliDaTariffa", "COD_CLI_DA_TARIFFA"},
                                            {"NumeroListaTermArr", "NUMERO_LISTA_TERM_ARR"},
                                            {"StampataListaTermArr", "STAMPATA_LISTA_TERM_ARR"}};
    // Assigns a freshly initialized record, so the fields of both bases return to their defaults
    // and a field added later is reset without a change here. The other records' Clear methods
    // work the same way.
    void Clear() { *this = {}; }
    // A measured weight counts once it is above 0: with 118.5 measured and 120 declared the result
    // is 118.5, with 0 measured it is 120. The result is 0 when neither is filled in.
    double PesoEffettivo() const { return PesoRilevato > 0 ? PesoRilevato : PesoDichiarato; }
    double VolumeEffettivo() const { return VolumeRilevato > 0 ? VolumeRilevato : VolumeDichiarato; }
};
BOOST_DESCRIBE_STRUCT(TSpedizRecord, (TSpedizRecordTestata, TSpedizRecordDati), ())

template <class F>
struct TRSpedizCampi {
    std::int32_t NRiga = 0;
    std::int32_t Colli = 0;
    double Peso = 0;
    // SplitVolume sets this and the next two measures to 0, since the evenly shared volume no
    // longer follows from them. Colli and MLineari keep their values.
    double Larghezza = 0;
    double Lunghezza = 0;
    double Altezza = 0;
    double Volume = 0;
    double MLineari = 0;
    Testo<6> TipoPaletta;
    Testo<8> TipoPalettaCliente;
    std::int32_t Palette = 0;
    double ValMerce = 0;
    Testo<45> MarcheNumeri;
    Testo<1> Sovrapponibile;
    typename F::Flag StampataEtichetta{};
    typename F::Flag EticettaTipoTarvel{};
    typename F::Flag StampataLista{};
    std::int32_t Op1 = 0;
    std::int32_t Op2 = 0;
    std::string Note;
    Testo<6> CodiceServizio;
    Testo<16> CodiceCartone;
    std::int32_t RifShipMentNumber = 0;
    Testo<20> PodDestinatario;
    Testo<40> SegnaCollo;
    Testo<3> Luogo;
    Testo<30> NumeroColloDP;
    Testo<20> CodicePallet_P;
    Testo<21> CodicePallet_R;
    std::int32_t TotaleCartoni = 0;

    BOOST_DESCRIBE_CLASS(TRSpedizCampi, (),
                         (NRiga, Colli, Peso, Larghezza, Lunghezza, Altezza, Volume, MLineari, TipoPaletta,
                          TipoPalettaCliente, Palette, ValMerce, MarcheNumeri, Sovrapponibile, StampataEtichetta,
                          EticettaTipoTarvel, StampataLista, Op1, Op2, Note, CodiceServizio, CodiceCartone,
                          RifShipMentNumber, PodDestinatario, SegnaCollo, Luogo, NumeroColloDP, CodicePallet_P,
                          CodicePallet_R, TotaleCartoni),
                         (), ())
};

struct TRSpedizRecord : TRSpedizCampi<TFormaRecord> {
    // These columns differ from the fields by a letter, not just by case: ETICHETTATIPOTARVEL has
    // an H the field lacks, and PODESTINATARIO has one D where upper-casing would give two.
    static constexpr TColonna kColonne[] = {{"EticettaTipoTarvel", "ETICHETTATIPOTARVEL"},
                                            {"PodDestinatario", "PODESTINATARIO"}};
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TRSpedizRecord, (TRSpedizCampi<TFormaRecord>), ())

struct TSoggettiRecord {
    std::int32_t Id = 0;
    Testo<10> Codice;
    TTipoCodiceSoggetti TipoCodice = TTipoCodiceSoggetti::tcsNonDefinito;
    std::int32_t Cliente = 0;
    Testo<64> RagSoc;
    Testo<64> Indirizzo;
    Testo<64> Citta;
    Testo<10> Cap;
    Testo<2> Provincia;
    Testo<5> Nazione;
    Testo<32> Referente;
    Testo<20> Telefono;
    Testo<16> Cf;
    Testo<20> Cellulare;
    Testo<20> Fax;
    Testo<64> EMail;
    Testo<6> TipoMerce;
    Testo<64> OrarioApertura;
    // The six T_ flags are independent, so one record can have several of them set at once, or
    // none.
    bool T_Cliente = false;
    bool T_Mittente = false;
    bool T_Destinatario = false;
    bool T_Fornitore = false;
    bool T_Corrispondente = false;
    bool T_Trasportatore = false;
    TProvenienzaSoggetti Provenienza = TProvenienzaSoggetti::psNonDefinito;
    std::int32_t Operatore = 0;
    bool Sospeso = false;
    std::int32_t DirottatoSu = 0;
    TDate DataSosp;
    std::int32_t OperatoreSosp = 0;
    Testo<10> Codice_Esterno;
    Testo<10> Cliente_Collegato;

    // Upper-casing would give ORARIOAPERTURA; the column has no O before APERTURA.
    static constexpr TColonna kColonne[] = {{"OrarioApertura", "ORARIAPERTURA"}};
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TSoggettiRecord, (),
                      (Id, Codice, TipoCodice, Cliente, RagSoc, Indirizzo, Citta, Cap, Provincia, Nazione, Referente,
                       Telefono, Cf, Cellulare, Fax, EMail, TipoMerce, OrarioApertura, T_Cliente, T_Mittente,
                       T_Destinatario, T_Fornitore, T_Corrispondente, T_Trasportatore, Provenienza, Operatore,
                       Sospeso, DirottatoSu, DataSosp, OperatoreSosp, Codice_Esterno, Cliente_Collegato))

struct TTerminalRecord {
    Testo<6> Codice;
    Testo<40> Descrizione;
    Testo<6> Reparto;
    Testo<10> Corrispondente;
    std::int32_t IDCorrispondente = 0;
    TTipoEticTarvel TipoEticTarvel = TTipoEticTarvel::tepNonDefinito;
    Testo<15> NomeCorrierePerEtic;
    std::int32_t ProfiloViaggi = 0;
    std::int32_t NumeroOpzioniConsegna = 0;
    bool ConvertiFAInDAPEXW = false;
    Testo<128> Archivio_Dispenser;

    // Upper-casing adds no underscores: NomeCorrierePerEtic would become NOMECORRIEREPERETIC, so
    // columns that separate their words need an entry.
    static constexpr TColonna kColonne[] = {{"NomeCorrierePerEtic", "NOME_CORRIERE_PER_ETIC"},
                                            {"ConvertiFAInDAPEXW", "CONVERTI_F_A_IN_DAP_EXW"}};
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TTerminalRecord, (),
                      (Codice, Descrizione, Reparto, Corrispondente, IDCorrispondente, TipoEticTarvel,
                       NomeCorrierePerEtic, ProfiloViaggi, NumeroOpzioniConsegna, ConvertiFAInDAPEXW,
                       Archivio_Dispenser))

struct TTariffeRecord {
    Testo<10> Codice;
    Testo<30> Descrizione;
    Testo<10> CodiceClienteBRT;
    Testo<10> TerminalDiArrivo;
    Testo<35> ValoreExportTravont;
    // A 16-bit number rather than a bool, so values other than 0 and 1 are kept as they are.
    std::int16_t Blocco = 0;
    Testo<10> ValoreExportBRT;
    Testo<10> CodiceFatturazioneBRT;
    std::int16_t AccountBRT = 0;
    Testo<1> Network;
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TTariffeRecord, (),
                      (Codice, Descrizione, CodiceClienteBRT, TerminalDiArrivo, ValoreExportTravont, Blocco,
                       ValoreExportBRT, CodiceFatturazioneBRT, AccountBRT, Network))

struct TNazioniRecord {
    Testo<5> Codice;
    Testo<40> Descrizione;
    // The type records that this column holds the text "S" or "N". Changing it to bool would
    // change the column format that the field stands for, even though both are used alike in
    // conditions.
    TFlagSN CEE;
    Testo<2> CodiceISO2;
    Testo<3> CodiceISO3;
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TNazioniRecord, (), (Codice, Descrizione, CEE, CodiceISO2, CodiceISO3))

struct TNazioniTerminalRecord {
    // As long as TTerminalRecord's Codice, and CodiceNazione is as long as TNazioniRecord's, so
    // codes copied from those records are not cut.
    Testo<6> Terminal;
    Testo<5> CodiceNazione;
    Testo<5> CodiceNazioneTerm;
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TNazioniTerminalRecord, (), (Terminal, CodiceNazione, CodiceNazioneTerm))

struct TProfiliViaggiRecord {
    std::int32_t Id = 0;
    Testo<30> Descrizione;
    TTipoFileExport TipoFileExport = TTipoFileExport::tfeNonDefinito;
    Testo<255> PercorsoFileExport;
    Testo<128> FTPHost;
    Testo<30> FTPUser;
    Testo<30> FTPPassword;
    Testo<128> FTPSubDir;
    std::int16_t Opzioni1 = 0;
    std::int16_t Opzioni2 = 0;
    std::int16_t FTPPassive = 0;

    // The five FTP columns have an underscore after the prefix, so each needs an entry; FTPHost
    // would otherwise be looked for as FTPHOST.
    static constexpr TColonna kColonne[] = {{"FTPHost", "FTP_HOST"},
                                            {"FTPUser", "FTP_USER"},
                                            {"FTPPassword", "FTP_PASSWORD"},
                                            {"FTPSubDir", "FTP_SUBDIR"},
                                            {"FTPPassive", "FTP_PASSIVE"}};
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TProfiliViaggiRecord, (),
                      (Id, Descrizione, TipoFileExport, PercorsoFileExport, FTPHost, FTPUser, FTPPassword, FTPSubDir,
                       Opzioni1, Opzioni2, FTPPassive))

struct TLineeDovrelRecord {
    std::int32_t Id = 0;
    Testo<255> FileArchivio;
    Testo<255> Titolo;
    // An underscore in the field name passes into the column, giving ARCHIVIO_CRM, so this record
    // needs no kColonne.
    Testo<255> Archivio_CRM;
    Testo<128> Committenti_Travont;
    Testo<128> Archivio_Dispenser;
    Testo<6> TerminalPartenza;
    std::int16_t Riconoscimento_Pallet = 0;
    std::int16_t ImportQta2UDM = 0;
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TLineeDovrelRecord, (),
                      (Id, FileArchivio, Titolo, Archivio_CRM, Committenti_Travont, Archivio_Dispenser,
                       TerminalPartenza, Riconoscimento_Pallet, ImportQta2UDM))

struct TReseRecord {
    Testo<6> Codice;
    Testo<40> Descrizione;
    // Stored as "MITT" or "DEST"; an empty or unknown text reads as frNonDefinito.
    TFattResa Fatturare_A = TFattResa::frNonDefinito;
    Testo<1> Codice_Replica;
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TReseRecord, (), (Codice, Descrizione, Fatturare_A, Codice_Replica))

// Code tables with a code and a description.
template <std::size_t N>
struct TCodiceDescrizione {
    Testo<N> Codice;
    Testo<40> Descrizione;
    // Called on a derived record, this assigns only the base part. That is the whole record as
    // long as the derived types add no fields; one that does needs a Clear of its own.
    void Clear() { *this = {}; }
};
// Five distinct types rather than aliases, so that each can have its own description and a record
// of one table is not accepted where another table's is expected.
struct TRepartiRecord : TCodiceDescrizione<6> {};
struct TDiviseRecord : TCodiceDescrizione<6> {};
struct TTipiMerceRecord : TCodiceDescrizione<6> {};
struct TTipiImballoRecord : TCodiceDescrizione<3> {};
struct TUnitaDiMisuraRecord : TCodiceDescrizione<3> {};
// The shared base has no description, so the inherited fields are named directly on each derived
// type and the list of bases stays empty.
BOOST_DESCRIBE_STRUCT(TRepartiRecord, (), (Codice, Descrizione))
BOOST_DESCRIBE_STRUCT(TDiviseRecord, (), (Codice, Descrizione))
BOOST_DESCRIBE_STRUCT(TTipiMerceRecord, (), (Codice, Descrizione))
BOOST_DESCRIBE_STRUCT(TTipiImballoRecord, (), (Codice, Descrizione))
BOOST_DESCRIBE_STRUCT(TUnitaDiMisuraRecord, (), (Codice, Descrizione))

struct TTipiIncassoRecord {
    Testo<6> Codice;
    Testo<40> Descrizione;
    Testo<1> CodiceFIN;
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TTipiIncassoRecord, (), (Codice, Descrizione, CodiceFIN))

struct TTipiNoteRecord {
    Testo<3> Codice;
    Testo<40> Descrizione;
    bool StampaSuSpedizione = false;
    bool MostraSuSpedizione = false;
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TTipiNoteRecord, (), (Codice, Descrizione, StampaSuSpedizione, MostraSuSpedizione))

struct TTipiPalletRecord {
    Testo<10> Codice;
    Testo<40> Descrizione;
    bool APerdere = false;
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TTipiPalletRecord, (), (Codice, Descrizione, APerdere))

struct TDatiDiConsegnaRecord {
    std::int32_t Id = 0;
    TTipoDatoConsegna TipoDato = TTipoDatoConsegna::tdcNonDefinito;
    Testo<35> ValoreDatoEsposto;
    Testo<35> ValoreDatoSalvato;
    Testo<35> DatoPerExportTravont;
    void Clear() { *this = {}; }
};
BOOST_DESCRIBE_STRUCT(TDatiDiConsegnaRecord, (),
                      (Id, TipoDato, ValoreDatoEsposto, ValoreDatoSalvato, DatoPerExportTravont))

// One delivery option chosen for a shipment, with its values joined in.
struct TDatiDiConsegnaSpedizRecord {
    // This record has no description, so code that walks described members cannot fill it; its
    // fields have to be set by name.
    std::int32_t IdDatoDiConsegna = 0;
    TTipoDatoConsegna TipoDato = TTipoDatoConsegna::tdcNonDefinito;
    Testo<35> ValoreDatoEsposto;
    Testo<35> ValoreSalvatoConsegna;
    Testo<35> DatoExportTerminal;
    Testo<35> DatoPerExportTravont;
    void Clear() { *this = {}; }
};

// ---------------------------------------------------------------------------
// Lists.

// The rows of a shipment, in order.
class TRSpedizList {
public:
    std::size_t Count() const { return items_.size(); }
    // The list's own count of reserved rows, in steps of 12: 0 when empty from the start, 12 for 1
    // to 12 rows, 24 for the 13th. The vector itself may have room for more.
    std::size_t Capacity() const { return capacity_; }
    // The row at i, or none outside the list.
    TRSpedizRecord* Item(std::size_t i) { return i < items_.size() ? &items_[i] : nullptr; }
    const TRSpedizRecord* Item(std::size_t i) const { return i < items_.size() ? &items_[i] : nullptr; }
    // Throws std::out_of_range outside the list, where Item returns a null pointer; choose Item
    // when the index may be missing.
    TRSpedizRecord& operator[](std::size_t i) { return items_.at(i); }
    const TRSpedizRecord& operator[](std::size_t i) const { return items_.at(i); }
    // Appends a cleared row and returns it (the storage grows by 12 rows).
    TRSpedizRecord& New();
    void Add(const TRSpedizRecord& r) { New() = r; }
    // Also resets the reservation, so Capacity() is 0 again and the next New reserves 12 rows.
    // Pointers and references to the old rows are no longer valid.
    void Clear();
    // Every row's weight (volume) becomes total / rows, rounded to 6
    // decimals half to even; false, and no row changed, when that share is
    // not greater than 0 or the list is empty. The volume split also clears
    // the rows' measures.
    bool SplitPeso(double totale);
    // A total of 10 over 3 rows gives each 3.333333, so the rows add up to 9.999999 and the
    // remainder is not assigned to any row. A total of 0.000001 over 4 rows rounds to a share of 0
    // and is refused.
    bool SplitVolume(double totale);
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    // Rows are stored by value next to each other, so growing past the reservation moves them; a
    // pointer from Item or a reference from New holds only until then.
    std::vector<TRSpedizRecord> items_;
    // Kept in step with the reservations made in New, which compares it with the number of rows to
    // decide when to extend the storage.
    std::size_t capacity_ = 0;
};

// total / n rounded to 6 decimals, half to even.
double Quota(double totale, std::size_t n);

// A list of records with a find by one of their fields (the first index, or -1).
template <class R>
class TListaRecord {
public:
    std::size_t Count() const { return items_.size(); }
    // Throws std::out_of_range for a bad index. A -1 from Trova passed in unchecked becomes a huge
    // unsigned index and ends the same way.
    R& operator[](std::size_t i) { return *items_.at(i); }
    const R& operator[](std::size_t i) const { return *items_.at(i); }
    // Stores a copy of r and returns that copy, so later changes to r do not reach the list. The
    // returned reference stays valid while more records are added, until Clear or the end of the
    // list.
    R& Add(const R& r) { return *items_.emplace_back(std::make_unique<R>(r)); }
    void Clear() { items_.clear(); }
    // Goes through the records in the order they were added and stops at the first one for which
    // the predicate returns true, so of several equal records only the earliest is found.
    template <class F>
    int Trova(F&& uguale) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (uguale(*items_[i])) return static_cast<int>(i);
        return -1;
    }

private:
    // Growing the vector moves the pointers and leaves the records where they are. Because the
    // pointers own their records, the list can be moved but not copied.
    std::vector<std::unique_ptr<R>> items_;
};

class TLineeDovrelList : public TListaRecord<TLineeDovrelRecord> {
public:
    int TrovaId(std::int32_t id) const { return Trova([&](const auto& r) { return r.Id == id; }); }
    // The title is compared whole and with its letter case. A search text of more than 255
    // characters cannot match, because the stored title was cut to that length.
    int TrovaTitolo(std::string_view titolo) const { return Trova([&](const auto& r) { return r.Titolo == titolo; }); }
};
class TDatiDiConsegnaSpedizList : public TListaRecord<TDatiDiConsegnaSpedizRecord> {
public:
    // Searches by the delivery option's id, which is this record's only id; the same option
    // entered twice gives the first index.
    int TrovaId(std::int32_t id) const { return Trova([&](const auto& r) { return r.IdDatoDiConsegna == id; }); }
};
class TTerminalList : public TListaRecord<TTerminalRecord> {
public:
    // The code searched for is not cut: a terminal stored from "ABCDEFGH" holds "ABCDEF", and a
    // search for all eight letters returns -1. An empty code finds the first terminal whose code
    // is empty.
    int TrovaCodice(std::string_view codice) const { return Trova([&](const auto& r) { return r.Codice == codice; }); }
};

}  // namespace quarzel::shipments
