#include "warehouse/inbound/InColliClassP.h"

#include <algorithm>
#include <array>

#include <spdlog/spdlog.h>
#include "platform/Text.h"
#include "users/KvrDBUtility.h"
#include "warehouse/core/ImpegnoOrdini.h"
#include "warehouse/inbound/ColloSpeciale.h"
#include "warehouse/inbound/IngressoCollo.h"

namespace quarzel::warehouse {

using users::CreaQuery;
using users::CreaQueryLettura;
using users::ValoreTabXDb;

namespace {

// Characters of a UTF-8 text (a terminal may send anything).
std::size_t Caratteri(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}
std::string PrimoCarattere(const std::string& s) {
    std::size_t n = s.empty() ? 0 : 1;
    while (n < s.size() && (s[n] & 0xC0) == 0x80) ++n;
    return s.substr(0, n);
}
bool Cifra(char c) { return c >= '0' && c <= '9'; }
bool IniziaCon(const std::string& s, const std::string& prefisso) { return s.compare(0, prefisso.size(), prefisso) == 0; }
std::string Tratto(const std::string& s, std::size_t posizione, std::size_t lunghezza) {  // 1-based, as the rules count
    return posizione - 1 < s.size() ? s.substr(posizione - 1, lunghezza) : std::string();
}

// A size code in the barcode lets letters follow position 14.
bool HaCodiceTaglia(const std::string& barcode) {
    static const std::array<const char*, 6> taglieA{"XS0", "S00", "M00", "L00", "XL0", "XXL"};
    static const std::array<const char*, 11> taglieB{"U00", "UNI", "0OS", "XXS", "0XS", "00S",
                                                      "00M", "00L", "0XL", "2XL", "3XL"};
    auto in = [](const auto& elenco, const std::string& t) {
        return std::find(elenco.begin(), elenco.end(), t) != elenco.end();
    };
    std::string da13 = Tratto(barcode, 13, 3), da14 = Tratto(barcode, 14, 3);
    return in(taglieA, da13) || in(taglieA, da14) || in(taglieB, da14);
}

db::Value TestoONull(const std::string& v) { return v.empty() ? db::Value::Null() : db::Value::Text(v); }
db::Value ValoreONull(const db::Value& v) {
    return v.GetType() == db::Value::Type::Text && v.AsString().empty() ? db::Value::Null() : v;
}


struct TRegoleDepositante {
    std::string coerenza, lotto, car, mask, coerenza2, car2, mask2, sigla;
};

TRegoleDepositante RegoleDepositante(db::Connection& archivio, const std::string& depositante) {
    TRegoleDepositante r;
    auto q = CreaQueryLettura(archivio);
    q->SetSQL(
        "SELECT COERENZABARCODE, LOTTOOBBLIGATORIO, VALIDAZBARCODECAR, VALIDAZBARCODEMASK, COERENZABARCODE2, "
        "VALIDAZBARCODECAR2, VALIDAZBARCODEMASK2, SIGLASEGNACARTONE FROM CLIENTIDEP WHERE CODICE=:CODICE");
    q->SetString("CODICE", depositante).Open();
    if (q->Eof()) return r;
    auto f = [&q](const char* c) { return q->FieldByName(c).AsString(); };
    r = {f("COERENZABARCODE"),  f("LOTTOOBBLIGATORIO"),  f("VALIDAZBARCODECAR"),   f("VALIDAZBARCODEMASK"),
         f("COERENZABARCODE2"), f("VALIDAZBARCODECAR2"), f("VALIDAZBARCODEMASK2"), f("SIGLASEGNACARTONE")};
    return r;
}

}  // namespace

TInColliInputColliResponse ValidaColloClassP(const TArchiviIngresso& archivi, const TInColliInputColliRequest& richiesta) {
    TInColliInputColliResponse risposta;
    const auto& testi = archivi.contesto.testi;
    const std::string& barcode = richiesta.Barcode;
    auto rifiuta = [&](const char* status, int numero, const std::vector<std::string>& valori,
                       const std::string& predefinito) {
        risposta.Status = status;
        risposta.Messaggio = testi.TestoMessaggio(kSituazioneIngresso, numero, valori, predefinito);
        return risposta;
    };
    risposta.Status = "-1";

    // 1. The depositor's barcode rules.
    TRegoleDepositante regole = RegoleDepositante(archivi.archivio, richiesta.ClienteDepositante);

    // 2. Announced, or at least known and still here.
    if (!ColloAnnunciato(archivi, barcode, risposta)) return risposta;

    // 3. Length.
    std::string lunghezza = ValoreTabXDb(archivi.archivio, "CaratteriBarcodeVornelli", 0);
    if (auto attesa = text::StrToInt(lunghezza); attesa && Caratteri(barcode) != static_cast<std::size_t>(*attesa)) {
        std::string letti = std::to_string(Caratteri(barcode));
        return rifiuta("-23", 42, {letti, lunghezza},
                       "Lettura barcode\rnon valido\r(" + letti + " caratteri" + "\r" + "anzichè " + lunghezza + ")");
    }

    // 4. First character.
    std::string iniziale = ValoreTabXDb(archivi.archivio, "CarattereInizialeBarcode", 0);
    if (!iniziale.empty()) {
        if (PrimoCarattere(barcode) != iniziale)
            return rifiuta("-25", 44, {iniziale},
                           "Lettura barcode\rnon valido\r(Il primo carattere\rdovrebbe essere \"" + iniziale + "\")");
    } else if (regole.coerenza.empty() && regole.coerenza2.empty()) {
        return rifiuta("-24", 43, {},
                       "Manca sia la\rconfigurazione della\rcoerenza barcode\rnel depositante che\rla configurazione\r"
                       "del primo carattere\rbarcode nelle\rimpostazioni");
    }

    // 5. Digits from position 14, unless a size code explains the letters.
    if (!HaCodiceTaglia(barcode)) {
        for (std::size_t posizione = 14; posizione <= barcode.size(); ++posizione) {
            if (posizione == 17 || Cifra(barcode[posizione - 1])) continue;
            std::string p = std::to_string(posizione);
            return rifiuta("-26", 45, {p}, "Lettura barcode\rnon valido\r(il " + p + "° carattere" + "\r" +
                                               "non è una cifra)");
        }
    }

    // 6. Alphabet.
    bool alfabetoValido = std::all_of(barcode.begin(), barcode.end(),
                                      [](char c) { return (c >= 'A' && c <= 'Z') || Cifra(c); });
    if (!alfabetoValido) return rifiuta("-27", 46, {}, "Lettura barcode\rnon valido");

    // 7. Not yet checked in.
    {
        auto collo = CreaQueryLettura(archivi.archivio);
        collo->Riavvia();
        collo->SetSQL("SELECT USCITO FROM DETTCOLL WHERE CODICEABARRE=:BARCODE");
        collo->SetString("BARCODE", barcode).Open();
        if (collo->Eof()) {
            risposta.TipoNumIngClassSuP = ValoreTabXDb(archivi.archivio, "TipoNumIngClassSuP", 0);
        } else {
            std::string uscito = collo->Field(0).AsString();
            if (!uscito.empty() && uscito != "0")
                return rifiuta("-28", 48, {}, "Collo già\rentrato ed\ruscito\rnon ammessi\rsecondi giri");
            return rifiuta("-28", 47, {}, "Collo già\rpresente");
        }
    }

    // 8. The depositor's prefixes.
    bool prefissoValido = true;
    if (!regole.coerenza.empty() && regole.coerenza2.empty()) prefissoValido = IniziaCon(barcode, regole.coerenza);
    if (regole.coerenza.empty() && !regole.coerenza2.empty()) prefissoValido = IniziaCon(barcode, regole.coerenza2);
    if (!regole.coerenza.empty() && !regole.coerenza2.empty())
        prefissoValido = IniziaCon(barcode, regole.coerenza) || IniziaCon(barcode, regole.coerenza2);
    if (!prefissoValido)
        return rifiuta("-29", 49, {regole.coerenza},
                       "Il barcode non\rrispetta il\rcriterio di\rcoerenza del\rdepositante:\r\"" + regole.coerenza +
                           "\"");

    // 9. The depositor's masks: at least one configured rule must pass.
    bool regola1 = !regole.car.empty() && !regole.mask.empty();
    bool regola2 = !regole.car2.empty() && !regole.mask2.empty();
    if ((regola1 || regola2) && !(regola1 && VerificaMascheraBarcode(barcode, regole.car, regole.mask)) &&
        !(regola2 && VerificaMascheraBarcode(barcode, regole.car2, regole.mask2)))
        return rifiuta("-30", 50, {},
                       "Il barcode non\rè valido\rsecondo la\rmaschera\rimpostata\rnel depositante");

    // 10. The pallet the parcel was destined for.
    if (ValoreTabXDb(archivi.archivio, "ValidazionePalletPredestinato", 0) == "1") {
        auto precarico = CreaQueryLettura(archivi.documenti);
        precarico->SetSQL("SELECT PALLET FROM COLLIQNB WHERE CODICEABARREFERRANT=:BARCODE");
        precarico->SetString("BARCODE", barcode).Open();
        std::string destinato = precarico->Eof() ? std::string() : precarico->Field(0).AsString();
        precarico->Close();
        // A parcel announced without a pallet is destined for none.
        if (!destinato.empty() && destinato != richiesta.SegnaPallet)
            return rifiuta("-31", 51, {destinato}, "Il collo\rè predestinato\ral pallet\r" + destinato);
    }

    risposta.Status = "1";
    return risposta;
}

namespace {

constexpr const char* kFlusso = "INCOLLI_P";  // the check-in's open work (TLavoriAperti)

// One check-in of a validated class-P parcel. The values of the run are
// members; each step runs only while the previous ones succeeded. Units of
// work: the document lookups (`documento_`); the warehouse unit W
// (`magazzino_`) that creates the inbound document, the product and then,
// all or nothing, the parcel with its pallet entry, history, journal and the
// record of its open work; the pre-load mark in the document archive; and
// the completion unit C (`completamento_`) with every later warehouse write
// (booking, journal row, order line, virtual line, arrival-file line) and
// the removal of the open-work record. W is the point of no return: from
// its commit on the parcel is in and the answer says so.
class TIngressoColloClassP {
public:
    TIngressoColloClassP(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie, TBlocchiRichiesta& blocchi,
                         const TStampaIngresso& stampa, const TInColliInputColliRequest& richiesta)
        : archivi_(archivi),
          testi_(archivi.contesto.testi),
          guardie_(guardie),
          blocchi_(blocchi),
          stampa_(stampa),
          richiesta_(richiesta),
          barcode_(richiesta.Barcode) {}

