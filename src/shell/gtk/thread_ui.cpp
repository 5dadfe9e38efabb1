#include "shell/gtk/thread_ui.hpp"

#include <glib.h>

#include <exception>
#include <string>

#include "util/fatale.hpp"

namespace lumora::shell::gtk {

namespace {

struct Lavoro {
    std::shared_ptr<std::atomic<bool>> attivo;
    std::function<void()> lavoro;
};

gboolean esegui_lavoro(gpointer dati) {
    auto* l = static_cast<Lavoro*>(dati);
    if (l->attivo->load()) protetto(l->lavoro);
    return G_SOURCE_REMOVE;
}

void elimina_lavoro(gpointer dati) {
    delete static_cast<Lavoro*>(dati);
}

}  // namespace

ThreadUi::ThreadUi() : attivo_(std::make_shared<std::atomic<bool>>(true)) {}

void ThreadUi::imposta_thread_corrente() {
    thread_ = std::this_thread::get_id();
}

bool ThreadUi::su_thread_ui() const {
    return thread_.load() == std::this_thread::get_id();
}

bool ThreadUi::posta(std::function<void()> lavoro) {
    return posta(std::move(lavoro), G_PRIORITY_DEFAULT);
}

bool ThreadUi::posta(std::function<void()> lavoro, int priorita) {
    if (!attivo_->load()) return false;
    // An idle source on the global default context, never g_main_context_invoke:
    // before the loop runs, that would call the work on the calling thread.
    g_idle_add_full(priorita, esegui_lavoro, new Lavoro{attivo_, std::move(lavoro)},
                    elimina_lavoro);
    return true;
}

void ThreadUi::chiudi() {
    attivo_->store(false);
}

}  // namespace lumora::shell::gtk
