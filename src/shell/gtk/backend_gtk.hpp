#pragma once
// The GTK3 + WebKitGTK backend of the shell. This header names no GTK or WebKit
// type, so the client and the tests include it without those headers.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/nucleo.hpp"
#include "shell/ponte_pagina.hpp"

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

/// Names that the GTK page bridge uses inside a page (the shared ones are in
/// shell/ponte_pagina.hpp).
namespace ponte {
/// The script world of the relay and the message handler it alone can reach.
inline constexpr const char* MONDO_RELAY = "lumora-ponte";
inline constexpr const char* GESTORE_MESSAGGI = "lumoraPonte";
/// The longest piece (UTF-16 units) of a call that the relay posts: a longer call
/// crosses in pieces once the native side has let it through.
inline constexpr std::size_t PEZZO_RELAY = 256 * 1024;
/// The pieces of one call the relay posts before the first of them is taken.
inline constexpr std::size_t PEZZI_IN_VOLO = 4;

}  // namespace ponte

}  // namespace lumora::shell
