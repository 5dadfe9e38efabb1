// A message-only window per thread and its queue of work.

#include "shell/win32/webview2/posta_ui.hpp"

#include <windows.h>

#include <deque>
#include <utility>

namespace lumora::shell::win32::webview2 {

namespace {

// Queues callables per thread and runs them from that thread's message loop. dopo_il_gestore
// stores the callable and posts one message to a hidden window, whose procedure takes one callable
// off the front. The state is thread-local, so it needs no lock.
constexpr UINT MESSAGGIO_LAVORO = WM_APP + 0x2b7;
constexpr const wchar_t* CLASSE = L"LumoraWebView2Posta";

struct Coda {
    HWND finestra = nullptr;
    std::deque<std::function<void()>> lavori;

    // Runs at thread exit, on the thread that owns the window, as DestroyWindow requires.
    ~Coda() {
        if (finestra != nullptr) DestroyWindow(finestra);
    }
};

thread_local Coda t_coda;

LRESULT CALLBACK procedura(HWND finestra, UINT messaggio, WPARAM w, LPARAM l) {
    if (messaggio != MESSAGGIO_LAVORO) return DefWindowProcW(finestra, messaggio, w, l);
    // One message per piece of work, so that other messages keep their turn.
    if (t_coda.lavori.empty()) return 0;
    // Taken off the queue before the call, since the work may post more or pump messages and
    // re-enter this procedure.
    auto lavoro = std::move(t_coda.lavori.front());
    t_coda.lavori.pop_front();
    if (lavoro) lavoro();
    return 0;
}

HWND finestra_del_thread() {
    if (t_coda.finestra != nullptr) return t_coda.finestra;
    // A window class belongs to the process, so threads share one registration.
    static const ATOM classe = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = procedura;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = CLASSE;
        return RegisterClassExW(&wc);
    }();
    if (classe == 0) return nullptr;
    t_coda.finestra = CreateWindowExW(0, CLASSE, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    return t_coda.finestra;
}

}  // namespace

bool dopo_il_gestore(std::function<void()> lavoro) {
    const HWND finestra = finestra_del_thread();
    if (finestra == nullptr) return false;
    t_coda.lavori.push_back(std::move(lavoro));
    if (PostMessageW(finestra, MESSAGGIO_LAVORO, 0, 0)) return true;
    // Nothing has run since the push, so the last entry is still this work.
    t_coda.lavori.pop_back();
    return false;
}

}  // namespace lumora::shell::win32::webview2
