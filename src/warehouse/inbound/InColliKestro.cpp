/*
 * Answers the five scans of an inbound check-in (document, pallet, order, product, parcel) and
 * builds the operation log record of each. The first four only read the archives; the parcel scan
 * writes, through TIngressoColloKestro. Nothing is kept between calls: what an earlier scan found,
 * such as the depositor, the pallet or the split code, is taken from the next request. Status "1"
 * accepts a scan, while a negative one refuses it with a message. A parcel goes through the
 * barcode lock, its own checks, the delivery document, the inbound document and one unit of work,
 * and the document's parcels are then counted again.
 */
#include "warehouse/inbound/InColliKestro.h"

#include <charconv>

#include <spdlog/spdlog.h>

#include "platform/Text.h"
#include "users/KvrDBUtility.h"
#include "warehouse/inbound/IngressoCollo.h"

namespace quarzel::warehouse {

using users::CreaQuery;
using users::CreaQueryLettura;
using users::ValoreTabXDb;

namespace {

// Dates as the terminals of this flow show and send them, whatever the
// server's regional format.
const platform::RegionalSettings kDataTerminale{"dd/mm/yyyy", "."};

// `lunghezza` characters from the 1-based character `posizione`.
std::string Tratto(const std::string& s, std::size_t posizione, std::size_t lunghezza) {
    // Both ends start at the end of the string, so a stretch that runs past it is cut short and
    // one that starts past it is empty. With "ABCDE1234567890", position 6 and length 10, the
    // start is byte 5, character 16 is never reached, and the result is "1234567890".
    std::size_t inizio = s.size(), fine = s.size(), carattere = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // UTF-8 continuation bytes (binary 10xxxxxx) belong to the character before them. Skipping
        // them makes positions count characters, and the cut never falls inside one.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        ++carattere;
        if (carattere == posizione) inizio = i;
        if (carattere == posizione + lunghezza) {
            fine = i;
            break;
        }
    }
    return inizio < s.size() ? s.substr(inizio, fine - inizio) : std::string();
}

// Empty text is written as NULL, so a column the scan has no value for does not end up holding an
// empty string.
db::Value TestoONull(const std::string& v) { return v.empty() ? db::Value::Null() : db::Value::Text(v); }
// Only empty text becomes NULL; dates, numbers and filled texts pass unchanged, so one helper
// serves document columns of different types.
db::Value ValoreONull(const db::Value& v) {
    return v.GetType() == db::Value::Type::Text && v.AsString().empty() ? db::Value::Null() : v;
}
// A value that cannot be read as an integer counts as 0 instead of ending the scan with an
// exception. For the document's expected pieces, 0 means that no maximum is applied.
std::int32_t Intero(const db::Value& v) {
    try {
        return static_cast<std::int32_t>(v.AsInt64());
    } catch (const std::exception&) {
        return 0;
    }
}
// Flags are compared as text: only "1" is on, and any other content is off.
bool Acceso(const db::Value& flag) { return flag.AsString() == "1"; }

// A system parameter that is a count: -1 when it is no number.
long long Limite(db::Connection& archivio, const char* nome) {
    // Callers apply a limit only when it is above 0, so a parameter that is 0, negative or not a
    // number switches that check off.
    auto n = text::StrToInt(ValoreTabXDb(archivio, nome, 0));
    return n ? *n : -1;
}

// The whole trimmed text must be one integer that fits a long long: "12" and " 12 " pass, while
// "", "12A" and a number too long are refused. PassoProdottoKestro relies on this to call
// std::stoll on the same trimmed text without an exception.
bool CodiceNumerico(const std::string& s) {
    auto t = text::Trim(s);
    long long v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return !t.empty() && ec == std::errc() && p == t.data() + t.size();
}

// A date the terminal sent as 'dd/mm/yyyy', in the server's format for the
// operation log (as sent when it is no date).
std::string DataPerRegistro(const std::string& testo, const platform::RegionalSettings& regional) {
    // Parsing uses the terminal's fixed format and only the output uses the server's. Reading with
    // the server's format instead could swap day and month, as in 03/04/2024.
    auto data = platform::StrToDate(testo, kDataTerminale);
    return data ? platform::DateToStr(*data, regional) : testo;
}

}  // namespace

// Upper and lower case are the same here. The product scan and the parcel scan both decide through
// this function, so they agree on what counts as e-commerce.
bool ModalitaCommercio(const std::string& modalita) { return text::ToLowerAscii(modalita) == "commerce"; }

// The barcode is "IN" and exactly 8 characters: the last 8 of the parcel code, filled with zeros
// on the left. "1234" gives "IN00001234" and "123456789" gives "IN23456789". Cutting first keeps 8
// - size from going below zero, which in unsigned arithmetic would ask for an enormous string.
std::string BarcodeCommercio(const std::string& collo) {
    std::string cifre = collo.size() > 8 ? collo.substr(collo.size() - 8) : collo;
    return "IN" + std::string(8 - cifre.size(), '0') + cifre;
}

std::int32_t ColliDelDocumento(db::Connection& archivio, const std::string& codiceDocumento) {
    // Parcels, not documents: an inbound document whose first parcel was
    // refused counts nothing.
    auto q = CreaQueryLettura(archivio);
    // The delivery document's code is matched with RIFDOCQNB, which TIngressoColloKestro fills
    // when it creates an inbound document. The count therefore adds up the parcels of all the
    // inbound documents made for that delivery.
    q->SetSQL(
        "SELECT COUNT(B.CODICECOLLO) AS TOT FROM INDOC A LEFT JOIN DETTCOLL B ON (A.ID=B.CODICEDOCUMENTOINGRESSO) "
        "WHERE RIFDOCQNB=:RIFDOCQNB");
    q->SetString("RIFDOCQNB", codiceDocumento).Open();
    return q->Eof() ? 0 : Intero(q->Field(0));
}

