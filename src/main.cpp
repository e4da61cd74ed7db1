// QuarzelSrv: process start and stop.
#include <spdlog/spdlog.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "db/Firebird.h"
#include "db/Pool.h"
#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/Home.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "server/AppWebModule.h"
#include "server/HttpListener.h"
#include "server/OpenApi.h"
#include "server/ServerConfig.h"

namespace {

using namespace quarzel;

// Flushes after each line, so the text shows at once even when stdout is a pipe or a file and
// would otherwise be buffered.
void Line(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Usage() {
    Line("Usage: QuarzelSrv [--home DIR]");
    Line("");
    Line("JSON-over-HTTP server for the warehouse terminals and the back office.");
    Line("The INI files, logs/, scan/ and qpdf/ are looked up in the home directory:");
    Line("the executable's own directory unless --home gives another.");
    Line("");
    Line("  --home DIR   home directory");
    Line("  --openapi FILE  write the OpenAPI description of every route to FILE and exit");
    Line("  --help       this text");
    Line("  --version    the version");
    Line("");
    Line("ESC on the terminal, SIGINT or SIGTERM stop the server.");
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> home;
    // Arguments are handled from left to right, and --help, --version and --openapi end the
    // process as soon as they are reached, before signals, settings or logging are touched.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        }
        if (arg == "--version") {
            Line("QuarzelSrv " + std::string(server::kVersionText));
            return 0;
        }
        // Without a FILE after it, the option falls through to the unknown-argument branch and the
        // process exits with 2; --home without a DIR does the same.
        if (arg == "--openapi" && i + 1 < argc) {
            // The routing table only: nothing is read, opened or served.
            return server::ScriviDocumentoOpenApi(*server::CreaMotore(server::ServerEnvironment{}), argv[i + 1]);
        }
        if (arg == "--home" && i + 1 < argc) {
            // The increment consumes DIR, so the loop does not read it as an option. A repeated
            // --home replaces the earlier one.
            home = argv[++i];
        } else if (arg.starts_with("--home=")) {
            // 7 is the length of "--home=", so "--home=/srv/q" gives "/srv/q".
            home = arg.substr(7);
        } else {
            std::fprintf(stderr, "QuarzelSrv: unknown argument '%s' (see --help)\n", arg.c_str());
            return 2;
        }
    }

    // Threads inherit the signal mask of the thread that starts them. One started earlier would
    // leave SIGTERM unblocked, and the signal could then end the process without the orderly stop
    // below.
    platform::BlockStopSignals();  // before any thread starts
    server::ServerEnvironment env = platform::LoadServerEnvironment(platform::ResolveHome(home));
    platform::InitLogging(env.home, env.log);

    std::uint16_t port = server::ReadServerPort(env.home);
    Line("** DMVCFramework Server ** build 3.2.2-nitrogen");
    Line("QuarzelSrv " + std::string(server::kVersionText));
    Line("Starting HTTP Server on port " + std::to_string(port));
    // The pool limits are set before the engine and the listener exist, so they hold from the
    // first request.
    db::ConfigurePool({.enabled = env.pool.enabled,
                       .maxIdlePerDatabase = static_cast<std::size_t>(env.pool.maxIdlePerDatabase),
                       .idleTimeout = std::chrono::seconds(env.pool.idleSeconds)});
    try {
        auto engine = server::CreaMotore(env);
        server::ListenerOptions options;
        options.databaseWorkers = static_cast<unsigned>(env.workers.database);
        options.externalWorkers = static_cast<unsigned>(env.workers.esterni);
        // The listener works on the engine by reference. Being declared after it, the listener is
        // destroyed first, also when an exception leaves this block.
        server::HttpListener listener(*engine, options);
        listener.Start(port);
        // Under systemd (Type=notify) the service counts as started only now,
        // so units ordered after it find the port answering; outside systemd
        // NOTIFY_SOCKET is unset and this does nothing.
        sd_notify(0, "READY=1");
        spdlog::info("Server started on port {}", port);
        Line("Press ESC to stop the server");
        // The main thread stays here for the server's whole running time.
        auto reason = platform::WaitForStop();
        sd_notify(0, "STOPPING=1");  // requests in flight are still answered
        spdlog::info("Stopping ({})", reason == platform::StopReason::EscapeKey ? "ESC" : "signal");
        listener.Stop();
    } catch (const std::exception& e) {
        Line(std::string(KindOf(e)) + ": " + e.what());
        // The listener and the engine are already destroyed when the handler runs, so the pool is
        // drained after them. Exit code 1 reports the failure.
        db::DrainPool();
        spdlog::shutdown();
        return 1;
    }
    // The order matters: pooled connections go before the database client is shut down, and
    // logging ends last because the line before it still writes.
    db::DrainPool();
    db::fb::Shutdown();
    spdlog::info("Server stopped");
    spdlog::shutdown();
    return 0;
}
