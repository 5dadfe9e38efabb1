#pragma once
// Bodies of the page commands of the site's player, the mini player and the film
// window. Each has the form the dispatcher's table expects: the application handle
// first, then the arguments in the order they are taken; the result is the answer
// (null when the body returns nothing).

#include <optional>
#include <string>

#include "shell/app.hpp"
#include "util/json.hpp"

namespace lumora {

/// "media_state" (main window): title, artist, playing, artwork, then the optional
/// volume, seek and duration.
void comando_media_state(const shell::AppHandle& app, const std::string& title,
                         const std::string& artist, bool playing, const std::string& artwork,
                         std::optional<double> volume, std::optional<double> seek,
                         std::optional<double> duration);

/// "media_stato": the stored state (the empty state before any report). Takes nothing
/// from the call.
util::JsonOrdinato comando_media_stato(const shell::AppHandle& app);

/// "media_volume" {volume} and "media_seek" {value} (mini player).
void comando_media_volume(const shell::AppHandle& app, double volume);
void comando_media_seek(const shell::AppHandle& app, double valore);

/// "media_mute" and "media_toggle" (mini player).
void comando_media_mute(const shell::AppHandle& app);
void comando_media_toggle(const shell::AppHandle& app);

/// "apri_lettore" (main window): shows the mini player, building it when needed.
void apri_lettore(const shell::AppHandle& app);

/// "lettore_chiudi" (mini player): asks the window "lettore" to close, when it exists.
void lettore_chiudi(const shell::AppHandle& app);

/// "apri_film_pip" {url} (main window): only an https address on one of the product
/// domains (or a subdomain of one). An open film window is sent there, placed again
/// and brought forward; otherwise the window is built on a thread of its own. Every
/// other address is refused silently; the answer is null either way.
void apri_film_pip(const shell::AppHandle& app, const std::string& url);

/// "film_pip_chiudi" (main window): closes the film window when it exists.
void film_pip_chiudi(const shell::AppHandle& app);

}  // namespace lumora
