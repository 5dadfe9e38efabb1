#pragma once
// Names of the commands the shell itself answers for pages, in groups as they are
// granted: the core defaults go to every window, the window operations only where
// a window needs them.

#include <array>
#include <cstddef>
#include <string_view>

namespace lumora::shell::comandi {

inline constexpr std::string_view EVENTO_ASCOLTA = "shell:evento|ascolta";
inline constexpr std::string_view EVENTO_SMETTI = "shell:evento|smetti";
inline constexpr std::string_view EVENTO_EMETTI = "shell:evento|emetti";
inline constexpr std::string_view EVENTO_EMETTI_A = "shell:evento|emetti_a";

inline constexpr std::string_view FINESTRA_TITOLO = "shell:finestra|titolo";
inline constexpr std::string_view FINESTRA_FATTORE_SCALA = "shell:finestra|fattore_scala";
/// The window's outer position, in physical pixels.
inline constexpr std::string_view FINESTRA_POSIZIONE_ESTERNA = "shell:finestra|posizione_esterna";
inline constexpr std::string_view FINESTRA_DIMENSIONE_INTERNA = "shell:finestra|dimensione_interna";
inline constexpr std::string_view FINESTRA_VISIBILE = "shell:finestra|visibile";
inline constexpr std::string_view FINESTRA_A_FUOCO = "shell:finestra|a_fuoco";
inline constexpr std::string_view FINESTRA_MASSIMIZZATA = "shell:finestra|massimizzata";
inline constexpr std::string_view FINESTRA_MINIMIZZATA = "shell:finestra|minimizzata";
inline constexpr std::string_view FINESTRA_SCHERMO_INTERO = "shell:finestra|schermo_intero";

inline constexpr std::string_view APP_NOME = "shell:app|nome";
inline constexpr std::string_view APP_VERSIONE = "shell:app|versione";
inline constexpr std::string_view APP_IDENTIFICATORE = "shell:app|identificatore";

/// Events: listen, stop listening, emit, emit to one target.
inline constexpr std::array<std::string_view, 4> EVENTI = {
    EVENTO_ASCOLTA,
    EVENTO_SMETTI,
    EVENTO_EMETTI,
    EVENTO_EMETTI_A,
};

/// Queries of the calling window.
inline constexpr std::array<std::string_view, 9> FINESTRA_INTERROGAZIONI = {
    FINESTRA_TITOLO,
    FINESTRA_FATTORE_SCALA,
    FINESTRA_POSIZIONE_ESTERNA,
    FINESTRA_DIMENSIONE_INTERNA,
    FINESTRA_VISIBILE,
    FINESTRA_A_FUOCO,
    FINESTRA_MASSIMIZZATA,
    FINESTRA_MINIMIZZATA,
    FINESTRA_SCHERMO_INTERO,
};

/// The application's name, version and identifier.
inline constexpr std::array<std::string_view, 3> APP = {
    APP_NOME,
    APP_VERSIONE,
    APP_IDENTIFICATORE,
};

/// Every core default, granted to every window: events, window queries, application.
inline constexpr std::array<std::string_view,
                            EVENTI.size() + FINESTRA_INTERROGAZIONI.size() + APP.size()>
    PREDEFINITI = [] {
        std::array<std::string_view, EVENTI.size() + FINESTRA_INTERROGAZIONI.size() + APP.size()>
            tutti{};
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
