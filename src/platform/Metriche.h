#pragma once
// The process's measurements in the Prometheus text format, read by
// "GET /system/metrics". Like the log, the families are process-wide: the
// code that counts something owns its family (a function-local static), and
// the only reader is the metrics route.
//
// Label values must come from a bounded set (a route's declared path, a
// status code, a Firebird error code, a configured database): never from a
// caller's own text.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarzel::platform::metriche {

using Etichette = std::vector<std::string>;  // the values, in the order of the family's label names

class Famiglia {
public:
    Famiglia(std::string nome, std::string aiuto, std::string tipo, std::vector<std::string> nomiEtichette);
    virtual ~Famiglia();
    Famiglia(const Famiglia&) = delete;
    Famiglia& operator=(const Famiglia&) = delete;

    const std::string& Nome() const { return nome_; }
    // The family's lines: "# HELP", "# TYPE" and one line per series.
    virtual void Scrivi(std::string& out) const = 0;

protected:
    // `nome{label="value",...}` with `extra` (e.g. le="0.5") added last.
    std::string Serie(std::string_view nome, const Etichette& valori, std::string_view extra = {}) const;
    void Intestazione(std::string& out) const;

    std::string nome_, aiuto_, tipo_;
    std::vector<std::string> nomiEtichette_;
    mutable std::mutex mutex_;
};

// Counts that only grow.
class Contatori : public Famiglia {
public:
    Contatori(std::string nome, std::string aiuto, std::vector<std::string> nomiEtichette);
    void Aggiungi(const Etichette& valori, std::uint64_t n = 1);
    std::uint64_t Valore(const Etichette& valori) const;
    void Scrivi(std::string& out) const override;

private:
    std::map<Etichette, std::uint64_t> valori_;
};

// Values that go up and down (things in service now).
class Livelli : public Famiglia {
public:
    Livelli(std::string nome, std::string aiuto, std::vector<std::string> nomiEtichette);
    void Aggiungi(const Etichette& valori, double delta);
    void Scrivi(std::string& out) const override;

private:
    std::map<Etichette, double> valori_;
};

// Durations in seconds, counted into cumulative buckets.
class Istogrammi : public Famiglia {
public:
    Istogrammi(std::string nome, std::string aiuto, std::vector<std::string> nomiEtichette,
               std::vector<double> limiti);
    void Osserva(const Etichette& valori, double secondi);
    void Scrivi(std::string& out) const override;

private:
    struct Serie_ {
        std::vector<std::uint64_t> conteggi;  // per bucket, not cumulative
        std::uint64_t totale = 0;
        double somma = 0;
    };
    std::vector<double> limiti_;
    std::map<Etichette, Serie_> serie_;
};

// Values read only when the text is asked for, from whoever keeps them
// (e.g. the attachments the pool holds): each call of the source gives the
// current series.
class Rilevati : public Famiglia {
public:
    using Sorgente = std::function<std::vector<std::pair<Etichette, double>>()>;
    Rilevati(std::string nome, std::string aiuto, std::string tipo, std::vector<std::string> nomiEtichette,
             Sorgente sorgente);
    void Scrivi(std::string& out) const override;

private:
    Sorgente sorgente_;
};

// Every family of the process, in the order of their names.
std::string TestoPrometheus();

// The text-format media type of the answer.
inline constexpr std::string_view kTipoTesto = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace quarzel::platform::metriche