// Splits a scanned code into product and order by its length in characters. With the 20-character
// option the code is whole up to 20 characters and has no order. Otherwise 10, 13 and 14 are a
// product alone, 15 is a 5-character order and then the product, and 16 is a 6-character order and
// then the product, if the depositor uses that form. "ABCDE1234567890" gives product "1234567890"
// and order "ABCDE". An empty product tells the caller that the code is not valid.
TCodiceKestro DividiCodiceKestro(const std::string& codice, bool opzione20, bool barcode16) {
    std::size_t n = text::Caratteri(codice);
    if (opzione20) return n <= 20 ? TCodiceKestro{codice, ""} : TCodiceKestro{};
    switch (n) {
        case 10:
        case 13:
        case 14:
            return {codice, ""};
        case 15:
            return {Tratto(codice, 6, 10), Tratto(codice, 1, 5)};
        case 16:
            // Without the depositor's 16-character form this case leaves the switch and ends as
            // not valid, like the lengths that are not listed.
            if (barcode16) return {Tratto(codice, 7, 10), Tratto(codice, 1, 6)};
            break;
        default:
            break;
    }
    return {};
}

// ---- Document ----

TInColliKestroDocEntrataResponse PassoDocumentoKestro(const TArchiviIngresso& archivi,
                                                      const TInColliInputDocRequest& richiesta) {
    // The refusals for an unknown or closed document come before the fields are filled, so they
    // carry only status and message. The refusal for a full document comes later and still carries
    // the document's data and its count.
    TInColliKestroDocEntrataResponse risposta;
    const auto& testi = archivi.contesto.testi;
    risposta.Status = "1";
    auto documento = CreaQueryLettura(archivi.documenti);
    documento->Riavvia();
    documento->SetSQL(
        "SELECT CODICE, CODICEDEPOSITANTE, DATADOC, NUMERODOC, NUMEROPEZZI, ABILITAOLTRESOGLIA ,ULTIMO_EXP_COLLI_ASS "
        "FROM DOCQNB WHERE SEGNADOC=:SEGNADOC");
    documento->SetString("SEGNADOC", richiesta.SegnaDoc).Open();
    if (documento->Eof()) {
        risposta.Status = "-2";
        risposta.Messaggio =
            testi.TestoMessaggio(kSituazioneIngresso, 8, {}, "Il documento scansionato non è codificato");
        return risposta;
    }
    auto f = [&documento](const char* colonna) { return documento->FieldByName(colonna); };
    // A filled ULTIMO_EXP_COLLI_ASS, whatever its value, marks the document as closed to further
    // parcels.
    if (!f("ULTIMO_EXP_COLLI_ASS").IsNull()) {
        risposta.Status = "-4";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, 10, {}, "Il documento scansionato è stato chiuso");
        return risposta;
    }
    risposta.Codice = f("CODICE").AsString();
    risposta.SegnaDoc = richiesta.SegnaDoc;
    risposta.CodiceDepositante = f("CODICEDEPOSITANTE").AsString();
    // The date is written in the terminal's fixed format because OperazioneDocumentoKestro parses
    // it back with that same format for the log.
    risposta.DataDoc = TestoCampo(f("DATADOC"), kDataTerminale);
    risposta.NumeroDoc = f("NUMERODOC").AsString();
    risposta.NumeroPezzi = Intero(f("NUMEROPEZZI"));
    risposta.AbilitaOltreSoglia = Acceso(f("ABILITAOLTRESOGLIA"));
    documento->Close();
    risposta.ContaColli = ColliDelDocumento(archivi.archivio, risposta.Codice);
    // A document with no expected number of pieces has no maximum, and the AbilitaOltreSoglia flag
    // lifts it too. With 10 pieces expected, 9 parcels let the scan go on and 10 refuse it.
    if (risposta.NumeroPezzi > 0 && risposta.ContaColli >= risposta.NumeroPezzi && !risposta.AbilitaOltreSoglia) {
        risposta.Status = "-3";
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, 9, {},
                                                  "Sono stati scansionati tutti i colli previsti dal documento");
        return risposta;
    }

    auto depositante = CreaQueryLettura(archivi.archivio);
    depositante->SetSQL("SELECT BARCODE16_INAGGIUNTA ,OPZIONE20 FROM CLIENTIDEP WHERE CODICE=:CODICE");
    depositante->SetString("CODICE", risposta.CodiceDepositante).Open();
    // A depositor without a row leaves both flags at their defaults and the document is still
    // accepted. The flags decide how codes are split: the order and product scans take fields of
    // the same names from their requests.
    if (!depositante->Eof()) {
        risposta.Barcode16_InAggiunta = Acceso(depositante->Field(0));
        risposta.Opzione20 = Acceso(depositante->Field(1));
    }
    return risposta;
}

// ---- Pallet ----

