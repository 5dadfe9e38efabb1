#pragma once
// The application: builder, handle, managed state, plugins, window events.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/esito.hpp"
#include "shell/finestra.hpp"
#include "shell/lavori.hpp"
#include "shell/servizi.hpp"
#include "util/tempo.hpp"

namespace lumora::shell {

struct ContestoApp;
class Nucleo;
class Backend;
struct ChiamataComando;
class AppHandle;
class AppDebole;

/// The client's handler of page commands (see shell/comando.hpp): true when it knows
/// the command (the call is then answered, now or later); false hands the call back
/// to the shell, which rejects it as not found.
using GestoreComandi = std::function<bool(const AppHandle&, ChiamataComando&)>;

/// An event of a window, handed to every window-event handler on the UI thread.
struct EventoFinestra {
    enum class Tipo {
        RichiestaChiusura,  ///< the user or `chiudi` asked to close; may be prevented
        Distrutta,
        Fuoco,  ///< focus gained (`fuoco` true) or lost
        Ridimensionata,
        Spostata,
        Mostrata,  ///< the window became visible
        Nascosta,  ///< the window was hidden
    };
    explicit EventoFinestra(Tipo tipo_, bool fuoco_ = false) : tipo(tipo_), fuoco(fuoco_) {}

    Tipo tipo;
    bool fuoco = false;

    /// For RichiestaChiusura: keep the window open.
    void impedisci_chiusura() { chiusura_impedita_ = true; }
    bool chiusura_impedita() const { return chiusura_impedita_; }

private:
    bool chiusura_impedita_ = false;
};

/// Cheap to copy; usable from any thread. Every copy refers to the same application.
class AppHandle {
public:
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<Nucleo> nucleo) : nucleo_(std::move(nucleo)) {}

    const ContestoApp& contesto() const;

    /// Managed state by type: the registered value, or nullptr. The value lives
    /// until the application ends; the first registration of a type is kept.
    template <typename T>
    T* stato() const {
        return static_cast<T*>(cerca_stato(std::type_index(typeid(T))));
    }
    /// Registers a managed state value built from `argomenti`. False when one of
    /// that type exists (it is kept).
    template <typename T, typename... A>
    bool gestisci(A&&... argomenti) const {
        return registra_stato(std::type_index(typeid(T)),
                              std::make_shared<T>(std::forward<A>(argomenti)...));
    }

    /// Registers a plugin's service under its interface type `I`, so that
    /// stato<I>() finds it. False when one is registered (it is kept).
    template <typename I>
    bool registra_servizio(std::shared_ptr<I> servizio) const {
        return registra_stato(std::type_index(typeid(I)),
                              std::static_pointer_cast<void>(std::move(servizio)));
    }

    /// The window with that label, or nullptr.
    FinestraPtr finestra(std::string_view etichetta) const;
    std::vector<FinestraPtr> finestre() const;
    /// Builds a window; fails when the label exists (two racing builds give one window).
    Risultato<FinestraPtr> costruisci_finestra(const ImpostazioniFinestra& impostazioni) const;

    /// Runs `lavoro` on the UI thread (queued, also when called from it). False when the
    /// application has ended.
    bool esegui_su_ui(std::function<void()> lavoro) const;
    /// True on the UI thread (an in-memory backend that is not strict counts every
    /// thread as its UI thread).
    bool su_thread_ui() const;
    util::Orologio& orologio() const;

    // --- the task runtime: a few worker threads shared by all background work,
    // stopped and joined when the application ends (see Lavori)
    /// Runs `lavoro` on a worker, after the work queued before it. An error when it
    /// cannot run: the application is ending, or no worker thread could be started.
    Esito esegui(std::function<void()> lavoro) const;
    /// The same within the lane `corsia`: at most `massimo` of the lane's works run at
    /// once, the others wait their turn in order.
    Esito esegui_in_corsia(std::string_view corsia, std::size_t massimo,
                           std::function<void()> lavoro) const;
    /// Work that may take minutes (downloads, update and Store checks): in the long
    /// lane `corsia`, on threads of that lane's own, at most `massimo` at once, so it
    /// never holds the workers that prompt work needs (see Lavori::esegui_lungo).
    Esito esegui_lungo(std::string_view corsia, std::size_t massimo,
                       std::function<void()> lavoro) const;
    /// Runs `lavoro` on a worker once `ritardo` has passed on the application's clock.
    Esito dopo(util::Millisecondi ritardo, std::function<void()> lavoro) const;
    /// The same for long work, which then joins the long lane `corsia`.
    Esito dopo_lungo(util::Millisecondi ritardo, std::string_view corsia, std::size_t massimo,
                     std::function<void()> lavoro) const;
    /// True once the application is ending (`esci` asked, or the runtime stopped):
    /// long work looks at it now and then and stops early.
    bool in_chiusura() const;
    /// True once the task runtime has stopped, as it does when the application object
    /// goes: a transfer that would hold up the end of the program stops then.
    bool lavori_fermati() const;

    /// Sends an event to the pages of the window with that label.
    Esito emetti_a(std::string_view etichetta, const std::string& evento,
                   const std::string& json) const;

    /// Native listeners of the application's events (the plugins' events, such as
    /// the deep-link plugin's). Handlers run on the thread that emits.
    std::uint64_t ascolta(std::string evento,
                          std::function<void(const std::string& payload)> gestore) const;
    void smetti_di_ascoltare(std::uint64_t id) const;
    /// Emits an event to the native listeners and to every page that listens to it.
    void emetti(const std::string& evento, const std::string& json) const;

