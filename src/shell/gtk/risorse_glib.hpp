#pragma once
// Owners of the GLib and GObject values the GTK backend gets: each given back once,
// at the end of its owner's scope.

#include <gio/gio.h>

#include "util/risorsa.hpp"

namespace lumora::shell::gtk {

template <typename T>
using OggettoG = util::Risorsa<util::TrattiFunzione<T*, g_object_unref>>;
using TestoG = util::Risorsa<util::TrattiFunzione<gchar*, g_free>>;
using ErroreG = util::Risorsa<util::TrattiFunzione<GError*, g_error_free>>;
using VarianteG = util::Risorsa<util::TrattiFunzione<GVariant*, g_variant_unref>>;
using BytesG = util::Risorsa<util::TrattiFunzione<GBytes*, g_bytes_unref>>;
using NodoDbusG = util::Risorsa<util::TrattiFunzione<GDBusNodeInfo*, g_dbus_node_info_unref>>;
using SorgenteG = util::Risorsa<util::TrattiFunzione<GSource*, g_source_unref>>;
using CicloG = util::Risorsa<util::TrattiFunzione<GMainLoop*, g_main_loop_unref>>;
using ContestoG = util::Risorsa<util::TrattiFunzione<GMainContext*, g_main_context_unref>>;

/// Frees a list of texts with the texts in it.
inline void libera_lista_testi(GList* lista) noexcept {
    g_list_free_full(lista, g_free);
}
using ListaTestiG = util::Risorsa<util::TrattiFunzione<GList*, libera_lista_testi>>;

/// The message of `errore`, or `riserva` when there is none.
inline const char* messaggio(const ErroreG& errore, const char* riserva = "unknown error") {
    return errore ? errore->message : riserva;
}

}  // namespace lumora::shell::gtk