TInColliKestroPalletResponse PassoPalletKestro(const TArchiviIngresso& archivi,
                                               const TInColliInputPalletRequest& richiesta) {
    // The pallet's own data is copied into the answer only after the last check, so a refusal
    // carries nothing but status and message.
    TInColliKestroPalletResponse risposta;
    const auto& testi = archivi.contesto.testi;
    const auto& regional = archivi.contesto.regional;
    auto rifiuta = [&](const char* status, std::string messaggio) {
        risposta.Status = status;
        risposta.Messaggio = std::move(messaggio);
        return risposta;
    };
    risposta.Status = "-1";
    bool riferimentoUnico = ValoreTabXDb(archivi.archivio, "PalletRiferimentoUnico", 0) == "1";
    long long capienza = Limite(archivi.archivio, "NColliPalletPieno");

    // The parcel count and the document references are subqueries added only when their system
    // parameter is on. The columns TOT_COLLI, TOT_RIF and RIFERIMENTO exist only then, so the
    // checks below must read them under the same conditions.
    std::string sql = "SELECT A.CODICE, A.CODICEDEPOSITANTE, A.POSIZIONE, A.USCITO, A.ENTRATO";
    if (capienza > 0)
        sql += ", (SELECT COUNT(*) FROM DETTCOLL A1 WHERE (A1.PALLET=A.CODICE) AND(COALESCE(A1.USCITO,0)=0)) AS TOT_COLLI";
    if (riferimentoUnico)
        sql +=
            ", (SELECT COUNT(DISTINCT(A2.CODICEDOCUMENTOINGRESSO)) FROM DETTCOLL A2 WHERE (A2.PALLET=A.CODICE) "
            "AND(COALESCE(A2.USCITO,0)=0)) AS TOT_RIF"
            ", (SELECT LIST(DISTINCT B3.NUMERODOC) FROM DETTCOLL A3 LEFT JOIN INDOC B3 ON "
            "(A3.CODICEDOCUMENTOINGRESSO=B3.ID) WHERE (A3.PALLET=A.CODICE) AND(COALESCE(A3.USCITO,0)=0)) AS RIFERIMENTO";
    sql += " FROM PALLET A WHERE A.SEGNAPALLET=:SEGNAPALLET";
    auto pallet = CreaQueryLettura(archivi.archivio);
    pallet->SetSQL(sql);
    pallet->SetString("SEGNAPALLET", richiesta.SegnaPallet).Open();
    if (pallet->Eof())
        return rifiuta("-2", testi.TestoMessaggio(kSituazioneIngresso, 23, {}, "Il pallet scansionato non è codificato"));
    auto f = [&pallet](const char* colonna) { return pallet->FieldByName(colonna); };
    std::string proprietario = f("CODICEDEPOSITANTE").AsString();
    // The pallet must belong to the depositor named in the request. The owner found is added after
    // the message, so the operator sees whose pallet it is.
    if (proprietario != richiesta.ClienteDepositante)
        return rifiuta("-3", testi.TestoMessaggio(kSituazioneIngresso, 24, {}, "Il pallet scansionato è del depositante") +
                                 " " + proprietario);
    if (f("USCITO").AsString() == "1")
        return rifiuta("-4", testi.TestoMessaggio(kSituazioneIngresso, 25, {}, "Il pallet scansionato è già uscito"));
    // Parcels that have already left do not count, and a missing USCITO means still here. With a
    // capacity of 40, a pallet holding 39 parcels is accepted and one holding 40 is refused.
    if (capienza > 0 && f("TOT_COLLI").AsInt64() >= capienza) {
        std::string n = platform::FormatCount(capienza, regional);
        return rifiuta("-3", testi.TestoMessaggio(kSituazioneIngresso, 26, {n},
                                                  "Il pallet scansionato ha già raggiunto la capienza max (" + n +
                                                      " colli)"));
    }
    if (riferimentoUnico) {
        // This must come before the comparison below: LIST joins several document numbers into one
        // text, which could not match a single number. Once at most one reference is left, the
        // text is that number or empty.
        if (f("TOT_RIF").AsInt64() > 1)
            return rifiuta("-3", testi.TestoMessaggio(kSituazioneIngresso, 27, {},
                                                      "Il pallet contiene più di un riferimento doc. entrata"));
        std::string riferimento = f("RIFERIMENTO").AsString();
        // A pallet without a reference, such as an empty one, takes goods of any document;
        // otherwise its document number must equal the one in the request.
        if (!riferimento.empty() && riferimento != richiesta.NumeroDoc)
            return rifiuta("-4", testi.TestoMessaggio(
                                     kSituazioneIngresso, 28, {riferimento},
                                     "Questo pallet può contenere solo merce con riferimento doc. entrata " +
                                         riferimento));
    }
    risposta.Codice = f("CODICE").AsString();
    risposta.SegnaPallet = richiesta.SegnaPallet;
    risposta.Posizione = f("POSIZIONE").AsString();
    risposta.Status = "1";
    return risposta;
}

// ---- Order ----

TInColliKestroOrdineResponse PassoOrdineKestro(const TArchiviIngresso& archivi,
                                               const TInColliInputOrdineRequest& richiesta) {
    TInColliKestroOrdineResponse risposta;
    risposta.Status = "-1";
    const std::string& ordine = richiesta.Ordine;
    // Depositors with the 16-character form have the order taken exactly as sent, with no check of
    // its length.
    if (richiesta.Barcode16_InAggiunta) {
        risposta.Codice = ordine;
    } else if (text::Caratteri(ordine) == 5 || text::Caratteri(ordine) == 15) {
        // The operator may enter the order alone (5 characters) or scan the whole 15-character
        // code, whose first 5 characters are the order: "ABCDE1234567890" gives "ABCDE". This
        // matches the split in DividiCodiceKestro.
        risposta.Codice = Tratto(ordine, 1, 5);
    } else {
        risposta.Status = "-3";
        risposta.Messaggio = archivi.contesto.testi.TestoMessaggio(
            kSituazioneIngresso, 18, {ordine}, "L'ordine inserito \"" + ordine + "\" non è valido");
        return risposta;
    }
    risposta.Status = "1";
    return risposta;
}

// ---- Product ----

