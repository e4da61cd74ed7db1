#include "server/SystemController.h"

#include <arpa/inet.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstring>
#include <ctime>

namespace quarzel::server {

namespace {
HttpAnswer JsonAnswer(const boost::json::object& o) { return HttpAnswer{200, {}, {}, boost::json::serialize(o)}; }
}  // namespace

bool IsLocalAddress(std::string_view address) {
    std::string text(address);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return v4.s_addr == htonl(INADDR_LOOPBACK);
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text == "localhost";
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    static const unsigned char mappedLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    return std::memcmp(&v6, mappedLoopback, 16) == 0;
}

ControllerDef TMVCSystemController::Routes() {
    using C = TMVCSystemController;
    return {"TMVCSystemController",
            "/system",
            {
                {.name = "DescribeServer", .methods = {"GET"}, .path = "/describeserver.info",
                 .produces = "application/json", .handler = Act(&C::DescribeServer), .runsInline = true},
                {.name = "DescribePlatform", .methods = {"GET"}, .path = "/describeplatform.info",
                 .produces = "application/json", .handler = Act(&C::DescribePlatform), .runsInline = true},
                {.name = "ServerConfig", .methods = {"GET"}, .path = "/serverconfig.info",
                 .produces = "application/json", .handler = Act(&C::ServerConfig), .runsInline = true},
            }};
}

bool TMVCSystemController::CallerIsLocal() const { return IsLocalAddress(Context.request.remoteAddress); }

HttpAnswer TMVCSystemController::Forbidden() {
    HttpAnswer answer = ErrorAnswer(403, "Forbidden", "Only local clients are allowed", "EMVCException");
    answer.reason = "Forbidden";
    return answer;
}

HttpAnswer TMVCSystemController::DescribeServer() {
    if (!CallerIsLocal()) return Forbidden();
    boost::json::object server;
    for (const auto& c : Context.engine.Controllers()) {
        boost::json::array actions;
        for (const auto& a : c.actions) {
            boost::json::array methods;
            for (const auto& m : a.methods) methods.emplace_back(m);
            actions.emplace_back(boost::json::object{{"action", a.name},
                                                     {"methods", methods},
                                                     {"path", c.path + a.path},
                                                     {"produces", a.produces},
                                                     {"consumes", a.consumes}});
        }
        server[c.className] = boost::json::object{{"resource_path", c.path}, {"actions", actions}};
    }
    return JsonAnswer(server);
}

HttpAnswer TMVCSystemController::DescribePlatform() {
    if (!CallerIsLocal()) return Forbidden();
    utsname u{};
    uname(&u);
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    return JsonAnswer({{"OS", std::string(u.sysname) + " " + u.release},
                       {"CPU_count", sysconf(_SC_NPROCESSORS_ONLN)},
                       {"CPU_architecture", u.machine},
                       {"system_time", stamp}});
}

HttpAnswer TMVCSystemController::ServerConfig() {
    if (!CallerIsLocal()) return Forbidden();
    boost::json::object config;
    for (const auto& [key, value] : Context.engine.Config()) config[key] = value;
    return JsonAnswer(config);
}

}  // namespace quarzel::server
