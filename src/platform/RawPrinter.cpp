/*
 * Hands raw bytes to a CUPS queue and reports the step at which the job stopped. Each call looks
 * the destination up afresh and checks its state, then creates the job, starts the document,
 * writes the data and finishes, in that order. The first step that fails decides the outcome. The
 * result also goes into a process-wide counter, through a function that other ways of printing can
 * call too.
 */
#include "platform/RawPrinter.h"

#include "platform/Metriche.h"

#include <cups/cups.h>

#include <cstring>

namespace quarzel::platform {

namespace {

std::string LastError() {
    const char* e = cupsLastErrorString();
    return e ? e : "";
}

// The destination of that name, freed with the object.
class Destination {
public:
    explicit Destination(const std::string& name) : dest_(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr)) {}
    ~Destination() {
        if (dest_) cupsFreeDests(1, dest_);
    }
    // A copy would free the same destination twice.
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    explicit operator bool() const { return dest_ != nullptr; }
    // Reads through dest_, so test the object first. An option that is absent gives the same empty
    // text as one that is set empty.
    std::string Option(const char* name) const {
        const char* v = cupsGetOption(name, dest_->num_options, dest_->options);
        return v ? v : "";
    }

private:
    cups_dest_t* dest_;
};

class CupsPrinter : public RawPrinter {
public:
    std::vector<std::string> Printers() override {
        cups_dest_t* dests = nullptr;
        int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) names.emplace_back(dests[i].name);
        cupsFreeDests(n, dests);
        return names;
    }

    bool AcceptsRawJobs(const std::string& printer) override {
        Destination d(printer);
        return d && Accepts(d);
    }

    RawPrintResult PrintRaw(const std::string& printer, const std::string& jobName, std::string_view data) override {
        RawPrintResult result = Print(printer, jobName, data);
        // Counted here, in one place, so that every return path of Print is covered.
        ContaStampa("cups", result.Printed());
        return result;
    }

private:
    static RawPrintResult Print(const std::string& printer, const std::string& jobName, std::string_view data) {
        Destination d(printer);
        if (!d) return {RawPrintOutcome::PrinterUnreachable, LastError()};
        if (!Accepts(d)) return {RawPrintOutcome::NotAcceptingRaw, "printer-state " + d.Option("printer-state")};
        int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), jobName.c_str(), 0, nullptr);
        if (job == 0) return {RawPrintOutcome::JobRefused, LastError()};
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), job, jobName.c_str(), CUPS_FORMAT_RAW, 1) !=
            HTTP_STATUS_CONTINUE) {
            // The job already exists at this point; without the cancel it would stay in the queue
            // with no document.
            cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), job, 0);
            return {RawPrintOutcome::DocumentNotStarted, LastError()};
        }
        bool written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.data(), data.size()) == HTTP_STATUS_CONTINUE;
        // Finishing comes even after a failed write, to close the request; `written` keeps the
        // earlier failure.
        ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str());
        if (!written || finished > IPP_STATUS_OK_CONFLICTING) return {RawPrintOutcome::NotFinished, LastError()};
        return {};
    }

    // A state the queue does not report reads as empty and does not refuse the job.
    static bool Accepts(const Destination& d) {
        // printer-state 5 is "stopped" (disabled): it would hold the job for ever.
        return d.Option("printer-is-accepting-jobs") != "false" && d.Option("printer-state") != "5";
    }
};

}  // namespace

namespace {
metriche::Contatori stampe("quarzel_prints_total", "Label print jobs, by way (cups, printserver) and result",
                           {"via", "result"});
}  // namespace

void ContaStampa(std::string_view via, bool riuscita) {
    // The values must follow the order of the label names above: via, then result.
    stampe.Aggiungi({std::string(via), riuscita ? "sent" : "failed"});
}

std::unique_ptr<RawPrinter> CreaStampanteCups() { return std::make_unique<CupsPrinter>(); }

}  // namespace quarzel::platform