TInColliKestroProdColResponse PassoProdottoKestro(const TArchiviIngresso& archivi,
                                                  const TInColliInputProdColRequest& richiesta) {
    // The answer is filled while the checks run, so a refusal also carries what was found up to
    // then, such as the code and its split. The caller must go by Status, not by whether the
    // fields are filled.
    TInColliKestroProdColResponse risposta;
    const auto& testi = archivi.contesto.testi;
    const auto& regional = archivi.contesto.regional;
    auto rifiuta = [&](const char* status, int numero, const std::vector<std::string>& valori,
                       const std::string& predefinito) {
        risposta.Status = status;
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, numero, valori, predefinito);
        return risposta;
    };
    risposta.Status = "-1";
    long long maxColli = Limite(archivi.archivio, "NColliPalletPieno");
    long long maxProdotti = Limite(archivi.archivio, "MaxProdColPallet");
    std::string codice = richiesta.ProdottoCollo;
    risposta.ProdottoCollo = codice;

    // An e-commerce product is scanned by its EAN.
    if (ModalitaCommercio(richiesta.Modalita)) {
        auto ean = CreaQueryLettura(archivi.archivio);
        ean->SetSQL("SELECT BAR10 FROM KESTROCOD WHERE (BDD_BARCODE_EAN=:EAN)");
        ean->SetString("EAN", codice).Open();
        std::string bar10 = ean->Eof() ? std::string() : ean->Field(0).AsString();
        // An EAN without a match is not refused here: the scanned text goes on as an ordinary code
        // and the checks below judge it. BarcodeEAN is filled only when a translation was found.
        if (!bar10.empty()) {
            risposta.BarcodeEAN = codice;
            codice = bar10;
            risposta.ProdottoCollo = codice;
        }
    }

    // From here on the code is the translated one where an EAN matched, so the split, the product
    // lookup and the log work on BAR10 and not on the EAN.
    risposta.BarcodeKestro = codice;
    TCodiceKestro diviso = DividiCodiceKestro(codice, richiesta.Opzione20, richiesta.Barcode16_InAggiunta);
    risposta.Codice = diviso.prodotto;
    risposta.OrdineCodice = diviso.ordine;
    if (diviso.prodotto.empty())
        return rifiuta("-2", 19, {codice}, "Il barcode scansionato \"" + codice + "\" non è valido");

    {
        auto prodotto = CreaQueryLettura(archivi.archivio);
        prodotto->SetSQL(
            "SELECT COUNT(*) AS TOT FROM PRODCOL WHERE (CODICEDEPOSITANTE=:DEPOSITANTE) AND(CODICEPRODCOLLO=:CODICE)");
        prodotto->SetString("DEPOSITANTE", richiesta.ClienteDepositante).SetString("CODICE", risposta.Codice).Open();
        // The product must be registered for this depositor; the same code under another depositor
        // does not count. A COUNT returns one row even when nothing matches, so the field is read
        // without testing for the end.
        if (prodotto->Field(0).AsInt64() == 0)
            return rifiuta("-3", 20, {}, "Il prodotto collo scansionato non è codificato");
    }

    // The pallet's limits. A pallet code that is no number names no pallet:
    // nothing is on it.
    if ((maxColli > 0 || maxProdotti > 0) && CodiceNumerico(richiesta.CodicePallet)) {
        // One query gives the three figures of the pallet: its different products, its parcels of
        // the scanned product and its parcels in total. Parcels that have left are excluded from
        // all three.
        auto pallet = CreaQueryLettura(archivi.archivio);
        pallet->SetSQL(
            "SELECT (SELECT COUNT(*) FROM(SELECT DISTINCT A1.PRODCOLLO FROM DETTCOLL A1 WHERE (A1.PALLET=A.CODICE) "
            "AND(COALESCE(A1.USCITO,0)=0))) AS TOT_PROD, (SELECT COUNT(*) FROM DETTCOLL A2 WHERE (A2.PALLET=A.CODICE) "
            "AND(A2.PRODCOLLO=:CODICE) AND(COALESCE(A2.USCITO,0)=0)) AS PROD_PRESENTE, (SELECT COUNT(*) FROM DETTCOLL "
            "A3 WHERE (A3.PALLET=A.CODICE) AND(COALESCE(A3.USCITO,0)=0)) AS TOT_COLLI FROM PALLET A WHERE "
            "A.CODICE=:PALLET");
        // The pallet code is bound as a number. The test for a numeric code above guards this
        // conversion, which would throw on any other text.
        pallet->SetString("CODICE", risposta.Codice)
            .SetInteger("PALLET", std::stoll(std::string(text::Trim(richiesta.CodicePallet))));
        pallet->Open();
        if (!pallet->Eof()) {
            long long prodotti = pallet->FieldByName("TOT_PROD").AsInt64();
            long long presente = pallet->FieldByName("PROD_PRESENTE").AsInt64();
            long long colli = pallet->FieldByName("TOT_COLLI").AsInt64();
            // The parcel limit is tested first, so a pallet that has reached both limits answers
            // "-4" and not "-5".
            if (maxColli > 0 && colli >= maxColli) {
                std::string n = platform::FormatCount(maxColli, regional);
                return rifiuta("-4", 21, {n}, "Il pallet ha raggiunto il numero max di colli (" + n + ")");
            }
            // Only a product that is new to the pallet can exceed the product limit. With a limit
            // of 3 and three products present, a fourth is refused, while another parcel of one of
            // the three is accepted.
            if (maxProdotti > 0 && presente == 0 && prodotti >= maxProdotti) {
                std::string n = platform::FormatCount(maxProdotti, regional);
                return rifiuta("-5", 22, {n}, "Il pallet ha raggiunto la capienza max di prodotti (" + n + ")");
            }
        }
    }
    risposta.Status = "1";
    return risposta;
}

// ---- Parcel ----

namespace {

// One parcel scan. The values of the run are members; each step runs only
// while the previous ones succeeded. Units of work: the read-only lookups;
// W (`magazzino_`), which first creates the inbound document (committed on
// its own, DocumentoIngresso) and then, all or nothing, puts the parcel in:
// in e-commerce mode the new parcel row itself, then the parcel's product,
// document and pallet, its history and its "IN" journal row. A scan that
// fails or loses its connection before W commits leaves nothing of the
// parcel, not even the e-commerce row; W's commit is the point of no return.
class TIngressoColloKestro {
public:
    // The object keeps references to its arguments, which must outlive it, and serves a single
    // scan: Documento appends to documento_ without clearing it, so a second Esegui would work on
    // the columns of both runs.
    TIngressoColloKestro(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie, TBlocchiRichiesta& blocchi,
                         const TInColliInputColliRequest& richiesta)
        : archivi_(archivi),
          testi_(archivi.contesto.testi),
          guardie_(guardie),
          blocchi_(blocchi),
          r_(richiesta),
          commercio_(ModalitaCommercio(richiesta.Modalita)) {}

