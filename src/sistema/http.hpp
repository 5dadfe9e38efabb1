#pragma once
// A blocking HTTP GET over http and https only, handing the body over in pieces as
// it arrives, so that a large body is never held in memory.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::sistema {

struct RichiestaHttp {
    /// An absolute http:// or https:// URL, already serialised (no fragment needed).
    std::string url;
    /// The "User-Agent" header; every other header is the HTTP client's own.
    std::string user_agent;
    /// Redirects followed (to http and https only); one more is a failure.
    long redirezioni_massime = 5;
    /// Time allowed to connect; reading the response has no time limit.
    std::chrono::milliseconds limite_connessione{30000};
};

/// What the caller does with the response. Both run on the thread that called
/// `http_get`; an error text they return stops the transfer and is its result.
struct RicevitoreHttp {
    /// The final response arrived with a status below 400. Called once, before the
    /// first piece of the body, also when the body is empty. `lunghezza` is its
    /// "Content-Length" read as an unsigned decimal integer; none when the header is
    /// missing, empty or not such a number.
    std::function<std::optional<std::string>(std::optional<std::uint64_t> lunghezza)> inizio;
    /// One piece of the body, at most DIMENSIONE_BLOCCO_HTTP bytes, in order.
    std::function<std::optional<std::string>(std::string_view pezzo)> pezzo;
};

/// The size of the one receive buffer of a transfer.
inline constexpr std::size_t DIMENSIONE_BLOCCO_HTTP = 65536;

struct EsitoHttp {
    /// Empty when the whole body was delivered.
    std::string errore;
    /// The final response's status code (after redirects); 0 when no response arrived.
    long stato = 0;
    bool ok() const { return errore.empty(); }
};

/// Performs the GET and delivers the body to `ricevitore`. Failures: an address that
/// cannot be used, name resolution, connection (not made within the limit), TLS
/// (certificates are verified), a redirect beyond the limit or to another scheme, a
/// final status of 400 or more, a broken body; the error is the HTTP client's own
/// description, or the text the receiver returned.
EsitoHttp http_get(const RichiestaHttp& richiesta, const RicevitoreHttp& ricevitore);

/// For tests: from now on https servers are verified against the CA certificates in
/// this PEM file instead of the system's store; none goes back to the system's store.
void imposta_ca_http_di_prova(std::optional<std::filesystem::path> file_pem);

}  // namespace lumora::sistema