    TInColliInputColliResponse Esegui() {
        if (!(Documento() && Precarico() && DettagliDocumento() && FileDiArrivo() && DocumentoIngresso() &&
              Prodotto()))
            return risposta_;
        archivi_.contesto.Pausa("ingresso-prima-del-collo");
        if (!ColloEntrato(Collo(), risposta_)) return risposta_;
        archivi_.contesto.Pausa("ingresso-collo");
        if (DopoIlCollo() != TEsitoCompletamento::Completato) return risposta_;
        EtichettaSpeciale();
        risposta_.Status = "1";
        auto conteggi = ConteggiDopoIngresso(archivi_, indoc_, codiceDocumento_, barcode_, risposta_.Messaggio);
        risposta_.ColliAttesi = conteggi.attesi;
        risposta_.ColliScansionati = conteggi.letti;
        return risposta_;
    }

    // The open work a lost connection left after the parcel entered: the
    // completion as the first scan would have run it, with its values. The
    // answer's Messaggio says what the completion refused or left open, or
    // is empty when it finished.
    std::string Riprendi(const TLavoroAperto& lavoro) {
        const auto& d = lavoro.Dati;
        auto testo = [&d](const char* chiave) {
            auto* v = d.if_contains(chiave);
            return v && v->is_string() ? std::string(v->as_string()) : std::string();
        };
        collo_ = testo("collo");
        depositante_ = testo("depositante");
        progressivo_ = testo("progressivo");
        ordineCliente_ = testo("ordineCliente");
        articolo_ = testo("articolo");
        taglia_ = testo("taglia");
        rigaArrivo_ = testo("rigaArrivo");
        esitoArrivo_ = testo("esitoArrivo") == "1" ? 1 : 2;
        brennixName_ = testo("brennixName");
        lavoroAperto_ = true;
        spdlog::info("Collo {}: completamento dell'ingresso rimasto aperto", barcode_);
        if (DopoIlCollo() == TEsitoCompletamento::Completato) EtichettaSpeciale();
        return risposta_.Messaggio;
    }

private:
    bool Rifiuta(const char* status, int numero, const std::vector<std::string>& valori,
                 const std::string& predefinito) {
        risposta_.Status = status;
        risposta_.Messaggio = testi_.TestoMessaggio(kSituazioneIngresso, numero, valori, predefinito);
        return false;
    }
    std::string Testo(const db::Value& v) const { return TestoCampo(v, archivi_.contesto.regional); }

