#pragma once
// The site player's last reported state, and how its changes reach the mini player,
// the Discord presence and the taskbar; the mini player's volume and seek controls.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "util/json.hpp"

namespace lumora {

/// The now-playing state of the site's player. The JSON form writes the fields in
/// this order.
struct StatoMedia {
    std::string titolo;   ///< at most 200 characters
    std::string artista;  ///< at most 200 characters
    bool suona = false;
    std::string copertina;   ///< "https://..." of at most 599 bytes, or empty
    double volume = 0;       ///< 0 to 1
    double avanzamento = 0;  ///< fraction played, 0 to 1
    double durata = 0;       ///< seconds, 0 when the site gives no length
    /// Texts byte for byte, numbers by numeric equality.
    bool operator==(const StatoMedia&) const = default;
};

/// The application's state (its managed state, made on first use): absent until the
/// first "media_state", then replaced by every report that changes it. `media_state`
/// is its only writer.
struct MediaCorrente {
    std::mutex mutex;
    std::optional<StatoMedia> stato;
};
MediaCorrente& media_corrente(const shell::AppHandle& app);

/// The name of the event that carries the state to the mini player.
inline constexpr std::string_view EVENTO_MUSICA = "kx-musica";
/// The only window that receives it.
inline constexpr std::string_view ETICHETTA_LETTORE = "lettore";

/// A copy of the stored state, or the empty state (empty texts, false, zeros).
StatoMedia leggi_stato_media(const shell::AppHandle& app);

/// The JSON object {"titolo","artista","suona","copertina","volume","avanzamento",
/// "durata"}, members in this order.
util::JsonOrdinato stato_media_json(const StatoMedia& stato);
/// Its compact text; a number that is not finite is written null.
std::string serializza_stato_media(const StatoMedia& stato);

/// An event for the pages: its name and its JSON payload.
struct EventoPagina {
    std::string evento;
    std::string json;
    bool operator==(const EventoPagina&) const = default;
};
/// The event `evento` carrying the JSON form of `stato`.
EventoPagina prepara_evento_musica(std::string_view evento, const StatoMedia& stato);

/// What the site's bridge reports with "media_state", before cleaning.
struct RapportoMedia {
    std::string title;
    std::string artist;
    bool playing = false;
    std::string artwork;
    std::optional<double> volume;
    std::optional<double> seek;
    std::optional<double> duration;
};

/// The state a report stands for: texts cut to 200 characters, the cover only when it
/// is an "https://" address of 8 to 599 bytes, volume and progress in 0..1 (0 when
/// absent), a length above 0 or else 0.
StatoMedia pulisci_rapporto(const RapportoMedia& rapporto);

/// The taskbar's play/pause button. When this hook is registered as managed state,
/// `media_state` hands it the playing flag on the UI thread after every change.
/// Nothing registers it on Linux: the thumbnail toolbar lives in the Windows layer.
struct PulsanteSuonaBarra {
    std::function<void(bool suona)> imposta_suona_barra;
};

/// "media_state": stores the cleaned report unless it equals the stored state; on a
/// change sends the track to the presence (first report, or title or playing flag
/// changed, with the preference discord on), emits "kx-musica" to the mini player and
/// hands the playing flag to the taskbar button. Never fails.
void media_state(const shell::AppHandle& app, const RapportoMedia& rapporto);

/// The scripts that dispatch "kx-desktop-media" in the main window with a volume or a
/// position; `valore` is written as a script number (0, 1, 0.5, 0.37).
std::string js_media_volume(double valore);
std::string js_media_seek(double valore);

/// "media_volume" and "media_seek": a finite value, clamped to 0..1, is handed to the
/// site's player in the main window; anything else, or no main window, does nothing.
void media_volume(const shell::AppHandle& app, double volume);
void media_seek(const shell::AppHandle& app, double valore);

}  // namespace lumora