    /// Builds a tray icon; the shell keeps it under its id until the program ends.
    Risultato<std::shared_ptr<IconaTray>> costruisci_tray(
        const ImpostazioniTray& impostazioni) const;
    /// The tray icon with that id, or nullptr.
    std::shared_ptr<IconaTray> tray(std::string_view id) const;

    /// Ends the event loop and the process with `codice`.
    void esci(int codice) const;
    /// Starts the program again with the same arguments, then ends this process.
    void riavvia() const;

    /// The client's data folder, or none when it cannot be resolved.
    std::optional<std::filesystem::path> cartella_dati() const;
    /// The process's command-line arguments, the program path first.
    const std::vector<std::string>& argomenti() const;

    bool valido() const { return static_cast<bool>(nucleo_); }
    Nucleo& nucleo() const { return *nucleo_; }
    /// A handle to the same application that does not keep it alive (see AppDebole).
    AppDebole debole() const;

private:
    void* cerca_stato(std::type_index tipo) const;
    bool registra_stato(std::type_index tipo, std::shared_ptr<void> valore) const;

    std::shared_ptr<Nucleo> nucleo_;
};

/// A handle that does not keep the application alive. What the application itself
/// keeps (native listeners, window hooks, tray and shortcut handlers) holds this one:
/// with a strong handle the core would keep what keeps the core, and neither would
/// ever be freed.
class AppDebole {
public:
    AppDebole() = default;
    explicit AppDebole(const AppHandle& app);

    /// The application while it lives; once it has gone, an invalid handle
    /// (`valido()` false).
    AppHandle forte() const;

private:
    std::weak_ptr<Nucleo> nucleo_;
};

/// A plugin of the shell: a small class over one facility, set up when the
/// application is built, in registration order.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string nome() const = 0;
    /// Runs while the application is being built; an error fails the build.
    virtual Esito inizializza(const AppHandle& /*app*/) { return {}; }
    /// A window was created (UI thread).
    virtual void finestra_creata(const AppHandle& /*app*/, const FinestraPtr& /*finestra*/) {}
    /// A window event (UI thread), before the client's handlers.
    virtual void evento_finestra(const AppHandle& /*app*/, const FinestraPtr& /*finestra*/,
                                 const EventoFinestra& /*evento*/) {}
};

using Preparazione = std::function<Esito(const AppHandle&)>;
using GestoreEventiFinestra =
    std::function<void(const AppHandle&, const FinestraPtr&, EventoFinestra&)>;

class Applicazione {
public:
    explicit Applicazione(std::shared_ptr<Nucleo> nucleo);
    /// The end of the application: its task runtime stops (queued work and timers
    /// dropped, running work awaited, worker threads joined).
    ~Applicazione();
    Applicazione(Applicazione&&) noexcept = default;
    Applicazione& operator=(Applicazione&& altra) noexcept;
    Applicazione(const Applicazione&) = delete;
    Applicazione& operator=(const Applicazione&) = delete;

    AppHandle handle() const { return AppHandle(nucleo_); }
    /// Runs the event loop: the setup step first, then the callbacks, until `esci`.
    /// A setup error is fatal, with the text "Failed to setup app: " and the error.
    /// Returns the exit code.
    int esegui();

private:
    std::shared_ptr<Nucleo> nucleo_;
};

class Builder {
public:
    explicit Builder(std::unique_ptr<Backend> backend);
    ~Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    /// The plugins registered so far, in order (the build takes them).
    const std::vector<std::unique_ptr<Plugin>>& plugin() const { return plugin_; }
    template <typename T, typename... A>
    Builder& gestisci(A&&... argomenti) {
        stati_.emplace_back(std::type_index(typeid(T)),
                            std::make_shared<T>(std::forward<A>(argomenti)...));
        return *this;
    }
    Builder& gestore_comandi(GestoreComandi gestore);
    Builder& preparazione(Preparazione preparazione);
    Builder& su_evento_finestra(GestoreEventiFinestra gestore);
    /// The process arguments (program path first); default: none.
    Builder& argomenti(std::vector<std::string> argomenti);
    /// Overrides the data folder (tests); default: from the application identifier.
    Builder& cartella_dati(std::optional<std::filesystem::path> cartella);
    /// Replaces the clock (tests).
    Builder& orologio(util::Orologio& orologio);
    /// Worker threads of the task runtime (default Lavori::LAVORATORI_PREDEFINITI). With 0
    /// none is made and queued work waits for the test to run it
    /// (`Lavori::esegui_in_attesa`).
    Builder& lavoratori(std::size_t quanti);
    /// Replaces how the task runtime makes its worker threads (tests).
    Builder& crea_thread(Lavori::CreaThread crea);

    /// Builds the application and runs the plugins' initialisation in order.
    Risultato<Applicazione> costruisci(ContestoApp contesto);

private:
    std::unique_ptr<Backend> backend_;
    std::vector<std::unique_ptr<Plugin>> plugin_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> stati_;
    GestoreComandi gestore_comandi_;
    Preparazione preparazione_;
    std::vector<GestoreEventiFinestra> gestori_eventi_;
    std::vector<std::string> argomenti_;
    std::optional<std::optional<std::filesystem::path>> cartella_dati_;
    util::Orologio* orologio_ = nullptr;
    std::size_t lavoratori_ = Lavori::LAVORATORI_PREDEFINITI;
    Lavori::CreaThread crea_thread_;
};

}  // namespace lumora::shell