    // 1. The pre-loaded document.
    bool Documento() {
        documento_->Riavvia();
        documento_->SetSQL("SELECT * FROM DOCQNB WHERE SEGNADOC=:SEGNADOC");
        documento_->SetString("SEGNADOC", richiesta_.SegnaDoc).Open();
        if (documento_->Eof()) {
            // Nothing may be written for a document that is not there.
            return Rifiuta("-2", 1, {}, "Il documento sparato non è presente in archivio");
        }
        auto f = [this](const char* c) { return documento_->FieldByName(c); };
        codiceDocumento_ = f("CODICE").AsString();
        depositante_ = f("CODICEDEPOSITANTE").AsString();
        dataDoc_ = f("DATADOC");
        numeroDoc_ = f("NUMERODOC").AsString();
        destinatario_ = f("DESTINATARIO").AsString();
        causale_ = f("CAUSALE");
        fornitore_ = f("CODICEFORNITOREPROVENIENZA");
        cliente_ = f("CODICECLIENTEPROVENIENZA");
        valoreCollo_ = f("VALORECOLLO").AsString();
        std::replace(valoreCollo_.begin(), valoreCollo_.end(), ',', '.');
        documento_->Close();
        if (destinatario_.empty()) destinatario_ = ValoreTabXDb(archivi_.archivio, "CodDestDefault", 0);
        return true;
    }

