/*
 * Does the in-memory work around a shipment: collecting messages with severity flags, filling
 * label text templates, and moving parties into and out of a shipment header. A label goes through
 * Carica, then Clear, which copies the template into the working text, then the tag replacements,
 * and GetStr hands out the result; another Clear starts the next label without reading the file
 * again. The aggregates reset by cascade, a container clearing the aggregates it holds. The party
 * setters copy values and keep no pointer to the party passed in, so it may go away afterwards.
 */
#include "shipments/data/FerrantClasses.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"

namespace quarzel::shipments {

int CodiceUtenteDi(PDataModuleFerrant dataModule) { return dataModule ? dataModule->GetNumUser() : 0; }

// The bool is the only sign of success: errore is written on failure alone and keeps its old text
// otherwise. Only exceptions derived from std::exception are turned into text; anything else
// thrown passes through.
bool Esegui(const std::function<void()>& scrittura, std::string& errore) {
    try {
        scrittura();
        return true;
    } catch (const std::exception& e) {
        errore = e.what();
        return false;
    }
}

// The severity is read before the item moves into the list, because the move leaves the pointer
// empty. The argument must therefore not be null.
void TNotifiche::Add(std::unique_ptr<TNotifica> notifica) {
    switch (notifica->Severita) {
        case TSeveritaNotifica::snInformation: FlagInformation = true; break;
        case TSeveritaNotifica::snWarning: FlagWarning = true; break;
        case TSeveritaNotifica::snError: FlagError = true; break;
    }
    items_.push_back(std::move(notifica));
}

void TNotifiche::Add(TSeveritaNotifica severita, std::string testo) {
    Add(std::make_unique<TNotifica>(TNotifica{severita, std::move(testo)}));
}

void TNotifiche::Clear() {
    items_.clear();
    // Add only ever raises the flags, so they have to fall together with the items, or an empty
    // list would still report an error.
    FlagInformation = FlagWarning = FlagError = false;
}

// Appends to lines without emptying it first, so the texts of several lists can be gathered in one
// vector.
void TNotifiche::GetLines(std::vector<std::string>& lines) const {
    for (const auto& n : items_) lines.push_back(n->Testo);
}

void TNotifiche::GetLines(TSeveritaNotifica severita, std::vector<std::string>& lines) const {
    for (const auto& n : items_)
        if (n->Severita == severita) lines.push_back(n->Testo);
}

std::string TNotifiche::GetText() const {
    std::string out;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += "\r\n";
        out += items_[i]->Testo;
    }
    return out;
}

bool TReportTXT::Carica(const std::string& fileName, std::string& errore) {
    std::error_code ec;
    // With the error_code overload a failed lookup counts as not found instead of throwing. A
    // directory is refused here as well.
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        errore = "Report \"" + fileName + "\" non trovato";
        return false;
    }
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // A file that could not be opened has its stream failed without end of file and stops here. An
    // empty file passes and becomes an empty template.
    if (!in && !in.eof()) {
        errore = "Report \"" + fileName + "\" non trovato";
        return false;
    }
    modello_ = content.str();
    // A byte-order mark says how the file was saved: UTF-8 (the mark is no
    // part of the label) or UTF-16 (a Windows editor's "Unicode"), which
    // is converted; the printer then gets UTF-8 like from any other template.
    bool convertito = false;
    if (modello_.starts_with("\xEF\xBB\xBF")) {
        modello_.erase(0, 3);
    } else if (modello_.starts_with("\xFF\xFE") || modello_.starts_with("\xFE\xFF")) {
        try {
            // The two mark bytes are skipped, and the first gives the byte order: FF FE is
            // little-endian and passes true, FE FF passes false.
            modello_ = text::Utf8DaUtf16(std::string_view(modello_).substr(2), modello_[0] == '\xFF');
        } catch (const std::exception&) {
            // The raw UTF-16 bytes are dropped, so a later Clear cannot copy them into the working
            // text.
            modello_.clear();
            errore = "Report \"" + fileName + "\" non leggibile (UTF-16)";
            return false;
        }
        convertito = true;
    }
    // Templates are kept as UTF-8; one saved by a Windows editor in its
    // Western code page is read as such.
    if (!convertito && !text::Utf8Valido(modello_)) {
        modello_ = text::Utf8DaWindows1252(modello_);
        convertito = true;
    }
    // One ^CI anywhere in the template stops the insertion for all its labels. Otherwise the
    // search goes on 8 characters after each ^XA, 3 for ^XA itself and 5 for the ^CI28 just put
    // in.
    if (convertito) {
        // Such a label template told the printer nothing of its code page;
        // now that it is UTF-8 each label says so (^CI28), so the accented
        // letters print as they were meant.
        if (modello_.find("^CI") == std::string::npos)
            for (auto at = modello_.find("^XA"); at != std::string::npos; at = modello_.find("^XA", at + 8))
                modello_.insert(at + 3, "^CI28");
    }
    return true;
}

