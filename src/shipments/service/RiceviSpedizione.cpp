/*
 * Brings a locally stored shipment up to date with what the Travont service says of it. Carica
 * fills the local and the received side and turns away shipments that cannot take updates.
 * EseguiConfronto goes through the fields, writes accepted differences into the local record and
 * collects change lines in variazioni_ and refusals in errori_. Salva stores the header and then
 * links or unlinks delivery data from the three FDatiConsegna_ lists the comparison left, so the
 * calls belong in this order on the same object. FlagStampataEtichetta is read by both the
 * comparison and Salva and must be set before them.
 */
#include "shipments/service/RiceviSpedizione.h"

#include <cmath>
#include <cstdio>
#include <type_traits>

#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"

namespace quarzel::shipments {

namespace {

// A value as the local field of type T keeps it: cut to its width.
template <class T>
std::string Tagliato(const std::string& valore) {
    // The service's text is cut before it is compared. A 12-character value for a 10-character
    // field, already stored as its first 10, would otherwise count as a change at each reception.
    if constexpr (requires { T::kMassimo; })
        return std::string(text::PrimiCaratteri(valore, T::kMassimo));
    else
        return valore;
}

// The two overloads let the comparison templates read a plain string and a fixed-width Testo in
// the same way.
std::string TestoDi(const std::string& s) { return s; }
template <std::size_t N>
std::string TestoDi(const Testo<N>& s) {
    return s.str();
}

// The text shape of a change line: the prefix ends with an opening quote.
std::string RigaTesto(const std::string& prefisso, const std::string& vecchio, const std::string& nuovo) {
    // With the prefix - Variazione cap mittente da ", old value 20100 and new value 20121, the
    // line reads - Variazione cap mittente da "20100" a "20121".
    return prefisso + vecchio + "\" a \"" + nuovo + "\"";
}

bool DataValida(TDateTime d) { return d != 0 && d != -1; }

// Dates compare by calendar day; two missing dates (0 or -1, both stored
// as null) are the same.
bool StessoGiorno(TDateTime a, TDateTime b) {
    // When either date is missing, the answer is whether both are. Otherwise the day numbers
    // decide: 45000.25 and 45000.75 are the same day, 45001.0 is the next.
    if (!DataValida(a) || !DataValida(b)) return DataValida(a) == DataValida(b);
    return std::floor(a) == std::floor(b);
}

// A date of a change line; a missing one as an empty quoted text, the way
// the back office shows a reference date that is not there.
std::string DataRiga(TDateTime d) {
    return DataValida(d) ? platform::DateToStr(d, {"dd/mm/yyyy", "."}) : std::string("\"\"");
}

// The time of day is dropped before a received date is stored; the two markers for a missing date
// pass through unchanged.
TDateTime SoloData(TDateTime d) { return DataValida(d) ? std::floor(d) : d; }

// A landline number begins with 0 (after leading blanks); anything else is a mobile.
bool Fisso(const std::string& numero) {
    // "  02 55" is a landline, while "347 55" and "+39 02 55" count as mobiles because their first
    // non-blank character is not 0. An empty or blank number gives false.
    auto i = numero.find_first_not_of(' ');
    return i != std::string::npos && numero[i] == '0';
}

}  // namespace

// ---------------------------------------------------------------------------

TRestTravont& TInterscambioDatiTravont::Rest() const {
    // The connection is assigned from outside, so its absence is reported here as a readable error
    // before the pointer is used.
    if (!RestTravont) throw EInterscambioTravont("Connessione al servizio Travont non impostata");
    return *RestTravont;
}

TSpedizioneDatiDB& TInterscambioSpedizioneTravont::Archivio() const {
    if (!SpedizioneDatiDB) throw EInterscambioTravont("Archivio spedizioni non impostato");
    return *SpedizioneDatiDB;
}

bool TInterscambioSpedizioneTravont::Carica(std::int32_t idSpedizione, TSpedizioneDati& dati) {
    return Archivio().Carica(idSpedizione, dati);
}

bool TInterscambioSpedizioneTravont::Salva(TSpedizioneDati& dati, std::string& errore) {
    return Archivio().Salva(dati, errore);
}

// ---------------------------------------------------------------------------

TRiceviSpedizioneTravont::TRiceviSpedizioneTravont(PDataModuleFerrant dataModule)
    : TInterscambioSpedizioneTravont(dataModule) {
    // Both settings are read once, at creation; Reale later relies on this separator for the
    // amounts in the change lines.
    if (DataModule) {
        siglaSegnaCartone_ = DataModule->GetStEticQYV_SiglaSegnaCartone();
        migliaia_ = DataModule->Ambiente().regional.thousandSeparator;
    }
}

TDatiDiConsegnaDB& TRiceviSpedizioneTravont::DatiDiConsegnaDB() {
    // Built at the first call from the archive set at that moment, and not rebuilt if another
    // archive is assigned later.
    if (!datiDiConsegnaDB_) datiDiConsegnaDB_ = std::make_unique<TDatiDiConsegnaDB>(Archivio());
    return *datiDiConsegnaDB_;
}

bool TRiceviSpedizioneTravont::Carica(std::int32_t idSpedizione, TSpedizioneDati& datiLocali,
                                      TSpedizioneTravontDati& datiTravont, std::string& segnalazione) {
    // Archive and connection are obtained before anything is cleared, so when one is missing the
    // exception leaves the caller's records as they were.
    auto& archivio = Archivio();
    auto& rest = Rest();
    datiLocali.Clear();
    datiTravont.Clear();
    // The header with its lookups (the sender's and consignee's nations among them).
    if (!archivio.CaricaSpedizDati(idSpedizione, datiLocali.Testata)) {
        segnalazione = "Spedizione non trovata in archivio";
        return false;
    }
    const auto& c = datiLocali.Testata.Campi;
    // The refusals come before the rows are read and the service is asked, so a shipment that
    // cannot be updated costs just the header read.
    if (c.Id_Travont.empty()) {
        segnalazione = "Spedizione senza n° pratica Travont";
        return false;
    }
    if (c.Status == TSpedizStatus::ssAnnullata) {
        segnalazione = "Spedizione annullata";
        return false;
    }
    if (c.Status == TSpedizStatus::ssConfermata) {
        segnalazione = "Spedizione confermata";
        return false;
    }
    archivio.CaricaRighe(idSpedizione, datiLocali.Righe);
    // The delivery data are loaded for the arrival terminal, which is known only once the header
    // has been read.
    archivio.CaricaDatiDiConsegna(idSpedizione, c.TerminalDiArrivo, datiLocali.DatiDiConsegna);
    // When the service fails, its false and its message go straight to the caller, with the local
    // side already filled.
    return rest.RiceviSpedizione(c.Id_Travont, datiTravont, segnalazione);
}

// ---------------------------------------------------------------------------
// The comparison

std::string TRiceviSpedizioneTravont::Reale(double valore, int decimali) const {
    // "###,###,##0.######": the regional thousands separator, the other of
    // "." and "," before the decimals, no trailing zeros.
    char buf[64];
    // The sign is set aside so that the grouping below counts digits only. With "." as thousands
    // separator, -1234.5 becomes 1234.500000, then 1.234,5, and the sign returns at the end:
    // -1.234,5.
    std::snprintf(buf, sizeof buf, "%.*f", decimali, std::fabs(valore));
    std::string numero = buf;
    std::string interi = numero, decimi;
    if (auto punto = numero.find('.'); punto != std::string::npos) {
        interi = numero.substr(0, punto);
        decimi = numero.substr(punto + 1);
        while (!decimi.empty() && decimi.back() == '0') decimi.pop_back();
    }
    std::string out;
    for (std::size_t i = 0; i < interi.size(); ++i) {
        // A separator goes in wherever a multiple of three digits remains: 1234567 gets one before
        // the 2 and one before the 5. The test on i keeps 123456 from starting with one.
        if (i > 0 && (interi.size() - i) % 3 == 0) out += migliaia_;
        out += interi[i];
    }
    if (!decimi.empty()) out += (migliaia_ == "," ? "." : ",") + decimi;
    // A negative amount that rounds to nothing is shown without its sign: -0.0000001 with 6
    // decimals gives 0, not -0.
    bool zero = interi.find_first_not_of('0') == std::string::npos && decimi.empty();
    return (valore < 0 && !zero ? "-" : "") + out;
}

// A key the service did not send leaves the field alone, while one sent empty is a real value and
// blanks it. The change line is composed before the assignment because it quotes the old value.
template <class T>
void TRiceviSpedizioneTravont::ConfrontaTesto(const TSpedizTravont& t, const char* chiave, T& locale,
                                              const char* prefisso) {
    if (!t.Presente(chiave)) return;
    std::string nuovo = Tagliato<T>(t.Testo(chiave));
    if (nuovo == TestoDi(locale)) return;
    Variazione(RigaTesto(prefisso, TestoDi(locale), nuovo));
    locale = nuovo;
}

template <class T, class F>
void TRiceviSpedizioneTravont::ConfrontaCodice(const TSpedizTravont& t, const char* chiave, T& locale,
                                               const char* prefisso, F&& codificato, const char* prefissoErrore,
                                               bool femminile) {
    if (!t.Presente(chiave)) return;
    // Both forms are needed: the cut one is compared and stored, the full one is looked up. An
    // overlong code is therefore not accepted merely because its first characters match a known
    // one. An empty code skips the lookup and clears the field.
    std::string servizio = t.Testo(chiave);
    std::string nuovo = Tagliato<T>(servizio);
    if (nuovo == TestoDi(locale)) return;
    // A code the local tables do not have would leave the shipment naming
    // something its screens, labels and trips cannot resolve.
    if (!servizio.empty() && !codificato(servizio)) {
        // The local value stays and the comparison goes on, so one run reports the unknown codes
        // of several fields together. The flag femminile just picks the Italian ending of the
        // message.
        Errore(prefissoErrore + servizio + (femminile ? "\" non codificata in Ferrant" : "\" non codificato in Ferrant"));
        return;
    }
    Variazione(RigaTesto(prefisso, TestoDi(locale), nuovo));
    locale = nuovo;
}

void TRiceviSpedizioneTravont::ConfrontaReale(const TSpedizTravont& t, const char* chiave, double& locale,
                                              double tolleranza, int decimali, const char* prefisso) {
    if (!t.Presente(chiave)) return;
    double nuovo = t.Reale(chiave);
    // Differences up to the tolerance are treated as equal. The callers pass one just under a unit
    // of the last decimal shown: for a weight, with 0.0009 and 3 decimals, 12.5 against 12.5005 is
    // no change, while 12.5 against 12.502 is.
    if (std::fabs(nuovo - locale) <= tolleranza) return;
    Variazione(prefisso + Reale(locale, decimali) + " a " + Reale(nuovo, decimali));
    locale = nuovo;
}

// Handled apart from the other codes because the principal's whole record is needed, not just
// proof that it exists. An empty code from the service removes the principal: SetCommittente gets
// null and the stored party becomes a blank one.
void TRiceviSpedizioneTravont::ConfrontaCommittente(const TSpedizTravont& t, TSpedizDati& testata) {
    auto& c = testata.Campi;
    if (!t.Presente("CommCodice")) return;
    std::string servizio = t.CommCodice();
    std::string nuovo = Tagliato<decltype(c.CodiceCommittente)>(servizio);
    if (nuovo == c.CodiceCommittente) return;
    TSoggettoDati committente;
    if (!servizio.empty() && !Archivio().SoggettoDatiDB().Carica(servizio, committente)) {
        Errore("- Committente \"" + servizio + "\" non codificato in Ferrant (Rag. Soc. \"" + t.CommRagSoc() + "\")");
        return;
    }
    Variazione(RigaTesto("- Variazione codice committente da \"", c.CodiceCommittente, nuovo));
    // The principal's id goes with its code, as when it is chosen on the shipment.
    testata.SetCommittente(servizio.empty() ? nullptr : &committente);
    testata.Committente = committente;
    // Assigned last, so the field ends as the cut text that was compared and reported, whatever
    // SetCommittente put there.
    c.CodiceCommittente = nuovo;
}

// The service sends one number while the shipment has two places for it. A number equal to either
// is no change, and an empty one is ignored instead of blanking a place. The result tells whether
// something was written.
bool TRiceviSpedizioneTravont::ConfrontaTelefonoDestinatario(const TSpedizTravont& t, TSoggettiRecord& locale) {
    if (!t.Presente("DestTelefono")) return false;
    // The shipment keeps both numbers in 16 characters.
    std::string numero(text::PrimiCaratteri(t.DestTelefono(), 16));
    std::string telefono = locale.Telefono, cellulare = locale.Cellulare;
    if (numero.empty() || numero == telefono || numero == cellulare) return false;
    bool nelFisso;
    // With exactly one place filled, the number goes into the free one whatever its first digit,
    // so the known number is kept. With both empty or both filled, Fisso decides: a number
    // starting with 0 replaces the landline, another the mobile.
    if (telefono.empty() && cellulare.empty())
        nelFisso = Fisso(numero);
    else if (telefono.empty() || cellulare.empty())
        nelFisso = telefono.empty();
    else
        nelFisso = Fisso(numero);
    if (nelFisso) {
        Variazione(RigaTesto("- Variazione telefono destinatario da \"", telefono, numero));
        locale.Telefono = numero;
    } else {
        Variazione(RigaTesto("- Variazione cellulare destinatario da \"", cellulare, numero));
        locale.Cellulare = numero;
    }
    return true;
}

// Serves both parties: w goes into the messages and k into the keys, so "RagSoc" is looked up as
// MittRagSoc or DestRagSoc. Changes are made on a local party object and handed back to the header
// at the end.
void TRiceviSpedizioneTravont::ConfrontaSoggetto(const TSpedizTravont& t, TSpedizDati& testata, bool mittente) {
    const std::string w = mittente ? "mittente" : "destinatario";
    const std::string k = mittente ? "Mitt" : "Dest";
    auto chiave = [&](const char* nome) { return k + nome; };

    TSoggettoDati locale;
    if (mittente)
        testata.GetMittente(locale);
    else
        testata.GetDestinatario(locale);
    auto& p = locale.Campi;

    // The country first: a party whose country the local table does not
    // know is left as it is.
    TNazioniRecord nazione;
    bool nazioneInviata = t.Presente(chiave("Nazione"));
    if (nazioneInviata) {
        std::string paese = t.Testo(chiave("Nazione"));
        auto& nazioni = Archivio().NazioniDB();
        // The country is tried first as a local code and then as an ISO code, so the service may
        // send either.
        if (!nazioni.Carica(paese, nazione) && !nazioni.CaricaDaISO(paese, nazione)) {
            Errore("Nazione " + w + " \"" + paese + "\" non trovata in Ferrant");
            return;
        }
    }

    // The number of change lines so far. If it has not grown by the end, the party is unchanged
    // and is not written back, which spares the individual comparisons from reporting to this
    // method.
    std::size_t prima = variazioni_.size();
    auto campo = [&](const char* nome, auto& valore, const std::string& prefisso) {
        if (!t.Presente(chiave(nome))) return;
        std::string nuovo = Tagliato<std::remove_reference_t<decltype(valore)>>(t.Testo(chiave(nome)));
        if (nuovo == valore.str()) return;
        Variazione(RigaTesto(prefisso, valore.str(), nuovo));
        valore = nuovo;
    };
    campo("RagSoc", p.RagSoc, "- Variazione rag. soc. " + w + " da \"");
    campo("Indirizzo", p.Indirizzo, "- Variazione indirizzo " + w + " da \"");
    campo("CAP", p.Cap, "- Variazione cap " + w + " da \"");
    campo("Localita", p.Citta, "- Variazione città " + w + " da \"");
    campo("Provincia", p.Provincia, "- Variazione provincia " + w + " da \"");
    // The ISO codes of the two countries are compared, not the text received, since the same
    // country may arrive in either of the accepted forms.
    if (nazioneInviata && nazione.CodiceISO2.str() != locale.Nazione.CodiceISO2.str()) {
        Variazione(RigaTesto("- Variazione nazione " + w + " da \"", locale.Nazione.CodiceISO2, nazione.CodiceISO2));
        locale.SetNazione(&nazione);
    }
    campo("Persona", p.Referente, "- Variazione referente " + w + " da \"");
    if (mittente) {
        campo("Telefono", p.Telefono, "- Variazione telefono mittente da \"");
    } else {
        ConfrontaTelefonoDestinatario(t, p);
        campo("Email", p.EMail, "- Variazione E-Mail destinatario da \"");
    }
    if (variazioni_.size() == prima) return;
    if (mittente)
        testata.SetMittente(&locale);
    else
        testata.SetDestinatario(&locale);
}

void TRiceviSpedizioneTravont::ConfrontaColliPallet(const TSpedizTravont& t, TSpedizRecord& c) {
    auto colli = [&](std::int64_t nuovo) {
        if (nuovo == c.NrColli) return;
        Variazione("- Variazione nr. colli da " + std::to_string(c.NrColli) + " a " + std::to_string(nuovo));
        c.NrColli = static_cast<std::int32_t>(nuovo);
    };
    if (!t.Presente("Palette")) {
        // Nothing said of pallets: only the parcels, when sent.
        if (t.Presente("Colli")) colli(t.Colli());
        return;
    }
    double palette = t.Palette();
    // Zero pallets is a statement, unlike a missing key: the parcels are taken from Colli if sent,
    // and a pallet total left on the shipment is set to 0.
    if (std::fabs(palette) <= 1e-12) {
        if (t.Presente("Colli")) colli(t.Colli());
        if (c.TotalePallet != 0) {
            Variazione("- Variazione totale pallet da " + Reale(c.TotalePallet, 6) + " a 0");
            c.TotalePallet = 0;
        }
        return;
    }
    // With pallets, the parcel count follows the pallet count.
    auto p = static_cast<std::int64_t>(std::trunc(palette));
    // A Colli value sent along with pallets is not looked at. Palette 3 with Colli 40 gives 3
    // parcels and 3 pallets, and 2.7 pallets are cut to 2 for both counts.
    colli(p);
    if (std::fabs(c.TotalePallet - static_cast<double>(p)) > 0.0000009) {
        Variazione("- Variazione totale pallet da " + Reale(c.TotalePallet, 6) + " a " +
                   Reale(static_cast<double>(p), 6));
        c.TotalePallet = static_cast<double>(p);
    }
}

void TRiceviSpedizioneTravont::ConfrontaTariffa(const TSpedizTravont& t, TSpedizRecord& c) {
    if (!t.Presente("Servizio")) return;
    try {
        std::string servizio = t.Servizio();
        TTariffeRecord tariffa;  // none for an empty service: no tariff, no customer code
        if (!servizio.empty()) {
            auto& tariffe = Archivio().TariffaDB();
            // This is the arrival terminal as the comparison has left it, so a tariff sent
            // together with a new terminal is searched under the new one.
            std::string terminal = c.TerminalDiArrivo;
            if (!terminal.empty()) {
                if (!tariffe.CaricaDaTravont(servizio, terminal, tariffa)) {
                    Errore("- Tariffa \"" + servizio +
                           "\" non trovata in Ferrant (valore export Travont per il terminal di arrivo " + terminal + ")");
                    return;
                }
            } else if (!tariffe.CaricaDaTravont(servizio, tariffa)) {
                Errore("- Tariffa \"" + servizio + "\" non trovata in Ferrant (valore export Travont)");
                return;
            }
        }
        std::string codice = Tagliato<decltype(c.CodTariffa)>(tariffa.Codice);
        // An unchanged tariff ends here, so the customer code that comes with a tariff is compared
        // only after the tariff itself has changed.
        if (codice == c.CodTariffa) return;
        Variazione(RigaTesto("- Variazione tariffa da \"", c.CodTariffa, codice));
        c.CodTariffa = codice;
        if (tariffa.CodiceClienteBRT.str() != c.CodCliDaTariffa.str()) {
            Variazione(RigaTesto("- Variazione cod. cli. da tariffa da \"", c.CodCliDaTariffa, tariffa.CodiceClienteBRT));
            c.CodCliDaTariffa = tariffa.CodiceClienteBRT;
        }
    } catch (const std::exception& e) {
        // A failing lookup becomes a refusal line like the others: the remaining fields are still
        // compared, but the result is then kConfrontoRifiutato.
        Errore(e.what());
    }
}

void TRiceviSpedizioneTravont::ConfrontaIndicatori(const TSpedizioneDati& datiLocali,
                                                   TSpedizioneTravontDati& datiTravont) {
    // Emptied before the early return, so that a reply without the list leaves Salva nothing from
    // an earlier comparison to act on.
    FDatiConsegna_New.clear();
    FDatiConsegna_Add.clear();
    FDatiConsegna_Del.clear();
    // A reply without the list says nothing of the indicators.
    auto& indicatori = datiTravont.SpedIndicatori;
    if (!indicatori.Presente()) return;
    const auto& locali = datiLocali.DatiDiConsegna;
    // Skips a value already in the list, so an indicator the service repeats leads to one link and
    // one change line.
    auto aggiungi = [](std::vector<std::string>& lista, std::string valore) {
        for (const auto& v : lista)
            if (v == valore) return;
        lista.push_back(std::move(valore));
    };

    std::vector<std::string> servizio;
    for (std::size_t i = 0; i < indicatori.Count(); ++i) {
        const auto* ind = indicatori.Get_Item(i);
        if (!ind) continue;
        std::string valore = ind->Indicatore();
        if (valore.empty()) continue;  // names no delivery datum
        // Remembered before the test for an existing link, because the removal pass below needs
        // the full set sent, including what is already linked.
        servizio.push_back(valore);
        // Suppose the shipment has A (id 1) and B (id 2), and the service sends B, C (known, id 7)
        // and D (unknown). B is skipped, "7" goes to the Add list and "D" to the New list, and the
        // pass below puts "1" in the Del list.
        if (locali.Trova([&](const auto& d) { return d.DatoPerExportTravont == valore; }) >= 0) continue;
        std::int32_t id = 0;
        if (DatiDiConsegnaDB().TrovaDaTravont(valore, id))
            aggiungi(FDatiConsegna_Add, std::to_string(id));
        else
            aggiungi(FDatiConsegna_New, valore);
    }
    for (std::size_t i = 0; i < locali.Count(); ++i) {
        const auto& d = locali[i];
        // A delivery datum the service is never sent (no export value) is
        // not the service's to take away.
        if (d.DatoPerExportTravont.empty()) continue;
        bool inviato = false;
        for (const auto& v : servizio) inviato = inviato || d.DatoPerExportTravont == v;
        if (!inviato) aggiungi(FDatiConsegna_Del, std::to_string(d.IdDatoDiConsegna));
    }

    if (FDatiConsegna_New.empty() && FDatiConsegna_Add.empty() && FDatiConsegna_Del.empty()) return;
    // These lines count as changes even when the labels are printed and Salva will leave the links
    // alone; the last line then tells the operator so.
    Variazione("- Variazione indicatori associati");
    for (const auto& id : FDatiConsegna_Add) Variazione("> Aggiunta ID " + id);
    for (const auto& v : FDatiConsegna_New) Variazione("> Aggiunta DATO \"" + v + "\" (NUOVA CODIFICA)");
    for (const auto& id : FDatiConsegna_Del) Variazione("> Rimozione ID " + id);
    if (FlagStampataEtichetta)
        Variazione("ATTENZIONE: essendo l'etichetta già stampata, gli indicatori in Ferrant non subiranno variazioni");
}

int TRiceviSpedizioneTravont::EseguiConfronto(TSpedizioneDati& datiLocali, TSpedizioneTravontDati& datiTravont,
                                              std::vector<std::string>& segnalazioni) {
    auto& archivio = Archivio();
    segnalazioni.clear();
    variazioni_.clear();
    errori_.clear();
    const TSpedizTravont& t = datiTravont.Testata;
    auto& testata = datiLocali.Testata;
    auto& c = testata.Campi;

    // Turns a code table into the yes-or-no test ConfrontaCodice expects. The table is captured by
    // reference, so the test must not outlive the archive's table.
    auto tabella = [](auto& tab) { return [&tab](const std::string& codice) { return tab.CheckEsistenza(codice); }; };
    auto terminal = tabella(archivio.TerminalDatiDB().TerminalDB());

    // The calls below also fix the order in which change and error lines are shown.
    ConfrontaCommittente(t, testata);
    ConfrontaSoggetto(t, testata, true);
    ConfrontaTesto(t, "Riferimento", c.NumeroRifMittente, "- Variazione nr° rif. mittente da \"");
    // The sender's reference date only when the service has one.
    if (t.Presente("DataRiferimento") && DataValida(t.DataRiferimento()) &&
        !StessoGiorno(t.DataRiferimento(), c.DataRifMittente)) {
        TDateTime nuova = SoloData(t.DataRiferimento());
        Variazione("- Variazione data rif. mittente da " + DataRiga(c.DataRifMittente) + " a " + DataRiga(nuova));
        c.DataRifMittente = nuova;
    }
    ConfrontaSoggetto(t, testata, false);
    ConfrontaTesto(t, "RiferimCorrisp", c.NumeroRifCorrispondente, "- Variazione nr° rif. corrispondente da \"");
    // Unlike the sender's reference date, a missing date sent by the service is accepted here: it
    // clears the local one, and the change line shows it as "".
    if (t.Presente("DataRiferimCorrisp") && !StessoGiorno(t.DataRiferimCorrisp(), c.DataRifCorrispondente)) {
        TDateTime nuova = SoloData(t.DataRiferimCorrisp());
        Variazione("- Variazione data rif. corrispondente da " + DataRiga(c.DataRifCorrispondente) + " a " +
                   DataRiga(nuova));
        c.DataRifCorrispondente = nuova;
    }
    ConfrontaColliPallet(t, c);
    ConfrontaCodice(t, "TipoPaletta", c.TipoPallet, "- Variazione tipo pallet da \"", tabella(archivio.TipoPalletDB()),
                    "- Tipo pallet \"", false);
    ConfrontaReale(t, "UmQta", c.QuantitaSecondaUDM, 0.0000009, 6, "- Variazione 2° U.M. da ");
    ConfrontaCodice(t, "UmTipo", c.TipoSecondaUDM, "- Variazione tipo 2° U.M. da \"",
                    tabella(archivio.UnitaDiMisuraDB()), "- Tipo 2° U.M. \"", true);
    ConfrontaReale(t, "ValMerce", c.ValoreMerce, 0.0000009, 6, "- Variazione valore merce da ");
    ConfrontaCodice(t, "ValMerceValuta", c.DivisaMerce, "- Variazione divisa merce da \"", tabella(archivio.DivisaDB()),
                    "- Divisa merce \"", true);
    ConfrontaCodice(t, "TipoMerce", c.CodTipoMerce, "- Variazione tipo merce da \"", tabella(archivio.TipoMerceDB()),
                    "- Tipo merce \"", false);
    ConfrontaCodice(t, "TipoImballo", c.CodTipoImballo, "- Variazione tipo imballo da \"",
                    tabella(archivio.TipoImballoDB()), "- Tipo imballo \"", false);
    ConfrontaReale(t, "Peso", c.PesoDichiarato, 0.0009, 3, "- Variazione peso dichiarato da ");
    ConfrontaReale(t, "Volume", c.VolumeDichiarato, 0.0000009, 6, "- Variazione volume dichiarato da ");
    // Every shipment has its competence date (the save would put today's in
    // place of a missing one): only a date the service really gives replaces it.
    if (t.Presente("DataCompetenza") && DataValida(t.DataCompetenza()) &&
        !StessoGiorno(t.DataCompetenza(), c.DataCompetenza)) {
        TDateTime nuova = SoloData(t.DataCompetenza());
        Variazione("- Variazione data competenza da " + DataRiga(c.DataCompetenza) + " a " + DataRiga(nuova));
        c.DataCompetenza = nuova;
    }
    ConfrontaCodice(t, "Resa", c.CodiceResa, "- Variazione resa da \"", tabella(archivio.ResaDB()), "- Resa \"", true);
    ConfrontaCodice(t, "Reparto", c.Reparto, "- Variazione reparto da \"", tabella(archivio.RepartoDB()),
                    "- Reparto \"", false);
    ConfrontaCodice(t, "TermPar", c.TerminalDiPartenza, "- Variazione terminal partenza da \"", terminal,
                    "- Terminal partenza \"", false);
    ConfrontaCodice(t, "TermArr", c.TerminalDiArrivo, "- Variazione terminal arrivo da \"", terminal,
                    "- Terminal arrivo \"", false);
    ConfrontaTesto(t, "MarcheNumeri", c.MarcheNumeri, "- Variazione marche numeri da \"");
    ConfrontaReale(t, "Contrassegno", c.ValoreContrassegno, 0.0000009, 6, "- Variazione valore contrassegno da ");
    ConfrontaCodice(t, "ContrassegnoValuta", c.DivisaContrassegno, "- Variazione divisa contrassegno da \"",
                    tabella(archivio.DivisaDB()), "- Divisa contrassegno \"", true);
    ConfrontaCodice(t, "TipoIncasso", c.TipoIncasso, "- Variazione tipo incasso da \"",
                    tabella(archivio.TipoIncassoDB()), "- Tipo incasso \"", false);
    // Must stay after the comparison of TermArr, because the tariff is looked up for the arrival
    // terminal that step may have replaced.
    ConfrontaTariffa(t, c);
    ConfrontaCodice(t, "TipoNote1", c.TipoNote1, "- Variazione tipo note 1 da \"", tabella(archivio.TipoNoteDB()),
                    "- Tipo note 1 \"", false);
    ConfrontaTesto(t, "Note1", c.Note1, "- Variazione note 1 da \"");
    ConfrontaCodice(t, "TipoNote2", c.TipoNote2, "- Variazione tipo note 2 da \"", tabella(archivio.TipoNoteDB()),
                    "- Tipo note 2 \"", false);
    ConfrontaTesto(t, "Note2", c.Note2, "- Variazione note 2 da \"");
    ConfrontaIndicatori(datiLocali, datiTravont);

    // A single refusal rejects the whole comparison, and the change lines are not returned. By now
    // the accepted differences are already in datiLocali, but status, time and update number are
    // still the old ones.
    if (!errori_.empty()) {
        segnalazioni = errori_;
        return kConfrontoRifiutato;
    }
    // Received from the service, with the stamp the exchange programs
    // follow the shipment's updates by.
    c.Status = TSpedizStatus::ssRiceviTravont;
    c.UltimoAggDaTravont = platform::Now();
    // Drawn before the test for changes, so an unchanged shipment also ends with a new status,
    // time and update number in its header.
    c.IdUltimoAggTravont = static_cast<std::int32_t>(archivio.SpedizDB().GenIdUltimoAggTravont());
    if (variazioni_.empty()) return kConfrontoInvariato;
    segnalazioni = variazioni_;
    return kConfrontoVariato;
}

// ---------------------------------------------------------------------------

bool TRiceviSpedizioneTravont::Salva(TSpedizioneDati& datiLocali, std::string& errore) {
    auto& archivio = Archivio();
    // The header goes first, and printed labels do not hold it back. Later steps stop at the first
    // failure and return false with errore; this method does not undo what was done before.
    if (!archivio.SalvaCampi(datiLocali.Testata, errore)) return false;
    // Printed labels carry the delivery data they were printed with.
    if (FlagStampataEtichetta) return true;

    std::vector<std::int32_t> daLegare;
    // Known and newly created delivery data are gathered in one list, so a single loop links them.
    // The ids were written by std::to_string in the comparison, so std::stoi reads them back.
    for (const auto& id : FDatiConsegna_Add) daLegare.push_back(std::stoi(id));
    for (const auto& valore : FDatiConsegna_New) {
        TDatiDiConsegnaRecord nuovo;
        nuovo.TipoDato = TTipoDatoConsegna::tdcNonDefinito;
        nuovo.DatoPerExportTravont = valore;  // cut to 35
        if (!DatiDiConsegnaDB().Salva(nuovo, errore)) return false;
        // The id is read after the save, which has to have filled it in; a datum must exist before
        // it can be linked.
        daLegare.push_back(nuovo.Id);
    }
    const std::int32_t spedizione = datiLocali.Testata.Campi.IdSpedizione;
    // Not the table used just above, despite the similar name: this one comes from the archive and
    // works on pairs of shipment and delivery datum.
    auto& legami = archivio.DatiDiConsegnaDB();
    for (auto id : daLegare)
        if (!legami.Aggiungi(spedizione, id, errore)) return false;
    for (const auto& id : FDatiConsegna_Del)
        if (!legami.Rimuovi(spedizione, std::stoi(id), errore)) return false;
    return true;
}

}  // namespace quarzel::shipments
