#pragma once
// The components that prepare a local shipment for the shipment service and
// check it before confirmation: the send (load everything, send, store the
// practice number), the shipment's unique reference and packing-list link
// read from the archives of its warehouse line, and the check of its
// delivery data against the arrival terminal.
#include <memory>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Transaction.h"
#include "shipments/data/FerrantControllers.h"
#include "shipments/service/TravontRest.h"

namespace quarzel::shipments {

// An archive of a warehouse line kept open for the component's life and
// opened again only when the line names another file.
class TArchivioLinea {
public:
    // Opens `file` (with "dati.ini" beside it); `esistente`: the file must
    // exist on this machine. False when it cannot be opened.
    bool Apri(const std::string& file, const platform::DatabaseSettings& settings, bool esistente);
    bool Aperto() const { return connection_ && connection_->Connected(); }
    db::Transaction& Transazione() { return *transazione_; }

private:
    std::unique_ptr<db::Connection> connection_;
    std::unique_ptr<db::Transaction> transazione_;
    std::string file_;
};

// The shipment database, a unit of work on it and the controllers on them:
// the data module's connection with a unit of the component's own, or the
// owner's.
class TBaseComponente : public TComponenteBase {
public:
    TBaseComponente(PDataModuleFerrant dm, db::Connection* database = nullptr, db::Transaction* transazione = nullptr);
    db::Connection& Database() { return *database_; }
    db::Transaction& Transazione() { return *transazione_; }

protected:
    template <class C>
    std::unique_ptr<C> Controller() {
        auto c = std::make_unique<C>(DataModule);
        c->Database = database_;
        c->Transaction = transazione_;
        return c;
    }
    bool CaricaLinea(std::int32_t id, TDatiLineeDovrel& linea, bool& caricata);

private:
    db::Connection* database_;
    std::unique_ptr<db::Transaction> propria_;
    db::Transaction* transazione_;
};

class TCalcolaRefUnivoco : public TBaseComponente {
public:
    using TBaseComponente::TBaseComponente;
    bool Get(std::int32_t idSpedizione, TDatiRefUnivoco& dati);
    bool SetDatiLineeDovrel(std::int32_t id);

private:
    TDatiLineeDovrel linea_;
    bool lineaCaricata_ = false;
    TArchivioLinea dovrel_, quenby_, crm_;
    bool flagQuenby_ = false, flagCRM_ = false;
};

class TCalcolaLinkPkList : public TBaseComponente {
public:
    using TBaseComponente::TBaseComponente;
    bool Get(std::int32_t idSpedizione, TDatiLinkPkList& dati);
    bool SetDatiLineeDovrel(std::int32_t id);

private:
    std::string NomeSito();

    TDatiLineeDovrel linea_;
    bool lineaCaricata_ = false;
    TArchivioLinea dovrel_;
    std::optional<std::string> nomeSito_;
};

// The site that serves the packing lists when the warehouse archive names none.
inline constexpr const char* kNomeSitoPredefinito = "http://portale.magazzino.local/depositoj";

class TValidazioneDatiConsegna : public TBaseComponente {
public:
    using TBaseComponente::TBaseComponente;
    bool SetTerminal(const std::string& codice);
    void SetTerminal(const TDatiTerminal& dati);
    bool Verifica(std::int32_t idSpedizione, std::string& errore);
    bool Verifica(const std::vector<TDatiDiConsegnaSpediz>& legami, std::string& errore);

    bool AutoRefreshTransaction = true;
    std::string CodiceTerminal;
    std::int32_t NumeroOpzioniConsegna = 0;
    bool DistinguiServiziBRT = false;

private:
    void Aggiorna();
};

class TInviaSpedizioneTravont : public TBaseComponente {
public:
    explicit TInviaSpedizioneTravont(PDataModuleFerrant dm);
    void SetSpedizione(std::int32_t idSpedizione, TNotifica& notifica);
    bool Verifica(TNotifiche& notifiche);
    void Verifica(TNotifica& notifica);
    bool Esegui(std::string& errore);

    const TDatiSpediz& DatiSpediz() const { return spediz_; }
    const TDatiRefUnivoco& DatiRefUnivoco() const { return refUnivoco_; }
    const TDatiLinkPkList& DatiLinkPkList() const { return link_; }

private:
    TDatiSpediz spediz_;
    bool spedizCaricata_ = false;
    TDatiNazioni nazioneMitt_, nazioneDest_;
    TDatiTariffe tariffa_;
    std::vector<TDatiRSpediz> righe_;
    std::vector<TDatiDiConsegna> datiDiConsegna_;
    TDatiRefUnivoco refUnivoco_;
    TDatiLinkPkList link_;
    TTravont_InviaSpedizione invio_;
    std::unique_ptr<TCalcolaRefUnivoco> calcolaRef_;
    std::unique_ptr<TCalcolaLinkPkList> calcolaLink_;
};

}  // namespace quarzel::shipments
