/*
 * Keeps metric families in memory and writes them in the Prometheus text format. Each Famiglia
 * enters itself in a process-wide registry when constructed and leaves it when destroyed;
 * TestoPrometheus walks the registry and lets each family append its header and series. Counters,
 * gauges and histograms hold one value per combination of label values behind the family's own
 * mutex, whereas Rilevati stores none and asks its source at writing time. Locks are taken in the
 * order registry, then family.
 */
#include "platform/Metriche.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace quarzel::platform::metriche {

namespace {

// Holds bare addresses without owning them; the destructor of Famiglia takes its address out
// again.
struct Registro {
    std::mutex mutex;
    std::set<Famiglia*> famiglie;
};

// Created on first use, so families with static storage can register whatever the initialization
// order. Being complete before their constructors finish, it is also destroyed after them.
Registro& IlRegistro() {
    static Registro r;
    return r;
}

// Label values escaped as the text format wants: backslash, quote, line feed.
void Escape(std::string& out, std::string_view value) {
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
}

// Infinities and NaN are handled first because the text format spells them differently from fmt.
std::string Numero(double v) {
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    if (std::isnan(v)) return "NaN";
    return fmt::format("{}", v);
}

}  // namespace

Famiglia::Famiglia(std::string nome, std::string aiuto, std::string tipo, std::vector<std::string> nomiEtichette)
    : nome_(std::move(nome)), aiuto_(std::move(aiuto)), tipo_(std::move(tipo)), nomiEtichette_(std::move(nomiEtichette)) {
    auto& r = IlRegistro();
    std::lock_guard lock(r.mutex);
    r.famiglie.insert(this);
}

Famiglia::~Famiglia() {
    auto& r = IlRegistro();
    std::lock_guard lock(r.mutex);
    r.famiglie.erase(this);
}

// Name "x_total" with label "esito" and value "ok" gives x_total{esito="ok"}. Names and values are
// paired by position up to the shorter list; extra is appended unescaped, so it must already be a
// finished label such as le="0.5".
std::string Famiglia::Serie(std::string_view nome, const Etichette& valori, std::string_view extra) const {
    std::string out(nome);
    if (valori.empty() && extra.empty()) return out;
    out += '{';
    for (std::size_t i = 0; i < nomiEtichette_.size() && i < valori.size(); ++i) {
        if (i) out += ',';
        out += nomiEtichette_[i];
        out += "=\"";
        Escape(out, valori[i]);
        out += '"';
    }
    if (!extra.empty()) {
        if (!valori.empty()) out += ',';
        out += extra;
    }
    out += '}';
    return out;
}

void Famiglia::Intestazione(std::string& out) const {
    out += "# HELP " + nome_ + " " + aiuto_ + "\n";
    out += "# TYPE " + nome_ + " " + tipo_ + "\n";
}

Contatori::Contatori(std::string nome, std::string aiuto, std::vector<std::string> nomiEtichette)
    : Famiglia(std::move(nome), std::move(aiuto), "counter", std::move(nomiEtichette)) {}

void Contatori::Aggiungi(const Etichette& valori, std::uint64_t n) {
    std::lock_guard lock(mutex_);
    // A combination seen for the first time starts from 0, and its series appears in the output
    // from then on.
    valori_[valori] += n;
}

// Looks up with find rather than [], so asking for an unknown combination returns 0 without
// creating a series.
std::uint64_t Contatori::Valore(const Etichette& valori) const {
    std::lock_guard lock(mutex_);
    auto it = valori_.find(valori);
    return it == valori_.end() ? 0 : it->second;
}

void Contatori::Scrivi(std::string& out) const {
    Intestazione(out);
    std::lock_guard lock(mutex_);
    for (const auto& [etichette, n] : valori_) out += Serie(nome_, etichette) + " " + std::to_string(n) + "\n";
}

Livelli::Livelli(std::string nome, std::string aiuto, std::vector<std::string> nomiEtichette)
    : Famiglia(std::move(nome), std::move(aiuto), "gauge", std::move(nomiEtichette)) {}

