#pragma once
// The UI thread of the GTK backend: work queued for the GTK main loop. Callers that
// wait for their work are the core's business (Nucleo::esegui_su_ui_e_attendi).

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "shell/protetto.hpp"

namespace lumora::shell::gtk {

using shell::protetto;

class ThreadUi {
public:
    ThreadUi();
    ThreadUi(const ThreadUi&) = delete;
    ThreadUi& operator=(const ThreadUi&) = delete;

    /// The calling thread becomes the UI thread.
    void imposta_thread_corrente();
    bool su_thread_ui() const;

    /// Queues `lavoro` on the default main context at `priorita` (a GLib priority).
    /// False once the loop has ended.
    bool posta(std::function<void()> lavoro, int priorita);
    bool posta(std::function<void()> lavoro);

    /// The loop has ended (UI thread): queued work is dropped (destroyed unrun when
    /// its turn comes) and nothing more is accepted.
    void chiudi();
    bool chiuso() const { return !attivo_->load(); }

private:
    std::atomic<std::thread::id> thread_{};
    /// Shared with every queued piece of work, which runs only while it holds.
    std::shared_ptr<std::atomic<bool>> attivo_;
};

}  // namespace lumora::shell::gtk
