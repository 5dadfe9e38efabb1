#pragma once
// Owners of the Win32 handles the plugins use, and a thread of their own with a
// message-only window and a message loop.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "sistema/win32/maniglia_win.hpp"
#include "util/risorsa.hpp"

namespace lumora::shell::win32 {

struct TrattiChiave {
    using Tipo = HKEY;
    static constexpr Tipo nullo() noexcept { return nullptr; }
    static void libera(Tipo h) noexcept { RegCloseKey(h); }
};
struct TrattiLocale {
    using Tipo = HLOCAL;
    static constexpr Tipo nullo() noexcept { return nullptr; }
    static void libera(Tipo h) noexcept { LocalFree(h); }
};

/// A kernel handle: null and INVALID_HANDLE_VALUE both mean none.
using sistema::win32::Maniglia;
using Chiave = util::Risorsa<TrattiChiave>;
using MemoriaLocale = util::Risorsa<TrattiLocale>;

/// The text of a Win32 error code, with the code.
std::string testo_errore_win32(DWORD codice);

/// A thread of its own that owns a message-only window and runs its message loop,
/// for the system services that deliver to a window (hot keys, notification icons).
/// Messages other than those of the class itself go to `su_messaggio`, on that thread.
class FilaMessaggi {
public:
    /// Return true when the message was handled (its result then is `risultato`).
    using GestoreMessaggio = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT& risultato)>;

    /// Starts the thread and waits for its window; none when either cannot be made.
    static std::unique_ptr<FilaMessaggi> avvia(GestoreMessaggio su_messaggio);
    /// Destroys the window and joins the thread (never call it from that thread).
    ~FilaMessaggi();
    FilaMessaggi(const FilaMessaggi&) = delete;
    FilaMessaggi& operator=(const FilaMessaggi&) = delete;

    HWND finestra() const { return finestra_; }
    /// Runs `lavoro` on the thread and waits for it (at once when called from it).
    void esegui(const std::function<void()>& lavoro);

private:
    struct Stato;
    FilaMessaggi(std::shared_ptr<Stato> stato, HWND finestra, std::thread thread);
    std::shared_ptr<Stato> stato_;
    HWND finestra_;
    std::thread thread_;
};

}  // namespace lumora::shell::win32
