#include "shell/gtk/plugin/scorciatoie.hpp"

#include <gdk/gdk.h>
#include <keybinder.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "shell/nucleo.hpp"

namespace lumora::shell::gtk {

namespace {

/// Key codes of the UI Events standard with no simple rule, and their X11 key names.
const std::map<std::string, std::string, std::less<>>& tasti_con_nome() {
    static const std::map<std::string, std::string, std::less<>> tabella = {
        {"Space", "space"},
        {"Enter", "Return"},
        {"Tab", "Tab"},
        {"Escape", "Escape"},
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
        {"ArrowUp", "Up"},
        {"ArrowDown", "Down"},
        {"ArrowLeft", "Left"},
        {"ArrowRight", "Right"},
        {"Minus", "minus"},
        {"Equal", "equal"},
        {"BracketLeft", "bracketleft"},
        {"BracketRight", "bracketright"},
        {"Backslash", "backslash"},
        {"Semicolon", "semicolon"},
        {"Quote", "apostrophe"},
        {"Backquote", "grave"},
        {"Comma", "comma"},
        {"Period", "period"},
        {"Slash", "slash"},
        {"PrintScreen", "Print"},
        {"Pause", "Pause"},
        {"NumpadAdd", "KP_Add"},
        {"NumpadSubtract", "KP_Subtract"},
        {"NumpadMultiply", "KP_Multiply"},
        {"NumpadDivide", "KP_Divide"},
        {"NumpadDecimal", "KP_Decimal"},
        {"NumpadEnter", "KP_Enter"},
        {"MediaPlayPause", "XF86AudioPlay"},
        {"MediaStop", "XF86AudioStop"},
        {"MediaTrackNext", "XF86AudioNext"},
        {"MediaTrackPrevious", "XF86AudioPrev"},
        {"AudioVolumeMute", "XF86AudioMute"},
        {"AudioVolumeDown", "XF86AudioLowerVolume"},
        {"AudioVolumeUp", "XF86AudioRaiseVolume"},
    };
    return tabella;
}

std::optional<std::string> nome_tasto(std::string_view codice) {
    const auto cifra_sola = [](std::string_view resto) {
        return resto.size() == 1 && resto[0] >= '0' && resto[0] <= '9';
    };
    if (codice.size() == 4 && codice.starts_with("Key") && codice[3] >= 'A' && codice[3] <= 'Z') {
        return std::string(1, static_cast<char>(codice[3] - 'A' + 'a'));
    }
    if (codice.starts_with("Digit") && cifra_sola(codice.substr(5)))
        return std::string(codice.substr(5));
    if (codice.starts_with("Numpad") && cifra_sola(codice.substr(6)))
        return "KP_" + std::string(codice.substr(6));
    if (codice.size() >= 2 && codice.size() <= 3 && codice[0] == 'F') {
        const std::string_view numero = codice.substr(1);
        if (std::all_of(numero.begin(), numero.end(),
                        [](char c) { return c >= '0' && c <= '9'; }) &&
            numero[0] != '0') {
            const int n = std::stoi(std::string(numero));
            if (n >= 1 && n <= 24) return std::string(codice);
        }
    }
    const auto& tabella = tasti_con_nome();
    if (const auto it = tabella.find(codice); it != tabella.end()) return it->second;
    return std::nullopt;
}

/// keybinder needs GTK started on an X11 display; it may be started only once.
bool keybinder_pronto() {
    static bool avviato = false;
    if (avviato) return true;
    GdkDisplay* schermo = gdk_display_get_default();
    if (!schermo || !keybinder_supported()) return false;
    keybinder_init();
    // Raw mode: a binding names a key and its exact modifiers, as our physical key
    // codes do. (In the default "cooked" mode a combination with Shift must name the
    // symbol Shift produces, so "<Ctrl><Alt><Shift>m" would never match.)
    keybinder_set_use_cooked_accelerators(FALSE);
    avviato = true;
    return true;
}

class ServizioScorciatoie final : public ScorciatoieGlobali {
public:
    ServizioScorciatoie(std::weak_ptr<Nucleo> nucleo, GestoreScorciatoie gestore)
        : nucleo_(std::move(nucleo)), gestore_(std::move(gestore)) {}

    ~ServizioScorciatoie() override {
        // The application is gone with its UI thread: only release what is ours.
        for (const auto& voce : voci_)
            keybinder_unbind(voce->acceleratore.c_str(), &ServizioScorciatoie::su_tasto);
    }

    Esito registra(const Scorciatoia& scorciatoia) override {
        return sul_thread_ui([&] { return registra_qui(scorciatoia); });
    }

    Esito annulla(const Scorciatoia& scorciatoia) override {
        return sul_thread_ui([&] { return annulla_qui(scorciatoia); });
    }

