// Threads, signals and the local time through the Win32 calls and the C runtime.

#include "sistema/processo_nativo.hpp"

#include <csignal>
#include <string>

#include <windows.h>

#include "sistema/win32/maniglia_win.hpp"

namespace lumora::sistema {

// Blocks until `lavoro` has returned on the new thread, so the thread can use the caller's object
// by address without a copy. An exception must not leave `lavoro`: nothing in the thread's entry
// catches it.
util::Esito esegui_con_pila(std::size_t pila, const std::function<void()>& lavoro) {
    // With the reservation flag, `pila` is the address space reserved for the stack; without it,
    // it would be the size committed at once.
    const win32::Maniglia thread(CreateThread(
        nullptr, pila,
        [](void* dati) -> DWORD {
            (*static_cast<const std::function<void()>*>(dati))();
            return 0;
        },
        const_cast<std::function<void()>*>(&lavoro), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread)
        return util::Esito::errore("CreateThread failed: " + std::to_string(GetLastError()));
    WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

void installa_gestore_segnale(int numero, GestoreSegnale gestore) noexcept {
    std::signal(numero, gestore);
}

void riprendi_gestore_segnale(int, GestoreSegnale) noexcept {}

void prepara_pila_segnali() noexcept {}

void sblocca_segnale(int) noexcept {}

// Starts no timer, so a caller cannot count on a signal arriving later.
void allarme_tra(unsigned) noexcept {}

std::optional<std::tm> tempo_locale(std::time_t istante) noexcept {
    std::tm locale{};
    // Fills the local `tm`, not the buffer `localtime` shares between calls; a time the runtime
    // cannot convert gives none.
    if (localtime_s(&locale, &istante) != 0) return std::nullopt;
    return locale;
}

}  // namespace lumora::sistema
