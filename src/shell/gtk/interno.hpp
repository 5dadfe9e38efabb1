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
#include <string_view>

#include "shell/gtk/backend_gtk.hpp"
#include "shell/finestre_vive.hpp"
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
    FinestreVive<FinestraGtk> vive;
};

/// The web context of the backend, made on first use (UI thread): the local scheme,
/// the trusted certificates.
WebKitWebContext* contesto_web(const std::shared_ptr<Condiviso>& condiviso);

/// Serves the local scheme from the context's page table.
void registra_schema_locale(WebKitWebContext* contesto,
                            const std::shared_ptr<Condiviso>& condiviso);

/// The relay script (isolated world, top frame, document start).
const std::string& script_relay();
/// A script for the relay's world that hands one event to the page's listeners.
std::string script_evento(std::string_view evento, std::string_view json);
/// The relay's reply text: '1' resolves, '0' rejects, then the JSON.
std::string testo_risposta(bool ok, std::string_view json);

/// Keeps where the primary button last went down on `vista`, for a move of its window
/// asked by the page (FinestraGtk::inizia_trascinamento).
void segui_pressioni(GtkWidget* vista);

}  // namespace lumora::shell::gtk
