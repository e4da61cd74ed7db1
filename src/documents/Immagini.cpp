/*
 * Stores an uploaded picture as a JPEG file. SalvaImmagine checks the target folder and the name,
 * decodes the Base64 text, has the image encoded anew and hands the result to ScriviSostituendo.
 * Writing comes last, so a refused name or an image that does not decode leaves the folder
 * unchanged. Standard exceptions thrown on the way end up as Status "0" with their text.
 */
#include "documents/Immagini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "documents/Jpeg.h"
#include "platform/Base64.h"
#include "platform/Errors.h"

namespace quarzel::documents {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ErroreScrittura(const char* motivo) {
    throw Exception(std::string("Impossibile salvare l'immagine: ") + motivo);
}

// Writes `bytes` to a new temporary file in `cartella` and renames it to
// `nome`, replacing what was there: a reader never sees half a picture, and
// a failed write leaves the old file as it was.
void ScriviSostituendo(const fs::path& cartella, const std::string& nome, const std::string& bytes) {
    // The temporary file lives in the target folder because rename replaces atomically only within
    // one file system.
    std::string temporaneo = (cartella / ("." + nome + ".XXXXXX")).string();
    int fd = ::mkostemp(temporaneo.data(), O_CLOEXEC);
    if (fd < 0) ErroreScrittura(std::strerror(errno));
    // The error number arrives by value, so close and unlink cannot overwrite it before the
    // message is built.
    auto fallisci = [&](int errore) {
        ::close(fd);
        ::unlink(temporaneo.c_str());
        ErroreScrittura(std::strerror(errore));
    };
    // mkostemp creates the file with mode 0600; this lets other users read the picture.
    if (::fchmod(fd, 0644) != 0) fallisci(errno);
    for (std::size_t scritti = 0; scritti < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + scritti, bytes.size() - scritti);
        if (n < 0) {
            if (errno == EINTR) continue;
            fallisci(errno);
        }
        scritti += std::size_t(n);
    }
    // Flushed before the rename, otherwise a crash could leave the final name on a file whose
    // content never reached the disk.
    if (::fsync(fd) != 0) fallisci(errno);
    if (::close(fd) != 0) {
        int errore = errno;
        ::unlink(temporaneo.c_str());
        ErroreScrittura(std::strerror(errore));
    }
    if (std::rename(temporaneo.c_str(), (cartella / nome).c_str()) != 0) {
        int errore = errno;
        ::unlink(temporaneo.c_str());
        ErroreScrittura(std::strerror(errore));
    }
}

}  // namespace

std::optional<std::string> NomeFileImmagine(std::string_view nome) {
    if (nome.empty() || nome.front() == '.') return std::nullopt;
    for (char c : nome)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    // Only the last extension goes: "a.b.png" gives "a.b.jpg", and "foto" gives "foto.jpg".
    auto punto = nome.rfind('.');
    std::string base(punto == std::string_view::npos ? nome : nome.substr(0, punto));
    return base + ".jpg";
}

TPictureUploadResponse SalvaImmagine(const platform::ServerEnvironment& env, const TPictureUploadRequest& r) {
    TPictureUploadResponse risposta("1");
    try {
        const fs::path cartella = env.home / "scan";
        std::error_code ec;
        if (!fs::is_directory(cartella, ec))
            throw Exception("Directory \"scan\" non trovata nell'installazione del server");
        auto nome = NomeFileImmagine(r.Nome);
        // Going through c_str() ends the quoted name at its first NUL.
        if (!nome) throw Exception("Nome file non valido: " + std::string(r.Nome.c_str()));
        std::string jpeg = RicodificaJpeg(platform::Base64Decode(r.Stream));
        ScriviSostituendo(cartella, *nome, jpeg);
    } catch (const std::exception& e) {
        risposta.Status = "0";
        risposta.Messaggio = e.what();
    }
    return risposta;
}

}  // namespace quarzel::documents
