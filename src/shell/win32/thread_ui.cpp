/*
 * Lets any thread hand work to one UI thread, through a queue under a mutex and a window that
 * exists just to receive messages. Queuing puts the work in `coda_` and `sveglia` posts a message,
 * which `procedura` answers on the UI thread by having `svuota` run the queue. `avvia` has to run
 * on the thread that later calls `ciclo`, because Windows delivers a window's messages to the
 * thread that made it; `chiudi` comes after the loop. `timer_` has no lock and belongs to the UI
 * thread.
 */
#include "shell/win32/thread_ui.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "util/fatale.hpp"

namespace lumora::shell::win32 {

namespace {

constexpr UINT WM_LAVORO = WM_APP + 1;
constexpr UINT WM_ESCI = WM_APP + 2;
constexpr const wchar_t* CLASSE_MESSAGGI = L"LumoraCodaUi";

}  // namespace

ThreadUi::~ThreadUi() {
    HWND finestra = finestra_.exchange(nullptr);
    // Windows lets a window be destroyed only by the thread that made it, so elsewhere the handle
    // is just forgotten.
    if (finestra != nullptr && su_thread_ui()) DestroyWindow(finestra);
}

Esito ThreadUi::avvia() {
    thread_ = GetCurrentThreadId();
    if (finestra_.load() != nullptr) return {};
    WNDCLASSEXW classe{};
    classe.cbSize = sizeof(classe);
    classe.lpfnWndProc = procedura;
    classe.hInstance = GetModuleHandleW(nullptr);
    classe.lpszClassName = CLASSE_MESSAGGI;
    // The class stays registered for the whole process, so a second ThreadUi finds it there and
    // can use it.
    if (!RegisterClassExW(&classe) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return Esito::errore("cannot register the UI queue's window class (error " +
                             std::to_string(GetLastError()) + ")");
    }
    HWND finestra = CreateWindowExW(0, CLASSE_MESSAGGI, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), this);
    if (finestra == nullptr) {
        return Esito::errore("cannot create the UI queue's window (error " +
                             std::to_string(GetLastError()) + ")");
    }
    finestra_ = finestra;
    // Work queued before the window existed.
    sveglia();
    return {};
}

bool ThreadUi::su_thread_ui() const {
    return thread_.load() == GetCurrentThreadId();
}

bool ThreadUi::posta(std::function<void()> lavoro) {
    return accoda(std::move(lavoro), false);
}

bool ThreadUi::posta_in_testa(std::function<void()> lavoro) {
    return accoda(std::move(lavoro), true);
}

bool ThreadUi::accoda(std::function<void()> lavoro, bool in_testa) {
    {
        std::lock_guard lock(mutex_);
        if (!attivo_.load()) return false;
        if (in_testa) {
            coda_.push_front(std::move(lavoro));
        } else {
            coda_.push_back(std::move(lavoro));
        }
    }
    sveglia();
    return true;
}

void ThreadUi::sveglia() {
    HWND finestra = finestra_.load();
    if (finestra == nullptr) return;
    {
        std::lock_guard lock(mutex_);
        // Two works queued before the UI thread wakes: the first posts the message and sets the
        // flag, the second returns here, and one `svuota` runs both.
        if (sveglia_in_volo_ || coda_.empty()) return;
        sveglia_in_volo_ = true;
    }
    // One message stands for the whole queue, so the thread's message queue never
    // fills up however much work is queued.
    if (!PostMessageW(finestra, WM_LAVORO, 0, 0)) {
        std::lock_guard lock(mutex_);
        sveglia_in_volo_ = false;
    }
}

void ThreadUi::svuota() {
    std::deque<std::function<void()>> lavori;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock that takes the queue: work queued from here on finds the
        // flag down and posts a message of its own.
        sveglia_in_volo_ = false;
        lavori.swap(coda_);
    }
    // Checked before each work, as one of them may lead to `chiudi`: that releases the callers
    // waiting in `esegui`, and their queued lambdas refer to variables on those callers' stacks.
    while (!lavori.empty() && attivo_.load()) {
        auto lavoro = std::move(lavori.front());
        lavori.pop_front();
        protetto(lavoro);
    }
    // Tries again for work whose own message could not be posted.
    sveglia();
}

