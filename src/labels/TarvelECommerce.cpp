#include "labels/TarvelECommerce.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "db/Query.h"
#include "platform/Text.h"

namespace quarzel::labels {

namespace {

// ---------------------------------------------------------------------------
// The warehouse rows e-commerce packing reads. Texts are kept as stored.

// A work launch: an e-commerce order's parcels grouped into picking cartons.
struct TLanciLavorazioneData {
    enum class TStatus { sNonDefinito, sLavorazioneAperta, sPresenteFattureDep, sLavorazioneFinita };

    std::int32_t Id = 0;
    std::string Depositante;
    std::int32_t OrdineFerrant = 0;
    platform::TDateTime DataOraLancioLavorazione = 0;
    std::string CodiceDestinatario;
    TStatus Status = TStatus::sNonDefinito;

    // Invoiced to the depositor or finished: the bench packs it no more.
    bool IsChiusa() const { return Status == TStatus::sPresenteFattureDep || Status == TStatus::sLavorazioneFinita; }

    // The launch's barcode as printed on its work sheet: "SPLV" and the id.
    static std::string EncodeBarcode(std::int32_t id) { return "SPLV" + std::to_string(id); }
    // The id of a launch barcode: "SPLV" in any case, then the id in decimal
    // digits only. Blanks, signs or a hexadecimal form are a misread, not a
    // launch: they would make two different codes name one launch.
    static std::optional<std::int32_t> DecodeBarcode(std::string_view barcode);

