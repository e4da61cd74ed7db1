#pragma once
// Errors of the request pipeline.
#include "platform/Errors.h"

namespace quarzel::server {

QUARZEL_ERROR_KIND(EMVCException, Exception);
// The body cannot be bound to the action's record.
QUARZEL_ERROR_KIND(EMVCDeserializationException, EMVCException);

}  // namespace quarzel::server