// The order of the list matters when one tag begins another: with #A before #AB, the text #AB
// becomes the value of #A followed by B. Longer tags must come first.
void TReportTXT::SetVariabili(const std::vector<std::pair<std::string, std::string>>& valori) {
    std::string out;
    out.reserve(lavoro_.size());
    std::size_t i = 0;
    while (i < lavoro_.size()) {
        // An empty tag would match at every place and advance by nothing, so the loop would never
        // end; it is skipped here.
        const auto trovato = std::find_if(valori.begin(), valori.end(), [&](const auto& v) {
            return !v.first.empty() && lavoro_.compare(i, v.first.size(), v.first) == 0;
        });
        if (trovato == valori.end()) {
            out += lavoro_[i++];
            continue;
        }
        out += trovato->second;
        i += trovato->first.size();
    }
    lavoro_ = std::move(out);
}

// The search runs on the old text while the result grows apart, so a value containing its own tag
// is not replaced again. A later call with another tag does search the values put in before. An
// empty tag returns at once, since it would be found forever at the same place.
void TReportTXT::SetVariabile(const std::string& tag, const std::string& testo) {
    if (tag.empty()) return;
    std::string out;
    out.reserve(lavoro_.size());
    std::size_t from = 0;
    for (std::size_t at; (at = lavoro_.find(tag, from)) != std::string::npos; from = at + tag.size())
        out.append(lavoro_, from, at - from).append(testo);
    out.append(lavoro_, from, std::string::npos);
    lavoro_ = std::move(out);
}

void TSoggettoDati::Clear() {
    Campi.Clear();
    Nazione.Clear();
}

// The country record and the code in the party's fields change together here, so the two agree
// after either branch.
void TSoggettoDati::SetNazione(const TNazioniRecord* nazione) {
    if (nazione) {
        Nazione = *nazione;
        Campi.Nazione = nazione->Codice;
    } else {
        Nazione.Clear();
        Campi.Nazione = "";
    }
}

void TTerminalDati::Clear() {
    Campi.Clear();
    Reparto.Clear();
    ProfiloViaggio.Clear();
    Corrispondente.Clear();
}

// A date in 2024 gives 24 and one in 2005 gives 5. The two markers for a missing date are caught
// before decoding, and their 0 is also what a date in 2000 gives.
std::int16_t AnnoDueCifre(TDateTime data) {
    if (data == 0 || data == -1) return 0;
    int y, m, d;
    platform::DecodeDate(data, y, m, d);
    return static_cast<std::int16_t>(y % 100);
}

// The constructor and Nuovo both rely on this list, so a member added to the class must be added
// here too, or it carries values over from the previous shipment.
void TSpedizDati::Clear() {
    Campi.Clear();
    NazioneDest.Clear();
    NazioneMitt.Clear();
    NazioneDestCodiceTerm.clear();
    NazioneMittCodiceTerm.clear();
    Reparto.Clear();
    Resa.Clear();
    TipoImballo.Clear();
    TipoPallet.Clear();
    TipoSecondaUDM.Clear();
    DivisaMerce.Clear();
    TipoMerce.Clear();
    Tariffa.Clear();
    DivisaContrassegno.Clear();
    TipoIncasso.Clear();
    TipoNote1.Clear();
    TipoNote2.Clear();
    LineaDovrel.Clear();
    VariazioneDiDestinazione.Clear();
    Committente.Clear();
    TerminalPartenza.Clear();
    TerminalArrivo.Clear();
}

// Clear has to run first, as it would wipe the status and the dates set after it.
void TSpedizDati::Nuovo(TDateTime data) {
    Clear();
    Campi.Status = TSpedizStatus::ssEntrante;
    Campi.DataCompetenza = data;
    Campi.AnnoCompetenza = AnnoDueCifre(data);
}

