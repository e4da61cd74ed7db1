/*
 * Grows and empties a shipment's row storage and spreads a total weight or volume evenly over the
 * rows, with Quota giving both splits their rounded share.
 */
#include "shipments/data/FerrantTypes.h"

#include <cmath>

namespace quarzel::shipments {

double Quota(double totale, std::size_t n) {
    if (n == 0) return 0;
    return std::nearbyint(totale / static_cast<double>(n) * 1e6) / 1e6;  // the default rounding: half to even
}

TRSpedizRecord& TRSpedizList::New() {
    // capacity_ counts the reserved rows, so the 13th row moves the first 12 and outdates
    // references to them.
    if (items_.size() == capacity_) {
        capacity_ += 12;
        items_.reserve(capacity_);
    }
    return items_.emplace_back();
}

void TRSpedizList::Clear() {
    items_.clear();
    items_.shrink_to_fit();
    capacity_ = 0;
}

bool TRSpedizList::SplitPeso(double totale) {
    double quota = Quota(totale, items_.size());
    // Written as a negation so that a NaN share is refused as well.
    if (items_.empty() || !(quota > 0)) return false;
    for (auto& r : items_) r.Peso = quota;
    return true;
}

bool TRSpedizList::SplitVolume(double totale) {
    double quota = Quota(totale, items_.size());
    if (items_.empty() || !(quota > 0)) return false;
    for (auto& r : items_) {
        r.Volume = quota;
        r.Larghezza = 0;
        r.Lunghezza = 0;
        r.Altezza = 0;
    }
    return true;
}

}  // namespace quarzel::shipments