    static TStatus StatusDaTesto(std::string_view testo);
};

std::optional<std::int32_t> TLanciLavorazioneData::DecodeBarcode(std::string_view barcode) {
    constexpr std::string_view kPrefisso = "SPLV";
    if (barcode.size() <= kPrefisso.size() || !text::SameText(barcode.substr(0, kPrefisso.size()), kPrefisso))
        return std::nullopt;
    const std::string_view numero = barcode.substr(kPrefisso.size());
    if (!std::all_of(numero.begin(), numero.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int32_t id = 0;
    const auto [fine, errore] = std::from_chars(numero.data(), numero.data() + numero.size(), id);
    if (errore != std::errc() || fine != numero.data() + numero.size()) return std::nullopt;  // beyond 32 bits
    return id;
}

TLanciLavorazioneData::TStatus TLanciLavorazioneData::StatusDaTesto(std::string_view testo) {
    testo = text::Trim(testo);
    if (text::SameText(testo, "LAVORAZIONE APERTA")) return TStatus::sLavorazioneAperta;
    if (text::SameText(testo, "PRESENTE FATTURA DEP")) return TStatus::sPresenteFattureDep;
    if (text::SameText(testo, "LAVORAZIONE FINITA")) return TStatus::sLavorazioneFinita;
    return TStatus::sNonDefinito;
}

// A picking carton of a launch (CHIUSURACARTONE 1 = closed).
struct TCartoniPkListData {
    std::int32_t Codice = 0;
    std::string SegnaPK;
    std::string CodiceDepositante;
    std::string CodiceDestinatario;
    std::int32_t CodiceOrdine = 0;
    std::int32_t ChiusuraCartone = 0;
    std::string ModelloCartone;
    double Volume = 0;
    std::int32_t CodiceLavorazione = 0;
    double Lunghezza = 0, Profondita = 0, Altezza = 0, Peso = 0;
};

// A parcel packed into a carton: one unit of its product.
struct TDettCollData {
    std::int64_t CodiceCollo = 0;
    std::string Depositante;
    std::int64_t Pallet = 0;
    std::string ProdCollo;
    std::string CodiceABarre;
    std::string CodiceABarreDep;
    std::int32_t CodiceOrdineImpegno = 0;
    std::string Destinatario;
    platform::TDateTime DataUltimaModifica = 0;
    std::int32_t Entrato = 0, Uscito = 0;
    std::int32_t Op1 = 0, Op2 = 0;
    std::string DestinatarioPrecedente;
    platform::TDateTime DataOraInizioLavorazione = 0;
    std::int32_t IdLavorazione = 0;
};

// A carton model, with the barcode printed on its flat boxes.
struct TTipiCartoniData {
    std::int32_t Codice = 0;
    std::string Modello;
    double Volume = 0;
    std::string Barcode;
    double Lunghezza = 0, Profondita = 0, Altezza = 0, Peso = 0;
};

// A depositor's product, with the measures of one unit.
struct TProdColData {
    std::string CodiceProdCollo;
    std::string CodiceDepositante;
    double Peso = 0, Larghezza = 0, Lunghezza = 0, Altezza = 0, VolumeMCB = 0;
};

// A product's EAN, by its 10-character code.
struct TKestroCodData {
    std::string Bar10;
    std::string Bdd_Barcode_EAN;
};

// ---------------------------------------------------------------------------
// Reading them, all on the worker's one snapshot: each statement is prepared
// on first use and serves every carton and parcel of the launch.

class TArchivioECommerce {
public:
    explicit TArchivioECommerce(db::Transaction& transazione) : t_(transazione) {}

    std::optional<TLanciLavorazioneData> CaricaLancio(std::int32_t id) {
        db::Query& q = Statement(lancio_, "SELECT * FROM LANCILAVORAZIONE WHERE ID=:ID");
        q.SetInteger("ID", id).Open();
        if (q.Eof()) return std::nullopt;
        TLanciLavorazioneData r;
        r.Id = q.FieldByName("ID").AsInteger();
        r.Depositante = q.FieldByName("DEPOSITANTE").AsString();
        r.OrdineFerrant = q.FieldByName("ORDINEFERRANT").AsInteger();
        r.DataOraLancioLavorazione = q.FieldByName("DATAORALANCIOLAVORAZIONE").AsDateTime();
        r.CodiceDestinatario = q.FieldByName("CODICEDESTINATARIO").AsString();
        // An archive whose launches carry no status has every launch open.
        if (q.HasField("STATUS")) r.Status = TLanciLavorazioneData::StatusDaTesto(q.FieldByName("STATUS").AsString());
        return r;
    }

    // The launch's cartons by carton code: the terminal shows them in this order.
    std::vector<TCartoniPkListData> CartoniDelLancio(std::int32_t lancio) {
        db::Query& q = Statement(cartoni_,
                                 "SELECT * FROM CARTONIPKLIST WHERE CODICELAVORAZIONE=:CODICELAVORAZIONE ORDER BY CODICE");
        std::vector<TCartoniPkListData> righe;
        for (q.SetInteger("CODICELAVORAZIONE", lancio).Open(); !q.Eof(); q.Next()) {
            TCartoniPkListData& r = righe.emplace_back();
            r.Codice = q.FieldByName("CODICE").AsInteger();
            r.SegnaPK = q.FieldByName("SEGNAPK").AsString();
            r.CodiceDepositante = q.FieldByName("CODICEDEPOSITANTE").AsString();
            r.CodiceDestinatario = q.FieldByName("CODICEDESTINATARIO").AsString();
            r.CodiceOrdine = q.FieldByName("CODICEORDINE").AsInteger();
            r.ChiusuraCartone = q.FieldByName("CHIUSURACARTONE").AsInteger();
            r.ModelloCartone = q.FieldByName("MODELLOCARTONE").AsString();
            r.Volume = q.FieldByName("VOLUME").AsDouble();
            r.CodiceLavorazione = q.FieldByName("CODICELAVORAZIONE").AsInteger();
            r.Lunghezza = q.FieldByName("LUNGHEZZA").AsDouble();
            r.Profondita = q.FieldByName("PROFONDITA").AsDouble();
            r.Altezza = q.FieldByName("ALTEZZA").AsDouble();
            r.Peso = q.FieldByName("PESO").AsDouble();
        }
        q.Close();
        return righe;
    }

    // The parcels of a carton by parcel code, so that a carton's lines come
    // in the same order at every scan.
    std::vector<TDettCollData> ColliDelCartone(std::int32_t cartone) {
        db::Query& q = Statement(colli_,
                                 "SELECT\n"
                                 "  B.*\n"
                                 "FROM\n"
                                 "  DETTPKLIST A\n"
                                 "  INNER JOIN DETTCOLL B ON\n"
                                 "  A.CODICECOLLO=B.CODICECOLLO\n"
                                 "WHERE\n"
                                 "  A.CODICECARTONE=:CODICECARTONE\n"
                                 "ORDER BY\n"
                                 "  B.CODICECOLLO");
        std::vector<TDettCollData> righe;
        for (q.SetInteger("CODICECARTONE", cartone).Open(); !q.Eof(); q.Next()) {
            TDettCollData& r = righe.emplace_back();
            r.CodiceCollo = q.FieldByName("CODICECOLLO").AsInt64();
            r.Depositante = q.FieldByName("DEPOSITANTE").AsString();
            r.Pallet = q.FieldByName("PALLET").AsInt64();
            r.ProdCollo = q.FieldByName("PRODCOLLO").AsString();
            r.CodiceABarre = q.FieldByName("CODICEABARRE").AsString();
            r.CodiceABarreDep = q.FieldByName("CODICEABARREDEP").AsString();
            r.CodiceOrdineImpegno = q.FieldByName("CODICEORDINEIMPEGNO").AsInteger();
            r.Destinatario = q.FieldByName("DESTINATARIO").AsString();
            r.DataUltimaModifica = q.FieldByName("DATAULTIMAMODIFICA").AsDateTime();
            r.Entrato = q.FieldByName("ENTRATO").AsInteger();
            r.Uscito = q.FieldByName("USCITO").AsInteger();
            r.Op1 = q.FieldByName("OP1").AsInteger();
            r.Op2 = q.FieldByName("OP2").AsInteger();
            r.DestinatarioPrecedente = q.FieldByName("DESTINATARIOPRECEDENTE").AsString();
            r.DataOraInizioLavorazione = q.FieldByName("DATAORAINIZIOLAVORAZIONE").AsDateTime();
            r.IdLavorazione = q.FieldByName("IDLAVORAZIONE").AsInteger();
        }
        q.Close();
        return righe;
    }

    // A carton model by its name or by its barcode; of two rows alike the
    // one with the lower code.
    std::optional<TTipiCartoniData> TipoCartonePerModello(const std::string& modello) {
        db::Query& q = Statement(tipoPerModello_, "SELECT * FROM TIPICARTONI WHERE MODELLO=:MODELLO ORDER BY CODICE");
        q.SetString("MODELLO", modello).Open();
        return LeggiTipoCartone(q);
    }
    std::optional<TTipiCartoniData> TipoCartonePerBarcode(const std::string& barcode) {
        db::Query& q = Statement(tipoPerBarcode_, "SELECT * FROM TIPICARTONI WHERE BARCODE=:BARCODE ORDER BY CODICE");
        q.SetString("BARCODE", barcode).Open();
        return LeggiTipoCartone(q);
    }

    std::optional<TProdColData> CaricaProdotto(const std::string& codice, const std::string& depositante) {
        db::Query& q = Statement(prodotto_,
                                 "SELECT * FROM PRODCOL WHERE CODICEPRODCOLLO=:CODICEPRODCOLLO AND "
                                 "CODICEDEPOSITANTE=:CODICEDEPOSITANTE");
        q.SetString("CODICEPRODCOLLO", codice).SetString("CODICEDEPOSITANTE", depositante).Open();
        std::optional<TProdColData> r;
        if (!q.Eof()) {
            r.emplace();
            r->CodiceProdCollo = q.FieldByName("CODICEPRODCOLLO").AsString();
            r->CodiceDepositante = q.FieldByName("CODICEDEPOSITANTE").AsString();
            r->Peso = q.FieldByName("PESO").AsDouble();
            r->Larghezza = q.FieldByName("LARGHEZZA").AsDouble();
            r->Lunghezza = q.FieldByName("LUNGHEZZA").AsDouble();
            r->Altezza = q.FieldByName("ALTEZZA").AsDouble();
            r->VolumeMCB = q.FieldByName("VOLUMEMCB").AsDouble();
        }
        q.Close();
        return r;
    }

    std::optional<TKestroCodData> CaricaKestroCod(const std::string& bar10) {
        db::Query& q = Statement(kestro_, "SELECT * FROM KESTROCOD WHERE BAR10=:BAR10");
        q.SetString("BAR10", bar10).Open();
        std::optional<TKestroCodData> r;
        if (!q.Eof()) r = TKestroCodData{q.FieldByName("BAR10").AsString(), q.FieldByName("BDD_BARCODE_EAN").AsString()};
        q.Close();
        return r;
    }

private:
    db::Query& Statement(std::unique_ptr<db::Query>& q, const char* sql) {
        if (!q) q = std::make_unique<db::Query>(t_, sql);
        return *q;
    }

    static std::optional<TTipiCartoniData> LeggiTipoCartone(db::Query& q) {
        std::optional<TTipiCartoniData> r;
        if (!q.Eof()) {
            r.emplace();
            r->Codice = q.FieldByName("CODICE").AsInteger();
            r->Modello = q.FieldByName("MODELLO").AsString();
            r->Volume = q.FieldByName("VOLUME").AsDouble();
            r->Barcode = q.FieldByName("BARCODE").AsString();
            r->Lunghezza = q.FieldByName("LUNGHEZZA").AsDouble();
            r->Profondita = q.FieldByName("PROFONDITA").AsDouble();
            r->Altezza = q.FieldByName("ALTEZZA").AsDouble();
            r->Peso = q.FieldByName("PESO").AsDouble();
        }
        q.Close();
        return r;
    }

    db::Transaction& t_;
    std::unique_ptr<db::Query> lancio_, cartoni_, colli_, tipoPerModello_, tipoPerBarcode_, prodotto_, kestro_;
};

// ---------------------------------------------------------------------------
// The packing check.

// The operator, the company and the warehouse archive, read on one snapshot
// that the worker rolls back when it ends.
TArchivioECommerce Avvia(TTarvelECommerce& worker) {
    worker.ConnettiUtente();
    worker.ConnettiDovrel();
    return TArchivioECommerce(worker.TransazioneDovrel());
}

// The launch a scanned barcode names, still open for packing.
TLanciLavorazioneData LancioAperto(TArchivioECommerce& archivio, const std::string& barcode) {
    const auto id = TLanciLavorazioneData::DecodeBarcode(barcode);
    if (!id) throw ETarvel(text::Formatta("Barcode \"%s\" non riconosciuto", {barcode}));
    auto lancio = archivio.CaricaLancio(*id);
    if (!lancio) throw ETarvel(text::Formatta("Lancio lavorazione \"%s\" non trovato in archivio", {barcode}));
    if (lancio->IsChiusa()) throw ETarvel(text::Formatta("Lancio lavorazione \"%s\" già chiuso", {barcode}));
    return *lancio;
}

// Adds units of a product to a carton's lines: a product already there
// grows, another one gets a line of its own at the end.
void AggiungiUnita(std::vector<TDettaglioCartoneDTO>& righe, const TProdottoDTO& prodotto, std::int32_t quantita) {
    auto riga = std::find_if(righe.begin(), righe.end(), [&](const auto& r) { return r.Prodotto == prodotto; });
    if (riga == righe.end())
        righe.push_back({prodotto, quantita});
    else
        riga->Quantita += quantita;
}

// The cartons the launch expects, in the order of its carton rows, each
// with its model and one line per product of its parcels. Any carton that
// cannot be packed as stored refuses the whole launch.
std::vector<TCartoneDTO> CartoniAttesi(TArchivioECommerce& archivio, const TLanciLavorazioneData& lancio) {
    // The same product comes back in many parcels: looked up once.
    std::map<std::pair<std::string, std::string>, TProdottoDTO> prodotti;  // (code, depositor)
    auto prodotto = [&](const TDettCollData& collo) -> const TProdottoDTO& {
        auto chiave = std::make_pair(collo.ProdCollo, collo.Depositante);
        if (auto p = prodotti.find(chiave); p != prodotti.end()) return p->second;
        if (!archivio.CaricaProdotto(collo.ProdCollo, collo.Depositante))
            throw ETarvel(text::Formatta("Prodotto \"%s\" non trovato in archivio", {collo.ProdCollo}));
        const auto kestro = archivio.CaricaKestroCod(collo.ProdCollo);
        return prodotti[chiave] = TProdottoDTO{collo.ProdCollo, kestro ? kestro->Bdd_Barcode_EAN : std::string()};
    };

    std::vector<TCartoneDTO> cartoni;
    for (const TCartoniPkListData& riga : archivio.CartoniDelLancio(lancio.Id)) {
        const std::vector<TDettCollData> colli = archivio.ColliDelCartone(riga.Codice);
        if (colli.empty())
            throw ETarvel(
                text::Formatta("Il lancio lavorazione ha il cartone %s senza colli collegati", {riga.SegnaPK}));
        if (text::Trim(riga.ModelloCartone).empty())
            throw ETarvel(
                text::Formatta("Il lancio lavorazione ha il cartone %s senza modello assegnato", {riga.SegnaPK}));
        const auto tipo = archivio.TipoCartonePerModello(riga.ModelloCartone);
        if (!tipo)
            throw ETarvel(text::Formatta(
                "Il lancio lavorazione ha il cartone %s con il modello \"%s\" che non è stato trovato in archivio",
                {riga.SegnaPK, riga.ModelloCartone}));

        TCartoneDTO cartone;
        cartone.Tipo = {tipo->Barcode, tipo->Modello};
        for (const TDettCollData& collo : colli) AggiungiUnita(cartone.Dettagli, prodotto(collo), 1);
        cartoni.push_back(std::move(cartone));
    }
    return cartoni;
}

// Each product of a picking with its quantity over all cartons. Counted
// wide: a terminal's quantities may add up beyond 32 bits.
std::vector<std::pair<TProdottoDTO, std::int64_t>> Totali(const std::vector<TCartoneDTO>& cartoni) {
    std::vector<std::pair<TProdottoDTO, std::int64_t>> totali;
    for (const TCartoneDTO& cartone : cartoni)
        for (const TDettaglioCartoneDTO& riga : cartone.Dettagli) {
            auto t = std::find_if(totali.begin(), totali.end(), [&](const auto& p) { return p.first == riga.Prodotto; });
            if (t == totali.end())
                totali.emplace_back(riga.Prodotto, riga.Quantita);
            else
                t->second += riga.Quantita;
        }
    return totali;
}

// The packed cartons hold the launch's products in the launch's
// quantities; which carton holds what, and the carton models, are the
// packer's choice.
bool Conforme(const std::vector<TCartoneDTO>& attesi, const std::vector<TCartoneDTO>& inviati) {
    const auto totaliAttesi = Totali(attesi);
    const auto totaliInviati = Totali(inviati);
    if (totaliAttesi.size() != totaliInviati.size()) return false;
    for (const auto& atteso : totaliAttesi) {
        auto t = std::find_if(totaliInviati.begin(), totaliInviati.end(),
                              [&atteso](const auto& p) { return p.first == atteso.first; });
        if (t == totaliInviati.end() || t->second != atteso.second) return false;
    }
    return true;
}

}  // namespace

TTarvelECommerce::TTarvelECommerce(const platform::ServerEnvironment& env) : TTarvelExecuter(env) {
    separatoreErroreUtente_ = "\r\n";
}

std::string TTarvelECommerce::Messaggio(int, const std::string& predefinito, const std::vector<std::string>& valori) {
    return text::Formatta(predefinito, valori);
}

// Every refusal reaches the terminal as written, line breaks included.

void TTarvelECommerce::ScanPkList(const TTarvelECommerceScanPkListRequest& richiesta,
                                  TTarvelECommerceScanPkListResponse& risposta) {
    try {
        TArchivioECommerce archivio = Avvia(*this);
        const TLanciLavorazioneData lancio = LancioAperto(archivio, richiesta.Barcode);
        TPickingDTO picking;
        picking.Barcode = richiesta.Barcode;
        picking.Cartoni = CartoniAttesi(archivio, lancio);
        if (picking.Cartoni.empty())
            throw ETarvel(text::Formatta("Lancio lavorazione %s senza cartoni collegati", {richiesta.Barcode}));
        risposta.Picking = std::move(picking);
    } catch (const std::exception& e) {
        risposta.SetError(e.what());
    }
}

void TTarvelECommerce::ScanTipoCartone(const TTarvelECommerceScanTipoCartoneRequest& richiesta,
                                       TTarvelECommerceScanTipoCartoneResponse& risposta) {
    try {
        TArchivioECommerce archivio = Avvia(*this);
        // An empty scan names no model, not one whose barcode was left empty.
        std::optional<TTipiCartoniData> tipo;
        if (!richiesta.Barcode.empty()) tipo = archivio.TipoCartonePerBarcode(richiesta.Barcode);
        if (!tipo) throw ETarvel(text::Formatta("Tipo cartone \"%s\" non trovato", {richiesta.Barcode}));
        risposta.TipoCartone = {tipo->Barcode, tipo->Modello};
    } catch (const std::exception& e) {
        risposta.SetError(e.what());
    }
}

void TTarvelECommerce::Conferma(const TTarvelECommerceConfermaRequest& richiesta,
                                TTarvelECommerceConfermaResponse& risposta) {
    try {
        TArchivioECommerce archivio = Avvia(*this);
        const std::string& barcode = richiesta.Picking.Barcode;
        const TLanciLavorazioneData lancio = LancioAperto(archivio, barcode);
        const std::vector<TCartoneDTO> attesi = CartoniAttesi(archivio, lancio);
        // A launch with nothing to pack was never handed to a terminal:
        // an empty packing does not confirm it.
        if (attesi.empty()) throw ETarvel(text::Formatta("Lancio lavorazione %s senza cartoni collegati", {barcode}));
        if (!Conforme(attesi, richiesta.Picking.Cartoni))
            throw ETarvel("Picking composto non conforme all'originale");
    } catch (const std::exception& e) {
        risposta.SetError(e.what());
    }
}

}  // namespace quarzel::labels