// Copies no mobile number, so a party read back through GetMittente has that field cleared.
void TSpedizDati::SetMittente(const TSoggettoDati* s) {
    auto& c = Campi;
    if (!s) {
        c.IdMittente = 0;
        c.CodiceMittente = c.Mitt_RagSoc = c.Mitt_Indirizzo = c.Mitt_Citta = c.Mitt_Cap = "";
        c.Mitt_Provincia = c.Mitt_Nazione = c.Mitt_Telefono = c.Mitt_EMail = c.Mitt_Referente = "";
        NazioneMitt.Clear();
        return;
    }
    const auto& p = s->Campi;
    c.IdMittente = p.Id;
    c.CodiceMittente = p.Codice;
    c.Mitt_RagSoc = p.RagSoc;
    c.Mitt_Indirizzo = p.Indirizzo;
    c.Mitt_Citta = p.Citta;
    c.Mitt_Cap = p.Cap;
    c.Mitt_Provincia = p.Provincia;
    c.Mitt_Nazione = p.Nazione;
    c.Mitt_Telefono = p.Telefono;
    c.Mitt_EMail = p.EMail;
    c.Mitt_Referente = p.Referente;
    NazioneMitt = s->Nazione;
}

void TSpedizDati::SetDestinatario(const TSoggettoDati* s) {
    auto& c = Campi;
    if (!s) {
        c.IdDestinatario = 0;
        c.CodiceDestinatario = c.Dest_RagSoc = c.Dest_Indirizzo = c.Dest_Citta = c.Dest_Cap = c.Dest_Provincia =
            c.Dest_Nazione = c.Dest_TelUff = c.Dest_TelCell = c.Dest_Referente = c.Mail_Destinatario = "";
        NazioneDest.Clear();
        return;
    }
    const auto& p = s->Campi;
    c.IdDestinatario = p.Id;
    c.CodiceDestinatario = p.Codice;
    c.Dest_RagSoc = p.RagSoc;
    c.Dest_Indirizzo = p.Indirizzo;
    c.Dest_Citta = p.Citta;
    c.Dest_Cap = p.Cap;
    c.Dest_Provincia = p.Provincia;
    c.Dest_Nazione = p.Nazione;
    c.Dest_TelUff = p.Telefono;     // cut to 16 characters
    c.Dest_TelCell = p.Cellulare;   // cut to 16 characters
    c.Dest_Referente = p.Referente;
    c.Mail_Destinatario = p.EMail;
    NazioneDest = s->Nazione;
}

// The party is cleared first because the header holds only part of its fields; the rest would
// otherwise keep the values of whoever was in it before.
void TSpedizDati::GetMittente(TSoggettoDati& s) const {
    s.Clear();
    const auto& c = Campi;
    auto& p = s.Campi;
    p.Id = c.IdMittente;
    p.Codice = c.CodiceMittente;
    p.RagSoc = c.Mitt_RagSoc;
    p.Indirizzo = c.Mitt_Indirizzo;
    p.Citta = c.Mitt_Citta;
    p.Cap = c.Mitt_Cap;
    p.Provincia = c.Mitt_Provincia;
    p.Nazione = c.Mitt_Nazione;
    p.Telefono = c.Mitt_Telefono;
    p.EMail = c.Mitt_EMail;
    p.Referente = c.Mitt_Referente;
    s.Nazione = NazioneMitt;
}

void TSpedizDati::GetDestinatario(TSoggettoDati& s) const {
    s.Clear();
    const auto& c = Campi;
    auto& p = s.Campi;
    p.Id = c.IdDestinatario;
    p.Codice = c.CodiceDestinatario;
    p.RagSoc = c.Dest_RagSoc;
    p.Indirizzo = c.Dest_Indirizzo;
    p.Citta = c.Dest_Citta;
    p.Cap = c.Dest_Cap;
    p.Provincia = c.Dest_Provincia;
    p.Nazione = c.Dest_Nazione;
    p.Telefono = c.Dest_TelUff;
    p.Cellulare = c.Dest_TelCell;
    p.EMail = c.Mail_Destinatario;
    p.Referente = c.Dest_Referente;
    s.Nazione = NazioneDest;
}

// Only the id and code in the header fields change; the full Committente aggregate is left as it
// was. The explicit str() gives both branches of the conditional the same type.
void TSpedizDati::SetCommittente(const TSoggettoDati* s) {
    Campi.IdCommittente = s ? s->Campi.Id : 0;
    Campi.CodiceCommittente = s ? s->Campi.Codice.str() : std::string();
}

void TSpedizDati::SetVariazioneDiDestinazione(const TSoggettoDati* s) {
    Campi.IdVariazioneDiDestinazione = s ? s->Campi.Id : 0;
    Campi.VariazioneDiDestinazione = s ? s->Campi.Codice.str() : std::string();
}

void TSpedizioneDati::Clear() {
    Testata.Clear();
    Righe.Clear();
    DatiDiConsegna.Clear();
}

// Testata clears itself inside Nuovo, so only the rows and delivery options need emptying here.
void TSpedizioneDati::Nuovo(TDateTime data) {
    Testata.Nuovo(data);
    Righe.Clear();
    DatiDiConsegna.Clear();
}

}  // namespace quarzel::shipments
