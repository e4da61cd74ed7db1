/*
 * Decodes a JPEG completely into memory and compresses the pixels again, so the result holds what
 * the encoder wrote and not the input bytes. The header is read first, because its dimensions
 * decide whether a pixel buffer is allocated and its colour space decides the pixel format. Handle
 * owns each codec instance and turns its last error into an exception.
 */
#include "documents/Jpeg.h"

#include <turbojpeg.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Errors.h"

namespace quarzel::documents {

namespace {

// A 5 MiB body cannot carry a sensible photo larger than this; a header that
// claims more is not allowed to make the server allocate it.
constexpr std::uint64_t kMassimoPixel = 64ull * 1024 * 1024;
constexpr int kQualita = 90;

struct Handle {
    tjhandle h;
    explicit Handle(tjhandle handle) : h(handle) {
        // Without an instance the library's message is fetched with a null handle. A throwing
        // constructor also means the destructor does not run.
        if (!h) throw Exception(tjGetErrorStr2(nullptr));
    }
    ~Handle() { tjDestroy(h); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    [[noreturn]] void Fallisci() const { throw Exception(tjGetErrorStr2(h)); }
};

}  // namespace

std::string RicodificaJpeg(std::string_view bytes) {
    const auto* dati = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto dimensione = static_cast<unsigned long>(bytes.size());

    Handle lettore(tjInitDecompress());
    int larghezza = 0, altezza = 0, sottocampionamento = 0, spazioColore = 0;
    if (tjDecompressHeader3(lettore.h, dati, dimensione, &larghezza, &altezza, &sottocampionamento, &spazioColore) != 0)
        lettore.Fallisci();
    // The product is formed in 64 bits so it cannot overflow int. 8192x8192 is exactly the limit
    // and passes; in the four-byte CMYK format it needs 256 MiB.
    if (larghezza <= 0 || altezza <= 0 ||
        std::uint64_t(larghezza) * std::uint64_t(altezza) > kMassimoPixel)
        throw Exception("Immagine troppo grande: " + std::to_string(larghezza) + "x" + std::to_string(altezza));

    int formato = TJPF_RGB;
    if (spazioColore == TJCS_GRAY) {
        formato = TJPF_GRAY;
        // Grey input stays a one-component image, with one byte per pixel in the buffer.
        sottocampionamento = TJSAMP_GRAY;
    } else if (spazioColore == TJCS_CMYK || spazioColore == TJCS_YCCK) {
        // The library decompresses CMYK and YCCK images only to CMYK pixels, not to RGB.
        formato = TJPF_CMYK;
    }
    // Grey subsampling on RGB pixels would drop the colour, so that case and a negative value fall
    // back to 4:2:0.
    if (sottocampionamento < 0 || (formato != TJPF_GRAY && sottocampionamento == TJSAMP_GRAY))
        sottocampionamento = TJSAMP_420;

    std::vector<unsigned char> pixel(std::size_t(larghezza) * std::size_t(altezza) * std::size_t(tjPixelSize[formato]));
    if (tjDecompress2(lettore.h, dati, dimensione, pixel.data(), larghezza, 0, altezza, formato,
                      TJFLAG_STOPONWARNING) != 0)
        lettore.Fallisci();

    Handle scrittore(tjInitCompress());
    unsigned char* jpeg = nullptr;
    unsigned long lunghezza = 0;
    int rc = tjCompress2(scrittore.h, pixel.data(), larghezza, 0, altezza, formato, &jpeg, &lunghezza,
                         sottocampionamento, kQualita, 0);
    // Takes the library's buffer before rc is tested, so it is freed on failure and also if the
    // copy into the string throws.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> libera(jpeg, tjFree);
    if (rc != 0) scrittore.Fallisci();
    return std::string(reinterpret_cast<const char*>(jpeg), lunghezza);
}

}  // namespace quarzel::documents