std::uintptr_t ThreadUi::dopo(std::uint32_t ritardo_ms, std::function<void()> lavoro) {
    HWND finestra = finestra_.load();
    if (finestra == nullptr || !su_thread_ui() || !attivo_.load()) return 0;
    // Ids start at 1, which leaves 0 free to mean failure.
    const std::uintptr_t id = prossimo_timer_++;
    if (SetTimer(finestra, id, ritardo_ms, nullptr) == 0) return 0;
    timer_[id] = std::move(lavoro);
    return id;
}

void ThreadUi::annulla(std::uintptr_t timer) {
    HWND finestra = finestra_.load();
    if (finestra != nullptr) KillTimer(finestra, timer);
    timer_.erase(timer);
}

int ThreadUi::ciclo() {
    // An `esci` called before the window existed had nowhere to post. It sets the flag and then
    // reads the window, while this thread stores the window and then reads the flag, so at least
    // one of them sees the other.
    if (uscita_chiesta_.load()) PostQuitMessage(0);
    MSG messaggio{};
    for (;;) {
        const BOOL letto = GetMessageW(&messaggio, nullptr, 0, 0);
        if (letto == 0 || letto == -1) break;
        TranslateMessage(&messaggio);
        DispatchMessageW(&messaggio);
    }
    return static_cast<int>(messaggio.wParam);
}

void ThreadUi::esci() {
    uscita_chiesta_ = true;
    if (HWND finestra = finestra_.load()) PostMessageW(finestra, WM_ESCI, 0, 0);
}

bool ThreadUi::registra(const std::shared_ptr<Attesa>& attesa) {
    std::lock_guard lock(mutex_);
    // Same lock as in `chiudi`: a waiter is either in the list that `chiudi` releases or refused
    // here, so none is left waiting.
    if (!attivo_.load()) return false;
    attese_.push_back(attesa);
    return true;
}

void ThreadUi::togli(const std::shared_ptr<Attesa>& attesa) {
    std::lock_guard lock(mutex_);
    std::erase(attese_, attesa);
}

void ThreadUi::chiudi() {
    std::vector<std::shared_ptr<Attesa>> attese;
    std::deque<std::function<void()>> scartati;
    {
        std::lock_guard lock(mutex_);
        attivo_.store(false);
        attese.swap(attese_);
        // Swapped out so that the dropped works are destroyed after the lock is released; a
        // destructor among their captures may then call `posta` without a deadlock.
        scartati.swap(coda_);
    }
    if (su_thread_ui()) {
        HWND finestra = finestra_.load();
        for (const auto& [id, lavoro] : timer_) {
            if (finestra != nullptr) KillTimer(finestra, id);
        }
        timer_.clear();
    }
    for (const auto& a : attese) {
        std::lock_guard lock(a->mutex);
        a->annullata = true;
        a->cv.notify_all();
    }
}

LRESULT CALLBACK ThreadUi::procedura(HWND finestra, UINT messaggio, WPARAM wparam, LPARAM lparam) {
    if (messaggio == WM_NCCREATE) {
        const auto* creazione = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(finestra, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creazione->lpCreateParams));
        return DefWindowProcW(finestra, messaggio, wparam, lparam);
    }
    auto* io = reinterpret_cast<ThreadUi*>(GetWindowLongPtrW(finestra, GWLP_USERDATA));
    if (io == nullptr) return DefWindowProcW(finestra, messaggio, wparam, lparam);
    switch (messaggio) {
        case WM_LAVORO:
            io->svuota();
            return 0;
        case WM_ESCI:
            PostQuitMessage(0);
            return 0;
        case WM_TIMER: {
            // Win32 timers repeat until killed, and this one must run once.
            KillTimer(finestra, wparam);
            auto it = io->timer_.find(wparam);
            // A WM_TIMER already in the queue survives KillTimer, so a cancelled id can still
            // arrive.
            if (it == io->timer_.end()) return 0;
            // Taken out of the map before it runs, since the work may itself call `dopo` or
            // `annulla`.
            auto lavoro = std::move(it->second);
            io->timer_.erase(it);
            if (io->attivo_.load()) protetto(lavoro);
            return 0;
        }
        default:
            return DefWindowProcW(finestra, messaggio, wparam, lparam);
    }
}

}  // namespace lumora::shell::win32
