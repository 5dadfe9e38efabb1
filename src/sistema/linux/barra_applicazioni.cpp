// Linux has no taskbar with thumbnail buttons, overlay icons, jump lists or window
// subclasses: every operation reports that it is not available, so the client
// leaves those features out as it does when the system refuses them. Only the path
// of the running program is real.

#include "sistema/barra_applicazioni.hpp"

#include <string>
#include <system_error>

namespace lumora::sistema {

namespace {

util::Esito non_disponibile(const char* operazione) {
    return util::Esito::errore(std::string(operazione) + ": not supported on this platform");
}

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
    util::Esito installa_sottoclasse(ManigliaFinestra, ProceduraSottoclasse, std::uintptr_t,
                                     std::uintptr_t) override {
        return non_disponibile("window subclass");
    }
    util::Esito rimuovi_sottoclasse(ManigliaFinestra, ProceduraSottoclasse,
                                    std::uintptr_t) override {
        return non_disponibile("window subclass");
    }
    std::intptr_t procedura_seguente(ManigliaFinestra, std::uint32_t, std::uintptr_t,
                                     std::intptr_t) override {
        return 0;
    }
    ManigliaIcona crea_icona_bgra(std::uint32_t, std::span<const std::uint8_t>) override {
        return 0;
    }
    void distruggi_icona(ManigliaIcona) override {}
    util::Esito pubblica_jump_list(std::span<const CompitoJumpList>) override {
        return non_disponibile("jump list");
    }
    util::Esito lampeggia(ManigliaFinestra, Lampeggio) override {
        return non_disponibile("taskbar flash");
    }
    util::Esito porta_in_primo_piano(ManigliaFinestra) override {
        return non_disponibile("raising a window");
    }
};

}  // namespace

BarraApplicazioni& barra_applicazioni() {
    static BarraAssente assente;
    return assente;
}

}  // namespace lumora::sistema
