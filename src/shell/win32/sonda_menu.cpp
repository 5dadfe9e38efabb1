/*
 * Reads the mouse and the taskbars' positions, and brings a window to the foreground. It keeps no
 * state, so each call asks the system again. The handles that barre() returns as 64-bit numbers
 * can be given to angolo_barra() later to see where a bar is now.
 */
#include "shell/win32/sonda_menu.hpp"

#include <windows.h>

namespace lumora::shell::win32 {

namespace {

class SondaMenuWin32 final : public SondaMenu {
public:
    std::optional<shell::PosizioneFisica> cursore() override {
        POINT p{};
        // Fails, for instance, when the input desktop is not this thread's own.
        if (!GetCursorPos(&p)) return std::nullopt;
        return shell::PosizioneFisica{p.x, p.y};
    }

    bool pulsante_premuto() override {
        for (const int tasto : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}) {
            // The high bit means down at this moment, whichever window has the focus; the low bit,
            // a press since an earlier call, is ignored. The cast stops a negative SHORT from
            // being sign-extended.
            if ((static_cast<unsigned short>(GetAsyncKeyState(tasto)) & 0x8000u) != 0) return true;
        }
        return false;
    }

    std::vector<PosizioneBarra> barre() override {
        std::vector<PosizioneBarra> elenco;
        // The main taskbar comes first; when there is none, aggiungi() skips the null handle.
        aggiungi(elenco, FindWindowW(L"Shell_TrayWnd", nullptr));
        HWND dopo = nullptr;
        // Each search resumes after the previous bar, and a null `dopo` starts from the first
        // top-level window. The limit ends the loop even if windows change order meanwhile and a
        // bar turns up twice.
        for (std::size_t i = 0; i < MASSIMO_BARRE_SECONDARIE; ++i) {
            dopo = FindWindowExW(nullptr, dopo, L"Shell_SecondaryTrayWnd", nullptr);
            if (dopo == nullptr) break;
            aggiungi(elenco, dopo);
        }
        return elenco;
    }

    std::optional<shell::PosizioneFisica> angolo_barra(std::uint64_t handle) override {
        RECT r{};
        // A bar that has been destroyed since its handle was taken gives none.
        if (!GetWindowRect(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)), &r))
            return std::nullopt;
        return shell::PosizioneFisica{r.left, r.top};
    }

    void porta_in_primo_piano(std::uintptr_t maniglia) override {
        HWND finestra = reinterpret_cast<HWND>(maniglia);
        if (finestra == nullptr) return;
        // The system gives the foreground only to the thread that has the input: the
        // calling thread joins the input of the foreground window's thread meanwhile.
        const DWORD primo_piano = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
        const DWORD io = GetCurrentThreadId();
        // Zero means there is no foreground window; a thread cannot be attached to itself either.
        if (primo_piano != 0 && primo_piano != io) {
            const bool unito = AttachThreadInput(io, primo_piano, TRUE) != FALSE;
            BringWindowToTop(finestra);
            SetForegroundWindow(finestra);
            // Undone only if the join succeeded; left joined, the two threads would go on sharing
            // focus and keyboard state.
            if (unito) AttachThreadInput(io, primo_piano, FALSE);
        } else {
            BringWindowToTop(finestra);
            SetForegroundWindow(finestra);
        }
    }

private:
    static void aggiungi(std::vector<PosizioneBarra>& elenco, HWND barra) {
        if (barra == nullptr) return;
        RECT r{};
        // The bar may have gone between being found and being measured.
        if (!GetWindowRect(barra, &r)) return;
        elenco.push_back(
            {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(barra)), r.left, r.top});
    }
};

}  // namespace

std::shared_ptr<SondaMenu> crea_sonda_menu() {
    return std::make_shared<SondaMenuWin32>();
}

}  // namespace lumora::shell::win32
