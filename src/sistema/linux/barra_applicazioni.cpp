// Linux has no taskbar with thumbnail buttons, overlay icons, jump lists or window
// subclasses: every operation reports that it is not available, so the client
// leaves those features out as it does when the system refuses them. Only the path
// of the running program is real.

#include "sistema/barra_applicazioni.hpp"

#include <system_error>

namespace lumora::sistema {

namespace {

class BarraAssente final : public BarraApplicazioni {
public:
    std::optional<std::filesystem::path> percorso_programma() override {
        std::error_code errore;
        auto percorso = std::filesystem::read_symlink("/proc/self/exe", errore);
        if (errore || percorso.empty()) return std::nullopt;
        return percorso;
    }
    std::unique_ptr<ElencoBarra> crea_elenco() override { return nullptr; }
    std::uint32_t registra_messaggio(std::string_view) override { return 0; }
    bool installa_sottoclasse(ManigliaFinestra, ProceduraSottoclasse, std::uintptr_t,
                              std::uintptr_t) override {
        return false;
    }
    bool rimuovi_sottoclasse(ManigliaFinestra, ProceduraSottoclasse, std::uintptr_t) override {
        return false;
    }
    std::intptr_t procedura_seguente(ManigliaFinestra, std::uint32_t, std::uintptr_t,
                                     std::intptr_t) override {
        return 0;
    }
    ManigliaIcona crea_icona_bgra(std::uint32_t, std::span<const std::uint8_t>) override {
        return 0;
    }
    void distruggi_icona(ManigliaIcona) override {}
    bool pubblica_jump_list(std::span<const CompitoJumpList>) override { return false; }
    bool lampeggia(ManigliaFinestra, Lampeggio) override { return false; }
    bool porta_in_primo_piano(ManigliaFinestra) override { return false; }
};

}  // namespace

BarraApplicazioni& barra_applicazioni() {
    static BarraAssente assente;
    return assente;
}

}  // namespace lumora::sistema
