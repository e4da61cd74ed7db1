#pragma once
// Raw print jobs to a printer by name: the bytes go to the printer
// unchanged (label printers take their own language, ZPL). A printer name
// is a CUPS queue; the installed printers are the CUPS destinations of the
// scheduler the environment names (CUPS_SERVER), the system's by default.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarzel::platform {

// Where a raw job stopped, in the order of the steps.
enum class RawPrintOutcome {
    Printed,
    PrinterUnreachable,  // no such queue, or no scheduler
    NotAcceptingRaw,     // the queue is disabled or rejects jobs
    JobRefused,          // the job could not be created
    DocumentNotStarted,  // the document could not be started
    NotFinished,         // the data could not be sent or the job not closed
};

struct RawPrintResult {
    RawPrintOutcome outcome = RawPrintOutcome::Printed;
    std::string detail;  // the scheduler's own words
    bool Printed() const { return outcome == RawPrintOutcome::Printed; }
};

class RawPrinter {
public:
    virtual ~RawPrinter() = default;
    virtual std::vector<std::string> Printers() = 0;
    // The queue exists, is enabled and accepts jobs.
    virtual bool AcceptsRawJobs(const std::string& printer) = 0;
    virtual RawPrintResult PrintRaw(const std::string& printer, const std::string& jobName, std::string_view data) = 0;
};

// Counts a print job for the metrics: `via` "cups" or "printserver".
void ContaStampa(std::string_view via, bool riuscita);

// Raw printing through CUPS (libcups).
std::unique_ptr<RawPrinter> CreaStampanteCups();

}  // namespace quarzel::platform
