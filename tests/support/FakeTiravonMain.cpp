// The fake print server on a port of this machine, for trying label
// printing by hand: it prints every label it receives, decoded.
// Usage: quarzel-fake-tiravon PORT [PRINTER...]   (printers 1 and 2 by default; stops on Ctrl-C)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/FakeTiravon.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quarzel-fake-tiravon PORT [PRINTER...]\n");
        return 2;
    }
    std::set<std::int64_t> stampanti;
    for (int i = 2; i < argc; ++i) stampanti.insert(std::atoll(argv[i]));
    if (stampanti.empty()) stampanti = {1, 2};
    quarzel::test::FakeTiravon fake(stampanti, static_cast<std::uint16_t>(std::atoi(argv[1])));
    std::printf("Tiravon finto su %s\n", fake.Indirizzo().c_str());
    std::fflush(stdout);
    std::size_t viste = 0, stampate = 0;
    for (;;) {
        auto ricevute = fake.Ricevute();
        auto stampe = fake.Stampe();
        for (; viste < ricevute.size(); ++viste)
            std::printf("%s %s\n", ricevute[viste].method.c_str(), ricevute[viste].target.c_str());
        for (; stampate < stampe.size(); ++stampate)
            std::printf("--- stampante %lld, operatore %lld, ditta %s\n%s\n", static_cast<long long>(stampe[stampate].stampante),
                        static_cast<long long>(stampe[stampate].operatore), stampe[stampate].ditta.c_str(),
                        stampe[stampate].script.c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}
