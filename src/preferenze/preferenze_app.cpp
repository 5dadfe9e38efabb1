#include "preferenze/preferenze_app.hpp"

namespace lumora {

std::optional<std::filesystem::path> percorso_preferenze(const shell::AppHandle& app) {
    const auto cartella = app.cartella_dati();
    if (!cartella) return std::nullopt;
    return *cartella / NOME_FILE_PREFERENZE;
}

void carica_preferenze(const shell::AppHandle& app) {
    app.gestisci<PreferenzeGestite>(carica_preferenze_da(percorso_preferenze(app)));
}

Preferenze leggi_preferenze(const shell::AppHandle& app) {
    auto* gestite = app.stato<PreferenzeGestite>();
    if (gestite == nullptr) return preferenze_predefinite();
    std::lock_guard lock(gestite->mutex);
    return gestite->valore;
}

void salva_preferenze(const shell::AppHandle& app, const Preferenze& preferenze) {
    salva_preferenze_in(percorso_preferenze(app), preferenze);
}

}  // namespace lumora
