#pragma once
// The check-in of goods under the depositor's own product codes.
#include "warehouse/inbound/InColli.h"

namespace quarzel::warehouse {}  // namespace quarzel::warehouse
