// The fake shipment service on a port of this machine, for trying the
// shipment side by hand: it prints every request it receives.
// Usage: quarzel-fake-travont PORT USER PASSWORD   (stops on Ctrl-C)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/FakeTravont.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: quarzel-fake-travont PORT USER PASSWORD\n");
        return 2;
    }
    quarzel::test::FakeTravont fake(argv[2], argv[3], "token-di-prova", static_cast<std::uint16_t>(std::atoi(argv[1])));
    std::printf("Travont finto su %s\n", fake.Indirizzo().c_str());
    std::fflush(stdout);
    std::size_t visti = 0;
    for (;;) {
        auto ricevute = fake.Ricevute();
        for (; visti < ricevute.size(); ++visti) {
            const auto& r = ricevute[visti];
            std::printf("%s %s\n%s\n\n", r.method.c_str(), r.target.c_str(), r.target == "/login" ? "(credenziali)" : r.body.c_str());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}
