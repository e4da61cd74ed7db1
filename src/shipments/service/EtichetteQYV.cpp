/*
 * Issues carton codes and records them in the caller's transaction. Crea is the main entry: it
 * needs Transaction assigned, reads the mark on first use, resolves the party's name, draws the
 * counter and inserts the row. Mark and resolved name are kept between calls; changing the party
 * or the name discards only the resolved name.
 */
#include "shipments/service/EtichetteQYV.h"

#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {

TGeneraEtichetteQYV::TGeneraEtichetteQYV(PDataModuleFerrant dataModule) : TComponenteBase(dataModule) {}
TGeneraEtichetteQYV::~TGeneraEtichetteQYV() = default;

void TGeneraEtichetteQYV::SetCodiceSoggettoCollegato(std::string codice) {
    codiceSoggetto_ = std::move(codice);
    ragSocVerificata_ = false;
}

void TGeneraEtichetteQYV::SetRagSocSoggetto(std::string ragSoc) {
    ragSoc_ = std::move(ragSoc);
    ragSocVerificata_ = false;
}

void TGeneraEtichetteQYV::Prepara() {
    sigla_ = DataModule->GetStEticQYV_SiglaSegnaCartone();
    if (sigla_.empty()) throw EEtichetteQYV("Sigla depositante QYV non impostata");
    preparato_ = true;
}

std::string TGeneraEtichetteQYV::GeneraBarcode() {
    if (!preparato_) Prepara();
    const std::string numero =
        std::to_string(users::IncrementaGeneratore("CODICEQYVCOUNTER", DataModule->DatabaseFerrant, 1));
    const std::size_t lunghezza = sigla_.size() + numero.size();
    // Mark "AB" and counter 123 make 5 characters, so five zeros go between them: AB00000123. The
    // length test keeps the unsigned subtraction from wrapping once 10 is passed.
    return sigla_ + std::string(lunghezza < 10 ? 10 - lunghezza : 0, '0') + numero;
}

TControllerEtichetteQYV& TGeneraEtichetteQYV::Controller() {
    if (!controller_) {
        controller_ = std::make_unique<TControllerEtichetteQYV>(DataModule);
        controller_->Database = &DataModule->DatabaseFerrant;
    }
    // Set again at each call, because the controller is kept while the caller's transaction may
    // change between one Crea and the next.
    controller_->Transaction = Transaction;
    return *controller_;
}

const std::string& TGeneraEtichetteQYV::RagSocRisolta() {
    if (ragSocVerificata_) return ragSocRisolta_;
    ragSocRisolta_.clear();
    if (!ragSoc_.empty()) {
        ragSocRisolta_ = ragSoc_;
    } else if (!codiceSoggetto_.empty()) {
        TControllerSoggetti soggetti(DataModule);
        soggetti.Database = &DataModule->DatabaseFerrant;
        soggetti.Transaction = Transaction;
        TDatiSoggetti soggetto;
        if (soggetti.Carica(codiceSoggetto_, soggetto)) ragSocRisolta_ = soggetto.RagSoc.str();
    }
    // Set even when no party was found, so the empty name is not searched for again until a setter
    // runs.
    ragSocVerificata_ = true;
    return ragSocRisolta_;
}

TDatiEtichetteQYV TGeneraEtichetteQYV::Crea() {
    if (!Transaction) throw EEtichetteQYV("Transazione non assegnata");
    DataOraCreazione = platform::Now();
    if (!preparato_) Prepara();
    TDatiEtichetteQYV r;
    r.DataOraCreazione = DataOraCreazione;
    r.TipoCreazione = TipoCreazione;
    r.OperatoreCreazione = DataModule->GetNumUser();
    r.CodiceSoggettoCollegato = codiceSoggetto_;
    r.CodiceSpedizioneCollegata = CodiceSpedizioneCollegata;
    r.Rag_Soc_Soggetto = RagSocRisolta();
    r.CodiceQYV = GeneraBarcode();
    std::string errore;
    if (!Controller().Inserisci(r, errore)) throw EEtichetteQYV(errore);
    return r;
}

}  // namespace quarzel::shipments
