/*
 * Registers system-wide hot keys and passes each press to the application's handler on the UI
 * thread. The plugin builds the service, starts its message thread and then publishes the service.
 * Registering and releasing are carried out on that thread, because Windows ties a hot key to the
 * thread that made it. A press comes back there as WM_HOTKEY with an id, which the map turns into
 * a combination for the handler. Where both locks are needed, `mutex_` is taken before
 * `mutex_mappa_`, and the map's lock is dropped before waiting for the thread.
 */
#include "shell/win32/plugin/scorciatoie.hpp"

#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "shell/nucleo.hpp"
#include "shell/win32/plugin/maniglie.hpp"

namespace lumora::shell::win32 {

namespace {

UINT modificatori_win32(std::uint8_t m) {
    // MOD_NOREPEAT makes a held combination send one WM_HOTKEY. Ctrl with Shift, for instance,
    // gives MOD_NOREPEAT | MOD_CONTROL | MOD_SHIFT.
    UINT r = MOD_NOREPEAT;
    if (m & Scorciatoia::Ctrl) r |= MOD_CONTROL;
    if (m & Scorciatoia::Alt) r |= MOD_ALT;
    if (m & Scorciatoia::Shift) r |= MOD_SHIFT;
    if (m & Scorciatoia::Super) r |= MOD_WIN;
    return r;
}

class ServizioScorciatoie final : public ScorciatoieGlobali {
public:
    ServizioScorciatoie(std::weak_ptr<Nucleo> nucleo, GestoreScorciatoie gestore)
        : nucleo_(std::move(nucleo)), gestore_(std::move(gestore)) {}

    ~ServizioScorciatoie() override {
        // `fila_` is null when avvia() was not called or failed; annulla_tutte() dereferences it
        // without a check.
        if (fila_) {
            // Best effort: the thread and its hot keys go right after.
            (void)annulla_tutte();
            // The thread's callback uses this object's map and its lock, so the thread is let go
            // while both still exist.
            fila_.reset();
        }
    }

    /// Starts the thread of the hot keys; false when it cannot be made.
    bool avvia() {
        // The callback holds a plain `this`, so the service must outlive the thread.
        fila_ =
            FilaMessaggi::avvia([this](HWND, UINT messaggio, WPARAM w, LPARAM, LRESULT& risultato) {
                if (messaggio != WM_HOTKEY) return false;
                // For WM_HOTKEY, wParam is the id that was given to RegisterHotKey.
                premuto(static_cast<int>(w));
                risultato = 0;
                return true;
            });
        return fila_ != nullptr;
    }

    Esito registra(const Scorciatoia& scorciatoia) override {
        // An unknown key is refused here, before any lock is taken or any id used.
        const auto vk = tasto_virtuale(scorciatoia.codice);
        if (!vk) return Esito::errore("no key for " + scorciatoia.testo());
        std::lock_guard lock(mutex_);
        // `mutex_` stays held from this check to the insertion, so two threads registering the
        // same combination cannot both pass it.
        if (contiene(scorciatoia))
            return Esito::errore("already registered: " + scorciatoia.testo());
        const int id = prossimo_id_;
        DWORD errore = ERROR_SUCCESS;
        // The lambda writes `errore` by reference and the result is read right after, so this
        // depends on esegui() returning once the work is done. GetLastError() is kept per thread
        // and must be read here, on the thread where the call failed.
        fila_->esegui([&] {
            if (!RegisterHotKey(fila_->finestra(), id, modificatori_win32(scorciatoia.modificatori),
                                *vk))
                errore = GetLastError();
        });
        // A refused combination uses up no id: the next attempt tries the same one.
        if (errore != ERROR_SUCCESS) {
            return Esito::errore("the shortcut " + scorciatoia.testo() +
                                 " could not be registered: " + testo_errore_win32(errore));
        }
        // Ids stay below 0xC000, the range of the application's own hot keys.
        prossimo_id_ = prossimo_id_ >= 0xBFFF ? 1 : prossimo_id_ + 1;
        // Locked only after the wait: premuto() takes this lock on the hot keys' thread, so
        // holding it during esegui() could leave both threads stuck.
        std::lock_guard lock_mappa(mutex_mappa_);
        registrate_.emplace(id, scorciatoia);
        return {};
    }

