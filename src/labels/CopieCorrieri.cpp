/*
 * Builds the file names for carrier exchange copies, checks their folder and writes the files.
 * Paths may be configured in Windows form: PercorsoCopia keeps that form, and LocalPath converts
 * it only where the file system is touched. Failures come back as messages or false, not as
 * exceptions raised here.
 */
#include "labels/CopieCorrieri.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>

#include "users/KvrDBUtility.h"

namespace quarzel::labels {

std::string PercorsoCopia(const std::string& cartella, std::int32_t idSpedizione, platform::TDateTime ora,
                          const std::string& nome, const char* estensione) {
    std::string percorso = cartella;
    // A folder containing a backslash gets a backslash, another one a slash. An empty folder gets
    // no separator, which would otherwise turn the name into a path from the root.
    if (!percorso.empty() && !users::path::IsSeparator(percorso.back()))
        percorso += percorso.find('\\') != std::string::npos ? '\\' : '/';
    int a = 0, me = 0, g = 0, h = 0, mi = 0, s = 0, ms = 0;
    platform::DecodeDate(ora, a, me, g);
    platform::DecodeTime(ora, h, mi, s, ms);
    char nomeFile[64];
    // Shipment 1234 on 5 March 2024 at 14:07:09.045 gives "00001234_20240305140709045_". Zero
    // padding makes the names of one shipment sort by time.
    std::snprintf(nomeFile, sizeof nomeFile, "%08d_%04d%02d%02d%02d%02d%02d%03d_", idSpedizione, a, me, g, h, mi, s,
                  ms);
    return percorso + nomeFile + nome + estensione;
}

std::vector<std::string> ProblemiCartellaCopie(const std::string& cartella, const std::string& prefisso) {
    std::vector<std::string> problemi;
    if (cartella.empty()) problemi.push_back(prefisso + "Directory sto. files non impostata");
    std::error_code ec;
    // An empty folder is tested again here, so it reports both problems.
    if (cartella.empty() || !std::filesystem::is_directory(users::path::LocalPath(cartella), ec))
        problemi.push_back(prefisso + "Directory sto. files \"" + cartella + "\" non trovata");
    return problemi;
}

bool ScriviCopia(const std::string& percorso, const std::string& contenuto) {
    const std::string locale = users::path::LocalPath(percorso);
    // Request copies name the carrier account: only the server's user reads
    // them, also a copy that replaces an older file of the same name.
    const int fd = ::open(locale.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open applies only to a file it creates; an existing one needs this call.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t scritti = 0; ok && scritti < contenuto.size();) {
        const ssize_t n = ::write(fd, contenuto.data() + scritti, contenuto.size() - scritti);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, since retrying it could loop forever.
        if (n <= 0) ok = false;
        else scritti += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace quarzel::labels
