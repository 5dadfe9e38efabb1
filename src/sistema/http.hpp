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

#include "util/esito.hpp"

namespace lumora::sistema {

struct RichiestaHttp {
    /// An absolute http:// or https:// URL, already serialised (no fragment needed).
    std::string url;
    /// The "User-Agent" header.
    std::string user_agent;
    /// The "Accept" header; empty leaves it to the HTTP client. Every other header is
    /// the HTTP client's own.
    std::string accept;
    /// Redirects followed (to http and https only); one more is a failure.
    long redirezioni_massime = 5;
    /// Time allowed to connect.
    std::chrono::milliseconds limite_connessione{30000};
    /// Once connected, a transfer on which nothing arrives for this long fails (waiting
    /// for the response included). libcurl counts it in whole seconds, rounded up, as
    /// the time its transfer speed stays below one byte a second; it measures the speed
    /// over its last few seconds, so a stall right after data is noticed up to about
    /// five seconds later. WinHTTP applies it to each wait for the response and for
    /// each read.
    std::chrono::milliseconds limite_lettura{30000};
    /// Asked now and then during the transfer (about once a second while nothing
    /// arrives); true stops it with a failure. None: never stopped.
    std::function<bool()> interrompi;
    /// https servers are verified against the CA certificates in this PEM file instead
    /// of the system's store (a test server's own CA); none: the system's store.
    /// WinHTTP verifies against the system's store only and does not look at it.
    std::optional<std::filesystem::path> certificati_ca;
};

/// What the caller does with the response. Both run on the thread that called
/// `http_get`; an error they return stops the transfer, and its text is the result.
struct RicevitoreHttp {
    /// The final response arrived with a status below 400. Called once, before the
    /// first piece of the body, also when the body is empty. `lunghezza` is its
    /// "Content-Length" read as an unsigned decimal integer; none when the header is
    /// missing, empty or not such a number.
    std::function<util::Esito(std::optional<std::uint64_t> lunghezza)> inizio;
    /// One piece of the body, at most DIMENSIONE_BLOCCO_HTTP bytes, in order.
    std::function<util::Esito(std::string_view pezzo)> pezzo;
};

/// The error of a transfer that `interrompi` stopped.
inline constexpr std::string_view TESTO_HTTP_INTERROTTO = "trasferimento interrotto";

/// The size of the one receive buffer of a transfer.
inline constexpr std::size_t DIMENSIONE_BLOCCO_HTTP = 65536;

struct [[nodiscard]] EsitoHttp {
    /// Empty when the whole body was delivered.
    std::string errore;
    /// The final response's status code (after redirects); 0 when no response arrived.
    long stato = 0;
    bool ok() const { return errore.empty(); }
};

/// Performs the GET and delivers the body to `ricevitore`. Failures: an address that
/// cannot be used, name resolution, connection (not made within the limit), TLS
/// (certificates are verified), a redirect beyond the limit or to another scheme, a
/// final status of 400 or more, a broken body, nothing received within the read limit,
/// `interrompi`; the error is the HTTP client's own description, or the text the
/// receiver returned, or TESTO_HTTP_INTERROTTO.
EsitoHttp http_get(const RichiestaHttp& richiesta, const RicevitoreHttp& ricevitore);

}  // namespace lumora::sistema