    Esito annulla(const Scorciatoia& scorciatoia) override {
        std::lock_guard lock(mutex_);
        int id = 0;
        {
            std::lock_guard lock_mappa(mutex_mappa_);
            const auto it = std::find_if(registrate_.begin(), registrate_.end(),
                                         [&](const auto& r) { return r.second == scorciatoia; });
            if (it == registrate_.end())
                return Esito::errore("not registered: " + scorciatoia.testo());
            id = it->first;
            // Removed before the system releases the key, so a press already in the queue finds no
            // entry and is dropped.
            registrate_.erase(it);
        }
        BOOL ok = FALSE;
        fila_->esegui([&] { ok = UnregisterHotKey(fila_->finestra(), id); });
        if (!ok)
            return Esito::errore("the shortcut " + scorciatoia.testo() + " could not be released");
        return {};
    }

    Esito annulla_tutte() override {
        std::lock_guard lock(mutex_);
        std::map<int, Scorciatoia> tolte;
        {
            // The swap empties the map in one step; the ids are then released from the local copy,
            // without the map's lock.
            std::lock_guard lock_mappa(mutex_mappa_);
            tolte.swap(registrate_);
        }
        bool tutte = true;
        fila_->esegui([&] {
            // The call stands to the left of &&, so it runs for every id even after one has
            // failed.
            for (const auto& [id, _] : tolte)
                tutte = UnregisterHotKey(fila_->finestra(), id) && tutte;
        });
        if (!tutte) return Esito::errore("some shortcuts could not be released");
        return {};
    }

    // Needs just the map's lock, so it does not wait for a registration in progress. The copies
    // come in ascending order of id.
    std::vector<Scorciatoia> registrate() const override {
        std::lock_guard lock(mutex_mappa_);
        std::vector<Scorciatoia> r;
        for (const auto& [_, s] : registrate_) r.push_back(s);
        return r;
    }

private:
    // Takes `mutex_mappa_` itself; a caller that already held it would deadlock, as std::mutex is
    // not recursive.
    bool contiene(const Scorciatoia& scorciatoia) const {
        std::lock_guard lock(mutex_mappa_);
        return std::any_of(registrate_.begin(), registrate_.end(),
                           [&](const auto& r) { return r.second == scorciatoia; });
    }

    /// On the plugin's thread: it never takes `mutex_`, which is held while an
    /// operation waits for this thread.
    void premuto(int id) {
        // Copied out so that the lock is released before the UI thread is involved.
        std::optional<Scorciatoia> scorciatoia;
        {
            std::lock_guard lock(mutex_mappa_);
            const auto it = registrate_.find(id);
            if (it != registrate_.end()) scorciatoia = it->second;
        }
        const auto nucleo = nucleo_.lock();
        // The entry may have been removed while the message was queued, the application may be
        // gone, or the handler may be empty; in each case the press is dropped.
        if (!scorciatoia || !nucleo || !gestore_) return;
        // The task below holds copies of the handle, the handler and the combination, not `this`,
        // so it needs nothing from the service when it runs.
        const AppHandle app(nucleo);
        // A press after the application has ended goes nowhere.
        (void)app.esegui_su_ui([app, gestore = gestore_, s = std::move(*scorciatoia)] {
            gestore(app, s, StatoTasto::Premuto);
        });
    }