    // 2. The pre-loaded parcel.
    bool Precarico() {
        documento_->Riavvia();
        documento_->SetSQL(
            "SELECT PROGRESSIVO,ORDINECLI,ARTICOLO,TAGLIA,CODICEABARREDEP FROM COLLIQNB WHERE "
            "(CODICEABARREFERRANT=:BARCODE) AND((STATUS IS NULL)OR(STATUS<>'11'))");
        documento_->SetString("BARCODE", barcode_).Open();
        bool trovato = !documento_->Eof();
        if (trovato) {
            auto f = [this](const char* c) { return documento_->FieldByName(c).AsString(); };
            progressivo_ = f("PROGRESSIVO");
            ordineCliente_ = f("ORDINECLI");
            articolo_ = f("ARTICOLO");
            taglia_ = f("TAGLIA");
            barcodeDepositante_ = f("CODICEABARREDEP");
        }
        documento_->Close();
        if (!trovato && ValoreTabXDb(archivi_.archivio, "CheckSuInColliDaClass", 0) == "1")
            return Rifiuta("-101", 52, {}, "Impossibile far\rentrare il collo:\rdati non\rprecaricati");
        return true;
    }

    // 3. The document's details for the inbound document.
    bool DettagliDocumento() {
        documento_->SetSQL(
            "SELECT SOSPESO, DATASCADENZA, NUMEROCARTONI, FILECARICO, ORDINE, ENTRATACONVALIDAZIONEFILEARRIVO, "
            "FILEARRIVO, ETICHETTATURA, PROTOCOLLO, DATAPROTOCOLLO, NOPROTOCOLLO, NOTE_NOPROTOCOLLO, "
            "RIFERIMENTIALTRIDOC, DATACREAZIONEDOCENTRATA, DATAARRIVOMERCE, DATAINIZIOFATTURAZIONE, "
            "NUMEROCARTONIARRIVATI, NCOLLIDOCND, NCARTONIDOCND, NUMEROINTEGRAZIONE, NUMEROPRATICAANOMALIE ,"
            "BRENNIX_NAME FROM DOCQNB WHERE CODICE=:CODICE");
        documento_->SetString("CODICE", codiceDocumento_).Open();
        if (!documento_->Eof()) {
            for (std::size_t i = 0; i < documento_->FieldCount(); ++i)
                dettagli_.emplace_back(documento_->FieldName(i), documento_->Field(i));
        }
        documento_->Close();
        sospeso_ = Dettaglio("SOSPESO").AsString() == "1";
        fileArrivo_ = Dettaglio("FILEARRIVO").AsString();
        convalidaArrivo_ = Dettaglio("ENTRATACONVALIDAZIONEFILEARRIVO").AsString() == "1" && !fileArrivo_.empty();
        brennixName_ = Dettaglio("BRENNIX_NAME").AsString();
        return true;
    }
    db::Value Dettaglio(std::string_view colonna) const {
        for (const auto& [nome, valore] : dettagli_)
            if (nome == colonna) return valore;
        return db::Value::Null();
    }

    // 4. The line of the arrival file that announces this parcel.
    bool FileDiArrivo() {
        if (!convalidaArrivo_) return true;
        // Two parcels of one item must not take the same line.
        blocchi_.Blocca(guardie_.fileArrivo, ChiaveArchivio(archivi_.archivio, {fileArrivo_}));
        const std::string righe =
            " FROM FILEDIARRIVOR R INNER JOIN FILEDIARRIVOT T ON R.IDTESTATA=T.ID WHERE (T.NOMEFILEARRIVO=:FILE) "
            "AND (R.DATAORAVALIDAZINCOLLO IS NULL) AND (COALESCE(R.ESITOVALIDAZIONE,'') NOT IN ('11','12'))";
        auto arrivo = CreaQueryLettura(archivi_.archivio);
        auto prima = [&](const std::string& condizione, const char* parametro, const std::string& valore) {
            arrivo->SetSQL("SELECT FIRST 1 R.ID" + righe + " AND " + condizione);
            arrivo->SetString("FILE", fileArrivo_).SetString(parametro, valore).Open();
            std::string id = arrivo->Eof() ? std::string() : arrivo->Field(0).AsString();
            arrivo->Close();
            return id;
        };
        rigaArrivo_ = prima("(R.BARCODEFERRANT=:BARCODE)", "BARCODE", barcode_);
        if (!rigaArrivo_.empty()) {
            esitoArrivo_ = 1;
            return true;
        }
        arrivo->SetSQL(
            "SELECT CODICEUPC, CODICEITEM FROM TODOCOD WHERE (CODICEDEPOSITANTE=:DEPOSITANTE) AND(PRODCOLLO=:ARTICOLO) "
            "AND(TAGLIA=:TAGLIA)");
        arrivo->SetString("DEPOSITANTE", depositante_).SetString("ARTICOLO", articolo_).SetString("TAGLIA", taglia_);
        arrivo->Open();
        std::string upc, item;
        if (!arrivo->Eof()) {
            upc = arrivo->FieldByName("CODICEUPC").AsString();
            item = arrivo->FieldByName("CODICEITEM").AsString();
        }
        arrivo->Close();
        if (!item.empty()) rigaArrivo_ = prima("(R.ITEM=:ITEM) AND (COALESCE(R.BARCODEFERRANT,'')='')", "ITEM", item);
        if (rigaArrivo_.empty() && !upc.empty())
            rigaArrivo_ = prima("(R.BARCODEDEP=:UPC) AND (COALESCE(R.BARCODEFERRANT,'')='')", "UPC", upc);
        if (rigaArrivo_.empty())
            return Rifiuta("-102", 53, {},
                           "Impossibile far\rentrare il collo:\rdati non\rpresenti nel\rfile di arrivo\roppure dati\r"
                           "duplicati");
        esitoArrivo_ = 2;
        return true;
    }

