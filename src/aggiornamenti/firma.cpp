/*
 * Parses a minisign public key and checks a package's bytes against a signature file. Both parsers
 * follow the same path: Base64 of the whole file, split into lines, a fixed line count and
 * prefixes, then Base64 of the binary lines at an exact length, and only then fields cut at fixed
 * offsets. Verification needs a key already parsed here, and succeeds only after the key id, the
 * data signature and the global signature have each passed. Nothing is kept between calls.
 */
#include "aggiornamenti/firma.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sistema/firma.hpp"
#include "util/base64.hpp"

namespace lumora {
namespace {

constexpr std::string_view COMMENTO_NON_FIDATO = "untrusted comment: ";
constexpr std::string_view COMMENTO_FIDATO = "trusted comment: ";
// A signature file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t MASSIMO_FILE_FIRMA = 8192;

/// The lines of a file, each without its "\r\n" or "\n"; a final line break does not
/// start an empty line.
std::vector<std::string_view> righe(std::string_view testo) {
    // The views point into the caller's text, so the decoded file must outlive them. "a\r\nb\n"
    // gives "a" and "b", while "a\n\n" gives "a" and an empty line, which counts towards the
    // callers' exact line totals.
    std::vector<std::string_view> risultato;
    while (!testo.empty()) {
        const auto fine = testo.find('\n');
        auto riga = testo.substr(0, fine);
        if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
        risultato.push_back(riga);
        if (fine == std::string_view::npos) break;
        testo.remove_prefix(fine + 1);
    }
    return risultato;
}

// Anything but exactly `lunghezza` decoded bytes gives none; the fixed offsets used by the callers
// rely on this.
std::optional<std::string> decodifica(std::string_view testo, std::size_t lunghezza) {
    auto r = util::decodifica_base64(testo);
    if (!r || r.valore().size() != lunghezza) return std::nullopt;
    return std::move(r.valore());
}

// Copies without checking the size: `da` must hold at least N bytes.
template <std::size_t N>
std::array<std::uint8_t, N> copia(std::string_view da) {
    std::array<std::uint8_t, N> a{};
    std::memcpy(a.data(), da.data(), N);
    return a;
}

}  // namespace

util::Risultato<ChiavePubblica> leggi_chiave_pubblica(std::string_view base64_file) {
    using R = util::Risultato<ChiavePubblica>;
    auto file = util::decodifica_base64(base64_file);
    if (!file) return R::errore("chiave pubblica: Base64 non valido");
    const auto r = righe(file.valore());
    if (r.size() != 2 || !r[0].starts_with(COMMENTO_NON_FIDATO))
        return R::errore("chiave pubblica: formato non valido");
    // 42 bytes: 2 of tag, 8 of key id, 32 of key, hence the offsets 0, 2 and 10 below.
    auto corpo = decodifica(r[1], 42);
    if (!corpo) return R::errore("chiave pubblica: formato non valido");
    if (corpo->substr(0, 2) != "Ed") return R::errore("chiave pubblica: algoritmo non supportato");
    ChiavePubblica chiave;
    chiave.id = copia<8>(std::string_view(*corpo).substr(2, 8));
    chiave.chiave = copia<32>(std::string_view(*corpo).substr(10, 32));
    return chiave;
}

util::Esito verifica_firma(const ChiavePubblica& chiave, std::string_view firma_base64,
                           std::string_view dati) {
    // Judged from the encoded length, so an oversized text is refused before it is decoded.
    if (util::lunghezza_decodificata_base64(firma_base64.size()) > MASSIMO_FILE_FIRMA)
        return util::Esito::errore("firma: troppo lunga");
    auto file = util::decodifica_base64(firma_base64);
    if (!file) return util::Esito::errore("firma: Base64 non valido");
    const auto r = righe(file.valore());
    if (r.size() != 4 || !r[0].starts_with(COMMENTO_NON_FIDATO) ||
        !r[2].starts_with(COMMENTO_FIDATO))
        return util::Esito::errore("firma: formato non valido");
    // 74 bytes: 2 of tag, 8 of key id, 64 of signature.
    auto corpo = decodifica(r[1], 74);
    auto globale = decodifica(r[3], 64);
    if (!corpo || !globale) return util::Esito::errore("firma: formato non valido");
    const std::string_view c(*corpo);
    const auto algoritmo = c.substr(0, 2);
    if (algoritmo != "Ed" && algoritmo != "ED")
        return util::Esito::errore("firma: algoritmo non supportato");
    const auto id = copia<8>(c.substr(2, 8));
    // The id only tells which key was used, giving a clearer error; the proof is the Ed25519 check
    // below.
    if (id != chiave.id) return util::Esito::errore("firma: fatta con un'altra chiave");
    const auto firma = copia<64>(c.substr(10, 64));

    bool valida;
    if (algoritmo == "ED") {
        const auto impronta = sistema::blake2b_512(dati);
        valida = sistema::verifica_ed25519(
            chiave.chiave,
            std::string_view(reinterpret_cast<const char*>(impronta.data()), impronta.size()),
            firma);
    } else {
        // The legacy form signs the bytes themselves, which the library takes only up
        // to a small size; larger packages must be signed prehashed.
        if (dati.size() > sistema::MASSIMO_MESSAGGIO_ED25519) {
            return util::Esito::errore("firma: forma legacy solo per file piccoli");
        }
        valida = sistema::verifica_ed25519(chiave.chiave, dati, firma);
    }
    if (!valida) return util::Esito::errore("firma: non corrisponde ai dati");

    // The trusted comment is bound to the signature by the global signature.
    std::string firmato(c.substr(10, 64));
    // The signed text is the 64 raw signature bytes followed by the comment without its prefix,
    // and it is never prehashed, whichever tag the data signature has.
    firmato += r[2].substr(COMMENTO_FIDATO.size());
    if (!sistema::verifica_ed25519(chiave.chiave, firmato, copia<64>(*globale)))
        return util::Esito::errore("firma: commento fidato alterato");
    return {};
}

}  // namespace lumora