    // Weak, so the service does not keep the application alive by itself.
    const std::weak_ptr<Nucleo> nucleo_;
    const GestoreScorciatoie gestore_;
    /// One operation at a time.
    std::mutex mutex_;
    /// Guards `registrate_` only, never held while waiting for the thread.
    mutable std::mutex mutex_mappa_;
    // From hot key id to combination; registra() refuses duplicates, so a combination appears
    // once.
    std::map<int, Scorciatoia> registrate_;
    // Guarded by `mutex_`; goes from 1 to 0xBFFF, then starts again at 1.
    int prossimo_id_ = 1;
    // Declared last, so it is also the first member to be destroyed.
    std::unique_ptr<FilaMessaggi> fila_;
};

class PluginScorciatoie final : public Plugin {
public:
    explicit PluginScorciatoie(GestoreScorciatoie gestore) : gestore_(std::move(gestore)) {}
    std::string nome() const override { return "global-shortcut"; }
    Esito inizializza(const AppHandle& app) override {
        auto servizio =
            std::make_shared<ServizioScorciatoie>(app.nucleo().weak_from_this(), gestore_);
        // Started before it is published, because the service's operations use the thread without
        // checking for null. On failure the service is discarded here.
        if (!servizio->avvia())
            return Esito::errore("the global shortcuts' thread could not be started");
        app.registra_servizio<ScorciatoieGlobali>(std::move(servizio));
        return {};
    }

private:
    const GestoreScorciatoie gestore_;
};

}  // namespace

std::optional<std::uint32_t> tasto_virtuale(std::string_view codice) {
    const auto cifre = [](std::string_view s) {
        // One or two digits, so the std::stoi below can neither throw nor overflow; "F" alone and
        // "F123" fall through to the table, which has neither.
        return !s.empty() && s.size() <= 2 &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The virtual-key codes of letters and digits equal their ASCII characters: "Digit7" gives
    // '7', 0x37.
    if (codice.size() == 4 && codice.starts_with("Key") && codice[3] >= 'A' && codice[3] <= 'Z')
        return static_cast<std::uint32_t>(codice[3]);
    if (codice.size() == 6 && codice.starts_with("Digit") && codice[5] >= '0' && codice[5] <= '9')
        return static_cast<std::uint32_t>(codice[5]);
    if (codice.size() == 7 && codice.starts_with("Numpad") && codice[6] >= '0' && codice[6] <= '9')
        return static_cast<std::uint32_t>(VK_NUMPAD0 + (codice[6] - '0'));
    if (codice.starts_with("F") && cifre(codice.substr(1))) {
        const int n = std::stoi(std::string(codice.substr(1)));
        // The function keys' codes are consecutive: "F13" gives VK_F1 + 12, which is VK_F13. "F0"
        // and "F25" give none.
        if (n >= 1 && n <= 24) return static_cast<std::uint32_t>(VK_F1 + n - 1);
        return std::nullopt;
    }
    // Built once, at the first call that gets this far; the keys are views of string literals, so
    // they stay valid. The numbered VK_OEM codes are paired with the punctuation they have on a US
    // keyboard; other layouts may place other characters there.
    static const std::map<std::string_view, std::uint32_t> altri = {
        {"Space", VK_SPACE},
        {"Enter", VK_RETURN},
        {"Escape", VK_ESCAPE},
        {"Tab", VK_TAB},
        {"Backspace", VK_BACK},
        {"Delete", VK_DELETE},
        {"Insert", VK_INSERT},
        {"Home", VK_HOME},
        {"End", VK_END},
        {"PageUp", VK_PRIOR},
        {"PageDown", VK_NEXT},
        {"ArrowUp", VK_UP},
        {"ArrowDown", VK_DOWN},
        {"ArrowLeft", VK_LEFT},
        {"ArrowRight", VK_RIGHT},
        {"Minus", VK_OEM_MINUS},
        {"Equal", VK_OEM_PLUS},
        {"Comma", VK_OEM_COMMA},
        {"Period", VK_OEM_PERIOD},
        {"Slash", VK_OEM_2},
        {"Semicolon", VK_OEM_1},
        {"Quote", VK_OEM_7},
        {"BracketLeft", VK_OEM_4},
        {"BracketRight", VK_OEM_6},
        {"Backslash", VK_OEM_5},
        {"Backquote", VK_OEM_3},
        {"PrintScreen", VK_SNAPSHOT},
        {"Pause", VK_PAUSE},
        {"MediaPlayPause", VK_MEDIA_PLAY_PAUSE},
        {"MediaTrackNext", VK_MEDIA_NEXT_TRACK},
        {"MediaTrackPrevious", VK_MEDIA_PREV_TRACK},
        {"MediaStop", VK_MEDIA_STOP},
        {"AudioVolumeMute", VK_VOLUME_MUTE},
    };
    const auto it = altri.find(codice);
    if (it == altri.end()) return std::nullopt;
    return it->second;
}

std::unique_ptr<Plugin> plugin_scorciatoie(GestoreScorciatoie gestore) {
    return std::make_unique<PluginScorciatoie>(std::move(gestore));
}

}  // namespace lumora::shell::win32
