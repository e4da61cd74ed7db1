/*
 * Requests one GLS parcel label per label row and stores on each row the label as received and a
 * copy with extra fields drawn on it. CaricaDati turns the loaded shipment into a request, and
 * Stampa sends it, checks the reply and copies parcel numbers and scripts to the rows by position.
 * The request is present only after a complete load, which is how Stampa knows it may send. The
 * parcel numbers reach the database through AggiornaRigheSpedizione. The free functions fit names,
 * references and label scripts to the form the request and the label need.
 */
#include "labels/StampaTarvelGLSNL.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include "labels/CopieCorrieri.h"
#include "labels/StampaTarvelGenerica.h"
#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"

namespace quarzel::labels {

namespace {

const char* const kPrefisso = "GLS NL - ";

// The characters of a UTF-8 text, one string each.
std::vector<std::string> Caratteri(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 1;
        // The first byte tells how many bytes the character takes, so "é" (C3 A9) counts as one
        // column, not two. If the text ends in the middle of a character, substr returns the bytes
        // that are left and the loop ends.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string Unisci(const std::vector<std::string>& c, std::size_t da, std::size_t a) {
    std::string out;
    for (std::size_t i = da; i < a && i < c.size(); ++i) out += c[i];
    return out;
}

bool Rompe(const std::string& c) { return c == "\t" || c == " " || c == "-" || c == "."; }
bool Virgolette(const std::string& c) { return c == "'" || c == "\""; }

// Word wrap at `colonne` columns with CR LF, the way the names were always
// wrapped: a line ends after its last breaking character within the
// columns (outside quotes; never the line's first character); a run
// without one is not broken; breaking characters at the very end add no
// empty line.
std::string AVaCapo(const std::string& testo, std::size_t colonne) {
    const auto riga = Caratteri(testo);
    const std::size_t n = riga.size();
    std::string risultato;
    std::size_t col = 1, pos = 0, inizio = 0;
    std::ptrdiff_t rottura = -1;
    std::string virgoletta;
    while (pos < n) {
        const std::string& c = riga[pos];
        if (Rompe(c)) {
            if (virgoletta.empty()) rottura = static_cast<std::ptrdiff_t>(pos);
        } else if (Virgolette(c)) {
            if (c == virgoletta)
                virgoletta.clear();
            else if (virgoletta.empty())
                virgoletta = c;
        }
        ++pos;
        ++col;
        // col starts at 1, so with 30 columns it passes the limit once 30 characters of the first
        // line are read. While a quote is open no break is recorded and no wrap happens, so after
        // an apostrophe that is never closed the rest of the text stays in one piece.
        if (virgoletta.empty() && col > colonne && rottura > static_cast<std::ptrdiff_t>(inizio)) {
            const auto fine = static_cast<std::size_t>(rottura);
            col = pos - fine;
            risultato += Unisci(riga, inizio, fine + 1);
            // The look for further text starts where reading stopped, not at the break. A text of
            // exactly 30 characters containing a space also gets here, but dopo then equals n, no
            // CR LF is added and the text comes back whole.
            std::size_t dopo = pos;
            if (!Virgolette(c))
                while (dopo < n && Rompe(riga[dopo])) ++dopo;
            if (dopo < n) risultato += "\r\n";
            inizio = fine + 1;
            rottura = static_cast<std::ptrdiff_t>(inizio);
            pos = inizio;
        }
    }
    return risultato + Unisci(riga, inizio, n);
}

}  // namespace

// Splits a text into two names of at most 30 characters, at a word end where there is one. "Alfa
// Beta Gamma Delta Epsilon Zeta" wraps after the space that is its 30th character; that breaking
// character is dropped, giving "Alfa Beta Gamma Delta Epsilon" and "Zeta". Without a wrap the text
// is cut by count, so a single word of 35 characters gives 30 and 5. Both cuts count characters,
// so no UTF-8 sequence is split.
std::pair<std::string, std::string> Nomi30(const std::string& testo) {
    const std::string piatto = text::SuUnaRiga(testo);
    const std::string avvolto = AVaCapo(piatto, 30);
    const auto a = avvolto.find("\r\n");
    if (a == std::string::npos) {
        const auto c = Caratteri(piatto);
        return {Unisci(c, 0, 30), c.size() > 30 ? Unisci(c, 30, 60) : std::string()};
    }
    const auto prima = Caratteri(avvolto.substr(0, a));
    const auto dopo = Caratteri(avvolto.substr(a + 2));
    return {Unisci(prima, 0, prima.empty() ? 0 : prima.size() - 1), Unisci(dopo, 0, 30)};
}

// Keeps what follows the last dot: "A.1.27" gives "27". A text without a dot is returned whole,
// and one ending in a dot gives an empty reference.
std::string RiferimentoGLS(const std::string& idTravont) {
    const auto punto = idTravont.rfind('.');
    return punto == std::string::npos ? idTravont : idTravont.substr(punto + 1);
}

std::string EtichettaCustomGLSNL(const std::string& zpl, const std::string& codiceCartone,
                                 const std::string& listaReplica) {
    // find_last_of matches any one of the three characters, so in a script that ends with ^XZ it
    // finds the Z, and two places back is the caret. In "^XA^XZ" the Z is at 5 and the new fields
    // go in at 3, ahead of the end command. A script too short to have anything before ^XZ is
    // returned unchanged.
    const auto ultimo = zpl.find_last_of("^XZ");
    if (ultimo == std::string::npos || ultimo < 3) return zpl;
    const auto dove = ultimo - 2;
    std::string aggiunta = "^FO050,1200^ACN,90,50^FD" + DatoEtichetta(codiceCartone) + "^FS\r\n";
    if (!listaReplica.empty()) {
        // A list code that reads as a number is printed in plain digits; any other code is printed
        // as it stands.
        const auto numero = text::StrToInt(listaReplica);
        aggiunta += "^FO650,1170^GB133,100,1^FS\r\n^FO650,1180^FB133,1,0,C,0^A0N,26,33^FDList^FS\r\n"
                    "^FO650,1220^FB133,1,0,C,0^A0N,40,40^FD" +
                    DatoEtichetta(numero ? std::to_string(*numero) : listaReplica) + "^FS";
    }
    return zpl.substr(0, dove) + aggiunta + zpl.substr(dove);
}

// ---------------------------------------------------------------------------

TStampaTarvelGLSNL::~TStampaTarvelGLSNL() = default;

// Stores the parcel number together with the printed flags. The parameter names must stay equal to
// those bound in AggiornaRigheSpedizione.
std::string TStampaTarvelGLSNL::SQLAggiornaRighe() const {
    return "UPDATE RSPEDIZ SET\nSTAMPATAETICHETTA=1,\nETICHETTATIPOTARVEL=1,\nNUMEROCOLLODP=:NUMEROCOLLODP\nWHERE\n"
           "  CODICESPEDIZ=:CODICESPEDIZ\n  AND\n  NRIGA=:NRIGA";
}

bool TStampaTarvelGLSNL::Inizializza() {
    if (!TStampaTarvel::Inizializza()) return false;
    MyGLSUsername = DataModule->GetRestGLSNL_MyGLSUsername();
    MyGLSPassword = DataModule->GetRestGLSNL_MyGLSPassword();
    MyGLSCustomerNo = DataModule->GetRestGLSNL_MyGLSCustomerNo();
    APIVersion = DataModule->GetRestGLSNL_VersioneAPI();
    APIKey = DataModule->GetRestGLSNL_APIKey();
    DirSto = DataModule->GetRestGLSNL_DirSto();
    DensitaEtic = DataModule->GetRestGLSNL_DensitaEtic();
    bool ok = true;
    auto manca = [&](bool vuoto, const char* testo) {
        if (!vuoto) return;
        Segnala(std::string(kPrefisso) + testo);
        ok = false;
    };
    manca(MyGLSUsername.empty(), "MyGLS Username non impostato");
    manca(MyGLSPassword.empty(), "MyGLS Password non impostata");
    manca(APIKey.empty(), "API Key non impostata");
    for (auto& problema : ProblemiCartellaCopie(DirSto, kPrefisso)) {
        Segnala(std::move(problema));
        ok = false;
    }
    return ok;
}

bool TStampaTarvelGLSNL::CaricaSpedizione(std::int32_t idSpedizione) {
    if (!TStampaTarvel::CaricaSpedizione(idSpedizione)) return false;
    zembraT_.Trasportatore = TZembraTrasportatore::etcGLSNL;
    // A line connection that fails to open stops the load. The order and the CRM record are
    // optional: each is read only if its database is open, and the result of the read is not
    // checked.
    if (!ApriConnessioniLinea()) return false;
    if (DovrelAperto()) CaricaOrdineDovrel();
    if (CRMAperto()) CaricaPraticaCRM();
    return true;
}

bool TStampaTarvelGLSNL::CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz) {
    if (!TStampaTarvel::CompilaRiga(riga, rspediz)) return false;
    // The row is marked completed already at load. Stampa hands the rows to the base print only
    // after the service has accepted the request and returned all the labels.
    riga.Esito = "000 - Completato";
    riga.Shipment_Number = pratica_.Prog_Nr;
    return true;
}

