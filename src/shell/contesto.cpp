/*
 * Parses and orders semantic versions, stores the embedded pages and decodes them on lookup,
 * matches page URLs against https patterns and picks the length limit of a command's call. These
 * parts do not depend on each other. Text that does not parse and pages that cannot be given come
 * back as none, while a malformed URL pattern becomes an object that matches nothing, so callers
 * need no separate error path.
 */
#include "shell/contesto.hpp"

#include <algorithm>
#include <array>
#include <limits>

#ifndef LUMORA_PAGINE_NON_COMPRESSE
#include <brotli/decode.h>
#endif

#include "util/url.hpp"

namespace lumora::shell {

// ---------------------------------------------------------------------------------
// Versione

namespace {

bool e_cifra(char c) {
    return c >= '0' && c <= '9';
}

bool e_carattere_identificatore(char c) {
    return e_cifra(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool solo_cifre(std::string_view s) {
    // The test for empty is needed because std::all_of is true for an empty range.
    return !s.empty() && std::all_of(s.begin(), s.end(), e_cifra);
}

/// A numeric field of the core: digits only, no leading zero, fits 64 bits.
std::optional<std::uint64_t> numero(std::string_view s) {
    if (!solo_cifre(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t valore = 0;
    for (char c : s) {
        const auto cifra = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying, since unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a further 5 gives exactly the 64-bit maximum and
        // passes, while a 6 lowers the bound to 1844674407370955160 and is refused.
        if (valore > (std::numeric_limits<std::uint64_t>::max() - cifra) / 10) return std::nullopt;
        valore = valore * 10 + cifra;
    }
    return valore;
}

std::vector<std::string_view> dividi(std::string_view s, char separatore) {
    std::vector<std::string_view> parti;
    std::size_t inizio = 0;
    for (;;) {
        const auto fine = s.find(separatore, inizio);
        if (fine == std::string_view::npos) {
            // The rest after the last separator is added even when empty, so "1." gives "1" and
            // "", and an empty text gives one empty part. The validity checks rely on this to
            // refuse stray dots. The parts are views into the argument and must not outlive it.
            parti.push_back(s.substr(inizio));
            return parti;
        }
        parti.push_back(s.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
}

/// Dot-separated identifiers, none empty, each of [0-9A-Za-z-]; numeric ones of a
/// pre-release without leading zeros.
bool identificatori_validi(std::string_view s, bool pre_release) {
    for (auto parte : dividi(s, '.')) {
        if (parte.empty() || !std::all_of(parte.begin(), parte.end(), e_carattere_identificatore))
            return false;
        // A pre-release refuses "01" but takes "0" and "0a"; build metadata may hold "001",
        // because its parts are not compared as numbers.
        if (pre_release && solo_cifre(parte) && parte.size() > 1 && parte[0] == '0') return false;
    }
    return true;
}

/// Two numeric identifiers without leading zeros: the longer is larger.
std::strong_ordering confronta_numerici(std::string_view a, std::string_view b) {
    // Comparing lengths first avoids any conversion, so identifiers too long for 64 bits still
    // order correctly: "9" is below "10" because it has fewer digits. It holds only without
    // leading zeros, which the parser has refused.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

std::strong_ordering confronta_pre_release(std::string_view a, std::string_view b) {
    // No pre-release ranks above any pre-release.
    if (a.empty() || b.empty()) return a.empty() <=> b.empty();
    const auto pa = dividi(a, '.');
    const auto pb = dividi(b, '.');
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        const bool na = solo_cifre(pa[i]);
        const bool nb = solo_cifre(pb[i]);
        std::strong_ordering r = std::strong_ordering::equal;
        if (na && nb) {
            r = confronta_numerici(pa[i], pb[i]);
        } else if (na != nb) {
            // A numeric identifier ranks below an alphanumeric one, so "alpha.1" comes before
            // "alpha.beta".
            r = na ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            r = pa[i].compare(pb[i]) <=> 0;
        }
        if (std::is_neq(r)) return r;
    }
    // All shared identifiers are equal here, so the one with more of them is larger: "rc" comes
    // before "rc.1".
    return pa.size() <=> pb.size();
}

}  // namespace

std::optional<Versione> Versione::analizza(std::string_view testo) {
    Versione v;
    std::string_view resto = testo;
    // The build part is cut off first because it may contain '-': in "1.0.0+a-b" the hyphen would
    // otherwise be read as the start of a pre-release. A second '+' stays in the build text and
    // fails its character check.
    if (const auto piu = resto.find('+'); piu != std::string_view::npos) {
        const auto build = resto.substr(piu + 1);
        if (!identificatori_validi(build, false)) return std::nullopt;
        v.build = std::string(build);
        resto = resto.substr(0, piu);
    }
    // Only the first hyphen separates, so "1.0.0-rc-1" has the pre-release "rc-1".
    if (const auto meno = resto.find('-'); meno != std::string_view::npos) {
        const auto pre = resto.substr(meno + 1);
        if (!identificatori_validi(pre, true)) return std::nullopt;
        v.pre_release = std::string(pre);
        resto = resto.substr(0, meno);
    }
    const auto nucleo = dividi(resto, '.');
    if (nucleo.size() != 3) return std::nullopt;
    const auto ma = numero(nucleo[0]);
    const auto mi = numero(nucleo[1]);
    const auto pa = numero(nucleo[2]);
    if (!ma || !mi || !pa) return std::nullopt;
    v.major = *ma;
    v.minor = *mi;
    v.patch = *pa;
    return v;
}

// Gives back the very text that was parsed, since leading zeros and empty parts do not get through
// the parser.
std::string Versione::testo() const {
    std::string t =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) t += "-" + pre_release;
    if (!build.empty()) t += "+" + build;
    return t;
}

std::weak_ordering operator<=>(const Versione& a, const Versione& b) {
    // Each field decides only when the ones before it are equal; build metadata is not looked at.
    if (auto r = a.major <=> b.major; std::is_neq(r)) return r;
    if (auto r = a.minor <=> b.minor; std::is_neq(r)) return r;
    if (auto r = a.patch <=> b.patch; std::is_neq(r)) return r;
    return confronta_pre_release(a.pre_release, b.pre_release);
}

// ---------------------------------------------------------------------------------
// TabellaRisorse

void TabellaRisorse::aggiungi(std::string chiave, std::string compressi) {
    voci_.insert_or_assign(std::move(chiave), std::move(compressi));
}

std::optional<std::string> TabellaRisorse::cerca(std::string_view chiave) const {
    const auto it = voci_.find(chiave);
    if (it == voci_.end()) return std::nullopt;
    const std::string& ingresso = it->second;

#ifdef LUMORA_PAGINE_NON_COMPRESSE
    // Stored as they are: every lookup still gets a copy of its own.
    return ingresso;
#else
    BrotliDecoderState* stato = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (stato == nullptr) return std::nullopt;
    std::string uscita;
    std::array<std::uint8_t, 16384> blocco{};
    std::size_t disponibili_in = ingresso.size();
    const auto* prossimo_in = reinterpret_cast<const std::uint8_t*>(ingresso.data());
    // This starting value only makes the loop run its first round.
    BrotliDecoderResult esito = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The whole input is offered from the start, so the loop goes on only while the output block
    // is full. The decoder moves the input pointer and count itself, and both must keep their
    // values between rounds.
    while (esito == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t disponibili_out = blocco.size();
        std::uint8_t* prossimo_out = blocco.data();
        esito = BrotliDecoderDecompressStream(stato, &disponibili_in, &prossimo_in,
                                              &disponibili_out, &prossimo_out, nullptr);
        // The block is reused each round, so only the part just written is appended: its size less
        // the room left.
        uscita.append(reinterpret_cast<const char*>(blocco.data()),
                      blocco.size() - disponibili_out);
    }
    // Released before the result is judged, so that both returns below leave no decoder behind.
    BrotliDecoderDestroyInstance(stato);
    // Truncated data asks for more input; corrupt data is an error; bytes after the
    // end of the stream are not a valid page either.
    if (esito != BROTLI_DECODER_RESULT_SUCCESS || disponibili_in != 0) return std::nullopt;
    return uscita;
#endif
}

std::vector<std::string> TabellaRisorse::chiavi() const {
    std::vector<std::string> chiavi;
    chiavi.reserve(voci_.size());
    for (const auto& [chiave, _] : voci_) chiavi.push_back(chiave);
    return chiavi;
}

std::optional<std::string_view> TabellaRisorse::compressi(std::string_view chiave) const {
    const auto it = voci_.find(chiave);
    if (it == voci_.end()) return std::nullopt;
    // A view into the table, not a copy: it must not be used after this page is replaced or the
    // table is gone.
    return std::string_view(it->second);
}

// ---------------------------------------------------------------------------------
// ModelloUrl

namespace {
constexpr std::string_view PREFISSO_MODELLO = "https://";
constexpr std::string_view SUFFISSO_MODELLO = "/*";
}  // namespace

ModelloUrl::ModelloUrl(std::string testo) : testo_(std::move(testo)) {
    // Views the member, not the parameter, whose text has already been moved away.
    std::string_view t = testo_;
    // The text must be strictly longer than prefix and suffix together (8 + 2 characters), which
    // leaves at least one for the host. Each early return leaves valido_ false, so the pattern
    // keeps its text but matches nothing.
    if (t.size() <= PREFISSO_MODELLO.size() + SUFFISSO_MODELLO.size() ||
        !t.starts_with(PREFISSO_MODELLO) || !t.ends_with(SUFFISSO_MODELLO))
        return;
    const auto autorita = t.substr(PREFISSO_MODELLO.size(),
                                   t.size() - PREFISSO_MODELLO.size() - SUFFISSO_MODELLO.size());
    // Only a plain host with an optional port: no credentials, no path, and none of
    // the characters that a URL pattern reads as syntax rather than as text.
    for (char c : autorita) {
        // Refuses '@', '/', '*' and '?' among others, and also '[', so an IPv6 literal gives a
        // pattern without matches. Bytes from 0x80 up pass on to the URL parser, which has the
        // last word on such hosts.
        const bool ammesso = e_cifra(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             c == '.' || c == '-' || c == ':' ||
                             static_cast<unsigned char>(c) >= 0x80;
        if (!ammesso) return;
    }
    // The host goes through the same parser as the page URLs checked later, so both sides are
    // compared in the same canonical form.
    const auto url =
        util::Url::analizza(std::string(PREFISSO_MODELLO) + std::string(autorita) + "/");
    if (!url || url->hostname().empty()) return;
    hostname_ = url->hostname();
    porta_ = url->port();  // "" when absent or 443
    valido_ = true;
}

bool ModelloUrl::corrisponde(std::string_view url) const {
    if (!valido_) return false;
    const auto analizzato = util::Url::analizza(url);
    // A URL that does not parse matches no pattern.
    if (!analizzato) return false;
    const util::Url& u = analizzato.valore();
    // The pathname part "/*" matches every path that begins with "/", which is
    // every path of an https URL.
    return u.scheme() == "https" && u.hostname() == hostname_ && u.port() == porta_ &&
           u.pathname().starts_with('/');
}

LimiteChiamata limite_chiamata(const ContestoApp& contesto, std::string_view comando) {
    if (const auto voce = contesto.limiti_chiamata.find(comando);
        voce != contesto.limiti_chiamata.end())
        return voce->second;
    // The bound and the number in the text come from the same field, so they agree when the
    // default is changed.
    return {contesto.limite_chiamata_predefinito,
            "invalid args for command `" + std::string(comando) + "`: call longer than " +
                std::to_string(contesto.limite_chiamata_predefinito) + " characters"};
}

}  // namespace lumora::shell
