/*
 * Gathers a shipment and its related data from several databases, sends it and stores the number
 * that comes back, and checks delivery data against one terminal. TInviaSpedizioneTravont drives
 * the send: SetSpedizione loads its members, Verifica checks them through invio_, and Esegui sends
 * and then saves, so SetSpedizione has to come first. It lends its connection and transaction to
 * the two calculators, which look up the shipment's warehouse line and read that line's archives
 * through TArchivioLinea. TValidazioneDatiConsegna works apart from these and needs its terminal
 * settings before a check.
 */
#include "shipments/service/Componenti.h"

#include <cmath>
#include <filesystem>

#include "db/Query.h"
#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {

namespace {
std::string Primi(const std::string& testo, std::size_t n) { return std::string(text::PrimiCaratteri(testo, n)); }

// The error_code overload turns a path that cannot be examined into a plain false instead of an
// exception, so callers can go on to their fallback.
bool EsisteFile(const std::string& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(users::path::LocalPath(file), ec);
}
bool EsisteCartella(const std::string& cartella) {
    std::error_code ec;
    return std::filesystem::is_directory(users::path::LocalPath(cartella), ec);
}
}  // namespace

// A failed call leaves the archive closed even if another file was open before, so Transazione()
// may be used only after a true result. Asking again for the file already connected returns at
// once and keeps the existing transaction.
bool TArchivioLinea::Apri(const std::string& file, const platform::DatabaseSettings& settings, bool esistente) {
    if (Aperto() && file == file_) return true;
    // The transaction goes before the connection it runs on.
    transazione_.reset();
    connection_.reset();
    file_.clear();
    if (file.empty() || (esistente && !EsisteFile(file))) return false;
    try {
        // The connection is built in a local and handed over only once it is open and has its
        // transaction. Moving the unique_ptr does not move the Connection itself, so the
        // transaction made on *c stays attached to it.
        auto c = std::make_unique<db::Connection>();
        users::ApriDatabaseDaPercorso(*c, file, settings);
        transazione_ = users::CreaTransazioneReadCommitted(*c);
        connection_ = std::move(c);
        file_ = file;
        return true;
    } catch (const std::exception&) {
        transazione_.reset();
        return false;
    }
}

TBaseComponente::TBaseComponente(PDataModuleFerrant dm, db::Connection* database, db::Transaction* transazione)
    : TComponenteBase(dm), database_(database ? database : &dm->DatabaseFerrant), transazione_(transazione) {
    // Without an owner's transaction the component creates one and keeps it in propria_. Otherwise
    // transazione_ only points at the owner's, which must outlive this object.
    if (!transazione_) {
        propria_ = users::CreaTransazioneConcurrencyNoWait(*database_);
        transazione_ = propria_.get();
    }
}

// The caller's linea and caricata act as a cache of one entry: the same id is answered from
// memory, and a failed load clears the flag so that the next call reads again.
bool TBaseComponente::CaricaLinea(std::int32_t id, TDatiLineeDovrel& linea, bool& caricata) {
    if (caricata && linea.Id == id) return true;
    caricata = Controller<TControllerLineeDovrel>()->Carica(id, linea);
    return caricata;
}

// ---------------------------------------------------------------------------

bool TCalcolaRefUnivoco::SetDatiLineeDovrel(std::int32_t id) { return CaricaLinea(id, linea_, lineaCaricata_); }

