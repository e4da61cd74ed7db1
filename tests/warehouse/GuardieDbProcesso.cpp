// Another server process on the same archive, for the guards' tests: claims
// one key, says "PRESO" on its output once it holds it, holds it until its
// input ends, then releases it and says "RILASCIATO".
// Arguments: database user password key.
#include <ibase.h>

#include <iostream>
#include <string>

#include "warehouse/core/GuardieDb.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "uso: " << argv[0] << " database utente password chiave\n";
        return 2;
    }
    int esito = 0;
    try {
        quarzel::warehouse::TGuardieDb guardie({argv[1], argv[2], argv[3], "UTF8"}, std::chrono::seconds(0));
        guardie.Prendi(argv[4]);
        std::cout << "PRESO" << std::endl;
        std::string riga;
        while (std::getline(std::cin, riga)) {
        }
        guardie.Rilascia();
        std::cout << "RILASCIATO" << std::endl;
    } catch (const std::exception& e) {
        std::cout << "ERRORE " << e.what() << std::endl;
        esito = 1;
    }
    fb_shutdown(0, fb_shutrsn_app_stopped);
    return esito;
}
