#pragma once
// The jump list of the taskbar button and the glyphs of the thumbnail toolbar.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "sistema/barra_applicazioni.hpp"

namespace lumora {

/// One task of the jump list: its title, the deep link the program is started
/// with, and the name of its icon file in CARTELLA_ICONE_BARRA.
struct VoceJumpList {
    std::string_view titolo;
    std::string_view collegamento;
    std::string_view file_icona;
};

inline constexpr std::array<VoceJumpList, 4> VOCI_JUMP_LIST = {{
    {"Giochi del giorno", "lumoraeorzet://quiz/", "giochi.ico"},
    {"Classifiche", "lumoraeorzet://classifiche/", "classifiche.ico"},
    {"Il mio profilo", "lumoraeorzet://profilo/", "profilo.ico"},
    {"Notifiche", "lumoraeorzet://notifications/", "notifiche.ico"},
}};

/// The folder next to the executable that may hold the tasks' icon files.
inline constexpr std::string_view CARTELLA_ICONE_BARRA = "icone-barra";

/// The tasks of VOCI_JUMP_LIST for the program at `programma`: each starts it with
/// its deep link and shows its icon file when that file exists as a regular file in
/// the icon folder, else the program's own icon.
std::vector<sistema::CompitoJumpList> compiti_jump_list(const std::filesystem::path& programma);

/// Publishes the jump list's tasks with the application's taskbar services
/// (servizi_barra). Every failure is dropped here: without the program's path nothing
/// is made, and a refused list leaves the old one in place.
void imposta_jump_list(const shell::AppHandle& app);

/// A shape of a toolbar glyph: true when the sample point (sx, sy) is inside.
using FormaIcona = bool (*)(float sx, float sy);

bool forma_campana(float sx, float sy);  ///< bell: `icona_notifiche`
bool forma_play(float sx, float sy);     ///< triangle pointing right: `icona_play`
bool forma_pausa(float sx, float sy);    ///< two upright bars: `icona_pausa`
bool forma_lettore(float sx, float sy);  ///< window frame with an inset picture: `icona_lettore`

inline constexpr std::uint32_t LATO_ICONA_BARRA = 32;
inline constexpr std::size_t BYTE_ICONA_BARRA = LATO_ICONA_BARRA * LATO_ICONA_BARRA * 4;

/// The 32 x 32 canvas of a glyph: pixels blue, green, red, alpha, rows top to
/// bottom; white everywhere, alpha from the coverage of 16 samples per pixel.
std::array<std::uint8_t, BYTE_ICONA_BARRA> disegna_tela_barra(FormaIcona forma);

/// The glyph as a native icon made by `servizi`; 0 when the icon cannot be made. The
/// caller owns it.
sistema::ManigliaIcona disegna_icona_barra(sistema::BarraApplicazioni& servizi, FormaIcona forma);

}  // namespace lumora
