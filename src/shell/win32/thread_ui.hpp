#pragma once
// The UI thread of the Win32 backend: a message-only window of the UI thread
// receives the work queued from any thread, the timers and the calls of other
// threads that wait for their result.

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "shell/esito.hpp"

#include "shell/protetto.hpp"

namespace lumora::shell::win32 {

using shell::protetto;

class ThreadUi {
public:
    ThreadUi() = default;
    ~ThreadUi();
    ThreadUi(const ThreadUi&) = delete;
    ThreadUi& operator=(const ThreadUi&) = delete;

    /// The calling thread becomes the UI thread and gets the message-only window;
    /// work queued before runs once the loop pumps. An error when the window cannot
    /// be made.
    Esito avvia();
    bool su_thread_ui() const;
    /// The message-only window (UI thread's), or null before `avvia`.
    HWND finestra_messaggi() const { return finestra_; }

    /// Queues `lavoro` for the UI thread, after the work queued before it. False once
    /// the loop has ended.
    bool posta(std::function<void()> lavoro);
    /// Queues `lavoro` ahead of every queued work (the setup step).
    bool posta_in_testa(std::function<void()> lavoro);

    /// Runs `lavoro` once on the UI thread after `ritardo_ms` (UI thread only). Gives
    /// the timer's id, 0 when no timer could be set.
    std::uintptr_t dopo(std::uint32_t ritardo_ms, std::function<void()> lavoro);
    /// Drops a timer that has not fired yet (UI thread only).
    void annulla(std::uintptr_t timer);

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

    /// Pumps the thread's messages until WM_QUIT; gives its code.
    int ciclo();
    /// Ends `ciclo` (any thread), also before it started.
    void esci();

    /// The loop has ended (UI thread): queued work and timers are dropped, waiting
    /// callers are released, and nothing more is accepted.
    void chiudi();
    bool chiuso() const { return !attivo_.load(); }

private:
    struct Attesa {
        std::mutex mutex;
        std::condition_variable cv;
        bool finita = false;
        bool annullata = false;
    };
    bool registra(const std::shared_ptr<Attesa>& attesa);
    void togli(const std::shared_ptr<Attesa>& attesa);
    bool accoda(std::function<void()> lavoro, bool in_testa);
    /// Runs what is queued now; work it queues runs at the next wake-up.
    void svuota();
    void sveglia();
    static LRESULT CALLBACK procedura(HWND finestra, UINT messaggio, WPARAM wparam, LPARAM lparam);

    std::atomic<DWORD> thread_{0};
    std::atomic<HWND> finestra_{nullptr};
    std::atomic<bool> attivo_{true};
    std::atomic<bool> uscita_chiesta_{false};
    std::mutex mutex_;
    std::deque<std::function<void()>> coda_;
    bool sveglia_in_volo_ = false;
    std::vector<std::shared_ptr<Attesa>> attese_;
    std::map<std::uintptr_t, std::function<void()>> timer_;
    std::uintptr_t prossimo_timer_ = 1;
};

}  // namespace lumora::shell::win32
