#pragma once
// Internal parts of the GTK backend shared by its sources (GTK and WebKit types).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/gtk/backend_gtk.hpp"
#include "shell/gtk/thread_ui.hpp"
#include "shell/nucleo.hpp"

namespace lumora::shell::gtk {

class FinestraGtk;

/// What the windows share with the backend. It outlives the backend when a caller
/// still holds a window: `nucleo` is then null and the UI thread closed.
struct Condiviso {
    ThreadUi ui;
    OpzioniGtk opzioni;
    /// Set by the backend's start on the UI thread, cleared when the backend goes:
    /// any thread may read it meanwhile (a caller reached through the core knows
    /// the core alive).
    std::atomic<Nucleo*> nucleo{nullptr};
    WebKitWebContext* contesto_web = nullptr;
    /// Live windows by label, kept until their "destroy" signal has been handled.
    std::map<std::string, std::shared_ptr<FinestraGtk>, std::less<>> vive;
};

/// The web context of the backend, made on first use (UI thread): the local scheme,
/// the trusted certificates.
WebKitWebContext* contesto_web(const std::shared_ptr<Condiviso>& condiviso);

/// Serves the local scheme from the context's page table.
void registra_schema_locale(WebKitWebContext* contesto,
                            const std::shared_ptr<Condiviso>& condiviso);

/// Header sent with every local page.
extern const char* const POLITICA_SICUREZZA_LOCALE;

/// The page-side API script (main world) and the relay script (isolated world).
const std::string& script_api_pagina();
const std::string& script_relay();
/// A script for the relay's world that hands one event to the page's listeners.
std::string script_evento(const std::string& evento, const std::string& json);

/// A call read from a relay message.
struct MessaggioPonte {
    std::string comando;
    std::string url_pagina;
    /// The argument object's JSON text, or the raw bytes, or neither.
    std::optional<std::string> argomenti_json;
    std::optional<std::string> byte_base64;
};
/// Reads a relay message; none when it is not one.
std::optional<MessaggioPonte> leggi_messaggio_ponte(const std::string& testo);
/// Prefix of the answer text the relay reads: '1' resolves, '0' rejects.
std::string testo_risposta(bool ok, const std::string& json);

}  // namespace lumora::shell::gtk
