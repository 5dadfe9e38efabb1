#include "barra/jump_list.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

#include "barra/miniature.hpp"

namespace lumora {

std::vector<sistema::CompitoJumpList> compiti_jump_list(const std::filesystem::path& programma) {
    std::optional<std::filesystem::path> cartella;
    if (programma.has_parent_path()) cartella = programma.parent_path() / CARTELLA_ICONE_BARRA;

    std::vector<sistema::CompitoJumpList> compiti;
    compiti.reserve(VOCI_JUMP_LIST.size());
    for (const VoceJumpList& voce : VOCI_JUMP_LIST) {
        sistema::CompitoJumpList compito;
        compito.titolo = std::string(voce.titolo);
        compito.programma = programma;
        compito.argomenti = std::string(voce.collegamento);
        compito.icona = programma;
        if (cartella) {
            const std::filesystem::path file = *cartella / voce.file_icona;
            std::error_code errore;
            // A directory with the file's name does not count.
            if (std::filesystem::is_regular_file(file, errore)) compito.icona = file;
        }
        compiti.push_back(std::move(compito));
    }
    return compiti;
}

void imposta_jump_list(const shell::AppHandle& app) {
    sistema::BarraApplicazioni& servizi = servizi_barra(app);
    const auto programma = servizi.percorso_programma();
    if (!programma) return;
    const auto compiti = compiti_jump_list(*programma);
    // A refused list leaves the one published before; setup goes on without a word.
    (void)servizi.pubblica_jump_list(compiti);
}

bool forma_campana(float sx, float sy) {
    const float dx = sx - 16.0f;
    const bool cupola = sy <= 13.0f && std::sqrt(dx * dx + (sy - 13.0f) * (sy - 13.0f)) <= 7.5f;
    const bool corpo = 13.0f <= sy && sy < 21.0f &&
                       std::fabs(dx) <= std::max(sy - 13.0f, 0.0f) * 0.125f * 3.0f + 7.5f;
    const bool bordo = 21.0f <= sy && sy < 23.0f && std::fabs(dx) <= 11.0f;
    const bool battaglio = sy >= 23.5f && std::sqrt(dx * dx + (sy - 25.0f) * (sy - 25.0f)) <= 2.6f;
    const bool pomello = std::sqrt(dx * dx + (sy - 5.0f) * (sy - 5.0f)) <= 1.6f;
    return cupola || corpo || bordo || battaglio || pomello;
}

bool forma_play(float sx, float sy) {
    return 10.0f <= sx && sx < 25.0f &&
           std::fabs(sy - 16.0f) <= (sx - 10.0f) / (-15.0f) * 9.0f + 9.0f;
}

bool forma_pausa(float sx, float sy) {
    return 8.0f <= sy && sy < 25.0f && ((9.0f <= sx && sx < 14.0f) || (18.0f <= sx && sx < 23.0f));
}

bool forma_lettore(float sx, float sy) {
    const bool cornice = 4.0f <= sx && sx < 28.0f && 6.0f <= sy && sy < 26.0f &&
                         !(6.0f <= sx && sx < 26.0f && 8.0f <= sy && sy < 24.0f);
    const bool riquadro = 15.0f <= sx && sx < 24.5f && 15.0f <= sy && sy < 21.5f;
    return cornice || riquadro;
}

std::array<std::uint8_t, BYTE_ICONA_BARRA> disegna_tela_barra(FormaIcona forma) {
    std::array<std::uint8_t, BYTE_ICONA_BARRA> tela{};
    for (std::uint32_t y = 0; y < LATO_ICONA_BARRA; ++y) {
        for (std::uint32_t x = 0; x < LATO_ICONA_BARRA; ++x) {
            unsigned dentro = 0;
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    const float sx = static_cast<float>(x) + (static_cast<float>(j) + 0.5f) * 0.25f;
                    const float sy = static_cast<float>(y) + (static_cast<float>(i) + 0.5f) * 0.25f;
                    if (forma(sx, sy)) ++dentro;
                }
            }
            const std::size_t i = static_cast<std::size_t>(y) * LATO_ICONA_BARRA * 4 +
                                  static_cast<std::size_t>(x) * 4;
            tela[i] = 255;
            tela[i + 1] = 255;
            tela[i + 2] = 255;
            tela[i + 3] = static_cast<std::uint8_t>((255u * dentro) >> 4);
        }
    }
    return tela;
}

sistema::ManigliaIcona disegna_icona_barra(sistema::BarraApplicazioni& servizi, FormaIcona forma) {
    const auto tela = disegna_tela_barra(forma);
    return servizi.crea_icona_bgra(LATO_ICONA_BARRA, tela);
}

}  // namespace lumora
