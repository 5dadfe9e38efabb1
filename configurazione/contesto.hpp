#pragma once
// The compiled-in application context.

#include "shell/contesto.hpp"
#include "util/json.hpp"

namespace lumora::configurazione {

/// The plugin settings: "deep-link" (the URL scheme) then "updater" (endpoint,
/// public key, Windows install mode).
util::JsonOrdinato impostazioni_plugin();

/// The embedded pages of avvio/ as the shell's page table.
shell::TabellaRisorse tabella_risorse();

/// Builds the whole context: identity and settings, the default window icon, the
/// package information, the client's permission manifest, the command table and
/// the embedded pages. Reads no file and cannot fail; only the icon may be absent.
shell::ContestoApp crea_contesto();

}  // namespace lumora::configurazione