    // 5. The inbound document: the first parcel of a document creates it.
    bool DocumentoIngresso() {
        TColonne colonne = ColonneDocumentoIngresso(
            {depositante_, numeroDoc_, destinatario_, codiceDocumento_, dataDoc_, causale_, fornitore_, cliente_,
             sospeso_},
            [this](const char* c) { return Dettaglio(c); }, false);
        auto id = warehouse::DocumentoIngresso(archivi_, guardie_, *magazzino_, depositante_, dataDoc_, numeroDoc_,
                                               colonne);
        if (!id) return Rifiuta("-103", 54, {}, "Impossibile creare\ril documento\rdi ingresso");
        indoc_ = *id;
        return true;
    }

    // 6. The parcel's product, created on its first parcel.
    bool Prodotto() {
        if (articolo_.empty()) articolo_ = Tratto(barcode_, 4, 9);
        if (taglia_.empty()) taglia_ = Tratto(barcode_, 14, 3);
        for (int tentativo = 1;; ++tentativo) {
            try {
                if (EsisteProdotto()) return true;
                magazzino_->SetSQL(
                    "INSERT INTO PRODCOL (CODICEPRODCOLLO, CODICEDEPOSITANTE, DESCRIZIONE, OP1, OP2, ARTICOLO) "
                    "VALUES(:ARTICOLO,:DEPOSITANTE,:DESCRIZIONE,:OP,:OP,:ARTICOLO)");
                magazzino_->SetString("ARTICOLO", articolo_)
                    .SetString("DEPOSITANTE", depositante_)
                    .SetString("DESCRIZIONE", Tratto(articolo_, 1, 5) + " - " + Tratto(articolo_, 6, 4))
                    .SetString("OP", std::to_string(archivi_.contesto.operatore));
                magazzino_->ExecSQL();
                magazzino_->Commit();
                return true;
            } catch (const std::exception& e) {
                RilanciaSePersa(e);
                magazzino_->Riavvia();
                // Another terminal may have created the same product meanwhile.
                if (tentativo < kTentativiSuConflitto && EsisteProdotto()) return true;
                if (tentativo < kTentativiSuConflitto && ConflittoConAltroTerminale(e)) continue;
                spdlog::warn("Prodotto collo {} non creato: {}", articolo_, e.what());
                return Rifiuta("-104", 55, {articolo_}, "Impossibile creare\ril\rprodotto collo\r" + articolo_);
            }
        }
    }
    bool EsisteProdotto() {
        magazzino_->SetSQL("SELECT * FROM PRODCOL WHERE (CODICEPRODCOLLO=:ARTICOLO)AND(CODICEDEPOSITANTE=:DEPOSITANTE)");
        magazzino_->SetString("ARTICOLO", articolo_).SetString("DEPOSITANTE", depositante_).Open();
        bool esiste = !magazzino_->Eof();
        magazzino_->Close();
        return esiste;
    }

