#include "warehouse/inbound/ColloSpeciale.h"

namespace quarzel::warehouse {

void StampaColloSpeciale(db::Connection&, const TContestoMagazzino&, const platform::DatabaseSettings&,
                         platform::RawPrinter&, const TColloSpeciale&, std::string&) {}

}  // namespace quarzel::warehouse