    // Runs the steps in the order they depend on each other. Two answers are built along the way:
    // validazione_ from the parcel's own checks and risposta_ from the check-in. Conclusa joins
    // them by copying the parcel's codes from the first into the second.
    TInColliKestroColliResponse Esegui() {
        if (commercio_) {
            // The code, and so the barcode, is taken before anything else:
            // a generator value is never given twice, whatever becomes of
            // this scan, so two terminals never print the same barcode.
            colloCommercio_ = users::ValoreGeneratoreDb(archivi_.archivio, "CODICECOLLOCOUNTER");
            barcode_ = BarcodeCommercio(colloCommercio_);
        } else {
            barcode_ = r_.Barcode;
        }
        // A second scan of the barcode waits until the first has committed,
        // and is then refused by the validation as already in.
        BloccaBarcode(archivi_, guardie_, blocchi_, barcode_);
        // A scanned parcel must already have its row, so it is checked before any document is
        // created and a refused one leaves nothing behind. In e-commerce mode there is no row yet;
        // the same checks run inside W, after the insert.
        if (!commercio_) {
            auto lettura = CreaQueryLettura(archivi_.archivio);
            validazione_ = Valida(lettura->Transazione());
            if (validazione_.Status != "1") return validazione_;
        }

        // The answer starts as accepted and Rifiuta overwrites it. Documento comes first because
        // it fills the depositor, date and number that DocumentoIngresso needs, and Sospensione
        // also uses that depositor.
        risposta_.Status = "1";
        if (!(Documento() && DocumentoIngresso())) return Conclusa();
        Sospensione();
        // The first function does the work of W. The second tells, through the connection it is
        // handed, whether the parcel is recorded as in. The checks refuse a parcel that is already
        // in, so finding "1" afterwards points to this scan's own update.
        TEsitoCollo esito = EseguiUnitaCollo(
            *magazzino_, archivi_, barcode_, [this] { return ColloNelMagazzino(); },
            [this](db::Connection& c) {
                auto q = CreaQueryLettura(c);
                q->SetSQL("SELECT ENTRATO FROM DETTCOLL WHERE CODICEABARRE=:BARCODE");
                q->SetString("BARCODE", barcode_).Open();
                return !q->Eof() && q->Field(0).AsString() == "1";
            });
        if (esito == TEsitoCollo::Rifiutato) {
            // In e-commerce mode a refusal before the parcel's own checks
            // answers as they do; the parcel row went with W.
            if (soloValidazione_) return validazione_;
            // The generated parcel's row was undone with W, so its code and barcode are cleared
            // before Conclusa would copy them into the answer. A scanned parcel keeps its codes,
            // since its row was there before.
            if (commercio_) validazione_ = {};
            return Conclusa();
        }
        if (!ColloEntrato(esito, risposta_)) {  // the commit's outcome is unknown
            risposta_.CodiceCollo = validazione_.CodiceCollo;
            risposta_.CodiceABarre = validazione_.CodiceABarre;
            return risposta_;
        }
        archivi_.contesto.Pausa("ingresso-collo");
        risposta_.Status = "1";
        return Conclusa();
    }

private:
    // Returns false so that a step can refuse and stop in one statement; the caller ends the chain
    // on that false. The last argument is the text handed over as default for the numbered
    // message.
    bool Rifiuta(const char* status, int numero, const std::vector<std::string>& valori,
                 const std::string& predefinito) {
        risposta_.Status = status;
        risposta_.Messaggio = testi_.TestoMessaggio(kSituazioneIngresso, numero, valori, predefinito);
        return false;
    }
    // Uses the server's regional format, unlike the document scan, which answers in the terminal's
    // fixed one. It supplies the document date for the history and journal.
    std::string Testo(const db::Value& v) const { return TestoCampo(v, archivi_.contesto.regional); }

    // The answer after the check-in ran: the parcel's codes from the
    // validation and the document's count. Once the parcel is in, a count
    // the database cannot give any more does not change the answer.
    TInColliKestroColliResponse Conclusa() {
        risposta_.CodiceCollo = validazione_.CodiceCollo;
        risposta_.CodiceABarre = validazione_.CodiceABarre;
        try {
            risposta_.ContaColli = ColliDelDocumento(archivi_.archivio, r_.DocEntrataCodice);
        } catch (const std::exception& e) {
            // On a refusal, a failed count goes up to the caller unless the connection was lost;
            // then the refusal is still answered, with count 0. After a successful check-in no
            // failure goes up, because the parcel is already committed and an error would suggest
            // it is not in.
            if (risposta_.Status != "1" && !db::IsLostConnection(e)) throw;
            spdlog::warn("Collo {}: conteggi non letti: {}", barcode_, e.what());
            risposta_.ContaColli = 0;
            if (risposta_.Status == "1")
                risposta_.Messaggio += std::string(risposta_.Messaggio.empty() ? "" : "\r") +
                                       "Collo entrato.\rConteggi non\rdisponibili";
        }
        return risposta_;
    }

    // The parcel row of the barcode, labelled, of this depositor, not yet in,
    // without a product and still here. Reads in `unita`: a read-only unit,
    // or W for the row W has just created.
    TInColliKestroColliResponse Valida(db::Transaction& unita) const {
        // The codes are set only after the last check, so a refused parcel answers without them.
        // The first check that fails decides the status: a parcel of another depositor that is
        // also already in answers "-3", not "-4".
        TInColliKestroColliResponse v;
        auto rifiuta = [&](const char* status, std::string messaggio) {
            v.Status = status;
            v.Messaggio = std::move(messaggio);
            return v;
        };
        // The query belongs to the unit passed in. In e-commerce mode that matters: the row is not
        // committed yet, and a separate read-only unit would not find it.
        db::Query q(unita, "SELECT CODICECOLLO, DEPOSITANTE, PRODCOLLO, ENTRATO, USCITO FROM DETTCOLL WHERE "
                           "CODICEABARRE=:BARCODE");
        q.SetString("BARCODE", barcode_).Open();
        if (q.Eof())
            return rifiuta("-2", testi_.TestoMessaggio(kSituazioneIngresso, 10, {}, "Il collo scansionato non è codificato"));
        auto f = [&q](const char* colonna) { return q.FieldByName(colonna).AsString(); };
        std::string depositante = f("DEPOSITANTE");
        if (depositante != r_.ClienteDepositante)
            return rifiuta("-3", testi_.TestoMessaggio(kSituazioneIngresso, 11, {}, "Il collo scansionato è del depositante") +
                                     " " + depositante);
        if (f("ENTRATO") == "1")
            return rifiuta("-4", testi_.TestoMessaggio(kSituazioneIngresso, 12, {}, "Il collo scansionato è già entrato"));
        if (!f("PRODCOLLO").empty())
            return rifiuta("-5", testi_.TestoMessaggio(kSituazioneIngresso, 13, {},
                                                       "Il collo scansionato ha già il prodotto collo definito"));
        if (f("USCITO") == "1")
            return rifiuta("-6", testi_.TestoMessaggio(kSituazioneIngresso, 14, {}, "Il collo scansionato è già uscito"));
        v.CodiceCollo = f("CODICECOLLO");
        v.CodiceABarre = barcode_;
        v.Status = "1";
        return v;
    }

