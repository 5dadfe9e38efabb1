#pragma once
// The GTK3 + WebKitGTK backend of the shell. This header names no GTK or WebKit
// type, so the client and the tests include it without those headers.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/nucleo.hpp"

namespace lumora::shell {

/// Settings of the GTK backend. The defaults are the product's; tests set the rest.
struct OpzioniGtk {
    /// A certificate that the webviews accept for exactly one host, in addition to
    /// the system's authorities (a test site served over https on loopback).
    struct CertificatoFidato {
        std::string host;           ///< host name or address as written in URLs
        std::filesystem::path pem;  ///< PEM file holding the certificate
    };
    std::vector<CertificatoFidato> certificati_fidati;
    /// Copies the pages' console messages to standard output (for debugging).
    bool console_su_stdout = false;
};

/// The backend; the first window and the event loop must run on the thread that
/// builds the application with it.
std::unique_ptr<Backend> crea_backend_gtk(OpzioniGtk opzioni = {});

/// Names that the page bridge uses inside a page.
namespace ponte {
/// The page-side API object: window.__kxShell.invoke(cmd, args), .listen(event, fn).
inline constexpr const char* OGGETTO_API = "__kxShell";
/// The script world of the relay and the message handler it alone can reach.
inline constexpr const char* MONDO_RELAY = "lumora-ponte";
inline constexpr const char* GESTORE_MESSAGGI = "lumoraPonte";
/// DOM events on the top document between the API object and the relay.
inline constexpr const char* EVENTO_CHIAMATA = "lumora-ponte:chiamata";
inline constexpr const char* EVENTO_RISPOSTA = "lumora-ponte:risposta";
inline constexpr const char* EVENTO_PAGINA = "lumora-ponte:evento";
}  // namespace ponte

}  // namespace lumora::shell
