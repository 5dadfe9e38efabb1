// The HTTP GET on libcurl.
//
// libcurl is opened at the first transfer, not linked: with what it pulls in (TLS,
// Kerberos, LDAP, SSH) its relocations were the largest cost the client added to its
// start, and no transfer happens before the first update check, well after the start.
#include "sistema/http.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "util/risorsa.hpp"

namespace lumora::sistema {
namespace {

/// libcurl's soname, the same since 2006.
constexpr const char* LIBRERIA_CURL = "libcurl.so.4";

/// The libcurl functions used here, from the library opened at the first transfer.
struct LibCurl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    /// Why the library could not be used; empty when it can.
    std::string errore;
};

template <typename F>
bool trova(void* libreria, const char* nome, F& funzione, std::string& errore) {
    void* simbolo = dlsym(libreria, nome);
    if (simbolo == nullptr) {
        if (errore.empty()) errore = std::string(LIBRERIA_CURL) + " has no " + nome;
        return false;
    }
    funzione = reinterpret_cast<F>(simbolo);
    return true;
}

/// Opens libcurl and initialises it, once for the process; it stays open to the end.
const LibCurl& libcurl() {
    static const LibCurl lib = [] {
        LibCurl l;
        void* libreria = dlopen(LIBRERIA_CURL, RTLD_NOW | RTLD_LOCAL);
        if (libreria == nullptr) {
            const char* perche = dlerror();
            l.errore = perche != nullptr ? perche : std::string(LIBRERIA_CURL) + " not found";
            return l;
        }
        bool tutte = trova(libreria, "curl_global_init", l.global_init, l.errore);
        tutte = trova(libreria, "curl_easy_init", l.easy_init, l.errore) && tutte;
        tutte = trova(libreria, "curl_easy_setopt", l.easy_setopt, l.errore) && tutte;
        tutte = trova(libreria, "curl_easy_perform", l.easy_perform, l.errore) && tutte;
        tutte = trova(libreria, "curl_easy_getinfo", l.easy_getinfo, l.errore) && tutte;
        tutte = trova(libreria, "curl_easy_strerror", l.easy_strerror, l.errore) && tutte;
        tutte = trova(libreria, "curl_easy_cleanup", l.easy_cleanup, l.errore) && tutte;
        tutte = trova(libreria, "curl_slist_append", l.slist_append, l.errore) && tutte;
        tutte = trova(libreria, "curl_slist_free_all", l.slist_free_all, l.errore) && tutte;
        if (!tutte) return l;
        if (const CURLcode rc = l.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
            l.errore = std::string("libcurl could not be initialised: ") + l.easy_strerror(rc);
        return l;
    }();
    return lib;
}

struct Trasferimento {
    const RicevitoreHttp& ricevitore;
    const std::function<bool()>& interrompi;
    CURL* curl = nullptr;
    std::optional<std::uint64_t> lunghezza;
    bool iniziato = false;
    /// The receiver's (or our own) reason for stopping the transfer.
    std::optional<std::string> errore;
};

bool uguali_senza_maiuscole(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view senza_spazi(std::string_view s) {
    const auto spazio = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && spazio(s.front())) s.remove_prefix(1);
    while (!s.empty() && spazio(s.back())) s.remove_suffix(1);
    return s;
}

/// An unsigned decimal integer made of digits only; none when empty, anything else or too big.
std::optional<std::uint64_t> decimale_senza_segno(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t valore = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto cifra = static_cast<std::uint64_t>(c - '0');
        if (valore > (UINT64_MAX - cifra) / 10) return std::nullopt;
        valore = valore * 10 + cifra;
    }
    return valore;
}

// Sees the header lines of every response, redirects included: a status line starts
// a new response, so only the final response's length is kept.
std::size_t su_intestazione(char* dati, std::size_t dimensione, std::size_t quanti, void* utente) {
    auto& t = *static_cast<Trasferimento*>(utente);
    const std::size_t totale = dimensione * quanti;
    const std::string_view riga(dati, totale);
    if (riga.starts_with("HTTP/")) {
        t.lunghezza.reset();
        return totale;
    }
    const auto due_punti = riga.find(':');
    if (due_punti != std::string_view::npos &&
        uguali_senza_maiuscole(senza_spazi(riga.substr(0, due_punti)), "content-length")) {
        t.lunghezza = decimale_senza_segno(senza_spazi(riga.substr(due_punti + 1)));
    }
    return totale;
}

std::optional<std::string> stato_errato(CURL* curl) {
    long codice = 0;
    libcurl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &codice);
    if (codice >= 400) return "The requested URL returned error: " + std::to_string(codice);
    return std::nullopt;
}

std::optional<std::string> inizia(Trasferimento& t) {
    t.iniziato = true;
    // Failing on an error status is libcurl's job; authentication answers can slip
    // past it, so the status is checked here as well.
    if (auto errore = stato_errato(t.curl)) return errore;
    if (t.ricevitore.inizio) {
        if (const util::Esito accettato = t.ricevitore.inizio(t.lunghezza); !accettato)
            return accettato.testo();
    }
    return std::nullopt;
}