    // 1. The pre-loaded document the parcel is checked in against.
    bool Documento() {
        // Copies the document's columns by name into documento_ and closes the query, so the later
        // steps work from one reading of the document and need no second one.
        auto q = CreaQueryLettura(archivi_.documenti);
        q->Riavvia();
        q->SetSQL(
            "SELECT CODICEDEPOSITANTE, DATADOC, NUMERODOC, DESTINATARIO, CAUSALE, CODICEFORNITOREPROVENIENZA, "
            "CODICECLIENTEPROVENIENZA, NUMEROCARTONI, VALORECOLLO, RIFERIMENTIALTRIDOC, DATACREAZIONEDOCENTRATA, "
            "DATAARRIVOMERCE, DATAINIZIOFATTURAZIONE, NUMEROCARTONIARRIVATI, NCOLLIDOCND, NCARTONIDOCND, "
            "NUMEROINTEGRAZIONE, NUMEROPRATICAANOMALIE FROM DOCQNB WHERE CODICE=:CODICE");
        q->SetString("CODICE", r_.DocEntrataCodice).Open();
        bool trovato = !q->Eof();
        if (trovato)
            for (std::size_t i = 0; i < q->FieldCount(); ++i) documento_.emplace_back(q->FieldName(i), q->Field(i));
        q->Close();
        depositante_ = Campo("CODICEDEPOSITANTE").AsString();
        // The document's depositor comes first and the request's only fills the gap. With no
        // document row at all, which is accepted when the request names an inbound document, the
        // request's depositor is used.
        if (depositante_.empty()) depositante_ = r_.ClienteDepositante;
        // The date stays a database value, so it goes into the inbound document without passing
        // through text, and a missing date stays NULL.
        dataDoc_ = Campo("DATADOC");
        numeroDoc_ = Campo("NUMERODOC").AsString();
        destinatario_ = Campo("DESTINATARIO").AsString();
        if (destinatario_.empty()) destinatario_ = ValoreTabXDb(archivi_.archivio, "CodDestDefault", 0);
        valore_ = Campo("VALORECOLLO").AsString();
        // The parcel's value is later bound as text, so a decimal comma is turned into a point:
        // "12,50" becomes "12.50".
        if (auto virgola = valore_.find(','); virgola != std::string::npos) valore_[virgola] = '.';
        // Without the document there is no inbound document to create (a
        // terminal that names one by its id may go on).
        if (!trovato && r_.RifDocQnb.empty())
            return Rifiuta("-2", 15, {}, "Impossibile creare il documento di ingresso");
        return true;
    }
    db::Value Campo(std::string_view colonna) const {
        // Names must match exactly as the query returned them. A column that is not there gives
        // NULL, so the code after a missing document needs no special case.
        for (const auto& [nome, valore] : documento_)
            if (nome == colonna) return valore;
        return db::Value::Null();
    }

    // 2. The inbound document: the terminal's, or the one of the delivery
    // document, created by its first parcel.
    bool DocumentoIngresso() {
        // An id sent by the terminal is used as it is: nothing is created, and the delivery
        // document's columns are not written anywhere by this step.
        if (!r_.RifDocQnb.empty()) {
            indoc_ = r_.RifDocQnb;
            return true;
        }
        // Copies a column of the delivery document under the same name, with empty text turned
        // into NULL.
        auto d = [this](const char* c) { return ValoreONull(Campo(c)); };
        TColonne colonne{
            {"DEPOSITANTE", TestoONull(depositante_)},
            {"DATADOC", dataDoc_},
            {"NUMERODOC", TestoONull(numeroDoc_)},
            {"DESTINATARIO", TestoONull(destinatario_)},
            {"TIPODOCUMENTO", db::Value::Text("T")},
            {"RIFDOCQNB", TestoONull(r_.DocEntrataCodice)},
            {"CAUSALE", d("CAUSALE")},
            {"CODICEFORNITOREPROVENIENZA", d("CODICEFORNITOREPROVENIENZA")},
            {"CODICECLIENTEPROVENIENZA", d("CODICECLIENTEPROVENIENZA")},
            {"NUMEROCARTONI", d("NUMEROCARTONI")},
            {"RIFERIMENTIALTRIDOC", d("RIFERIMENTIALTRIDOC")},
            {"DATACREAZIONEDOCENTRATA", d("DATACREAZIONEDOCENTRATA")},
            {"DATAARRIVOMERCE", d("DATAARRIVOMERCE")},
            {"DATAINIZIOFATTURAZIONE", d("DATAINIZIOFATTURAZIONE")},
            {"NUMEROCARTONIARRIVATI", d("NUMEROCARTONIARRIVATI")},
            {"NCOLLIDOCND", d("NCOLLIDOCND")},
            {"NCARTONIDOCND", d("NCARTONIDOCND")},
            {"NUMEROINTEGRAZIONE", d("NUMEROINTEGRAZIONE")},
            {"NUMEROPRATICAANOMALIE", d("NUMEROPRATICAANOMALIE")},
        };
        // The namespace must be written out: inside the class the plain name finds this member
        // function, which hides the free function that does the creation.
        auto id = warehouse::DocumentoIngresso(archivi_, guardie_, *magazzino_, depositante_, dataDoc_, numeroDoc_,
                                               colonne);
        if (!id) return Rifiuta("-2", 15, {}, "Impossibile creare il documento di ingresso");
        indoc_ = *id;
        return true;
    }

    // 3. A depositor whose codes carry a 6-character order holds the
    // parcels scanned with such a code.
    void Sospensione() {
        auto q = CreaQueryLettura(archivi_.archivio);
        q->SetSQL("SELECT BARCODE16_INAGGIUNTA FROM CLIENTIDEP WHERE CODICE=:CODICE");
        q->SetString("CODICE", depositante_).Open();
        // Needs both the depositor's flag and a code of exactly 16 characters. With the flag on, a
        // 15-character code is not held. The depositor is the one settled by Documento, not
        // directly the request's.
        sospeso_ = !q->Eof() && Acceso(q->Field(0)) && text::Caratteri(r_.BarcodeKestro) == 16;
    }

