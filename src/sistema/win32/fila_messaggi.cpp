/*
 * Runs a message-only window on a thread of its own and lets other threads have work done there.
 * avvia starts the thread and waits for its window handle; from then on messages pass through
 * procedura, which handles the work and shutdown messages itself and offers others to the caller's
 * handler. esegui blocks until its work has run, and the destructor closes the window before
 * joining the thread.
 */
#include "sistema/win32/fila_messaggi.hpp"

#include <future>
#include <system_error>

namespace lumora::sistema::win32 {

namespace {

constexpr wchar_t CLASSE[] = L"LumoraFilaMessaggi";
/// Runs the std::function<void()>* in lParam.
constexpr UINT MSG_ESEGUI = WM_APP + 1;

}  // namespace

struct FilaMessaggi::Stato {
    GestoreMessaggio su_messaggio;
    DWORD id_thread = 0;
};

namespace {

LRESULT CALLBACK procedura(HWND hwnd, UINT messaggio, WPARAM w, LPARAM l) {
    if (messaggio == WM_NCCREATE) {
        const auto* creazione = reinterpret_cast<const CREATESTRUCTW*>(l);
        // The window keeps a raw pointer to the handler; a message arriving before this one finds
        // null and gets default handling.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creazione->lpCreateParams));
        return DefWindowProcW(hwnd, messaggio, w, l);
    }
    auto* stato =
        reinterpret_cast<FilaMessaggi::GestoreMessaggio*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (messaggio == MSG_ESEGUI) {
        (*reinterpret_cast<const std::function<void()>*>(l))();
        return 0;
    }
    if (messaggio == WM_CLOSE) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (messaggio == WM_DESTROY) {
        // Ends the GetMessageW loop, which lets the destructor's join return.
        PostQuitMessage(0);
        return 0;
    }
    if (stato && *stato) {
        LRESULT risultato = 0;
        if ((*stato)(hwnd, messaggio, w, l, risultato)) return risultato;
    }
    return DefWindowProcW(hwnd, messaggio, w, l);
}

bool registra_classe() {
    WNDCLASSEXW classe{};
    classe.cbSize = sizeof(classe);
    classe.lpfnWndProc = procedura;
    classe.hInstance = GetModuleHandleW(nullptr);
    classe.lpszClassName = CLASSE;
    if (RegisterClassExW(&classe)) return true;
    // A second queue in the same process finds the class already registered, which counts as
    // success.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

FilaMessaggi::FilaMessaggi(std::shared_ptr<Stato> stato, HWND finestra, std::thread thread)
    : stato_(std::move(stato)), finestra_(finestra), thread_(std::move(thread)) {}

std::unique_ptr<FilaMessaggi> FilaMessaggi::avvia(GestoreMessaggio su_messaggio) {
    if (!registra_classe()) return nullptr;
    auto stato = std::make_shared<Stato>();
    stato->su_messaggio = std::move(su_messaggio);
    std::promise<HWND> pronta;
    auto futura = pronta.get_future();
    std::thread thread;
    try {
        // The thread's own copy of stato keeps the handler alive while the window can still call
        // it.
        thread = std::thread([stato, &pronta] {
            // The window lives on this thread: its messages are dispatched here.
            HWND hwnd = CreateWindowExW(0, CLASSE, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), &stato->su_messaggio);
            stato->id_thread = GetCurrentThreadId();
            // Set even when the window is null, or avvia would wait forever; id_thread is written
            // first, so esegui can rely on it.
            pronta.set_value(hwnd);
            if (!hwnd) return;
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    HWND hwnd = futura.get();
    if (!hwnd) {
        thread.join();
        return nullptr;
    }
    return std::unique_ptr<FilaMessaggi>(
        new FilaMessaggi(std::move(stato), hwnd, std::move(thread)));
}

FilaMessaggi::~FilaMessaggi() {
    // Never destroyed from its own thread (the owner joins it).
    SendMessageW(finestra_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
}

void FilaMessaggi::esegui(const std::function<void()>& lavoro) {
    if (GetCurrentThreadId() == stato_->id_thread) {
        lavoro();
        return;
    }
    // SendMessageW returns only after procedura has handled the message, so the pointer to the
    // caller's lavoro stays valid meanwhile.
    SendMessageW(finestra_, MSG_ESEGUI, 0, reinterpret_cast<LPARAM>(&lavoro));
}

}  // namespace lumora::sistema::win32
