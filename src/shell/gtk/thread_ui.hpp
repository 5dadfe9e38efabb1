#pragma once
// The UI thread of the GTK backend: work queued for the GTK main loop, and calls
// from other threads that wait for their result.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace lumora::shell::gtk {

/// Runs `f`, turning an escaped exception into a fatal error: callbacks are called
/// from C code, which an exception must never cross.
void protetto(const std::function<void()>& f);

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

    /// Runs `f` on the UI thread and gives its result: directly on the UI thread,
    /// otherwise queued and waited for. None when the loop ended before it ran.
    template <typename F>
    std::optional<std::invoke_result_t<F&>> esegui(F&& f) {
        using R = std::invoke_result_t<F&>;
        static_assert(!std::is_void_v<R>);
        if (su_thread_ui()) return std::optional<R>(f());
        auto attesa = std::make_shared<Attesa>();
        std::optional<R> risultato;
        if (!registra(attesa)) return std::nullopt;
        const bool postato = posta([&f, &risultato, attesa] {
            risultato.emplace(f());
            std::lock_guard lock(attesa->mutex);
            attesa->finita = true;
            attesa->cv.notify_all();
        });
        if (postato) {
            std::unique_lock lock(attesa->mutex);
            attesa->cv.wait(lock, [&] { return attesa->finita || attesa->annullata; });
            if (!attesa->finita) return std::nullopt;
        }
        togli(attesa);
        if (!postato) return std::nullopt;
        return risultato;
    }

    /// The loop has ended (UI thread): queued work is dropped, waiting callers are
    /// released, and nothing more is accepted.
    void chiudi();
    bool chiuso() const { return !attivo_->load(); }

private:
    struct Attesa {
        std::mutex mutex;
        std::condition_variable cv;
        bool finita = false;
        bool annullata = false;
    };
    bool registra(const std::shared_ptr<Attesa>& attesa);
    void togli(const std::shared_ptr<Attesa>& attesa);

    std::atomic<std::thread::id> thread_{};
    /// Shared with every queued piece of work, which runs only while it holds.
    std::shared_ptr<std::atomic<bool>> attivo_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Attesa>> attese_;
};

}  // namespace lumora::shell::gtk