    // 7-10. The parcel, its pallet, its history and its journal row: one
    // unit, committed together or not at all. Parcels put on one pallet at
    // the same time may collide on the pallet's row; the unit is then run
    // again on what the other check-in committed.
    TEsitoCollo Collo() {
        return EseguiUnitaCollo(
            *magazzino_, archivi_, barcode_, [this] { return ColloNelMagazzino(); },
            [this](db::Connection& c) {
                auto q = CreaQueryLettura(c);
                q->SetSQL("SELECT 1 FROM DETTCOLL WHERE CODICEABARRE=:BARCODE");
                q->SetString("BARCODE", barcode_).Open();
                return !q->Eof();
            });
    }
    bool ColloNelMagazzino() {
        const auto& ctx = archivi_.contesto;
        db::Transaction& w = magazzino_->Transazione();
        collo_ = users::ValoreGeneratoreDb(archivi_.archivio, "CODICECOLLOCOUNTER");
        try {
            db::Query q(w,
                        "INSERT INTO DETTCOLL (CODICECOLLO,DEPOSITANTE,PALLET,PRODCOLLO,CODICEABARRE,CODICEABARREDEP,"
                        "DESTINATARIO,DATAULTIMAMODIFICA,ENTRATO,USCITO,OP1,OP2,TIPOCOLLO,CODICEDOCUMENTOINGRESSO,"
                        "VALOREMERCE,TAGLIA,INGRESSOCONDESTNOASS,SOSPESO,DATASCADENZA)\n"
                        "VALUES (:COLLO,:DEPOSITANTE,:PALLET,:ARTICOLO,:BARCODE,:BARCODEDEP,:DESTINATARIO,:OGGI,'1','0',"
                        ":OP,:OP,'A',:INDOC,:VALORE,:TAGLIA,'1',:SOSPESO,:DATASCADENZA)");
            q.SetString("COLLO", collo_)
                .SetString("DEPOSITANTE", depositante_)
                .SetParam("PALLET", TestoONull(richiesta_.Pallet))
                .SetString("ARTICOLO", articolo_)
                .SetString("BARCODE", barcode_)
                .SetString("BARCODEDEP", barcodeDepositante_.empty() ? barcode_ : barcodeDepositante_)
                .SetParam("DESTINATARIO", TestoONull(destinatario_))
                .SetParam("OGGI", db::Value::Date(platform::Now()))
                .SetString("OP", std::to_string(ctx.operatore))
                .SetString("INDOC", indoc_)
                .SetParam("VALORE", TestoONull(valoreCollo_))
                .SetParam("TAGLIA", TestoONull(taglia_))
                .SetString("SOSPESO", sospeso_ ? "1" : "0")
                .SetParam("DATASCADENZA", ValoreONull(Dettaglio("DATASCADENZA")));
            q.ExecSQL();
        } catch (const std::exception& e) {
            RilanciaInW(e);
            spdlog::warn("Collo {} non creato: {}", barcode_, e.what());
            return Rifiuta("-105", 56, {}, "Impossibile creare\ril collo sparato");
        }

        TEsitoStorico storico = StoricoEGiornale(
            w, ctx,
            {indoc_, depositante_, collo_, barcode_, articolo_, valoreCollo_, destinatario_, richiesta_.Pallet,
             Testo(dataDoc_), numeroDoc_});
        if (storico.passo == TEsitoStorico::Passo::Storico)
            return Rifiuta("-106", 57, {barcode_, indoc_}, TestoStoricoFallito(barcode_, indoc_));
        if (storico.passo == TEsitoStorico::Passo::Giornale) {
            risposta_.Status = "-107";
            risposta_.Messaggio = storico.messaggio;
            return false;
        }

        // What the parcel still needs after this unit, recorded with it.
        lavoroAperto_ = !progressivo_.empty() || !rigaArrivo_.empty() || !brennixName_.empty();
        if (lavoroAperto_) TLavoriAperti::Apri(w, LavoroAperto());
        return true;
    }
    TLavoroAperto LavoroAperto() const {
        TLavoroAperto l{kFlusso, barcode_, archivi_.contesto.operatore, {}};
        l.Dati = {{"collo", collo_},
                  {"depositante", depositante_},
                  {"progressivo", progressivo_},
                  {"ordineCliente", ordineCliente_},
                  {"articolo", articolo_},
                  {"taglia", taglia_},
                  {"rigaArrivo", rigaArrivo_},
                  {"esitoArrivo", std::to_string(esitoArrivo_)},
                  {"brennixName", brennixName_}};
        return l;
    }

    // 11-15 after the parcel is in. The warehouse writes run in the unit C,
    // committed at the end with the removal of the open-work record (also
    // after a refusal: the refusals leave what the terminals' separate units
    // keep, since a failed statement leaves nothing); the pre-load mark
    // commits in the document archive before C. A lost connection leaves C
    // uncommitted and the open work recorded: the answer says the parcel is
    // in and what is missing. False after a refusal.
    enum class TEsitoCompletamento { Completato, Rifiutato, Aperto };
    TEsitoCompletamento DopoIlCollo() {
        try {
            bool ok = Ordine() && PrecaricoEntrato() && RigaArrivoValidata();
            if (lavoroAperto_) TLavoriAperti::Chiudi(Completamento(), kFlusso, barcode_);
            if (completamento_) completamento_->Commit();
            archivi_.contesto.Pausa("ingresso-completato");
            return ok ? TEsitoCompletamento::Completato : TEsitoCompletamento::Rifiutato;
        } catch (const std::exception& e) {
            spdlog::warn("Collo {} entrato, completamento non riuscito: {}", barcode_, e.what());
            AnnullaCompletamento();
            risposta_.Status = "1";
            risposta_.Messaggio = MessaggioDaCompletare(Mancanti());
            return TEsitoCompletamento::Aperto;
        }
    }
    std::vector<std::string> Mancanti() const {
        std::vector<std::string> m;
        if (!progressivo_.empty() && !ordineCliente_.empty()) m.push_back("impegno ordine");
        if (!progressivo_.empty() && !precaricoEntrato_) m.push_back("stato precarico");
        if (!rigaArrivo_.empty()) m.push_back("file di arrivo");
        if (!brennixName_.empty()) m.push_back("etichetta SA");
        return m;
    }
    // C, started when first needed (after the order's lock, so that it sees
    // every booking to the order committed before).
    db::Transaction& Completamento() {
        if (!completamento_) completamento_ = CreaQuery(archivi_.archivio);
        return completamento_->Transazione();
    }
    void AnnullaCompletamento() {
        if (completamento_) AnnullaUnita(completamento_->Transazione());
    }