bool TStampaTarvelGLSNL::CaricaDati(std::int32_t idSpedizione) {
    richiesta_.reset();
    if (!TStampaTarvel::CaricaDati(idSpedizione)) return false;

    // Weights must be present on all rows or on none: one weightless row out of three is refused,
    // three out of three pass. The small tolerance treats a floating point value next to zero as
    // no weight.
    std::size_t senzaPeso = 0;
    for (std::size_t i = 0; i < zembraR_.Count(); ++i)
        if (std::fabs(zembraR_.Get_Items(i)->Peso) <= 1e-12) ++senzaPeso;
    if (senzaPeso != 0 && senzaPeso != zembraR_.Count()) {
        Segnala(std::string(kPrefisso) + "Dati non validi");
        Segnala("Alcune righe hanno il peso, altre no");
        return false;
    }

    return Passo([&] {
        carriers::TCreateLabelRequestDTO r;
        r.username = MyGLSUsername;
        r.password = MyGLSPassword;
        r.shiptype = carriers::TShiptType::stParcel;
        r.customerNo = MyGLSCustomerNo;
        r.trackingLinkType = carriers::TTrackingLinkType::tltShipmentLevel;
        r.labelType = DensitaEtic == 1 ? carriers::TLabelType::ltZpl300 : carriers::TLabelType::ltZpl;
        r.reference = RiferimentoGLS(spediz_.Id_Travont.str());

        auto& d = r.addresses.deliveryAddress;
        const auto [nome1, nome2] = Nomi30(zembraT_.Dest_RagSoc.str());
        d.name1 = nome1;
        d.name2 = nome2;
        d.street = zembraT_.Dest_Via.str();
        d.zipCode = zembraT_.Dest_Cap.str();
        d.city = zembraT_.Dest_Citta.str();
        d.countryCode = zembraT_.Dest_Nazione.str();
        d.contact = spediz_.Dest_Referente.str();
        d.phone = spediz_.Dest_TelCell.str();
        d.email = spediz_.Mail_Destinatario.str();

        const auto [info1, info2] = Nomi30(spediz_.Note1);
        for (std::size_t i = 0; i < zembraR_.Count(); ++i) {
            const auto& riga = *zembraR_.Get_Items(i);
            carriers::TUnitsDTO u;
            u.weight = riga.Peso;
            u.unitId = riga.CodiceCartone.str();
            u.additionalInfo1 = info1;
            u.additionalInfo2 = info2;
            if (i < righe_.Count()) {
                const auto& rs = righe_[i];
                // Dimensions are sent only when all three are known. Rounding to whole numbers
                // sends halves to the even neighbour in the default mode, so 12.5 becomes 12 and
                // 13.5 becomes 14.
                if (rs.Larghezza != 0 && rs.Lunghezza != 0 && rs.Altezza != 0) {
                    carriers::TDimensionsDTO dim;
                    dim.width = static_cast<std::int32_t>(std::nearbyint(rs.Larghezza));
                    dim.length = static_cast<std::int32_t>(std::nearbyint(rs.Lunghezza));
                    dim.height = static_cast<std::int32_t>(std::nearbyint(rs.Altezza));
                    u.dimensions = dim;
                }
            }
            r.units.push_back(std::move(u));
        }
        // Assigned last, so an exception while filling the request leaves none for Stampa to send.
        richiesta_ = std::move(r);
        return true;
    });
}

