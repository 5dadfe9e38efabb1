#include "shell/gtk/backend_gtk.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/gtk/estensione/estensione.hpp"
#include "shell/gtk/finestra_gtk.hpp"
#include "shell/gtk/interno.hpp"
#include "shell/gtk/risorse_glib.hpp"
#include "shell/gtk/tray/tray_sni.hpp"
#include "shell/verifica_thread.hpp"
#include "util/fatale.hpp"

namespace lumora::shell::gtk {

namespace {

/// Upper bound of the iterations spent after the loop to let destroyed windows go.
constexpr int ITERAZIONI_CHIUSURA = 200;

OggettoG<GdkPixbuf> immagine_in_pixbuf(const util::ImmagineRgba& immagine) {
    const std::uint64_t w = immagine.larghezza;
    const std::uint64_t h = immagine.altezza;
    if (w == 0 || h == 0 || w > 4096 || h > 4096 || immagine.pixel.size() != w * h * 4) return {};
    const BytesG byte(g_bytes_new(immagine.pixel.data(), immagine.pixel.size()));
    return OggettoG<GdkPixbuf>(gdk_pixbuf_new_from_bytes(byte.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(w), static_cast<int>(h),
                                                         static_cast<int>(w * 4)));
}

/// Where the pointer is, in physical screen pixels (UI thread); none without a pointer.
std::optional<PosizioneFisica> puntatore() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkSeat* postazione = gdk_display_get_default_seat(display);
    GdkDevice* dispositivo = postazione != nullptr ? gdk_seat_get_pointer(postazione) : nullptr;
    if (dispositivo == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(dispositivo, nullptr, &x, &y);
    // GDK gives the root window's coordinates in its own (scaled) units.
    const int scala = gdk_window_get_scale_factor(gdk_get_default_root_window());
    return PosizioneFisica{x * scala, y * scala};
}

class BackendGtk final : public Backend {
public:
    explicit BackendGtk(OpzioniGtk opzioni) : condiviso_(std::make_shared<Condiviso>()) {
        condiviso_->opzioni = std::move(opzioni);
    }

    ~BackendGtk() override {
        // The windows were destroyed when the loop ended; what is left is released
        // here on the UI thread, or left to the end of the process.
        condiviso_->ui.chiudi();
        condiviso_->nucleo = nullptr;
        if (condiviso_->ui.su_thread_ui() && condiviso_->contesto_web) {
            g_clear_object(&condiviso_->contesto_web);
        }
    }

    Esito avvia(Nucleo& nucleo) override {
        condiviso_->ui.imposta_thread_corrente();
        if (!gtk_init_check(nullptr, nullptr)) return Esito::errore("cannot open the display");
        for (const auto& c : condiviso_->opzioni.certificati_fidati) {
            ErroreG errore;
            const OggettoG<GTlsCertificate> certificato(
                g_tls_certificate_new_from_file(c.pem.c_str(), errore.indirizzo()));
            if (!certificato) {
                return Esito::errore("certificate " + c.pem.string() + ": " +
                                     messaggio(errore, "unreadable"));
            }
        }
        condiviso_->nucleo = &nucleo;
        if (const auto& icona = nucleo.contesto().icona_predefinita) {
            if (const auto pixbuf = immagine_in_pixbuf(*icona))
                gtk_window_set_default_icon(pixbuf.get());
        }
        return {};
    }

    Risultato<FinestraNativaPtr> crea_finestra(const ImpostazioniFinestra& impostazioni,
                                               std::weak_ptr<Finestra> involucro) override {
        LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
        return condiviso_->vive.crea(
            std::make_shared<FinestraGtk>(condiviso_, impostazioni, std::move(involucro)),
            impostazioni);
    }

    bool su_thread_ui() const override { return condiviso_->ui.su_thread_ui(); }

    bool posta_su_ui(std::function<void()> lavoro) override {
        return condiviso_->ui.posta(std::move(lavoro));
    }

    int esegui_ciclo(std::function<void()> all_avvio) override {
        condiviso_->ui.imposta_thread_corrente();
        {
            std::lock_guard lock(mutex_);
            ciclo_.reimposta(g_main_loop_new(nullptr, FALSE));
        }
        // The setup runs before any other queued work.
        condiviso_->ui.posta(std::move(all_avvio), G_PRIORITY_HIGH);
        if (!terminato_.load()) g_main_loop_run(ciclo_.get());
        condiviso_->ui.chiudi();
        if (Nucleo* nucleo = condiviso_->nucleo) nucleo->ciclo_finito();

        // The application has ended: its windows go with it.
        condiviso_->vive.distruggi_tutte();
        for (int i = 0; i < ITERAZIONI_CHIUSURA && g_main_context_pending(nullptr); ++i) {
            g_main_context_iteration(nullptr, FALSE);
        }
        {
            std::lock_guard lock(mutex_);
            ciclo_.reimposta();
        }
        if (riavvio_) avvia_di_nuovo(*riavvio_);
        return codice_.load();
    }

