#pragma once
// The framework's own controller under "/system": what the server publishes,
// the platform it runs on and the engine settings, for callers on this
// machine only.
#include "server/MVCController.h"

namespace quarzel::server {

class TMVCSystemController : public TMVCController {
public:
    using TMVCController::TMVCController;
    static ControllerDef Routes();

    HttpAnswer DescribeServer();
    HttpAnswer DescribePlatform();
    HttpAnswer ServerConfig();

private:
    bool CallerIsLocal() const;
    static HttpAnswer Forbidden();
};

// Whether an address is this machine's loopback: "127.0.0.1", "::1" and its
// long forms, also when an IPv4 address comes mapped into IPv6.
bool IsLocalAddress(std::string_view address);

}  // namespace quarzel::server