    // In W (run again from the start on a conflict with another terminal).
    bool ColloNelMagazzino() {
        db::Transaction& w = magazzino_->Transazione();
        // Must be reset on entry, since this function can run more than once for a scan; a value
        // left by an earlier run would make Esegui return the wrong answer. The barcode was drawn
        // before W, so a repeated run inserts the same one.
        soloValidazione_ = false;
        if (commercio_) {
            if (!ColloCommercio(w)) {
                soloValidazione_ = true;
                return false;
            }
            // The new row goes through the same checks as a scanned one. This also fills
            // validazione_ with the parcel's code and barcode, which Conclusa needs for the
            // answer.
            validazione_ = Valida(w);
            if (validazione_.Status != "1") {
                soloValidazione_ = true;
                return false;
            }
        }
        return ColloAggiornato(w);
    }

    // E-commerce: the parcel row of the new barcode, not yet in.
    bool ColloCommercio(db::Transaction& w) {
        // Discards whatever validazione_ held and makes it the answer, with no parcel codes.
        // Esegui returns it directly because ColloNelMagazzino then sets soloValidazione_.
        auto fallito = [this] {
            validazione_ = {};
            validazione_.Status = "-11";
            validazione_.Messaggio = "Impossibile generare barcode";
            return false;
        };
        try {
            db::Query q(w, "SELECT COUNT(*) FROM DETTCOLL WHERE CODICEABARRE=:BARCODE");
            q.SetString("BARCODE", barcode_).Open();
            if (q.Field(0).AsInt64() > 0) {
                // Parcel codes past 8 digits repeat the barcode of an older
                // parcel: that one must not be touched.
                spdlog::warn("Barcode {} già di un altro collo", barcode_);
                return fallito();
            }
            q.Close();
            q.SetSQL(
                "INSERT INTO DETTCOLL (CODICECOLLO, DEPOSITANTE, CODICEABARRE, DATAULTIMAMODIFICA, ENTRATO, USCITO , "
                "STAMPATAETICHETTA, OP1, OP2, SCOMPOSTO) VALUES(:COLLO,:DEPOSITANTE,:BARCODE,:OGGI,'0','0','0',:OP,:OP,"
                "'0')");
            // The row starts as neither in nor out and without a product, which is what Valida
            // requires right after. The operator goes into both OP1 and OP2; the later update
            // changes only OP2.
            q.SetString("COLLO", colloCommercio_)
                .SetParam("DEPOSITANTE", TestoONull(r_.ClienteDepositante))
                .SetString("BARCODE", barcode_)
                .SetParam("OGGI", db::Value::Date(platform::Now()))
                .SetString("OP", std::to_string(archivi_.contesto.operatore));
            q.ExecSQL();
            return true;
        } catch (const std::exception& e) {
            // Called before anything else in the handler, so an exception it throws leaves the
            // step and reaches the code that runs W, instead of being turned into a refusal. Only
            // when it returns is the error answered as "-11".
            RilanciaInW(e);
            spdlog::warn("Collo {} non creato: {}", barcode_, e.what());
            return fallito();
        }
    }

    // 4-7. The parcel gets its product, order, document and pallet, then
    // its pallet entry, history and journal row.
    bool ColloAggiornato(db::Transaction& w) {
        const auto& ctx = archivi_.contesto;
        // Reads the parcel's code, which the history needs, inside W; in e-commerce mode this
        // finds the row just inserted. If the row is gone the scan is refused here, before an
        // update that would change nothing.
        db::Query q(w, "SELECT CODICECOLLO FROM DETTCOLL WHERE CODICEABARRE=:BARCODE");
        q.SetString("BARCODE", barcode_).Open();
        collo_ = q.Eof() ? std::string() : q.Field(0).AsString();
        q.Close();
        if (collo_.empty()) return Rifiuta("-3", 16, {}, "Impossibile settare il collo sparato");
        // Despite its name this is the depositor's barcode for the goods, not the depositor's
        // code. An e-commerce parcel with a known EAN stores the EAN; otherwise the code used for
        // the split is stored.
        const std::string& codiceDepositante =
            commercio_ && !r_.BarcodeEAN.empty() ? r_.BarcodeEAN : r_.BarcodeKestro;
        try {
            std::string sql =
                "UPDATE DETTCOLL SET CODICEABARREDEP=:BARCODEDEP, PALLET=:PALLET, PRODCOLLO=:PRODOTTO";
            // The order is set only when there is one, so an empty order leaves the column as it
            // was. The :ORDINE parameter exists only in that case, and the binding further down
            // must keep the same condition.
            if (!r_.OrdineCodice.empty()) sql += ", NUMEROORDINEDEP=:ORDINE";
            sql +=
                ", DESTINATARIO=:DESTINATARIO, DATAULTIMAMODIFICA=CURRENT_DATE, ENTRATO=1, OP2=:OP, TIPOCOLLO='A', "
                "CODICEDOCUMENTOINGRESSO=:INDOC, VALOREMERCE=:VALORE, INGRESSOCONDESTNOASS=1";
            // Only ever sets the hold: a parcel that is not to be held keeps the SOSPESO value it
            // had.
            if (sospeso_) sql += " ,SOSPESO=1";
            sql += " WHERE CODICEABARRE=:BARCODE";
            q.SetSQL(sql);
            // Empty pallet, product, recipient or value is stored as NULL. ENTRATO=1 in this
            // update is what later makes Valida refuse the same barcode as already in.
            q.SetParam("BARCODEDEP", TestoONull(codiceDepositante))
                .SetParam("PALLET", TestoONull(r_.Pallet))
                .SetParam("PRODOTTO", TestoONull(r_.ProdottoColloCodice))
                .SetParam("DESTINATARIO", TestoONull(destinatario_))
                .SetString("OP", std::to_string(ctx.operatore))
                .SetString("INDOC", indoc_)
                .SetParam("VALORE", TestoONull(valore_))
                .SetString("BARCODE", barcode_);
            if (!r_.OrdineCodice.empty()) q.SetString("ORDINE", r_.OrdineCodice);
            q.ExecSQL();
        } catch (const std::exception& e) {
            // As in ColloCommercio, this stands first so that an exception it throws is not turned
            // into the "-3" refusal below.
            RilanciaInW(e);
            spdlog::warn("Collo {} non aggiornato: {}", barcode_, e.what());
            return Rifiuta("-3", 16, {}, "Impossibile settare il collo sparato");
        }

        // Runs after the update and in the same unit, so a failure here also undoes the parcel's
        // update. The values are passed by position and nearly all are text: two swapped ones
        // would still compile and be recorded in the wrong place.
        TEsitoStorico storico =
            StoricoEGiornale(w, ctx,
                             {indoc_, depositante_, collo_, barcode_, r_.ProdottoColloCodice, valore_, destinatario_,
                              r_.Pallet, Testo(dataDoc_), numeroDoc_});
        if (storico.passo == TEsitoStorico::Passo::Storico)
            return Rifiuta("-4", 17, {barcode_, indoc_}, TestoStoricoFallito(barcode_, indoc_));
        // A failed journal row answers with the message that came back from the step, while a
        // failed history uses a numbered text with barcode and document.
        if (storico.passo == TEsitoStorico::Passo::Giornale) {
            risposta_.Status = "-10";
            risposta_.Messaggio = storico.messaggio;
            return false;
        }
        return true;
    }

