#include "preferenze/preferenze_app.hpp"

namespace lumora {

PreferenzeGestite::~PreferenzeGestite() {
    // The last chance at exit: no one is left to hear of a failure.
    if (file && valore != su_disco) (void)scrivi_preferenze_in(file, valore);
}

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

namespace {

/// A write failed: the record goes back to what the file holds.
void ripristina(PreferenzeGestite& gestite, const std::function<void()>& non_salvate) {
    {
        std::lock_guard lock(gestite.mutex);
        gestite.valore = gestite.su_disco;
    }
    if (non_salvate) non_salvate();
}

}  // namespace

void salva_preferenze_gestite(const shell::AppHandle& app,
                              const std::function<void()>& non_salvate) {
    auto* gestite = app.stato<PreferenzeGestite>();
    if (gestite == nullptr) return;
    const auto file = percorso_preferenze(app);
    {
        std::lock_guard lock(gestite->mutex);
        gestite->file = file;
    }
    auto scrivi = [gestite, file, non_salvate] {
        Preferenze da_scrivere;
        {
            std::lock_guard lock(gestite->mutex);
            da_scrivere = gestite->valore;
        }
        if (!scrivi_preferenze_in(file, da_scrivere)) {
            ripristina(*gestite, non_salvate);
            return;
        }
        std::lock_guard lock(gestite->mutex);
        gestite->su_disco = std::move(da_scrivere);
    };
    // Refused when no worker can be had: the change is not written, and so not kept.
    if (!app.esegui_in_corsia(CORSIA_PREFERENZE, 1, std::move(scrivi)))
        ripristina(*gestite, non_salvate);
}

}  // namespace lumora
