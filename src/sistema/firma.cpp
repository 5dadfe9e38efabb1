/*
 * Verifies Ed25519 signatures and computes BLAKE2b-512 digests through libgcrypt, whose one-time
 * set-up both entry points run before any other library call.
 */
#include "sistema/firma.hpp"

#include <gcrypt.h>

#include <mutex>

namespace lumora::sistema {
namespace {

void inizializza_gcrypt() {
    static std::once_flag una_volta;
    std::call_once(una_volta, [] {
        // Set-up is skipped when other code in the process has already finished it; otherwise the
        // version check must come first, as it initialises the library.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

// Frees its expression on every return path; one never built stays null, which the release
// ignores.
struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

}  // namespace

bool verifica_ed25519(const ChiaveEd25519& chiave, std::string_view messaggio,
                      const FirmaEd25519& firma) {
    // Also keeps the later narrowing of the size to int in range.
    if (messaggio.size() > MASSIMO_MESSAGGIO_ED25519) return false;
    inizializza_gcrypt();
    Sexp pk, sig, dati;
    if (gcry_sexp_build(&pk.s, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(chiave.size()), chiave.data()))
        return false;
    // Bytes 0 to 31 are r, 32 to 63 are s.
    if (gcry_sexp_build(&sig.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, firma.data(), 32,
                        firma.data() + 32))
        return false;
    if (gcry_sexp_build(&dati.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(messaggio.size()), messaggio.data()))
        return false;
    return gcry_pk_verify(sig.s, dati.s, pk.s) == 0;
}

ImprontaBlake2b blake2b_512(std::string_view dati) {
    inizializza_gcrypt();
    ImprontaBlake2b impronta{};
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, impronta.data(), dati.data(), dati.size());
    return impronta;
}

}  // namespace lumora::sistema
