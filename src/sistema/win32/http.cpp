// HTTP GET over WinHTTP, http and https only. Redirects are followed here, one request
// at a time, so that their number and their schemes are checked before anything is
// fetched from the next address; certificates are verified by WinHTTP (no check is
// ever switched off).

#include "sistema/http.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "sistema/win32/maniglia_win.hpp"
#include "sistema/win32/testo_win.hpp"
#include "util/risorsa.hpp"
#include "util/url.hpp"

namespace lumora::sistema {

namespace {

using ManigliaHttp = util::Risorsa<util::TrattiFunzione<HINTERNET, WinHttpCloseHandle>>;

// The default argument is evaluated at the call site before the body runs, so the code is the one
// left by the call that just failed. Call it straight after that failure, as another API call in
// between could overwrite the code.
std::string errore_winhttp(const char* funzione, DWORD codice = GetLastError()) {
    std::string testo = std::string(funzione) + ": errore " + std::to_string(codice);
    win32::MemoriaLocale<wchar_t> messaggio;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the text argument is really the address of a pointer,
    // hence the cast; messaggio then owns the buffer. WinHTTP's own codes have their texts in
    // winhttp.dll, and the system table serves the others. Inserts are ignored because no
    // arguments are passed.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                       FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   GetModuleHandleW(L"winhttp.dll"), codice, 0,
                                   reinterpret_cast<LPWSTR>(messaggio.indirizzo()), 0, nullptr);
    if (n > 0 && messaggio) {
        std::wstring_view m(messaggio.get(), n);
        while (!m.empty() && (m.back() == L'\n' || m.back() == L'\r' || m.back() == L' '))
            m.remove_suffix(1);
        testo += " (" + win32::utf16_a_utf8(m) + ")";
    }
    return testo;
}

// Accepts digits only, so a sign, an inner space or a list such as "5, 5" gives none rather than a
// partial number.
std::optional<std::uint64_t> decimale_senza_segno(std::wstring_view testo) {
    if (testo.empty()) return std::nullopt;
    std::uint64_t valore = 0;
    for (const wchar_t c : testo) {
        if (c < L'0' || c > L'9') return std::nullopt;
        const std::uint64_t cifra = static_cast<std::uint64_t>(c - L'0');
        // Tests for overflow before multiplying. For 18446744073709551615 the last digit 5 gives a
        // bound of 1844674407370955161, which the value so far just meets; a last digit 6 lowers
        // the bound by one and the number is refused.
        if (valore > (UINT64_MAX - cifra) / 10) return std::nullopt;
        valore = valore * 10 + cifra;
    }
    return valore;
}

/// A text header of the response; none when it is missing.
std::optional<std::wstring> intestazione(HINTERNET richiesta, DWORD quale) {
    DWORD byte = 0;
    // This call is meant to fail: without a buffer it only reports the size needed, in bytes. A
    // missing header fails with a different error, which the next test turns into none.
    WinHttpQueryHeaders(richiesta, quale, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &byte, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || byte == 0) return std::nullopt;
    std::wstring valore(byte / sizeof(wchar_t) + 1, L'\0');
    byte = static_cast<DWORD>(valore.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(richiesta, quale, WINHTTP_HEADER_NAME_BY_INDEX, valore.data(), &byte,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    // On success the count no longer includes the terminator. For "42" the first call asks for 6
    // bytes, the buffer gets 4 characters, and the second call reports 4 bytes, leaving a string
    // of 2.
    valore.resize(byte / sizeof(wchar_t));
    return valore;
}

// Returns a view into the caller's text, which must outlive it.
std::wstring_view senza_spazi(std::wstring_view s) {
    while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\t')) s.remove_suffix(1);
    return s;
}

bool schema_ammesso(const util::Url& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

// Other 3xx codes, such as 304, count as final responses and are not followed.
bool e_redirezione(DWORD stato) {
    return stato == 301 || stato == 302 || stato == 303 || stato == 307 || stato == 308;
}

}  // namespace

// Each pass of the outer loop makes one request: a redirect replaces url and starts another pass,
// while everything else returns. An empty text in the result means success. The receiver is called
// only for the final response, first inizio and then pezzo for each block. Since an error can
// still come after some blocks, the caller must not treat what it received as complete until the
// result says so.
EsitoHttp http_get(const RichiestaHttp& richiesta, const RicevitoreHttp& ricevitore) {
    auto analisi = util::Url::analizza(richiesta.url);
    if (!analisi) return {"URL non valido: " + analisi.testo_errore()};
    util::Url url = analisi.valore();
    if (!schema_ammesso(url)) return {"protocollo non ammesso: " + url.scheme()};

    ManigliaHttp sessione(WinHttpOpen(win32::utf8_a_utf16(richiesta.user_agent).c_str(),
                                      WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0));
    if (!sessione) return {errore_winhttp("WinHttpOpen")};
    // The lower bound of 1 matters because WinHTTP reads a timeout of 0 as no limit at all; the
    // upper bound keeps the cast to int in range.
    const int connessione_ms = static_cast<int>(
        std::clamp<long long>(richiesta.limite_connessione.count(), 1, 0x7FFFFFFF));
    const int lettura_ms =
        static_cast<int>(std::clamp<long long>(richiesta.limite_lettura.count(), 1, 0x7FFFFFFF));
    // Name resolution and connection within their limit; each wait for the response and
    // for every read of the body within the read limit; sending without one.
    if (!WinHttpSetTimeouts(sessione.get(), connessione_ms, connessione_ms, 0, lettura_ms)) {
        return {errore_winhttp("WinHttpSetTimeouts")};
    }

    long redirezioni = 0;
    for (;;) {
        if (richiesta.interrompi && richiesta.interrompi())
            return {std::string(TESTO_HTTP_INTERROTTO)};
        std::string host = url.hostname();
        // An IPv6 literal loses its brackets here: "[::1]" is passed on as "::1".
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        const bool sicuro = url.scheme() == "https";
        const INTERNET_PORT porta = url.port_numero().value_or(sicuro ? INTERNET_DEFAULT_HTTPS_PORT
                                                                      : INTERNET_DEFAULT_HTTP_PORT);
        // The connection and request handles belong to this pass and the session to the whole
        // call. Reverse destruction order closes the request before its connection, and the
        // connection before the session, on each return and on continue.
        ManigliaHttp connessione(
            WinHttpConnect(sessione.get(), win32::utf8_a_utf16(host).c_str(), porta, 0));
        if (!connessione) return {errore_winhttp("WinHttpConnect")};
        // Only path and query are sent; a fragment in the URL stays out of the request.
        const std::wstring oggetto = win32::utf8_a_utf16(url.pathname() + url.search());
        // The caller's "Accept" as the one accepted type, else WinHTTP sends none.
        const std::wstring accept = win32::utf8_a_utf16(richiesta.accept);
        // The list ends at the null pointer and borrows the text of accept, which must stay alive
        // through the call below.
        LPCWSTR tipi_accettati[] = {accept.c_str(), nullptr};
        ManigliaHttp http(WinHttpOpenRequest(
            connessione.get(), L"GET", oggetto.c_str(), nullptr, WINHTTP_NO_REFERER,
            accept.empty() ? WINHTTP_DEFAULT_ACCEPT_TYPES : tipi_accettati,
            sicuro ? WINHTTP_FLAG_SECURE : 0));
        if (!http) return {errore_winhttp("WinHttpOpenRequest")};
        // Must be set before sending, or WinHTTP would follow a redirect by itself and the code
        // below would see only the last response.
        DWORD senza_redirezioni = WINHTTP_DISABLE_REDIRECTS;
        if (!WinHttpSetOption(http.get(), WINHTTP_OPTION_DISABLE_FEATURE, &senza_redirezioni,
                              sizeof(senza_redirezioni))) {
            return {errore_winhttp("WinHttpSetOption")};
        }
        if (!WinHttpSendRequest(http.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
            return {errore_winhttp("WinHttpSendRequest")};
        }
        if (!WinHttpReceiveResponse(http.get(), nullptr))
            return {errore_winhttp("WinHttpReceiveResponse")};

        DWORD codice = 0;
        DWORD byte = sizeof(codice);
        // WINHTTP_QUERY_FLAG_NUMBER makes WinHTTP store the status as a DWORD instead of text, so
        // byte has to hold the size of codice on entry.
        if (!WinHttpQueryHeaders(http.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &codice, &byte,
                                 WINHTTP_NO_HEADER_INDEX)) {
            return {errore_winhttp("WinHttpQueryHeaders")};
        }
        const long stato = static_cast<long>(codice);

        if (e_redirezione(codice)) {
            // A redirect without a Location header falls through and is treated as a final
            // response, body included.
            if (const auto dove = intestazione(http.get(), WINHTTP_QUERY_LOCATION)) {
                // The test comes before counting: with a maximum of 2, two redirects are followed
                // and the third ends the call; with 0 the first one does.
                if (redirezioni >= richiesta.redirezioni_massime) {
                    return {"Maximum (" + std::to_string(richiesta.redirezioni_massime) +
                                ") redirects followed",
                            stato};
                }
                auto prossimo = util::Url::analizza(win32::utf16_a_utf8(senza_spazi(*dove)), &url);
                if (!prossimo) return {"redirezione non valida: " + prossimo.testo_errore(), stato};
                if (!schema_ammesso(prossimo.valore())) {
                    return {"redirezione verso un protocollo non ammesso: " + prossimo->scheme(),
                            stato};
                }
                url = prossimo.valore();
                ++redirezioni;
                continue;
            }
        }

        // Returns before inizio, so the receiver never gets the body of an error page.
        if (stato >= 400)
            return {"The requested URL returned error: " + std::to_string(stato), stato};

        // Stays empty when the header is missing or is not a plain number; the receiver is then
        // told that the length is unknown, and the completeness check at the end is skipped.
        std::optional<std::uint64_t> lunghezza;
        if (const auto testo = intestazione(http.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
            lunghezza = decimale_senza_segno(senza_spazi(*testo));
        }
        // Both callbacks are optional. A refusal from either ends the transfer, with its text as
        // the error.
        if (ricevitore.inizio) {
            if (const util::Esito accettato = ricevitore.inizio(lunghezza); !accettato)
                return {accettato.testo(), stato};
        }

        // One buffer is reused for all reads, so the view given to pezzo holds its bytes only
        // during that call.
        std::vector<char> blocco(DIMENSIONE_BLOCCO_HTTP);
        std::uint64_t ricevuti = 0;
        for (;;) {
            // A blocked read ends at the read limit; the stop request is seen between reads.
            if (richiesta.interrompi && richiesta.interrompi())
                return {std::string(TESTO_HTTP_INTERROTTO), stato};
            DWORD letti = 0;
            if (!WinHttpReadData(http.get(), blocco.data(), static_cast<DWORD>(blocco.size()),
                                 &letti)) {
                return {errore_winhttp("WinHttpReadData"), stato};
            }
            // A successful read of zero bytes marks the end of the body.
            if (letti == 0) break;
            ricevuti += letti;
            if (ricevitore.pezzo) {
                const util::Esito preso = ricevitore.pezzo(std::string_view(blocco.data(), letti));
                if (!preso) return {preso.testo(), stato};
            }
        }
        // A body cut short by the peer ends like a whole one for WinHTTP.
        if (lunghezza && ricevuti < *lunghezza) {
            return {"corpo incompleto: " + std::to_string(ricevuti) + " byte di " +
                        std::to_string(*lunghezza),
                    stato};
        }
        return {"", stato};
    }
}

}  // namespace lumora::sistema
