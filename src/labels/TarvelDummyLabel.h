#pragma once
// A dummy label ("/Tarvel/StampaDummyLabel"): the consignee, sender, line,
// order and list of a labelled carton in the in-house layout of
// "DummyLabel.txt", printed on printer 1 and not counted as a print.
#include <memory>
#include <optional>
#include <string>

#include "labels/TarvelExecuter.h"

namespace quarzel::labels {

class TTarvelDummyLabel : public TTarvelExecuter {
public:
    using TTarvelExecuter::TTarvelExecuter;

    std::string BarcodeQYV;  // the scanned carton code
    std::optional<TTarvelTiravonPrintInfo> TiravonPrintInfo;
    TDummyLabelInfo LabelInfo;

    // Opens the label archive and binds its parameter table.
    void ConnettiDispenser() override;
    void Elabora();

private:
    std::unique_ptr<users::TKvrTabX> tabXDispenser_;
};

}  // namespace quarzel::labels