std::size_t su_dati(char* dati, std::size_t dimensione, std::size_t quanti, void* utente) {
    auto& t = *static_cast<Trasferimento*>(utente);
    const std::size_t totale = dimensione * quanti;
    if (!t.iniziato) {
        if (auto errore = inizia(t)) {
            t.errore = std::move(errore);
            return 0;  // anything but `totale` stops the transfer
        }
    }
    if (t.ricevitore.pezzo) {
        if (const util::Esito preso = t.ricevitore.pezzo(std::string_view(dati, totale)); !preso) {
            t.errore = preso.testo();
            return 0;
        }
    }
    return totale;
}

int su_avanzamento(void* utente, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Trasferimento*>(utente);
    if (!t.interrompi()) return 0;
    t.errore = std::string(TESTO_HTTP_INTERROTTO);
    return 1;  // anything but 0 stops the transfer
}

/// The read limit in whole seconds, rounded up, at least one.
long secondi_lettura(std::chrono::milliseconds limite) {
    const auto ms = std::max<long long>(limite.count(), 1);
    return static_cast<long>((ms + 999) / 1000);
}

/// Frees through the opened library: a handle exists only once it has been opened.
template <typename T, auto LibCurl::*Libera>
struct TrattiLibCurl {
    using Tipo = T;
    static constexpr Tipo nullo() noexcept { return nullptr; }
    static void libera(Tipo h) noexcept { (libcurl().*Libera)(h); }
};
using Curl = util::Risorsa<TrattiLibCurl<CURL*, &LibCurl::easy_cleanup>>;
using Intestazioni = util::Risorsa<TrattiLibCurl<curl_slist*, &LibCurl::slist_free_all>>;

}  // namespace

EsitoHttp http_get(const RichiestaHttp& richiesta, const RicevitoreHttp& ricevitore) {
    const LibCurl& lib = libcurl();
    if (!lib.errore.empty()) return {lib.errore};
    const Curl curl(lib.easy_init());
    if (!curl) return {"libcurl could not be initialised"};
    CURL* c = curl.get();

    Trasferimento t{ricevitore, richiesta.interrompi, c, std::nullopt, false, std::nullopt};
    char errore_curl[CURL_ERROR_SIZE] = {};

    const auto& ca = richiesta.certificati_ca;
    const std::string ca_testo = ca ? ca->string() : std::string();

    CURLcode rc = CURLE_OK;
    const auto imposta = [&](CURLoption opzione, auto valore) {
        if (rc == CURLE_OK) rc = lib.easy_setopt(c, opzione, valore);
    };
    imposta(CURLOPT_ERRORBUFFER, errore_curl);
    imposta(CURLOPT_URL, richiesta.url.c_str());
    imposta(CURLOPT_PROTOCOLS_STR, "http,https");
    imposta(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    imposta(CURLOPT_FOLLOWLOCATION, 1L);
    imposta(CURLOPT_MAXREDIRS, richiesta.redirezioni_massime);
    imposta(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(richiesta.limite_connessione.count()));
    // A stalled peer: below one byte a second for the whole read limit ends the transfer.
    imposta(CURLOPT_LOW_SPEED_LIMIT, 1L);
    imposta(CURLOPT_LOW_SPEED_TIME, secondi_lettura(richiesta.limite_lettura));
    imposta(CURLOPT_USERAGENT, richiesta.user_agent.c_str());
    imposta(CURLOPT_FAILONERROR, 1L);
    imposta(CURLOPT_SSL_VERIFYPEER, 1L);
    imposta(CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca) imposta(CURLOPT_CAINFO, ca_testo.c_str());
    Intestazioni intestazioni;
    if (!richiesta.accept.empty()) {
        intestazioni.reimposta(lib.slist_append(nullptr, ("Accept: " + richiesta.accept).c_str()));
        if (!intestazioni) return {"libcurl could not add a header"};
        imposta(CURLOPT_HTTPHEADER, intestazioni.get());
    }
    imposta(CURLOPT_NOSIGNAL, 1L);
    imposta(CURLOPT_BUFFERSIZE, static_cast<long>(DIMENSIONE_BLOCCO_HTTP));
    imposta(CURLOPT_HEADERFUNCTION, &su_intestazione);
    imposta(CURLOPT_HEADERDATA, &t);
    imposta(CURLOPT_WRITEFUNCTION, &su_dati);
    imposta(CURLOPT_WRITEDATA, &t);
    if (richiesta.interrompi) {
        imposta(CURLOPT_XFERINFOFUNCTION, &su_avanzamento);
        imposta(CURLOPT_XFERINFODATA, &t);
        imposta(CURLOPT_NOPROGRESS, 0L);
    }
    if (rc != CURLE_OK) return {lib.easy_strerror(rc)};

    rc = lib.easy_perform(c);
    long stato = 0;
    lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &stato);
    if (rc != CURLE_OK) {
        if (t.errore) return {*t.errore, stato};
        if (errore_curl[0] != '\0') return {errore_curl, stato};
        return {lib.easy_strerror(rc), stato};
    }
    // An empty body never reached the data callback.
    if (!t.iniziato) {
        if (auto errore = inizia(t)) return {*errore, stato};
    }
    return {"", stato};
}

}  // namespace lumora::sistema