    // Members are initialised in the order they are declared. archivi_ must stay before
    // magazzino_, whose initialiser opens its query from it.
    const TArchiviIngresso& archivi_;
    const TTestiMessaggi& testi_;
    TGuardieMagazzino& guardie_;
    TBlocchiRichiesta& blocchi_;
    const TInColliInputColliRequest& r_;
    const bool commercio_;

    // Shared by two steps: DocumentoIngresso passes it on to create the inbound document, and
    // EseguiUnitaCollo then runs the parcel's work in it.
    std::unique_ptr<users::TQueryTransazione> magazzino_ = CreaQuery(archivi_.archivio);  // unit W

    std::string barcode_;          // scanned, or generated in e-commerce mode
    std::string colloCommercio_;   // the e-commerce parcel's code
    TInColliKestroColliResponse validazione_;  // R: the parcel's checks
    bool soloValidazione_ = false;             // W stopped at the parcel's checks: R is the answer
    TInColliKestroColliResponse risposta_;     // C: the check-in

    // The document.
    std::vector<std::pair<std::string, db::Value>> documento_;
    // Filled by Documento after its fallbacks are applied, so the later steps use these and not
    // the raw columns.
    std::string depositante_, numeroDoc_, destinatario_, valore_;
    db::Value dataDoc_;
    // What the check-in found or made.
    std::string indoc_, collo_;
    // Set by Sospensione before W starts and only read inside it, so a repeated run of W takes the
    // same decision.
    bool sospeso_ = false;
};

}  // namespace

TInColliKestroColliResponse RiceviColloKestro(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                                              TBlocchiRichiesta& blocchi, const TInColliInputColliRequest& richiesta) {
    // The object lives for this one call, which suits the references it holds and the single run
    // it is made for.
    return TIngressoColloKestro(archivi, guardie, blocchi, richiesta).Esegui();
}

// ---- Operation log ----

TOperazione OperazioneDocumentoKestro(const TInColliInputDocRequest& r, const TInColliKestroDocEntrataResponse& risposta,
                                      const platform::RegionalSettings& regional) {
    // The depositor, date and number come from the answer, so for an unknown or closed document
    // only the scanned barcode identifies the operation.
    return {.Barcode = r.SegnaDoc,
            .TipoBarcode = "DOCUMENTO",
            .Depositante = risposta.CodiceDepositante,
            .Descrizione = "SELEZIONE DOCUMENTO",
            .DataDDT = DataPerRegistro(risposta.DataDoc, regional),
            .NDDT = risposta.NumeroDoc,
            .NrColliDDT = std::to_string(risposta.NumeroPezzi)};
}

TOperazione OperazionePalletKestro(const TInColliInputPalletRequest& r, const TInColliKestroPalletResponse& risposta) {
    // The scanned label is logged even on a refusal; the pallet's code and position come from the
    // answer, which has them only when the pallet was accepted.
    return {.Barcode = r.SegnaPallet,
            .TipoBarcode = "PALLET",
            .Depositante = r.ClienteDepositante,
            .Pallet = risposta.Codice,
            .Posizione = risposta.Posizione,
            .Descrizione = "SELEZIONE PALLET"};
}

TOperazione OperazioneOrdineKestro(const TInColliInputOrdineRequest& r) {
    // Logs the order as it was entered, not the 5 characters PassoOrdineKestro takes from it, so a
    // refused entry can be found in the log too.
    return {.Barcode = r.Ordine,
            .TipoBarcode = "ORD.KESTR",
            .Depositante = r.ClienteDepositante,
            .Descrizione = "SELEZ. ORD. KESTRO"};
}

TOperazione OperazioneProdottoKestro(const TInColliInputProdColRequest& r,
                                     const TInColliKestroProdColResponse& risposta) {
    // Logs the code after the EAN translation. PassoProdottoKestro sets it before its first
    // refusal, so refused products are logged with their code as well.
    return {.Barcode = risposta.BarcodeKestro,
            .TipoBarcode = "COD.KESTR",
            .Depositante = r.ClienteDepositante,
            .Descrizione = "SELEZ. COD. KESTRO"};
}

TOperazione OperazioneColloKestro(const TInColliInputColliRequest& r, const TInColliKestroColliResponse& risposta,
                                  const platform::RegionalSettings& regional) {
    // The barcode comes from the answer because in e-commerce mode it is generated during the scan
    // and the request cannot hold it. Pallet label, position and document data come from the
    // request, where the earlier scans' results are carried.
    return {.Barcode = risposta.CodiceABarre,
            .TipoBarcode = "COLLO",
            .Depositante = r.ClienteDepositante,
            .Pallet = r.SegnaPallet,
            .Posizione = r.Posizione,
            .Descrizione = "IN. COLLO KESTRO",
            .CausaleMovCol = "INI",
            .DataDDT = DataPerRegistro(r.DataDdt, regional),
            .NDDT = r.NDdt,
            .NrColliDDT = std::to_string(r.NumeroPezzi)};
}

}  // namespace quarzel::warehouse
