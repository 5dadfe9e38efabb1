#pragma once
// The film picture-in-picture window "film-pip": a small borderless window above all
// others in the bottom-right corner of the screen, on a page of the product's domains.

#include <chrono>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/finestra.hpp"
#include "util/url.hpp"

namespace lumora {

inline constexpr std::string_view ETICHETTA_FILM_PIP = "film-pip";
/// The second placement follows the first by this much.
inline constexpr std::chrono::milliseconds RITARDO_RIPOSIZIONA{80};

/// The script that sends an open film window to `url`, written as a JSON string.
std::string js_film_pip_vai(std::string_view url);

/// The builder of the film window on `url` with its fixed settings, hidden.
shell::CostruttoreFinestra costruttore_film_pip(const util::Url& url);

/// Size 400 x 225 (minimum 280 x 158, maximum 720 x 405), no decorations, always on
/// top, then the bottom-right corner of its monitor's work area. Every failure is
/// dropped.
void posiziona_film_pip(shell::Finestra& finestra);

/// The creation's work on the task runtime, which then places the window once more
/// RITARDO_RIPOSIZIONA later on the application's clock (a timer of the runtime): builds the window
/// on `url` (an accepted https address), places, shows and focuses it, and starts the delayed
/// second placement. A failed build (two creations raced) is dropped without a trace.
void crea_finestra_film_pip(const shell::AppHandle& app, const util::Url& url);

}  // namespace lumora
