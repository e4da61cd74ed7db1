#pragma once
// The framework's own controller under "/system": what the server publishes,
// the platform it runs on, the engine settings, health and metrics, for
// callers on this machine (or in the networks [SISTEMA] RetiAmmesse names).
#include "server/MVCController.h"

namespace quarzel::server {

class TMVCSystemController : public TMVCController {
public:
    using TMVCController::TMVCController;
    static ControllerDef Routes();

    HttpAnswer DescribeServer();
    HttpAnswer DescribePlatform();
    HttpAnswer ServerConfig();
    // 200 when the user database can be reached, 503 with the reason otherwise.
    HttpAnswer Health();
    // The process's measurements in the Prometheus text format.
    HttpAnswer Metrics();
    // The OpenAPI description of every route (server/OpenApi.h).
    HttpAnswer OpenApi();

private:
    // The caller is on this machine or in a network [SISTEMA] RetiAmmesse allows.
    bool CallerIsLocal() const;
    static HttpAnswer Forbidden();
};

// Whether an address is in one of the networks of a [SISTEMA] RetiAmmesse
// value: addresses and CIDR networks ("10.0.0.0/8", "fd00::/8",
// "192.168.1.20") separated by commas, semicolons or blanks; entries that
// are not addresses match nothing.
bool InReteAmmessa(std::string_view address, std::string_view reti);

// Whether an address is this machine's loopback: "127.0.0.1", "::1" and its
// long forms, also when an IPv4 address comes mapped into IPv6.
bool IsLocalAddress(std::string_view address);

}  // namespace quarzel::server
