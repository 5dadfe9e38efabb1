#pragma once
// The user's settings record and its file "preferenze.json".
//
// Everything here works on explicit values and paths; the application's managed copy
// and its lock live with the application handle.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/esito.hpp"

namespace lumora {

/// The user's settings. The declaration order is the key order of the file and the
/// element order of its array form.
struct Preferenze {
    // Notification categories.
    bool ticket = true;
    bool menzioni = true;
    bool bacheca = true;
    bool voti = true;
    bool eventi = true;
    bool altro = true;
    /// Toasts play a sound (outside the quiet hours).
    bool suoni = true;
    /// The page shown and the music playing go to the Discord presence.
    bool discord = true;
    /// Quiet-hours choice; 0, and any index past the last band, means none.
    std::uint8_t silenzio = 0;
    /// Kiosk mode, kept across runs.
    bool kiosk = false;
    /// Site path opened in kiosk mode (used only when it begins with "/").
    std::string kiosk_path = "/";
    // The global shortcuts.
    bool sc_musica = true;
    bool sc_mostra = true;
    bool sc_lettore = true;
    bool sc_mute = true;
    bool sc_notifiche = true;

    bool operator==(const Preferenze&) const = default;
};

inline constexpr std::string_view NOME_FILE_PREFERENZE = "preferenze.json";

/// Every switch on except `kiosk`, `silenzio` 0, `kiosk_path` "/".
Preferenze preferenze_predefinite();

/// Decodes the file's text. The value is an object keyed by field name (unknown keys are
/// skipped whatever their value; missing fields keep their default; a field given twice
/// fails) or an array of at most sixteen fields in declaration order. Switches take only
/// true or false, `silenzio` only an integer 0..255 written without fraction, exponent
/// or minus sign, `kiosk_path` only a string. Only JSON white space may surround the
/// value; arrays and objects nest at most util::PROFONDITA_MASSIMA_JSON deep, skipped
/// values included. None on any failure (the caller then uses the defaults for the whole
/// record).
std::optional<Preferenze> decodifica_preferenze(std::string_view testo);

/// The file's text: one field per line, two-space indent, no line break at the end.
std::string codifica_preferenze(const Preferenze& preferenze);

/// Reads the record from `percorso`. No path, a missing or unreadable file, bytes that
/// are not UTF-8 or a text that does not decode all give the defaults. Never writes.
Preferenze carica_preferenze_da(const std::optional<std::filesystem::path>& percorso);

/// Writes the whole record to `percorso` (no path: nothing, and success), creating
/// the missing folders first. The file is replaced atomically, so it always holds a
/// complete record; on failure it keeps the record it held.
util::Esito scrivi_preferenze_in(const std::optional<std::filesystem::path>& percorso,
                                 const Preferenze& preferenze);
/// The same, its outcome not looked at.
void salva_preferenze_in(const std::optional<std::filesystem::path>& percorso,
                         const Preferenze& preferenze);

/// Negates the switch named exactly `chiave` (one of the fourteen boolean fields);
/// any other key leaves the record unchanged.
void inverti_preferenza(Preferenze& preferenze, std::string_view chiave);

/// Whether the global shortcut `id` is switched on: "musica", "mostra", "lettore",
/// "mute" and "notifiche" follow their switch; any other id is on.
bool scorciatoia_attiva(const Preferenze& preferenze, std::string_view id);

}  // namespace lumora
