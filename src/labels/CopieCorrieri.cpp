#include "labels/CopieCorrieri.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "users/KvrDBUtility.h"

namespace quarzel::labels {

std::string PercorsoCopia(const std::string& cartella, std::int32_t idSpedizione, platform::TDateTime ora,
                          const std::string& nome) {
    std::string percorso = cartella;
    if (!percorso.empty() && !users::path::IsSeparator(percorso.back()))
        percorso += percorso.find('\\') != std::string::npos ? '\\' : '/';
    int a = 0, me = 0, g = 0, h = 0, mi = 0, s = 0, ms = 0;
    platform::DecodeDate(ora, a, me, g);
    platform::DecodeTime(ora, h, mi, s, ms);
    char nomeFile[64];
    std::snprintf(nomeFile, sizeof nomeFile, "%08d_%04d%02d%02d%02d%02d%02d%03d_", idSpedizione, a, me, g, h, mi, s,
                  ms);
    return percorso + nomeFile + nome + ".json";
}

bool ScriviCopia(const std::string& percorso, const std::string& contenuto) {
    const std::string locale = users::path::LocalPath(percorso);
    // Request copies name the carrier account: only the server's user reads them.
    const mode_t prima = ::umask(0077);
    std::ofstream out(locale, std::ios::binary | std::ios::trunc);
    ::umask(prima);
    if (!out) return false;
    out << contenuto;
    out.close();
    if (out.fail()) return false;
    ::chmod(locale.c_str(), 0600);
    return true;
}

}  // namespace quarzel::labels
