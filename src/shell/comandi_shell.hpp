#pragma once
// Names of the commands the shell itself answers for pages, in groups as they are
// granted: the core defaults go to every window, the window operations only where
// a window needs them.

#include <array>
#include <cstddef>
#include <string_view>

namespace lumora::shell::comandi {

/// Events: listen, stop listening, emit, emit to one target.
inline constexpr std::array<std::string_view, 4> EVENTI = {
    "shell:evento|ascolta",
    "shell:evento|smetti",
    "shell:evento|emetti",
    "shell:evento|emetti_a",
};

/// Queries of the calling window.
inline constexpr std::array<std::string_view, 9> FINESTRA_INTERROGAZIONI = {
    "shell:finestra|titolo",
    "shell:finestra|fattore_scala",
    "shell:finestra|posizione_esterna",
    "shell:finestra|dimensione_interna",
    "shell:finestra|visibile",
    "shell:finestra|a_fuoco",
    "shell:finestra|massimizzata",
    "shell:finestra|minimizzata",
    "shell:finestra|schermo_intero",
};

/// The application's name, version and identifier.
inline constexpr std::array<std::string_view, 3> APP = {
    "shell:app|nome",
    "shell:app|versione",
    "shell:app|identificatore",
};

/// Every core default, granted to every window: events, window queries, application.
inline constexpr std::array<std::string_view, EVENTI.size() + FINESTRA_INTERROGAZIONI.size() + APP.size()>
    PREDEFINITI = [] {
        std::array<std::string_view, EVENTI.size() + FINESTRA_INTERROGAZIONI.size() + APP.size()> tutti{};
        std::size_t i = 0;
        for (auto n : EVENTI) tutti[i++] = n;
        for (auto n : FINESTRA_INTERROGAZIONI) tutti[i++] = n;
        for (auto n : APP) tutti[i++] = n;
        return tutti;
    }();

inline constexpr std::string_view FINESTRA_CHIUDI = "shell:finestra|chiudi";
inline constexpr std::string_view FINESTRA_METTI_A_FUOCO = "shell:finestra|metti_a_fuoco";
inline constexpr std::string_view FINESTRA_MOSTRA = "shell:finestra|mostra";
/// Starts moving the window with the pointer (a page's drag region).
inline constexpr std::string_view FINESTRA_TRASCINA = "shell:finestra|trascina";

/// Window operations of the film picture-in-picture window: close, focus, show.
inline constexpr std::array<std::string_view, 3> OPERAZIONI_FILM_PIP = {
    FINESTRA_CHIUDI,
    FINESTRA_METTI_A_FUOCO,
    FINESTRA_MOSTRA,
};

/// Window operations of the mini player: start dragging.
inline constexpr std::array<std::string_view, 1> OPERAZIONI_LETTORE = {
    FINESTRA_TRASCINA,
};

}  // namespace lumora::shell::comandi