// A negative delta lowers the level, so paired calls with 1 and -1 can track how many things are
// in progress.
void Livelli::Aggiungi(const Etichette& valori, double delta) {
    std::lock_guard lock(mutex_);
    valori_[valori] += delta;
}

void Livelli::Scrivi(std::string& out) const {
    Intestazione(out);
    std::lock_guard lock(mutex_);
    for (const auto& [etichette, v] : valori_) out += Serie(nome_, etichette) + " " + Numero(v) + "\n";
}

Istogrammi::Istogrammi(std::string nome, std::string aiuto, std::vector<std::string> nomiEtichette,
                       std::vector<double> limiti)
    : Famiglia(std::move(nome), std::move(aiuto), "histogram", std::move(nomiEtichette)), limiti_(std::move(limiti)) {
    // Both the binary search in Osserva and the running sums in Scrivi rely on ascending limits.
    std::sort(limiti_.begin(), limiti_.end());
}

void Istogrammi::Osserva(const Etichette& valori, double secondi) {
    // Finds the first limit not below the value, so limits are inclusive. With 0.1, 0.5 and 1, a
    // value of 0.5 goes to bucket 1 and a value of 2 to bucket 3, the one past the last limit.
    std::size_t bucket = std::lower_bound(limiti_.begin(), limiti_.end(), secondi) - limiti_.begin();
    std::lock_guard lock(mutex_);
    auto& s = serie_[valori];
    // A new series has no buckets yet; it gets one per limit plus one for values above the last.
    if (s.conteggi.empty()) s.conteggi.resize(limiti_.size() + 1);
    ++s.conteggi[bucket];
    ++s.totale;
    s.somma += secondi;
}

void Istogrammi::Scrivi(std::string& out) const {
    Intestazione(out);
    std::lock_guard lock(mutex_);
    for (const auto& [etichette, s] : serie_) {
        // Buckets are stored separately but written as running sums: counts 2, 3, 0, 1 come out as
        // 2, 5, 5, 6. The last, "+Inf", equals the total.
        std::uint64_t cumulato = 0;
        for (std::size_t i = 0; i <= limiti_.size(); ++i) {
            cumulato += s.conteggi[i];
            std::string le = "le=\"" + (i < limiti_.size() ? Numero(limiti_[i]) : std::string("+Inf")) + "\"";
            out += Serie(nome_ + "_bucket", etichette, le) + " " + std::to_string(cumulato) + "\n";
        }
        out += Serie(nome_ + "_sum", etichette) + " " + Numero(s.somma) + "\n";
        out += Serie(nome_ + "_count", etichette) + " " + std::to_string(s.totale) + "\n";
    }
}

Rilevati::Rilevati(std::string nome, std::string aiuto, std::string tipo, std::vector<std::string> nomiEtichette,
                   Sorgente sorgente)
    : Famiglia(std::move(nome), std::move(aiuto), std::move(tipo), std::move(nomiEtichette)),
      sorgente_(std::move(sorgente)) {}

void Rilevati::Scrivi(std::string& out) const {
    Intestazione(out);
    // Runs the source at each writing, without taking a lock here. Under TestoPrometheus the
    // registry mutex is held, so a source that creates or destroys a family would block on it.
    for (const auto& [etichette, v] : sorgente_()) out += Serie(nome_, etichette) + " " + Numero(v) + "\n";
}

std::string TestoPrometheus() {
    auto& r = IlRegistro();
    // Held until all families are written, so none can finish unregistering, and thus be
    // destroyed, while in use here.
    std::lock_guard lock(r.mutex);
    std::vector<const Famiglia*> ordinate(r.famiglie.begin(), r.famiglie.end());
    // The set is ordered by address; sorting by name gives the output an order that does not
    // depend on memory layout.
    std::sort(ordinate.begin(), ordinate.end(), [](auto* a, auto* b) { return a->Nome() < b->Nome(); });
    std::string out;
    for (const auto* f : ordinate) f->Scrivi(out);
    return out;
}

}  // namespace quarzel::platform::metriche