    // 11-13. The booking to the depositor's order, on the order's free
    // virtual line for the article.
    bool Ordine() {
        if (progressivo_.empty() || ordineCliente_.empty()) return true;
        std::string ordine;
        {
            auto q = CreaQueryLettura(archivi_.archivio);
            q->SetSQL("SELECT CODICE FROM ORDINI WHERE (NUMEROORDINEDEP=:NUMERO)");
            q->SetString("NUMERO", ordineCliente_).Open();
            if (q->Eof()) return true;  // not the warehouse's order: the parcel enters unbooked
            ordine = q->Field(0).AsString();
        }
        // Bookings to one order take its lines one at a time, until this
        // request's units are committed.
        blocchi_.Blocca(guardie_.ordine, ChiaveArchivio(archivi_.archivio, {ordine}));
        std::string riga;
        {
            auto q = CreaQueryLettura(archivi_.archivio);
            q->SetSQL(
                "SELECT NRIGA FROM RIGORDV WHERE (ORDINE=:ORDINE) AND(CODICECOLLO IS NULL) AND(CODICEARTICOLO LIKE "
                ":ARTICOLO) AND(VARIANTEARTICOLO LIKE :VARIANTE) AND(TAGLIAARTICOLO LIKE :TAGLIA)");
            q->SetString("ORDINE", ordine)
                .SetString("ARTICOLO", "%" + Tratto(articolo_, 1, 5) + "%")
                .SetString("VARIANTE", "%" + Tratto(articolo_, 6, 4) + "%")
                .SetString("TAGLIA", "%" + taglia_ + "%");
            q->Open();
            if (q->Eof()) return true;  // no line waits for this article
            riga = q->Field(0).AsString();
        }
        db::Transaction& c = Completamento();
        TRisultato prenotazione = CollegaColloOrdine(c, archivi_.contesto, collo_, ordine);
        if (!prenotazione.Esito)
            return Rifiuta("-108", 58, {barcode_},
                           "Impossibile impegnare\ril collo\r" + barcode_ + "\r" + "con l'ordine" + "\r" +
                               "virtuale di" + "\r" + "appartenenza");
        try {
            db::Query q(c, "UPDATE RIGORDV SET CODICECOLLO=:COLLO WHERE (ORDINE=:ORDINE) AND(NRIGA=:RIGA)");
            q.SetString("COLLO", collo_).SetString("ORDINE", ordine).SetString("RIGA", riga).ExecSQL();
        } catch (const std::exception& e) {
            RilanciaSePersa(e);
            // The failed update left nothing; the booking stays.
            spdlog::warn("Riga virtuale {} dell'ordine {} non aggiornata: {}", riga, ordine, e.what());
            return Rifiuta("-109", 59, {riga, barcode_},
                           "Impossibile settare\rla riga virtuale\r" + riga + "\r" + "con il collo" + "\r" + barcode_);
        }
        return true;
    }

    // 14. The pre-loaded parcel is in.
    bool PrecaricoEntrato() {
        if (progressivo_.empty()) return true;
        auto q = CreaQuery(archivi_.documenti);
        try {
            q->SetSQL("UPDATE COLLIQNB SET STATUS='11' WHERE PROGRESSIVO=:PROGRESSIVO");
            q->SetString("PROGRESSIVO", progressivo_).ExecSQL();
            q->Commit();
            precaricoEntrato_ = true;
            archivi_.contesto.Pausa("ingresso-precarico");
            return true;
        } catch (const std::exception& e) {
            if (db::IsLostConnection(e)) {
                try {
                    q->Transazione().Rollback();
                } catch (const std::exception&) {
                }
                throw;
            }
            spdlog::warn("Collo precaricato {} non aggiornato: {}", progressivo_, e.what());
            q->Riavvia();
            return Rifiuta("-110", 60, {progressivo_},
                           "Impossibile settare\rin quenby lo\rstatus del collo\r" + progressivo_);
        }
    }