bool TStampaTarvelGLSNL::Stampa() {
    risposta_.emplace();
    if (!richiesta_) {
        // Nothing is sent for a shipment whose load did not complete.
        Segnala(std::string(kPrefisso) + "Dati della spedizione non caricati");
        return false;
    }
    DataOraFileRif = platform::Now();
    if (!servizio_) {
        servizio_ = std::make_unique<carriers::TGlsNLRestService>(
            carriers::TGlsNLRestService::DaAmbiente(DataModule->Ambiente()));
        servizio_->ModalitaConsole = ModalitaConsole;
        servizio_->APIVersion = APIVersion == 1 ? carriers::TAPIVersion::avProduction : carriers::TAPIVersion::avTest;
        servizio_->ApiKey = APIKey;
    }
    auto copia = [this](const char* nome) {
        return [this, nome](const std::string& json) {
            const std::string percorso = PercorsoCopia(DirSto, spediz_.IdSpedizione, DataOraFileRif, nome);
            if (!ScriviCopia(percorso, json))
                throw Exception("Impossibile scrivere il file \"" + percorso + "\"");
        };
    };
    servizio_->BeforeExecute = copia("CreateLabelRequest");
    servizio_->AfterExecute = copia("CreateLabelResponse");
    try {
        servizio_->CreateLabel(*richiesta_, *risposta_);
    } catch (const std::exception& e) {
        Segnala(std::string(kPrefisso) + "Comunicazione fallita con servizio web");
        Segnala(e.what());
        return false;
    }
    if (risposta_->error) {
        Segnala(std::string(kPrefisso) + "Risposta negativa dal servizio web");
        Segnala(risposta_->message);
        if (risposta_->HasErrors()) {
            std::vector<std::string> righe;
            risposta_->GetErrors(righe);
            for (auto& r : righe) Segnala(std::move(r));
        }
        return false;
    }
    const auto& unita = risposta_->units;
    // The request's units were built in row order and the reply is read back by the same index, so
    // a different count is refused before any row changes.
    if (unita.size() != zembraR_.Count()) {
        Segnala(text::Formatta(std::string(kPrefisso) + "Il servizio ha risposto con %d etichette a fronte di %d richieste",
                               {std::to_string(unita.size()), std::to_string(zembraR_.Count())}));
        return false;
    }
    const std::string lista = zembraT_.CodiceListaPrelievoReplica.str();
    for (std::size_t i = 0; i < unita.size(); ++i) {
        auto& riga = *zembraR_.Get_Items(i);
        // One number, cut to 30 characters, goes to both lists: righe_ feeds the update of the
        // shipment rows, and the label row carries it to the base print.
        const std::string numero(text::PrimiCaratteri(unita[i].unitNo, 30));
        if (i < righe_.Count()) righe_[i].NumeroColloDP = numero;
        riga.Numero_Segna_Collo = numero;
        riga.Report_Etichetta = unita[i].label;
        riga.Report_Custom = EtichettaCustomGLSNL(unita[i].label, riga.CodiceCartone.str(), lista);
    }
    return TStampaTarvel::Stampa();
}

// Writes the numbers that Stampa has put in righe_, so it has to run after they are assigned. One
// query serves all the rows, with its three parameters bound again before each execution.
bool TStampaTarvelGLSNL::AggiornaRigheSpedizione(std::string& errore) {
    return shipments::Esegui(
        [&] {
            // Built on the write unit of this print, whichever it is.
            db::Query aggiorna(TransactionScrittura(), SQLAggiornaRighe());
            for (std::size_t i = 0; i < righe_.Count(); ++i) {
                const auto& riga = righe_[i];
                aggiorna.SetInteger("CODICESPEDIZ", spediz_.IdSpedizione)
                    .SetInteger("NRIGA", riga.NRiga)
                    .SetString("NUMEROCOLLODP", riga.NumeroColloDP);
                aggiorna.ExecSQL();
            }
        },
        errore);
}

}  // namespace quarzel::labels
