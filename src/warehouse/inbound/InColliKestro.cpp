#include "warehouse/inbound/InColliKestro.h"

namespace quarzel::warehouse {}  // namespace quarzel::warehouse