    // 15. The arrival-file line is validated (in C).
    bool RigaArrivoValidata() {
        if (rigaArrivo_.empty()) return true;
        try {
            db::Query q(Completamento());
            if (esitoArrivo_ == 1) {
                q.SetSQL(
                    "UPDATE FILEDIARRIVOR SET DATAORAVALIDAZINCOLLO=CURRENT_TIMESTAMP, ESITOVALIDAZIONE='11' WHERE ID=:ID");
            } else {
                q.SetSQL(
                    "UPDATE FILEDIARRIVOR SET DATAORAVALIDAZINCOLLO=CURRENT_TIMESTAMP, ESITOVALIDAZIONE='12', "
                    "BARCODEFERRANT=:BARCODE WHERE ID=:ID");
                q.SetString("BARCODE", barcode_);
            }
            q.SetString("ID", rigaArrivo_).ExecSQL();
            return true;
        } catch (const std::exception& e) {
            RilanciaSePersa(e);
            spdlog::warn("Riga {} del file di arrivo non aggiornata: {}", rigaArrivo_, e.what());
            return Rifiuta("-111", 61, {}, "Impossibile settare\rnel file di\rarrivo lo\rstatus del collo");
        }
    }

    // 16. The special label of an "SA" parcel; it never refuses the parcel.
    void EtichettaSpeciale() {
        if (brennixName_.empty()) return;
        StampaColloSpeciale(archivi_.archivio, archivi_.contesto, stampa_.database, stampa_.stampante,
                            {depositante_, barcode_, brennixName_}, risposta_.Messaggio);
    }

    const TArchiviIngresso& archivi_;
    const TTestiMessaggi& testi_;
    TGuardieMagazzino& guardie_;
    TBlocchiRichiesta& blocchi_;
    const TStampaIngresso& stampa_;
    const TInColliInputColliRequest& richiesta_;
    const std::string& barcode_;
    TInColliInputColliResponse risposta_;

    std::unique_ptr<users::TQueryTransazione> documento_ = users::CreaQueryLettura(archivi_.documenti);
    std::unique_ptr<users::TQueryTransazione> magazzino_ = CreaQuery(archivi_.archivio);  // unit W
    std::unique_ptr<users::TQueryTransazione> completamento_;                            // unit C

    // The document.
    std::string codiceDocumento_, depositante_, numeroDoc_, destinatario_, valoreCollo_;
    db::Value dataDoc_, causale_, fornitore_, cliente_;
    std::vector<std::pair<std::string, db::Value>> dettagli_;
    bool sospeso_ = false;
    bool convalidaArrivo_ = false;
    std::string fileArrivo_, brennixName_;
    // The pre-loaded parcel.
    std::string progressivo_, ordineCliente_, articolo_, taglia_, barcodeDepositante_;
    // What the check-in made or found.
    std::string rigaArrivo_;
    int esitoArrivo_ = 0;  // 1 matched by the warehouse barcode, 2 by item or depositor barcode
    std::string indoc_, collo_;
    bool lavoroAperto_ = false;      // W recorded open work, which C removes
    bool precaricoEntrato_ = false;  // the pre-load mark committed
};

}  // namespace

TInColliInputColliResponse IngressoColloClassP(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                                               TBlocchiRichiesta& blocchi, const TStampaIngresso& stampa,
                                               const TInColliInputColliRequest& richiesta) {
    return TIngressoColloClassP(archivi, guardie, blocchi, stampa, richiesta).Esegui();
}

TInColliInputColliResponse RiceviColloClassP(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                                             TBlocchiRichiesta& blocchi, const TStampaIngresso& stampa,
                                             const TInColliInputColliRequest& richiesta) {
    // A second scan of the barcode waits until the first has committed, and
    // is then refused by the validation as already present.
    BloccaBarcode(archivi, guardie, blocchi, richiesta.Barcode);
    // What a lost connection left open after the parcel entered is finished
    // first; the scan then answers as the validation says ("already present").
    std::string ripresa = RiprendiIngressoClassP(archivi, guardie, blocchi, stampa, richiesta);
    TInColliInputColliResponse validazione = ValidaColloClassP(archivi, richiesta);
    if (!ripresa.empty()) validazione.Messaggio += "\r" + ripresa;
    if (validazione.Status != "1") return validazione;
    return IngressoColloClassP(archivi, guardie, blocchi, stampa, richiesta);
}

std::string RiprendiIngressoClassP(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                                   TBlocchiRichiesta& blocchi, const TStampaIngresso& stampa,
                                   const TInColliInputColliRequest& richiesta) {
    auto lavoro = guardie.lavoriAperti.Trova(archivi.archivio, kFlusso, richiesta.Barcode);
    if (!lavoro) return {};
    // The work is the first scan's: its operator's.
    TContestoMagazzino contesto{lavoro->Operatore, archivi.contesto.testi, archivi.contesto.regional,
                                archivi.contesto.pause};
    TArchiviIngresso primo{archivi.archivio, archivi.documenti, contesto};
    return TIngressoColloClassP(primo, guardie, blocchi, stampa, richiesta).Riprendi(*lavoro);
}

}  // namespace quarzel::warehouse
