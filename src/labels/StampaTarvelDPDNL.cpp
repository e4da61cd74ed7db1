/*
 * Orders a shipment from DPD in the Netherlands and puts the ZPL labels that come back on the
 * label rows. Inizializza reads the account and the saved token, CaricaDati builds the order and
 * Stampa sends it, in that sequence. The order exists only after a complete load, and Stampa
 * refuses to send without it. A new token reported by the client goes back to the parameters
 * through TokenAggiornato. The base class prints last, once each label row has its script.
 */
#include "labels/StampaTarvelDPDNL.h"

#include <vector>

#include "labels/CopieCorrieri.h"
#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"

namespace quarzel::labels {

namespace {
const char* const kPrefisso = "DPD NL Rest API - ";
}

TStampaTarvelDPDNL::~TStampaTarvelDPDNL() = default;

bool TStampaTarvelDPDNL::Inizializza() {
    if (!TStampaTarvel::Inizializza()) return false;
    DelisId = DataModule->GetRestDPDNL_DelisId();
    Password = DataModule->GetRestDPDNL_Password();
    Ambiente = DataModule->GetRestDPDNL_Ambiente();
    // Taken before the token is read, so an age counted from this instant is never too short. A
    // steady clock is not disturbed when the system time changes.
    tokenLettoIl_ = std::chrono::steady_clock::now();
    AuthToken = DataModule->GetRestDPDNL_AuthToken();
    AuthTokenExpiring = DataModule->GetRestDPDNL_AuthTokenExpiring();
    Depot = DataModule->GetRestDPDNL_Depot();
    DirSto = DataModule->GetRestDPDNL_DirSto();
    bool ok = true;
    // Notes a missing setting and goes on, so one run reports all the problems. An empty token is
    // not one of them, since the login service can supply it.
    auto manca = [&](bool vuoto, const char* testo) {
        if (!vuoto) return;
        Segnala(std::string(kPrefisso) + testo);
        ok = false;
    };
    manca(DelisId.empty(), "DelisIs non impostato");
    manca(Password.empty(), "Password non impostata");
    for (auto& problema : ProblemiCartellaCopie(DirSto, kPrefisso)) {
        Segnala(std::move(problema));
        ok = false;
    }
    return ok;
}

bool TStampaTarvelDPDNL::CaricaDati(std::int32_t idSpedizione) {
    // Dropped before the base load, so that a failed load cannot leave the previous shipment's
    // order for Stampa to send.
    order_.reset();
    if (!TStampaTarvel::CaricaDati(idSpedizione)) return false;
    // The print endpoints choose the printer by the carrier of the label header.
    zembraT_.Trasportatore = TZembraTrasportatore::ectDPDNL;

    carriers::dpdnl::order o;
    auto& generale = o.generalShipmentData;
    // The depot known now: a login later in the same print does not change this order.
    generale.sendingDepot = Depot;
    generale.product = "B2B";

    auto& mittente = generale.sender;
    mittente.FitName1(text::SuUnaRiga(spediz_.Mitt_RagSoc.str()));
    mittente.FitStreet(text::SuUnaRiga(spediz_.Mitt_Indirizzo.str()));
    mittente.FitCity(text::SuUnaRiga(spediz_.Mitt_Citta.str()));
    mittente.FitCountry(nazioneMittTerm_);
    mittente.FitZipcode(spediz_.Mitt_Cap.str());

    auto& destinatario = generale.recipient;
    destinatario.FitName1(text::SuUnaRiga(spediz_.Dest_RagSoc.str()));
    destinatario.FitStreet(text::SuUnaRiga(spediz_.Dest_Indirizzo.str()));
    destinatario.FitCountry(nazioneDestTerm_);
    destinatario.FitZipcode(spediz_.Dest_Cap.str());
    destinatario.FitCity(spediz_.Dest_Citta.str());

    o.productAndServiceData.orderType = "consignment";
    for (std::size_t i = 0; i < righe_.Count(); ++i) {
        carriers::dpdnl::parcels collo;
        collo.FitWeight(righe_[i].Peso);
        o.parcels.push_back(collo);
    }
    order_ = std::move(o);
    return true;
}

// Called through the client's OnTokenUpdate, so ws_ exists here. The engine's own AuthToken,
// AuthTokenExpiring and Depot stay as first read, because the client holds the current values and
// is kept between prints.
void TStampaTarvelDPDNL::TokenAggiornato() {
    // A parameter that cannot be written costs a login on a later print, not this one.
    std::string errore;
    DataModule->SetRestDPDNL_AuthToken(ws_->AuthToken, errore);
    DataModule->SetRestDPDNL_AuthTokenExpiring(ws_->AuthTokenExpires, errore);
    DataModule->SetRestDPDNL_Depot(ws_->Depot, errore);
}

bool TStampaTarvelDPDNL::Stampa() {
    risposta_.reset();
    if (!order_) {
        // Nothing is sent for a shipment whose load did not complete.
        Segnala(std::string(kPrefisso) + "Dati della spedizione non caricati");
        return false;
    }
    DataOraFileRif = platform::Now();
    // Built at the first print and kept, so a token obtained for one shipment also serves the
    // next. Ambiente 1 selects the live service, and any other value, the initial 0 included,
    // selects staging.
    if (!ws_) {
        const auto ambiente = Ambiente == 1 ? carriers::TDpdNLEnvironment::eLive : carriers::TDpdNLEnvironment::eStage;
        ws_ = std::make_unique<carriers::TDpdNLWS>(carriers::TDpdNLWS::DaAmbiente(ambiente, DataModule->Ambiente()));
        ws_->ModalitaConsole = ModalitaConsole;
        ws_->DelisId = DelisId;
        ws_->Password = Password;
        ws_->AuthToken = AuthToken;
        ws_->AuthTokenExpires = AuthTokenExpiring;
        ws_->Depot = Depot;
        ws_->TokenLettoIl = tokenLettoIl_;
        ws_->OnTokenUpdate = [this] { TokenAggiornato(); };
        // The hooks are set once but read the shipment id and DataOraFileRif when called, so later
        // prints still get their own file names and the copies of one print share a time stamp. A
        // copy that cannot be written raises from inside the client's call.
        auto copia = [this](const char* nome) {
            return [this, nome](const std::string& xml) {
                const std::string percorso = PercorsoCopia(DirSto, spediz_.IdSpedizione, DataOraFileRif, nome, ".xml");
                if (!ScriviCopia(percorso, xml)) throw Exception("Impossibile scrivere il file \"" + percorso + "\"");
            };
        };
        ws_->OnLogInRequest = copia("LogInRequest");
        ws_->OnLogInResponse = copia("LogInResponse");
        ws_->OnShipmentRequest = copia("ShipmentRequest");
        ws_->OnShipmentResponse = copia("ShipmentResponse");
    }
    try {
        risposta_ = ws_->ShipmentService(*order_);
    } catch (const std::exception& e) {
        Segnala(std::string(kPrefisso) + "Comunicazione fallita con servizio web");
        Segnala(e.what());
        return false;
    }

    std::vector<std::string> errori;
    // A fault on one parcel rejects the whole shipment. Parcels are numbered from 1 in the
    // messages: faults at index 1 are listed under "Parcel 2:".
    for (std::size_t i = 0; i < risposta_->shipmentResponses.size(); ++i) {
        const auto& faults = risposta_->shipmentResponses[i].faults;
        if (faults.empty()) continue;
        errori.push_back(text::Formatta("Parcel %d:", {std::to_string(i + 1)}));
        for (const auto& f : faults)
            errori.push_back(text::Formatta("\tError Code: %s - Error Message: %s", {f.faultCode, f.message}));
    }
    if (!errori.empty()) {
        Segnala(std::string(kPrefisso) + "Risposta negativa dal servizio web");
        for (auto& riga : errori) Segnala(std::move(riga));
        return false;
    }

    std::vector<std::string> etichette;
    try {
        etichette = carriers::dpdnl::GetZPLScripts(risposta_->parcellabelsPDF);
    } catch (const std::exception& e) {
        Segnala(std::string(kPrefisso) + "Etichette non leggibili nella risposta del servizio web");
        Segnala(e.what());
        return false;
    }
    // Labels are matched to rows by position alone, so the counts must agree before any row is
    // touched: 2 labels for 3 rows stop here.
    if (etichette.size() != zembraR_.Count()) {
        Segnala(text::Formatta(std::string(kPrefisso) +
                                   "Il servizio web ha risposto con %d etichette a fronte di %d colli spedizione",
                               {std::to_string(etichette.size()), std::to_string(zembraR_.Count())}));
        return false;
    }
    for (std::size_t i = 0; i < etichette.size(); ++i) {
        auto& riga = *zembraR_.Get_Items(i);
        riga.Report_Etichetta = etichette[i];
        riga.Report_Custom = etichette[i];
    }
    return TStampaTarvel::Stampa();
}

}  // namespace quarzel::labels
