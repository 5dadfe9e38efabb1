/*
 * Compresses a whole buffer in one call at Brotli's highest quality and returns the result as a
 * string, throwing when the encoder reports failure.
 */
#include "supporto/brotli.hpp"

#include <brotli/encode.h>

#include <stdexcept>

namespace lumora::test {

std::string comprimi_brotli(std::string_view dati) {
    std::string uscita(BrotliEncoderMaxCompressedSize(dati.size()) + 16, '\0');
    std::size_t dimensione = uscita.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               dati.size(), reinterpret_cast<const std::uint8_t*>(dati.data()),
                               &dimensione, reinterpret_cast<std::uint8_t*>(uscita.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    // The encoder has replaced the capacity with the size written.
    uscita.resize(dimensione);
    return uscita;
}

}  // namespace lumora::test