    void termina(int codice) override {
        if (terminato_.exchange(true)) return;
        codice_ = codice;
        std::lock_guard lock(mutex_);
        if (ciclo_) {
            g_main_loop_quit(ciclo_.get());
            // Also when the loop has not started yet: quit once it runs.
            GMainLoop* ciclo = g_main_loop_ref(ciclo_.get());
            g_idle_add_full(
                G_PRIORITY_HIGH,
                [](gpointer dati) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(dati));
                    return G_SOURCE_REMOVE;
                },
                ciclo, reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
        }
    }

    void riavvia(const std::vector<std::string>& argomenti) override {
        {
            std::lock_guard lock(mutex_);
            if (!terminato_.load()) riavvio_ = argomenti;
        }
        termina(0);
    }

    Risultato<std::shared_ptr<IconaTray>> crea_tray(const ImpostazioniTray& impostazioni) override {
        // The core is read here only to take what the icon keeps: any thread may ask.
        Nucleo* nucleo = condiviso_->nucleo;
        if (!nucleo)
            return Risultato<std::shared_ptr<IconaTray>>::errore("the application has ended");
        OpzioniTraySni opzioni;
        opzioni.titolo = nucleo->contesto().configurazione.nome_prodotto;
        std::weak_ptr<Nucleo> debole = nucleo->weak_from_this();
        auto su_evento = impostazioni.su_evento;
        auto su_menu = impostazioni.su_menu;
        auto condiviso = condiviso_;
        return crea_tray_sni(
            impostazioni,
            [debole, su_evento](const EventoTray& evento) {
                const auto n = debole.lock();
                if (n && su_evento) su_evento(n->handle(), evento);
            },
            [debole, su_menu](const std::string& id) {
                const auto n = debole.lock();
                if (n && su_menu) su_menu(n->handle(), SceltaMenuTray{id, puntatore()});
            },
            [condiviso](std::function<void()> lavoro) {
                return condiviso->ui.posta(std::move(lavoro));
            },
            std::move(opzioni));
    }

    void errore_fatale(const std::string& testo) override { util::errore_fatale(testo); }

private:
    /// Starts the program again with the same arguments, without a shell.
    static void avvia_di_nuovo(const std::vector<std::string>& argomenti) {
        std::error_code errore;
        std::string eseguibile = std::filesystem::read_symlink("/proc/self/exe", errore).string();
        if (errore || eseguibile.empty()) {
            if (argomenti.empty()) {
                std::fprintf(stderr, "restart: the program's path is unknown\n");
                return;
            }
            eseguibile = argomenti.front();
        }
        std::vector<gchar*> argv;
        argv.push_back(const_cast<gchar*>(eseguibile.c_str()));
        if (argomenti.empty()) {
            argv.push_back(const_cast<gchar*>(eseguibile.c_str()));
        } else {
            for (const auto& a : argomenti) argv.push_back(const_cast<gchar*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ErroreG e;
        const auto opzioni =
            static_cast<GSpawnFlags>(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_STDIN_FROM_DEV_NULL);
        if (!g_spawn_async(nullptr, argv.data(), nullptr, opzioni, nullptr, nullptr, nullptr,
                           e.indirizzo())) {
            std::fprintf(stderr, "restart: %s\n", messaggio(e, "the program could not be started"));
        }
    }

    std::shared_ptr<Condiviso> condiviso_;
    std::mutex mutex_;
    CicloG ciclo_;
    std::atomic<bool> terminato_{false};
    std::atomic<int> codice_{0};
    std::optional<std::vector<std::string>> riavvio_;
};

}  // namespace

WebKitWebContext* contesto_web(const std::shared_ptr<Condiviso>& condiviso) {
    if (condiviso->contesto_web) return condiviso->contesto_web;
    WebKitWebContext* contesto = webkit_web_context_new();
    for (const auto& c : condiviso->opzioni.certificati_fidati) {
        if (GTlsCertificate* certificato =
                g_tls_certificate_new_from_file(c.pem.c_str(), nullptr)) {
            webkit_web_context_allow_tls_certificate_for_host(contesto, certificato,
                                                              c.host.c_str());
            g_object_unref(certificato);
        }
    }
    registra_schema_locale(contesto, condiviso);
    estensione::prepara_contesto(contesto);
    condiviso->contesto_web = contesto;
    // The script engine installs its fault handlers once per process, on its first
    // context, over the crash hook's (which the client installs before its first
    // window) and without a signal stack. Made to do it now, before any page runs, so
    // that the hook's handlers go back in front of them, on the signal stack.
    // That context stays for the process: the engine's handlers are the process's
    // anyway, and freeing it would tear down a script machine of its own at once.
    [[maybe_unused]] static JSCContext* const MOTORE = jsc_context_new();
    util::riprendi_gestori_fatali();
    return contesto;
}

}  // namespace lumora::shell::gtk

namespace lumora::shell {

std::unique_ptr<Backend> crea_backend_gtk(OpzioniGtk opzioni) {
    return std::make_unique<gtk::BackendGtk>(std::move(opzioni));
}

}  // namespace lumora::shell
