/*
 * Turns a loaded shipment into requests for the BRT web service and its replies into label
 * scripts. CaricaDati must succeed first: after the base load it collects delivery options and the
 * collection code, builds richieste_ from them and loads the template for the custom label. Stampa
 * then sends the requests in order, archives both sides of each exchange, checks the replies and
 * fills two scripts per row before the base stores them. ModoDPD decides the shape throughout:
 * off, one request covers the whole shipment; on, there is one request per row, and replies are
 * matched to rows by position.
 */
#include "labels/StampaTarvelBRT.h"

#include <spdlog/spdlog.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "labels/CopieCorrieri.h"
#include "labels/StampaTarvelGenerica.h"
#include "platform/Dates.h"
#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"

namespace quarzel::labels {

using shipments::TPrioritaMailSMSAvvisoSped;

namespace {

// Put before messages about the service and its settings, so they stand apart from messages about
// the shipment's own data.
const char* const kPrefisso = "BRT Shipment Rest API - ";

// The delivery options of a shipment with the code the arrival terminal
// exports for each, and how many other terminals know the option.
const char* const kSqlDatiDiConsegna =
    "SELECT\n"
    "  A.IDDATODICONSEGNA,\n"
    "  B.DATO_EXPORTTERMINAL,\n"
    "  C.VALOREDATOESPOSTO,\n"
    "  (\n"
    "    SELECT\n"
    "      COUNT(*)\n"
    "    FROM\n"
    "      DATIDICONSEGNA_TERMINAL A2\n"
    "    WHERE\n"
    "      A2.ID_DATODICONSEGNA=A.IDDATODICONSEGNA\n"
    "      AND\n"
    "      A2.CODICE_TERMINAL IS DISTINCT FROM :TERMINAL\n"
    "  ) AS ALTRI_TERMINAL\n"
    "FROM\n"
    "  DATIDICONSEGNA_SPEDIZ A\n"
    "  LEFT JOIN(\n"
    "    SELECT\n"
    "      A1.ID_DATODICONSEGNA,\n"
    "      A1.DATO_EXPORTTERMINAL\n"
    "    FROM\n"
    "      DATIDICONSEGNA_TERMINAL A1\n"
    "    WHERE\n"
    "      A1.CODICE_TERMINAL=:TERMINAL\n"
    "  ) B ON\n"
    "  A.IDDATODICONSEGNA=B.ID_DATODICONSEGNA\n"
    "  LEFT JOIN DATIDICONSEGNA C ON\n"
    "  A.IDDATODICONSEGNA=C.ID\n"
    "WHERE\n"
    "  A.IDSPEDIZIONE=:IDSPEDIZIONE\n"
    "ORDER BY\n"
    "  B.DATO_EXPORTTERMINAL NULLS LAST,\n"
    "  ALTRI_TERMINAL DESC";

// The inner join gives no row when the arrival terminal has no code for this collection type;
// CaricaTipoIncasso then leaves TipoIncasso empty.
const char* const kSqlTipoIncasso =
    "SELECT\n"
    "  B.CODICETIPOINCUSATODATERM\n"
    "FROM\n"
    "  TIPIINCASSO A\n"
    "  INNER JOIN TIPIINCASSO_TERMINAL B ON\n"
    "  A.CODICE=B.CODICETIPOINCASSO\n"
    "  AND\n"
    "  B.CODICETERMINAL=:TERMINAL\n"
    "WHERE\n"
    "  A.CODICE=:TIPOINCASSO";

std::string Primi(const std::string& s, std::size_t n) { return std::string(text::PrimiCaratteri(s, n)); }

// The digits of a text without the zeros before the first of them.
std::string Cifre(const std::string& s) {
    // Zeros are skipped only while nothing has been kept yet: "A00-120" gives "120" and "000"
    // gives an empty text. Callers must therefore expect an empty result even from a text that has
    // digits.
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9' && !(out.empty() && c == '0')) out += c;
    return out;
}

std::string Sostituisci(std::string s, char da, char a) {
    for (char& c : s)
        if (c == da) c = a;
    return s;
}

// Pads on the left and counts bytes, not characters. "7" to width 3 with '0' gives "007"; a text
// already long enough is returned whole, never cut.
std::string Riempi(const std::string& s, std::size_t n, char c) {
    return s.size() >= n ? s : std::string(n - s.size(), c) + s;
}

// A number with at least `minimi` and at most `massimi` decimals, the
// decimal comma of the labels' Italian layout.
std::string Decimale(double v, int minimi, int massimi) {
    // The number is first written with the maximum decimals, then trailing zeros go until the
    // minimum is left. With limits 1 and 3, 2.5 becomes "2.500" and then "2,5", 2 becomes "2,0",
    // and 1.234 keeps all its decimals as "1,234".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", massimi, v);
    std::string s = buf;
    const auto punto = s.find('.');
    if (punto != std::string::npos) {
        std::size_t fine = s.size();
        while (fine > punto + 1 + static_cast<std::size_t>(minimi) && s[fine - 1] == '0') --fine;
        s.resize(fine);
        // With a minimum of zero the trimming can stop right at the point, which must then go too:
        // "2." becomes "2".
        if (s.back() == '.') s.pop_back();
        if (auto p = s.find('.'); p != std::string::npos) s[p] = ',';
    }
    return s;
}

// The width is a minimum: 7 at width 3 gives "007", while 1234 at width 3 stays "1234". A minus
// sign takes one of the places.
std::string Cifre0(std::int64_t v, int cifre) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", cifre, static_cast<long long>(v));
    return buf;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string TBRTEtichettaCustom::ComponiScriptZPLCustom(const carriers::TLabel& etichetta, const TZembraRRecord& riga) {
    const auto& r = risposta_;
    std::string tipoServizio;
    const std::string servizio = text::ToLowerAscii(testata_.TipoServizioBolle.str());
    // The letter box is drawn only for services E and H, in either case, and always shows the
    // capital. For another service the variable stays empty and the template prints nothing in its
    // place.
    if (servizio == "e" || servizio == "h") {
        const std::string lettera = servizio == "e" ? "E" : "H";
        tipoServizio = "^FO000,240^GB065,065,60^FS\r\n^FO020,250^A0N,060,048^FR^FD" + lettera + "^FS";
    }
    std::string numLista;
    const std::string replica = testata_.CodiceListaPrelievoReplica;
    if (!replica.empty()) {
        // A code that converts is printed from its numeric value, so without any padding; one that
        // does not convert is printed as it stands.
        const auto numero = text::StrToInt(replica);
        numLista = "^FO000,520^ACN,45,50^FDLIST:" + DatoEtichetta(numero ? std::to_string(*numero) : replica) + "^FS";
    }
    const std::string parcelID = etichetta.parcelID;
    // Cuts a piece of the parcel ID for the large print, with zeros shown as the letter O. For
    // "123456789012345", position 8 for 4 gives "9O12" and position 12 for 3 gives "345". The
    // length test is needed because substr raises when the start lies past the end; a short ID
    // gives an empty piece instead.
    auto pezzo = [&parcelID](std::size_t da, std::size_t quanti) {
        return da < parcelID.size() ? Sostituisci(parcelID.substr(da, quanti), '0', 'O') : std::string();
    };
    modello_.Clear();
    // Consignee, weight, volume and routing come from BRT's reply, while sender, date and shipment
    // numbers come from the label header. The barcode variable takes the parcel ID unaltered: the
    // change of zeros to O is for the readable fields only and would spoil the code.
    modello_.SetVariabili({
        {"@MITT_RAGSOC@", DatoEtichetta(Primi(testata_.Mitt_RagSoc, 25))},
        {"@MITT_PROVINCIA@", DatoEtichetta(testata_.Mitt_Provincia)},
        {"@DEST_RAGSOC@", DatoEtichetta(Primi(r.consigneeCompanyName, 25))},
        {"@DEST_PROVINCIA@", DatoEtichetta(r.consigneeProvinceAbbreviation)},
        {"@DEST_VIA@", DatoEtichetta(r.consigneeAddress)},
        {"@DEST_NRCIVICO@", ""},
        {"@DEST_CITTA@", DatoEtichetta(r.consigneeCity)},
        {"@VOLUME@", Decimale(r.volumeM3, 1, 3)},
        {"@NUMERO_SEGNA_COLLO_DI@", std::to_string(riga.Riga)},
        {"@TOTALE_SEGNACOLLI@", std::to_string(r.numberOfParcels)},
        {"@NUMERO_SERIE@", Sostituisci(Cifre0(r.seriesNumber, 2), '0', 'O')},
        {"@PESO@", Decimale(r.weightKG, 1, 1)},
        {"@MESE@", testata_.Mese},
        {"@ANNO@", testata_.Anno},
        {"@GIORNO@", testata_.Giorno},
        {"@ZONA_SEGNACOLLO@", DatoEtichetta(Riempi(r.deliveryZone, 2, ' '))},
        {"@TIPO_SERVIZIO_BOLLE@", tipoServizio},
        {"@PO_SEGNACOLLO@", Cifre0(r.departureDepot, 3)},
        {"@NUMERO_SEGNA_COLLO_1@", DatoEtichetta(pezzo(8, 4))},
        {"@NUMERO_SEGNA_COLLO_2@", DatoEtichetta(pezzo(12, 3))},
        {"@TERMINAL_ARRIVO@", DatoEtichetta(Riempi(r.arrivalTerminal, 3, '0'))},
        {"@PO_ARRIVO@", DatoEtichetta(Riempi(r.arrivalDepot, 3, '0'))},
        {"@MITT_SPEDIZIONE@", DatoEtichetta(testata_.Mitt_Spedizione)},
        {"@CODICE_CARTONE@", DatoEtichetta(riga.CodiceCartone)},
        {"@PO_BARCODE@", DatoEtichetta(parcelID)},
        {"@ALBARAN@", DatoEtichetta(riga.Albaran)},
        {"@SHIPMENT_NUMBER@", riga.Shipment_Number >= 1 ? std::to_string(riga.Shipment_Number) : std::string()},
        {"@ID_SPEDIZIONE@", std::to_string(testata_.Id_Spedizione)},
        {"@ID_SPEDIZIONE_TRAVONT@", DatoEtichetta(testata_.Id_Spedizione_Travont)},
        {"@NUMLISTA@", numLista},
    });
    return modello_.GetStr();
}

// ---------------------------------------------------------------------------

TStampaTarvelBRT::TStampaTarvelBRT(PDataModuleFerrant dataModule) : TStampaTarvel(dataModule), connessioneAvviso_(dataModule) {}

// The statement and the table object go first, while the units of work they use, held by the base
// class, still exist. The notice transaction is released here too, before its connection is
// destroyed with the other members.
TStampaTarvelBRT::~TStampaTarvelBRT() {
    albaran_.reset();
    clientiDepDB_.reset();
    tAvviso_.reset();
}

// The parameter names must match those bound in AggiornaRigheSpedizione, which runs this statement
// once per row.
std::string TStampaTarvelBRT::SQLAggiornaRighe() const {
    return "UPDATE RSPEDIZ SET\nSTAMPATAETICHETTA=1,\nETICHETTATIPOTARVEL=1,\nNUMEROCOLLODP=:NUMEROCOLLODP\nWHERE\n"
           "  CODICESPEDIZ=:CODICESPEDIZ\n  AND\n  NRIGA=:NRIGA";
}

// Empties what one load leaves behind, so a second shipment on the same engine does not inherit
// it. This matters most for the fields whose emptiness is tested later, such as Servizio and the
// two delivery codes.
void TStampaTarvelBRT::Pulisci() {
    TStampaTarvel::Pulisci();
    depositante_.Clear();
    richieste_.clear();
    risposte_.clear();
    DatoConsegna1.clear();
    DatoConsegna2.clear();
    Servizio.clear();
    TipoIncasso.clear();
    Note.clear();
}

bool TStampaTarvelBRT::Inizializza() {
    if (!TStampaTarvel::Inizializza()) return false;
    bool ok = true;
    RestBRT_DirSto = DataModule->GetRestBRT_DirSto();
    // Every folder problem is reported before the result turns false, so the operator sees them
    // all in one attempt.
    for (auto& problema : ProblemiCartellaCopie(RestBRT_DirSto, kPrefisso)) {
        Segnala(std::move(problema));
        ok = false;
    }
    // Read only in ModoDPD, the one mode in which CompilaRiga draws parcel numbers and needs to
    // know from which database.
    if (ModoDPD) ModoContaSpediz2 = DataModule->GetModoContaSpediz2();
    return ok;
}

bool TStampaTarvelBRT::CaricaSpedizione(std::int32_t idSpedizione) {
    if (!TStampaTarvel::CaricaSpedizione(idSpedizione)) return false;
    zembraT_.Trasportatore = TZembraTrasportatore::ectBRT;
    // The cash on delivery travels in this header field: NuovaRichiesta sends it as the amount to
    // collect, and ModoDPD divides it among the rows.
    zembraT_.Valore_Spedizione = spediz_.ValoreContrassegno;
    zembraT_.Resa = spediz_.CodiceResa.str();
    // The limit of 70 characters is kept again in CaricaDatiDiConsegna, which may append to this
    // text.
    Note = Primi(spediz_.Note1, 70);
    if (!CaricaAccount()) return false;
    if (!ApriConnessioniLinea()) return false;
    // A false result from either call does not stop the load, unlike the account and the opening
    // of the line above. Both need the line opened first, since they run only on the archives that
    // it made available.
    if (DovrelAperto()) CaricaOrdineDovrel();
    if (CRMAperto()) CaricaPraticaCRM();
    return true;
}

// The shipment's tariff chooses which of two sets of credentials is used, and also supplies the
// network, the pricing condition and possibly the sender code. A shipment without a tariff cannot
// be sent.
bool TStampaTarvelBRT::CaricaAccount() {
    const std::string codice = spediz_.CodTariffa;
    if (codice.empty()) {
        Segnala("Tariffa non assegnata");
        return false;
    }
    shipments::TTariffeRecord tariffa;
    shipments::TTariffeDB tariffe(shipments::TComponentDB(TransactionLettura(), DataModule));
    if (!tariffe.Carica(codice, tariffa)) {
        Segnala("Tariffa " + codice + " non trovata in archivio");
        return false;
    }
    // Zero on the tariff means no choice was made and counts as account 1; any value other than 0,
    // 1 or 2 is refused below.
    const int account = tariffa.AccountBRT == 0 ? 1 : tariffa.AccountBRT;
    if (account == 1) {
        RestBRT_UserId = DataModule->GetRestBRT_UserId();
        RestBRT_Password = DataModule->GetRestBRT_Password();
        // An empty or non-numeric setting becomes 0, which the checks further down report as not
        // set or not valid. The same holds for the sender code and for the second account.
        RestBRT_LineaPartenza = text::StrToIntDef(DataModule->GetRestBRT_LineaPartenza(), 0);
        RestBRT_CodCliMittDefault = text::StrToIntDef(DataModule->GetRestBRT_CodCliMittDefault(), 0);
    } else if (account == 2) {
        RestBRT_UserId = DataModule->GetRestBRT_UserId2();
        RestBRT_Password = DataModule->GetRestBRT_Password2();
        RestBRT_LineaPartenza = text::StrToIntDef(DataModule->GetRestBRT_LineaPartenza2(), 0);
        RestBRT_CodCliMittDefault = text::StrToIntDef(DataModule->GetRestBRT_CodCliMittDefault2(), 0);
    } else {
        Segnala(text::Formatta("Account BRT %d della tariffa %s non valido", {std::to_string(account), codice}));
        return false;
    }
    const std::string n = std::to_string(account);
    std::string errore;
    if (RestBRT_UserId.empty())
        errore = "User Id non impostato (Account " + n + ")";
    else if (RestBRT_Password.empty())
        errore = "Password non impostata (Account " + n + ")";
    else if (RestBRT_LineaPartenza == 0)
        errore = "Linea di partenza non impostata o non valida (Account " + n + ")";
    else if (RestBRT_CodCliMittDefault == 0)
        errore = "Cod. cli. mittente default non impostato o non valido (Account " + n + ")";
    if (!errore.empty()) {
        Segnala(kPrefisso + errore);
        return false;
    }
    // The tariff's own customer code wins; the account's default is the fallback. The default is
    // still required above even when the tariff has a code.
    RestBRT_SenderCustomerCode = tariffa.CodiceClienteBRT.empty() ? std::to_string(RestBRT_CodCliMittDefault)
                                                                   : tariffa.CodiceClienteBRT.str();
    RestBRT_PricingConditionCode = tariffa.ValoreExportBRT;
    Network = tariffa.Network;
    return true;
}

shipments::TClientiDepDovrelDB& TStampaTarvelBRT::ClientiDepDB() {
    // The table object is kept between calls and rebuilt when the warehouse line's connection is a
    // different one, so it never reads from the previous line. The line must be open here, because
    // TransazioneDovrel dereferences its pointer.
    if (!clientiDepDB_ || &clientiDepDB_->Database() != &TransazioneDovrel().Conn())
        clientiDepDB_ = std::make_unique<shipments::TClientiDepDovrelDB>(TransazioneDovrel(), TransazioneDovrel(),
                                                                         DataModule);
    return *clientiDepDB_;
}

bool TStampaTarvelBRT::CaricaOrdineDovrel() {
    if (!TStampaTarvel::CaricaOrdineDovrel()) return false;
    // The depositor is read again only when the order names a different one. After a failed read
    // the record is cleared a second time, so that no half-filled depositor is left for the later
    // tests.
    if (ordine_.ClienteDepositante.str() != depositante_.Codice.str()) {
        depositante_.Clear();
        if (!ClientiDepDB().Carica(ordine_.ClienteDepositante, depositante_)) depositante_.Clear();
    }
    return true;
}

bool TStampaTarvelBRT::CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz) {
    if (!TStampaTarvel::CompilaRiga(riga, rspediz)) return false;
    riga.Esito = "000 - Completato";
    // The label shows this number only from 1 upwards; a lower value prints as an empty field.
    riga.Shipment_Number = pratica_.Prog_Nr;
    if (ModoDPD) {
        db::Connection* numeri = &DataModule->DatabaseFerrant;
        if (ModoContaSpediz2 == shipments::TModoContaSpediz2::mcsGeneratoreMalvora) {
            DataModule->CheckDatabaseMalvora();
            numeri = &DataModule->DatabaseMalvora;
        }
        // Each compiled row takes a new number from the counter. It becomes the sender reference
        // of that parcel's request and is later written to the shipment row as NUMEROCOLLODP.
        riga.Numero_Segna_Collo = std::to_string(users::IncrementaGeneratore("CONTASPEDIZ2", *numeri, 1));
    }
    if (depositante_.Esplosione()) {
        // This suffix selects the template "BRT_ORVIK.prn" in CaricaModelloCustom, which requires
        // the same suffix on all rows.
        riga.SuffissoReport = "ORVIK";
        std::string albaran;
        if (!riga.CodiceCartone.empty() && CRMAperto()) {
            // The statement is prepared once and reused for the following rows, but is bound to
            // one CRM transaction; when that is another object it must be rebuilt.
            if (!albaran_ || &albaran_->Tran() != &TransazioneCRM())
                albaran_ = std::make_unique<db::Query>(
                    TransazioneCRM(), "SELECT ALBARAN FROM BRENNIX_COLLI WHERE CODICE10_KESTRO=:CODICE10_KESTRO");
            // Closed before the new carton code is set, since the previous row may have left the
            // result open if reading it raised an error.
            albaran_->Close();
            albaran_->SetString("CODICE10_KESTRO", riga.CodiceCartone).Open();
            if (!albaran_->Eof()) albaran = albaran_->Field(0).AsString();
            albaran_->Close();
        }
        // Stays empty when the row has no carton code, the CRM archive is not open or the carton
        // is not found there; none of these fails the row.
        riga.Albaran = Primi(albaran, 30);
    }
    // In ModoDPD each row's weight goes out in its own request, so a row without weight stops the
    // load. The small tolerance treats a tiny rounding residue as zero.
    if (ModoDPD && std::fabs(rspediz.Peso) <= 1e-12) {
        Segnala("Rilevate righe senza peso");
        return false;
    }
    return true;
}

// Sorts the shipment's delivery options into three places: E or H is the service type, other codes
// fill the two delivery fields, and options this terminal has no code for may end in the notes.
// The query puts coded options first, in code order, so the two fields receive the lowest codes.
bool TStampaTarvelBRT::CaricaDatiDiConsegna() {
    db::Query q(TransactionLettura(), kSqlDatiDiConsegna);
    q.SetString("TERMINAL", spediz_.TerminalDiArrivo).SetInteger("IDSPEDIZIONE", spediz_.IdSpedizione).Open();
    for (; !q.Eof(); q.Next()) {
        const std::string codice = q.FieldByName("DATO_EXPORTTERMINAL").AsString();
        const std::string maiuscolo = text::ToLowerAscii(codice) == "e" ? "E" : text::ToLowerAscii(codice) == "h" ? "H" : "";
        if (!codice.empty() && !maiuscolo.empty()) {
            // The first E or H sets the service. The same letter again, in either case, is
            // accepted, while E together with H is refused because a request carries a single
            // service type.
            if (Servizio.empty()) {
                Servizio = codice;
                zembraT_.TipoServizioBolle = Primi(codice, 5);
            } else if (!text::SameText(Servizio, codice)) {
                Segnala("Per la spedizione corrente sono stati individuati più di 1 serviceType (E/H)");
                return false;
            }
        } else if (!codice.empty()) {
            // Only two fields exist in the request; a third code and those after it are dropped
            // without a message.
            if (DatoConsegna1.empty())
                DatoConsegna1 = codice;
            else if (DatoConsegna2.empty())
                DatoConsegna2 = codice;
        } else if (q.FieldByName("ALTRI_TERMINAL").AsInteger() > 0) {
            // An option without a code here but known to other terminals is passed on as words:
            // "Fragile" followed by "Piano 2" gives "Fragile-Piano 2", cut to 70 characters. An
            // option no other terminal knows is skipped.
            const std::string valore = q.FieldByName("VALOREDATOESPOSTO").AsString();
            Note = Primi(Note.empty() ? valore : Note + "-" + valore, 70);
        }
    }
    return true;
}

void TStampaTarvelBRT::CaricaTipoIncasso() {
    TipoIncasso.clear();
    if (spediz_.TipoIncasso.empty()) return;
    db::Query q(TransactionLettura(), kSqlTipoIncasso);
    q.SetString("TERMINAL", spediz_.TerminalDiArrivo).SetString("TIPOINCASSO", spediz_.TipoIncasso).Open();
    if (!q.Eof()) TipoIncasso = q.Field(0).AsString();
}

// Decides which contacts the consignee's notice may use. The depositor from the warehouse order
// decides when there is one; otherwise the depositor is looked up through the principal's own
// line. No principal, or no depositor for it, means no notice, whereas a line that cannot be found
// or opened falls back to mail and mobile together.
TPrioritaMailSMSAvvisoSped TStampaTarvelBRT::PrioritaAvviso() {
    if (spediz_.LineaDovrel != 0 && spediz_.OrdineDovrel != 0 && !depositante_.Codice.empty())
        return depositante_.PrioritaAvviso();
    if (spediz_.CodiceCommittente.empty()) return TPrioritaMailSMSAvvisoSped::asNessuno;
    shipments::TLineeDovrelRecord linea;
    if (!LineeDovrelDB().TrovaLineaDaCommitt(spediz_.CodiceCommittente, linea))
        return TPrioritaMailSMSAvvisoSped::asMailConCell;
    // The principal's own warehouse line, on a connection of its own so
    // the shipment's line stays as it was opened.
    if (connessioneAvviso_.AvviaConnessione(linea.FileArchivio) != shipments::TStatoConnessione::scAvviata)
        return TPrioritaMailSMSAvvisoSped::asMailConCell;
    tAvviso_ = std::make_unique<db::Transaction>(connessioneAvviso_.Database, db::TransactionOptions{2, 7});
    tAvviso_->Start();
    shipments::TClientiDepDovrelDB clienti(*tAvviso_, *tAvviso_, DataModule);
    shipments::TClientiDepDovrelRecord trovato;
    const bool presente = clienti.TrovaDaCodiceCommittente(spediz_.CodiceCommittente, trovato);
    // The unit only read, so it is ended without a commit; the depositor has already been copied
    // into a local record.
    tAvviso_->Rollback();
    if (!presente) return TPrioritaMailSMSAvvisoSped::asNessuno;
    depositante_ = trovato;
    return depositante_.PrioritaAvviso();
}

std::int64_t TStampaTarvelBRT::RiferimentoNumerico(const std::string& codiceCommittente,
                                                   const std::string& numeroRifMittente) {
    // Leading zeros are dropped from both parts before joining: "C0042" and "2024/17" give "42"
    // and "202417", hence 42202417. The zeros inside each part are kept.
    const std::string testo = Cifre(codiceCommittente) + Cifre(numeroRifMittente);
    std::string errore;
    std::int64_t valore = 0;
    // from_chars does not raise: a value too large for 64 bits shows in ec, and an unread
    // remainder in the end pointer. A 16-digit number converts but is refused by the length test.
    // The exception thrown below becomes a message through Passo in CaricaDati.
    const auto [fine, ec] = std::from_chars(testo.data(), testo.data() + testo.size(), valore);
    if (testo.empty() || ec != std::errc() || fine != testo.data() + testo.size())
        errore = "Impossibile convertire \"" + testo + "\" in numero (int64)";
    else if (testo.size() > 15)
        errore = "Il valore \"" + testo + "\" supera le 15 cifre";
    if (!errore.empty())
        throw Exception(std::string(kPrefisso) + "Impossibile comporre il dato NumericSenderReference:\r" + errore);
    return valore;
}

// Builds the request for the shipment as a whole. It reads the options, the service and the
// collection type, so those must be loaded before; ModoDPD then copies it and replaces the
// per-parcel values.
carriers::TCreateRequest TStampaTarvelBRT::NuovaRichiesta() {
    carriers::TCreateRequest r;
    r.account.userID = RestBRT_UserId;
    r.account.password = RestBRT_Password;
    r.isLabelRequired = true;
    auto& d = r.createData;
    d.network = Network;
    d.departureDepot = RestBRT_LineaPartenza;
    d.senderCustomerCode = text::StrToIntDef(RestBRT_SenderCustomerCode, 0);
    d.deliveryFreightTypeCode = zembraT_.Resa.str();
    d.consigneeCompanyName = zembraT_.Dest_RagSoc.str();
    d.consigneeAddress = zembraT_.Dest_Via.str();
    d.consigneeZIPCode = zembraT_.Dest_Cap.str();
    d.consigneeCity = zembraT_.Dest_Citta.str();
    d.consigneeProvinceAbbreviation = zembraT_.Dest_Provincia.str();
    d.consigneeCountryAbbreviationISOAlpha2 = zembraT_.Dest_Nazione.str();
    d.consigneeContactName = spediz_.Dest_Referente.str();
    d.consigneeTelephone = spediz_.Dest_TelUff.str();
    const std::string mail = spediz_.Mail_Destinatario.str(), cell = spediz_.Dest_TelCell.str();
    std::string mailInviata, cellInviato;
    // The two middle cases send one contact and use the other only when the preferred one is
    // empty: with asMailSuCell and no mail address, the mobile number goes out. The default sends
    // neither.
    switch (PrioritaAvviso()) {
        case TPrioritaMailSMSAvvisoSped::asMailConCell:
            mailInviata = mail;
            cellInviato = cell;
            break;
        case TPrioritaMailSMSAvvisoSped::asMailSuCell:
            mailInviata = mail;
            if (mail.empty()) cellInviato = cell;
            break;
        case TPrioritaMailSMSAvvisoSped::asCellSuMail:
            cellInviato = cell;
            if (cell.empty()) mailInviata = mail;
            break;
        default:
            break;
    }
    d.consigneeEMail = mailInviata;
    d.consigneeMobilePhoneNumber = cellInviato;
    // The notice is requested only if a contact is really being sent, whatever the priority says.
    d.isAlertRequired = !mailInviata.empty() || !cellInviato.empty();
    d.pricingConditionCode = RestBRT_PricingConditionCode;
    d.serviceType = Servizio;
    d.numberOfParcels = static_cast<std::int32_t>(zembraR_.Count());
    d.weightKG = zembraT_.Peso_Tot;
    d.volumeM3 = zembraT_.Volume_Tot;
    d.cashOnDelivery = zembraT_.Valore_Spedizione;
    d.isCODMandatory = d.cashOnDelivery > 0;
    d.codPaymentType = TipoIncasso;
    d.codCurrency = "EUR";
    d.numericSenderReference = RiferimentoNumerico(spediz_.CodiceCommittente, spediz_.NumeroRifMittente);
    d.alphanumericSenderReference =
        spediz_.Id_Travont.empty() ? std::to_string(spediz_.IdSpedizione) : spediz_.Id_Travont.str();
    d.notes = Note;
    d.parcelsHandlingCode = "";
    d.particularDelivery1 = DatoConsegna1;
    d.particularDelivery2 = DatoConsegna2;
    d.originalSenderCompanyName = zembraT_.Mitt_RagSoc.str();
    d.originalSenderZIPCode = "30030";
    d.originalSenderCountryAbbreviationISOAlpha2 = "IT";
    return r;
}

bool TStampaTarvelBRT::CaricaModelloCustom() {
    const std::string suffisso = zembraR_.Count() > 0 ? zembraR_.Get_Items(0)->SuffissoReport.str() : std::string();
    // One template serves the whole shipment, so rows with differing suffixes cannot be printed
    // together. Without rows the suffix is empty and the plain template is loaded.
    for (std::size_t i = 0; i < zembraR_.Count(); ++i)
        if (zembraR_.Get_Items(i)->SuffissoReport.str() != suffisso) {
            Segnala("Suffisso report non omogeneo tra le righe della spedizione");
            return false;
        }
    if (!reportCustom_) reportCustom_ = std::make_unique<shipments::TReportTXT>();
    std::string errore;
    // An empty suffix gives "BRT.prn"; "ORVIK" gives "BRT_ORVIK.prn".
    const std::string nome = "BRT" + (suffisso.empty() ? std::string() : "_" + suffisso) + ".prn";
    if (!reportCustom_->Carica(users::path::LocalPath(DataModule->GetFileReport(nome)), errore)) {
        Segnala(errore);
        return false;
    }
    return true;
}

bool TStampaTarvelBRT::CaricaDati(std::int32_t idSpedizione) {
    if (!TStampaTarvel::CaricaDati(idSpedizione)) return false;
    if (!Passo([&] {
            // Cleared again because CaricaDatiDiConsegna takes an empty field as not yet assigned;
            // an old service would look like a second one.
            DatoConsegna1.clear();
            DatoConsegna2.clear();
            Servizio.clear();
            return CaricaDatiDiConsegna();
        }))
        return false;
    if (!Passo([&] {
            CaricaTipoIncasso();
            return true;
        }))
        return false;
    if (!Passo([&] {
            richieste_.clear();
            const auto base = NuovaRichiesta();
            // Outside ModoDPD the shared request already holds the parcel count and the totals, so
            // it is sent as it is.
            if (!ModoDPD) {
                richieste_.push_back(base);
                return true;
            }
            const auto righe = zembraR_.Count();
            // The collection amount is split evenly and rounded to cents: 100.00 over three rows
            // puts 33.33 in each request. Without rows the loop adds nothing, and Stampa refuses
            // an empty list.
            const double perCollo = std::nearbyint(zembraT_.Valore_Spedizione / righe * 100.0) / 100.0;
            for (std::size_t i = 0; i < righe; ++i) {
                const auto& riga = *zembraR_.Get_Items(i);
                auto r = base;
                r.createData.numberOfParcels = 1;
                // The reference set for the whole shipment is replaced by the parcel's own number,
                // which tells the requests of one shipment apart.
                r.createData.alphanumericSenderReference = riga.Numero_Segna_Collo.str();
                r.createData.cashOnDelivery = perCollo;
                r.createData.weightKG = riga.Peso;
                r.createData.volumeM3 = riga.Volume;
                richieste_.push_back(std::move(r));
            }
            return true;
        }))
        return false;
    return Passo([&] { return CaricaModelloCustom(); });
}

// The phase text goes into the message so the reader knows whether BRT had already received the
// shipment when the copy could not be written.
bool TStampaTarvelBRT::Archivia(const std::string& tipo, const std::string& json, const std::string& fase) {
    const std::string percorso = PercorsoCopia(RestBRT_DirSto, spediz_.IdSpedizione, platform::Now(), tipo);
    if (ScriviCopia(percorso, json)) return true;
    Segnala(std::string(kPrefisso) + "Impossibile storicizzare il file \"" + percorso + "\" (" + fase + ")");
    return false;
}

bool TStampaTarvelBRT::Stampa() {
    // Replies from an earlier attempt must go, because in ModoDPD reply i is taken as the answer
    // to row i.
    risposte_.clear();
    if (richieste_.empty() || !reportCustom_ || zembraR_.Count() == 0) {
        // Nothing is sent for a shipment whose load did not complete.
        Segnala(std::string(kPrefisso) + "Dati della spedizione non caricati");
        return false;
    }
    const auto servizio = carriers::TBrtShipmentService::DaAmbiente(DataModule->Ambiente());
    for (const auto& richiesta : richieste_) {
        // The copy is written before the call, so a request that cannot be archived is not sent.
        // Any failure in this loop ends the print before the base runs, and no label is stored.
        if (!Archivia("CreateRequest", richiesta.AsJsonPerArchivio(), "richiesta non ancora inviata")) return false;
        try {
            risposte_.push_back(servizio.Create(richiesta));
        } catch (const std::exception& e) {
            Segnala(std::string(kPrefisso) + "Comunicazione fallita con servizio web");
            Segnala(e.what());
            return false;
        }
        if (!Archivia("CreateResponse", risposte_.back().AsJson(), "spedizione ricevuta da BRT")) return false;
    }
    // Outcomes are judged only after all replies have arrived and been archived, so a refusal
    // still leaves the full exchange on disk.
    for (const auto& risposta : risposte_) {
        const auto& m = risposta.createResponse.executionMessage;
        if (risposta.createResponse.executionMessageMancante) {
            // A reply that does not say whether BRT took the shipment.
            Segnala(std::string(kPrefisso) + "Risposta di BRT senza esito (executionMessage)");
            return false;
        }
        // Only negative codes are refusals; zero and positive codes let the print go on.
        if (m.code < 0) {
            Segnala(std::string(kPrefisso) + "Risposta negativa da BRT");
            Segnala(std::string(m.CodeToStr()));
            Segnala(m.codeDesc);
            Segnala(m.message);
            return false;
        }
    }

    // Problems are gathered over all rows and reported together, rather than stopping at the
    // first.
    std::vector<std::string> mancanti;
    for (std::size_t i = 0; i < zembraR_.Count(); ++i) {
        auto& riga = *zembraR_.Get_Items(i);
        const carriers::TCreateResult* risposta = nullptr;
        const carriers::TLabel* etichetta = nullptr;
        // One reply for the shipment carries a list in which label i belongs to row i. In ModoDPD
        // reply i belongs to row i and its first label is used. A list that is too short leaves
        // the pointer null, and the row is reported as missing.
        if (!ModoDPD) {
            risposta = &risposte_.front();
            const auto& label = risposta->createResponse.labels.label;
            if (i < label.size()) etichetta = &label[i];
        } else if (i < risposte_.size()) {
            risposta = &risposte_[i];
            const auto& label = risposta->createResponse.labels.label;
            if (!label.empty()) etichetta = &label.front();
        }
        if (!etichetta) {
            mancanti.push_back("> Riga spediz. n° " + std::to_string(riga.Riga) + ": etichetta non pervenuta");
            continue;
        }
        try {
            // Decoding the label may raise; the error is tied to its row and the remaining rows
            // are still examined.
            riga.Report_Etichetta = etichetta->GetZPLScript();
        } catch (const std::exception& e) {
            mancanti.push_back("> Riga spediz. n° " + std::to_string(riga.Riga) + ": " + e.what());
            continue;
        }
        if (riga.Report_Etichetta.empty()) {
            // An empty label would print nothing at the bench.
            mancanti.push_back("> Riga spediz. n° " + std::to_string(riga.Riga) + ": etichetta non pervenuta");
            continue;
        }
        // The custom label is composed only once BRT's own label is present, since it takes the
        // parcel ID from it. The loaded template is shared and refilled for each row.
        TBRTEtichettaCustom custom(zembraT_, risposta->createResponse, *reportCustom_);
        riga.Report_Custom = custom.ComponiScriptZPLCustom(*etichetta, riga);
    }
    if (!mancanti.empty()) {
        Segnala(std::string(kPrefisso) + "Errore nella risposta da BRT");
        for (auto& m : mancanti) Segnala(std::move(m));
        return false;
    }
    // The numbers pass by position, so shipment rows and label rows must be in the same order.
    // AggiornaRigheSpedizione writes them back in ModoDPD.
    for (std::size_t i = 0; i < righe_.Count() && i < zembraR_.Count(); ++i)
        righe_[i].NumeroColloDP = zembraR_.Get_Items(i)->Numero_Segna_Collo.str();
    // Reached only when every row has its BRT script; storing and marking are left to the base.
    return TStampaTarvel::Stampa();
}

bool TStampaTarvelBRT::AggiornaRigheSpedizione(std::string& errore) {
    return shipments::Esegui(
        [&] {
            // Built on the write unit of this print, whichever it is.
            db::Query aggiorna(TransactionScrittura(), SQLAggiornaRighe());
            for (std::size_t i = 0; i < righe_.Count(); ++i) {
                const auto& riga = righe_[i];
                aggiorna.SetInteger("CODICESPEDIZ", spediz_.IdSpedizione).SetInteger("NRIGA", riga.NRiga);
                // Outside ModoDPD the number is set to null, which also removes one left by an
                // earlier print in the other mode.
                if (ModoDPD)
                    aggiorna.SetString("NUMEROCOLLODP", riga.NumeroColloDP);
                else
                    aggiorna.SetNull("NUMEROCOLLODP");
                aggiorna.ExecSQL();
            }
        },
        errore);
}

}  // namespace quarzel::labels