// Only the shipment, its line and the warehouse archive are required. Without the QUENBY2 or CRM
// archive the matching fields stay empty and the result is still true. Clearing dati first means a
// false result carries nothing over from an earlier shipment.
bool TCalcolaRefUnivoco::Get(std::int32_t idSpedizione, TDatiRefUnivoco& dati) {
    dati = {};
    TDatiSpediz s;
    if (!Controller<TControllerSpediz>()->Carica(idSpedizione, s)) return false;
    if (!SetDatiLineeDovrel(s.LineaDovrel)) return false;
    const auto& settings = DataModule->Ambiente().database;

    // The line's warehouse archive, the older one beside it, its CRM archive.
    const std::string archivio = linea_.FileArchivio;
    if (!dovrel_.Apri(archivio, settings, true)) return false;
    std::string cartella = users::path::ExtractFilePath(archivio);
    const char* sep = archivio.find('\\') != std::string::npos ? "\\" : "/";
    if (EsisteCartella(cartella + "qnb")) cartella += std::string("qnb") + sep;
    std::string quenby = cartella + "QUENBY2.GDB";
    // When neither extension exists, the .FDB name still goes to Apri, which refuses it because
    // the file must exist, and flagQuenby_ becomes false.
    if (!EsisteFile(quenby)) quenby = cartella + "QUENBY2.FDB";
    flagQuenby_ = quenby_.Apri(quenby, settings, true);
    flagCRM_ = crm_.Apri(linea_.Archivio_CRM, settings, true);

    // The LEFT JOIN keeps the order's row even when its client is not found, so NUMEROORDINEDEP
    // still reaches the CRM search below.
    db::Query ordine(dovrel_.Transazione(),
                     "SELECT\n  A.NUMEROORDINEDEP,\n  B.SIGLASEGNACARTONE\nFROM\n  ORDINI A\n"
                     "  LEFT JOIN CLIENTIDEP B ON\n  A.CLIENTEDEPOSITANTE=B.CODICE\nWHERE\n  A.CODICE=:CODICE");
    ordine.SetInteger("CODICE", s.OrdineDovrel).Open();
    std::string numeroOrdineDep;
    if (!ordine.Eof()) {
        dati.SiglaSegnaCartone = Primi(ordine.FieldByName("SIGLASEGNACARTONE").AsString(), 3);
        numeroOrdineDep = ordine.FieldByName("NUMEROORDINEDEP").AsString();
    }

    if (flagQuenby_) {
        std::vector<TDatiRSpediz> righe;
        Controller<TControllerRSpediz>()->CaricaRighe(idSpedizione, righe);
        db::Query collo(dovrel_.Transazione(),
                        "SELECT\n  B.RIFDOCQNB\nFROM\n  DETTCOLL A\n  LEFT JOIN INDOC B ON\n"
                        "  A.CODICEDOCUMENTOINGRESSO=B.ID\nWHERE\n  A.CODICEABARRE=:CODICEABARRE");
        db::Query documento(quenby_.Transazione(),
                            "SELECT\n  NUMERODOC,\n  COALESCE(DATAARRIVOMERCE,DATACREAZIONEDOCENTRATA) AS DATAARRIVOMERCE,\n"
                            "  REF_TRUCK_BRENNIX,\n  REF_TRUCK_MAN,\n  CMR_REF_FILE_1,\n  REF_TRUCK1,\n  TARGACAMION\n"
                            "FROM\n  DOCQNB\nWHERE\n  CODICE=:CODICE");
        std::optional<std::string> ultimoDoc;
        TDateTime ultimaData = 0;
        // Each carton leads by its barcode to an entry document, and cartons without one are
        // passed over. Both queries are closed before they are run again with the next value.
        for (const auto& r : righe) {
            collo.Close();
            collo.SetString("CODICEABARRE", r.CodiceCartone).Open();
            if (collo.Eof()) continue;
            std::string rif = collo.FieldByName("RIFDOCQNB").AsString();
            documento.Close();
            documento.SetString("CODICE", rif).Open();
            if (documento.Eof()) continue;
            // ultimoDoc is the document whose data now fills dati, not necessarily that of the
            // previous carton. Further cartons of that document add nothing, while a different one
            // marks the shipment as mixed even if its data is then not taken.
            if (ultimoDoc && *ultimoDoc == rif) continue;
            if (ultimoDoc) dati.Mix = true;
            // A TDateTime counts days and holds the time as a fraction, so floor drops the hour.
            // With 45000.9 kept, an arrival at 45000.2 falls on the same day and is passed over,
            // while 44999.9 replaces it.
            const auto& arrivo = documento.FieldByName("DATAARRIVOMERCE");
            // The earliest arrival wins, by calendar day.
            if (DataValidaTravont(ultimaData) && !arrivo.IsNull() &&
                std::floor(arrivo.AsDateTime()) >= std::floor(ultimaData))
                continue;
            dati.NumeroDocEntrata = Primi(documento.FieldByName("NUMERODOC").AsString(), 6);
            if (!arrivo.IsNull()) dati.DataArrivoMerce = arrivo.AsDateTime();
            dati.RefTruckBrennix = Primi(documento.FieldByName("REF_TRUCK_BRENNIX").AsString(), 15);
            dati.RefTruckMan = Primi(documento.FieldByName("REF_TRUCK_MAN").AsString(), 15);
            dati.CMRRefFile1 = Primi(documento.FieldByName("CMR_REF_FILE_1").AsString(), 15);
            dati.RefTruck1 = Primi(documento.FieldByName("REF_TRUCK1").AsString(), 15);
            dati.TargaCamion = Primi(documento.FieldByName("TARGACAMION").AsString(), 10);
            ultimoDoc = rif;
            ultimaData = arrivo.IsNull() ? 0 : arrivo.AsDateTime();
        }
    }

    if (flagCRM_) {
        // PROG_NR is searched as an integer, so an order number that does not convert skips the
        // CRM search and leaves its two fields empty.
        if (auto prog = text::StrToInt(numeroOrdineDep)) {
            db::Query pratica(crm_.Transazione(),
                              "SELECT\n  BRENNIX_NAME,\n  SHIPMENTNUMBERCLI\nFROM\n  BRENNIX\nWHERE\n  PROG_NR=:PROG_NR");
            pratica.SetInteger("PROG_NR", *prog).Open();
            if (!pratica.Eof()) {
                dati.FileNrBrennix = Primi(pratica.FieldByName("BRENNIX_NAME").AsString(), 12);
                dati.ShipmentNoCli = Primi(pratica.FieldByName("SHIPMENTNUMBERCLI").AsString(), 64);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------

bool TCalcolaLinkPkList::SetDatiLineeDovrel(std::int32_t id) { return CaricaLinea(id, linea_, lineaCaricata_); }

// Needs dovrel_ open, because it reads through that archive's transaction; Get calls it only after
// Apri has succeeded. A missing row and an empty text both lead to the default site.
std::string TCalcolaLinkPkList::NomeSito() {
    if (!nomeSito_) {
        db::Query q(dovrel_.Transazione(), "SELECT TESTO FROM TABX WHERE NOME='NomeSitoAppoggio'");
        q.Open();
        std::string sito = q.Eof() ? std::string() : q.Field(0).AsString();
        nomeSito_ = sito.empty() ? std::string(kNomeSitoPredefinito) : sito;
    }
    return *nomeSito_;
}

// Unlike the unique reference, this does not require the archive's file to be visible from this
// machine. A line or order of 0 counts as no link. The fields are filled only after a row is
// found, so a false result leaves dati empty.
bool TCalcolaLinkPkList::Get(std::int32_t idSpedizione, TDatiLinkPkList& dati) {
    dati = {};
    TDatiSpediz s;
    if (!Controller<TControllerSpediz>()->Carica(idSpedizione, s) || s.LineaDovrel == 0 || s.OrdineDovrel == 0)
        return false;
    if (!SetDatiLineeDovrel(s.LineaDovrel)) return false;
    if (!dovrel_.Apri(linea_.FileArchivio, DataModule->Ambiente().database, false)) return false;
    // The INNER JOIN gives no row for an order without a packing list. DATEDIFF counts the seconds
    // from the start of 1970, so a list dated midnight on 2 January 1970 gives 86400.
    db::Query q(dovrel_.Transazione(),
                "SELECT\n  B.DEPOSITANTE,\n  B.DESTINATARIO,\n  B.CODICE,\n"
                "  DATEDIFF(SECOND, TIMESTAMP '1/1/1970 00:00:00', B.DATAORA) AS DATEDIFF\nFROM\n  ORDINI A\n"
                "  INNER JOIN LANCIPKLIST B ON\n  A.PACKINGCOLLEGATO=B.CODICE\nWHERE\n  A.CODICE=:CODICE");
    q.SetInteger("CODICE", s.OrdineDovrel).Open();
    if (q.Eof()) return false;
    dati.NomeSito = NomeSito();
    dati.Depositante = q.FieldByName("DEPOSITANTE").AsString();
    dati.PkList = q.FieldByName("CODICE").AsInteger();
    dati.DateDiff = q.FieldByName("DATEDIFF").AsString();
    dati.Destinatario = q.FieldByName("DESTINATARIO").AsString();
    return true;
}

// ---------------------------------------------------------------------------

void TValidazioneDatiConsegna::Aggiorna() {
    // The component's own transaction is a snapshot, so without a restart it would not see what
    // others have committed since it began. When the transaction was passed in, it is the owner's
    // that is restarted.
    if (AutoRefreshTransaction) Transazione().Restart();
}

// The settings are replaced even when the terminal is not found, so those of the previous terminal
// do not stay in force; the result alone tells whether it exists.
bool TValidazioneDatiConsegna::SetTerminal(const std::string& codice) {
    Aggiorna();
    TDatiTerminal t;
    bool trovato = Controller<TControllerTerminal>()->Carica(codice, t);
    SetTerminal(t);
    return trovato;
}

// Sets the three values that the check of the links relies on, without touching the database, so a
// caller that already holds the terminal's record can use it directly.
void TValidazioneDatiConsegna::SetTerminal(const TDatiTerminal& t) {
    CodiceTerminal = t.Codice;
    NumeroOpzioniConsegna = t.NumeroOpzioniConsegna;
    DistinguiServiziBRT = EnumDaTesto<TTipoEticTarvel>(t.TipoEticTarvel) == TTipoEticTarvel::tepEticBRT;
}

// A shipment without links passes. Exceptions become the error text, so a failed read counts as a
// failed check.
bool TValidazioneDatiConsegna::Verifica(std::int32_t idSpedizione, std::string& errore) {
    try {
        Aggiorna();
        std::vector<TDatiDiConsegnaSpediz> legami;
        if (!Controller<TControllerDatiDiConsegna>()->CaricaLegamiSpedizione(idSpedizione, legami)) return true;
        return Verifica(legami, errore);
    } catch (const std::exception& e) {
        errore = e.what();
        return false;
    }
}

// Stops at the first link that breaks a rule, and errore is written only on failure.
// CodiceTerminal and the two other settings must already belong to the terminal being checked.
bool TValidazioneDatiConsegna::Verifica(const std::vector<TDatiDiConsegnaSpediz>& legami, std::string& errore) {
    try {
        auto opzioni = Controller<TControllerDatiDiConsegna>();
        std::int32_t contate = 0;
        for (const auto& l : legami) {
            std::vector<TDatiDiConsegnaTerminal> terminal;
            if (!opzioni->CaricaValoriTerminal(l.IdDatoDiConsegna, terminal)) continue;  // free for every terminal
            const TDatiDiConsegnaTerminal* trovato = nullptr;
            for (const auto& t : terminal)
                if (t.CodiceTerminal == CodiceTerminal) {
                    trovato = &t;
                    break;
                }
            if (trovato) {
                std::string valore = trovato->DatoExportTerminal;
                // The cast to unsigned char is needed because toupper is undefined for negative
                // values, which a plain char can hold for accented letters.
                for (auto& c : valore) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                // With DistinguiServiziBRT on, the values E and H do not use up an option: E, H
                // and X count as 1. In that mode, data tied only to other terminals is passed over
                // instead of being an error.
                if (!(DistinguiServiziBRT && (valore == "E" || valore == "H"))) ++contate;
            } else if (!DistinguiServiziBRT) {
                errore = "Rilevati dati di consegna collegati a terminal differenti da \"" + CodiceTerminal + "\"";
                return false;
            }
            // A limit of 0 means no limit. With a limit of 2, the third counted link fails.
            if (NumeroOpzioniConsegna > 0 && contate > NumeroOpzioniConsegna) {
                errore = "I dati di consegna collegati al terminal \"" + CodiceTerminal +
                         "\" superano il numero massimo di opzioni accettate (" +
                         std::to_string(NumeroOpzioniConsegna) + ")";
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        errore = e.what();
        return false;
    }
}

// ---------------------------------------------------------------------------

TInviaSpedizioneTravont::TInviaSpedizioneTravont(PDataModuleFerrant dm)
    : TBaseComponente(dm), invio_(dm) {
    // invio_ receives pointers to these members, so later loads reach it without another
    // assignment, and this object must stay at the same address.
    invio_.Dati = {&spediz_, &nazioneMitt_, &nazioneDest_, &righe_, &datiDiConsegna_, &refUnivoco_, &tariffa_, &link_};
    // The calculators share this component's transaction, so all three read the shipment in the
    // same unit of work.
    calcolaRef_ = std::make_unique<TCalcolaRefUnivoco>(dm, &Database(), &Transazione());
    calcolaLink_ = std::make_unique<TCalcolaLinkPkList>(dm, &Database(), &Transazione());
}

// The first error ends the loading, and members not yet reached keep the values of an earlier
// shipment. The caller must therefore look at notifica before going on to Verifica or Esegui.
void TInviaSpedizioneTravont::SetSpedizione(std::int32_t id, TNotifica& notifica) {
    notifica = {TSeveritaNotifica::snInformation, ""};
    auto errore = [&](std::string testo) { notifica = {TSeveritaNotifica::snError, std::move(testo)}; };
    // The header is read again only for another id or after a failed load, whereas the rows and
    // delivery data below are read on every call that gets that far.
    if (!spedizCaricata_ || spediz_.IdSpedizione != id) {
        spedizCaricata_ = Controller<TControllerSpediz>()->Carica(id, spediz_);
        if (!spedizCaricata_)
            return errore("Spedizione IdSpedizione \"" + std::to_string(id) + "\" non trovata in archivio");
    }
    auto nazioni = Controller<TControllerNazioni>();
    if (spediz_.Mitt_Nazione.str() != nazioneMitt_.Codice.str() && !nazioni->Carica(spediz_.Mitt_Nazione, nazioneMitt_))
        return errore("Nazione mittente Codice \"" + spediz_.Mitt_Nazione.str() + "\" non trovata in archivio");
    if (spediz_.Dest_Nazione.str() != nazioneDest_.Codice.str() && !nazioni->Carica(spediz_.Dest_Nazione, nazioneDest_))
        return errore("Nazione destinatario Codice \"" + spediz_.Dest_Nazione.str() + "\" non trovata in archivio");
    if (spediz_.CodTariffa.str() != tariffa_.Codice.str() &&
        !Controller<TControllerTariffe>()->Carica(spediz_.CodTariffa, tariffa_))
        return errore("Tariffa Codice \"" + spediz_.CodTariffa.str() + "\" non trovata in archivio");
    Controller<TControllerRSpediz>()->CaricaRighe(id, righe_);
    // A shipment with no rows at all is accepted. With NrColli at 3, two rows are an error but
    // none are not.
    if (!righe_.empty() && static_cast<std::int64_t>(righe_.size()) != spediz_.NrColli)
        return errore("Il n° di colli della testata (" + std::to_string(spediz_.NrColli) + ") è differente dal n° di righe (" +
                      std::to_string(righe_.size()) + ")");
    Controller<TControllerDatiDiConsegna>()->CaricaOpzioniSpedizione(id, datiDiConsegna_);
    calcolaRef_->Get(id, refUnivoco_);  // an incomplete reference or link simply stays empty
    calcolaLink_->Get(id, link_);
}

bool TInviaSpedizioneTravont::Verifica(TNotifiche& notifiche) { return invio_.Verifica(notifiche); }

void TInviaSpedizioneTravont::Verifica(TNotifica& notifica) {
    TNotifiche n;
    invio_.Verifica(n);
    // An error outranks a warning, so one error among several warnings gives snError, while the
    // text comes from the whole list.
    notifica.Severita = n.FlagError     ? TSeveritaNotifica::snError
                        : n.FlagWarning ? TSeveritaNotifica::snWarning
                                        : TSeveritaNotifica::snInformation;
    notifica.Testo = n.GetText();
}

bool TInviaSpedizioneTravont::Esegui(std::string& errore) {
    if (!invio_.Esegui(errore)) return false;
    // The practice number exists only after the send, so the record is updated afterwards; a false
    // result from that update concerns the saving, not the send.
    spediz_.Id_Travont = invio_.NrPratica();  // cut to 30
    const std::string& pratica = spediz_.Id_Travont;
    // The shipment number is what follows the last dot: "AB.12.00345" gives "00345". Without a dot
    // NumeroSpedizione keeps its value.
    if (auto punto = pratica.rfind('.'); !pratica.empty() && punto != std::string::npos)
        spediz_.NumeroSpedizione = pratica.substr(punto + 1);  // cut to 15
    if (!Controller<TControllerSpediz>()->Aggiorna(spediz_, errore)) return false;
    // CommitRetaining makes the update permanent but keeps the transaction usable for this object
    // and the two calculators that share it.
    Transazione().CommitRetaining();
    return true;
}

}  // namespace quarzel::shipments