    Esito annulla_tutte() override {
        return sul_thread_ui([&] {
            std::vector<std::unique_ptr<Voce>> tolte;
            {
                std::lock_guard lock(mutex_);
                tolte.swap(voci_);
            }
            for (const auto& voce : tolte)
                keybinder_unbind(voce->acceleratore.c_str(), &ServizioScorciatoie::su_tasto);
            return Esito{};
        });
    }

    std::vector<Scorciatoia> registrate() const override {
        std::lock_guard lock(mutex_);
        std::vector<Scorciatoia> tutte;
        for (const auto& voce : voci_) tutte.push_back(voce->scorciatoia);
        return tutte;
    }

private:
    struct Voce {
        ServizioScorciatoie* servizio;
        Scorciatoia scorciatoia;
        std::string acceleratore;
    };

    /// X11 is used from the UI thread only: from elsewhere the work is posted there and
    /// waited for.
    template <typename F>
    Esito sul_thread_ui(F lavoro) {
        const auto nucleo = nucleo_.lock();
        if (!nucleo) return Esito::errore("the application has ended");
        auto esito = nucleo->su_ui(lavoro);
        if (!esito) return Esito::errore("the application has ended");
        return std::move(*esito);
    }

    Esito registra_qui(const Scorciatoia& scorciatoia) {
        const auto acceleratore = acceleratore_x11(scorciatoia);
        if (!acceleratore)
            return Esito::errore("no key for `" + scorciatoia.testo() + "` on this system");
        if (!keybinder_pronto()) {
            return Esito::errore("global shortcuts need an X11 display; `" + scorciatoia.testo() +
                                 "` not registered");
        }
        std::lock_guard lock(mutex_);
        const auto gia = std::find_if(voci_.begin(), voci_.end(), [&](const auto& voce) {
            return voce->acceleratore == *acceleratore;
        });
        if (gia != voci_.end())
            return Esito::errore("`" + scorciatoia.testo() + "` is already registered");
        auto voce = std::make_unique<Voce>(Voce{this, scorciatoia, *acceleratore});
        if (!keybinder_bind(voce->acceleratore.c_str(), &ServizioScorciatoie::su_tasto,
                            voce.get())) {
            return Esito::errore("`" + scorciatoia.testo() +
                                 "` cannot be grabbed (another program may hold it)");
        }
        voci_.push_back(std::move(voce));
        return {};
    }

    Esito annulla_qui(const Scorciatoia& scorciatoia) {
        std::unique_ptr<Voce> tolta;
        {
            std::lock_guard lock(mutex_);
            const auto it = std::find_if(voci_.begin(), voci_.end(), [&](const auto& voce) {
                return voce->scorciatoia == scorciatoia;
            });
            if (it == voci_.end())
                return Esito::errore("`" + scorciatoia.testo() + "` is not registered");
            tolta = std::move(*it);
            voci_.erase(it);
        }
        keybinder_unbind(tolta->acceleratore.c_str(), &ServizioScorciatoie::su_tasto);
        return {};
    }

    /// A registered combination was pressed (UI thread, from the GDK event filter).
    static void su_tasto(const char*, void* dati) {
        const auto* voce = static_cast<const Voce*>(dati);
        const Scorciatoia scorciatoia = voce->scorciatoia;
        ServizioScorciatoie& servizio = *voce->servizio;
        const auto nucleo = servizio.nucleo_.lock();
        if (!nucleo || !servizio.gestore_) return;
        servizio.gestore_(AppHandle(nucleo), scorciatoia, StatoTasto::Premuto);
    }

    const std::weak_ptr<Nucleo> nucleo_;
    const GestoreScorciatoie gestore_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Voce>> voci_;
};

class PluginScorciatoie final : public Plugin {
public:
    explicit PluginScorciatoie(GestoreScorciatoie gestore) : gestore_(std::move(gestore)) {}

    std::string nome() const override { return "global-shortcut"; }

    Esito inizializza(const AppHandle& app) override {
        app.registra_servizio<ScorciatoieGlobali>(
            std::make_shared<ServizioScorciatoie>(app.nucleo().weak_from_this(), gestore_));
        return {};
    }

private:
    const GestoreScorciatoie gestore_;
};

}  // namespace

std::optional<std::string> acceleratore_x11(const Scorciatoia& scorciatoia) {
    const auto tasto = nome_tasto(scorciatoia.codice);
    if (!tasto) return std::nullopt;
    std::string testo;
    if (scorciatoia.modificatori & Scorciatoia::Ctrl) testo += "<Ctrl>";
    if (scorciatoia.modificatori & Scorciatoia::Alt) testo += "<Alt>";
    if (scorciatoia.modificatori & Scorciatoia::Shift) testo += "<Shift>";
    if (scorciatoia.modificatori & Scorciatoia::Super) testo += "<Super>";
    return testo + *tasto;
}

std::unique_ptr<Plugin> plugin_scorciatoie(GestoreScorciatoie gestore) {
    return std::make_unique<PluginScorciatoie>(std::move(gestore));
}

}  // namespace lumora::shell::gtk
