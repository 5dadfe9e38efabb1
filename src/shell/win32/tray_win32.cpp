/*
 * Keeps one icon in the notification area and turns what Windows reports about it into tray
 * events. `costruisci` makes the hidden window and adds the icon; `procedura` then receives the
 * notifications, has `traduci` decode them and calls the handler. Each call to the shell starts
 * from `dati`, which rebuilds the whole description from the current image and tooltip, so a new
 * taskbar gets the latest state. The setters may be called from any thread and pass through
 * `esegui`; the window and the image are used on the UI thread, and `mutex_` guards the tooltip
 * alone.
 */
#include "shell/win32/tray_win32.hpp"

#include <windowsx.h>

#include <algorithm>

#include "sistema/win32/testo_win.hpp"
#include "util/diagnostica.hpp"

namespace lumora::shell::win32 {

namespace {

constexpr const wchar_t* CLASSE_TRAY = L"LumoraTray";

}  // namespace

TrayWin32::TrayWin32(std::shared_ptr<Condiviso> condiviso, ImpostazioniTray impostazioni,
                     Gestore gestore)
    : condiviso_(std::move(condiviso)),
      id_(impostazioni.id),
      gestore_(std::move(gestore)),
      tooltip_(impostazioni.tooltip) {
    // Without an image `icona_` stays empty and `dati` picks a fallback.
    if (impostazioni.icona)
        icona_ = sistema::win32::icona_da_rgba(*impostazioni.icona, GetSystemMetrics(SM_CXSMICON));
}

// Does not touch the window, which must be destroyed on its own thread and holds a bare pointer to
// this object: `rimuovi` has to run before.
TrayWin32::~TrayWin32() = default;

std::optional<EventoTray> TrayWin32::traduci(WPARAM wparam, LPARAM lparam) {
    using T = EventoTray::Tipo;
    using P = EventoTray::Pulsante;
    using S = EventoTray::StatoPulsante;
    // The icon's notifications, version 4: the message in the low word of lparam.
    struct Voce {
        UINT messaggio;
        T tipo;
        P pulsante;
        S stato;
    };
    static constexpr Voce TABELLA[] = {
        {WM_LBUTTONDOWN, T::Click, P::Sinistro, S::Premuto},
        {WM_LBUTTONUP, T::Click, P::Sinistro, S::Rilasciato},
        {WM_RBUTTONDOWN, T::Click, P::Destro, S::Premuto},
        {WM_RBUTTONUP, T::Click, P::Destro, S::Rilasciato},
        {WM_MBUTTONDOWN, T::Click, P::Centrale, S::Premuto},
        {WM_MBUTTONUP, T::Click, P::Centrale, S::Rilasciato},
        {WM_LBUTTONDBLCLK, T::DoppioClick, P::Sinistro, S::Premuto},
        {WM_RBUTTONDBLCLK, T::DoppioClick, P::Destro, S::Premuto},
        {WM_MBUTTONDBLCLK, T::DoppioClick, P::Centrale, S::Premuto},
        {WM_MOUSEMOVE, T::Movimento, P::Sinistro, S::Premuto},
        {NIN_POPUPOPEN, T::Entrata, P::Sinistro, S::Premuto},
        {NIN_POPUPCLOSE, T::Uscita, P::Sinistro, S::Premuto},
    };
    const UINT messaggio = LOWORD(lparam);
    for (const auto& voce : TABELLA) {
        if (voce.messaggio != messaggio) continue;
        EventoTray e;
        // The coordinates are signed 16-bit halves, since a monitor left of or above the primary
        // one has negative positions: wparam 0x0064FF38 gives x = -200 and y = 100.
        e.x = static_cast<double>(GET_X_LPARAM(static_cast<LPARAM>(wparam)));
        e.y = static_cast<double>(GET_Y_LPARAM(static_cast<LPARAM>(wparam)));
        e.tipo = voce.tipo;
        // Only clicks say which button and its state; the others keep the defaults.
        if (voce.tipo == T::Click || voce.tipo == T::DoppioClick) e.pulsante = voce.pulsante;
        if (voce.tipo == T::Click) e.stato = voce.stato;
        return e;
    }
    return std::nullopt;
}

NOTIFYICONDATAW TrayWin32::dati(UINT campi) const {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof(d);
    d.hWnd = finestra_;
    d.uID = ID_ICONA;
    d.uFlags = campi;
    d.uCallbackMessage = MESSAGGIO_TRAY;
    // The first icon found wins: the tray's own, the window class's small one, the shared small
    // one, and at last the system's default.
    d.hIcon =
        icona_ ? icona_.get() : reinterpret_cast<HICON>(GetClassLongPtrW(finestra_, GCLP_HICONSM));
    if (d.hIcon == nullptr) d.hIcon = condiviso_->icona_piccola.get();
    if (d.hIcon == nullptr) d.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    std::wstring testo;
    {
        // Just the tooltip needs the lock, because `imposta_tooltip` writes it on the caller's
        // thread; `icona_` is replaced on the UI thread.
        std::lock_guard lock(mutex_);
        testo = sistema::win32::utf8_a_utf16(tooltip_);
    }
    // One place is kept for the terminator. With the 128 units of `szTip`, a longer text is cut to
    // 127, or to 126 when the cut would split a surrogate pair.
    const std::size_t massimo = std::size(d.szTip) - 1;
    if (testo.size() > massimo) {
        testo.resize(massimo);
        // Never a lone high surrogate at the cut.
        if (!testo.empty() && testo.back() >= 0xD800 && testo.back() <= 0xDBFF) testo.pop_back();
    }
    std::copy(testo.begin(), testo.end(), d.szTip);
    d.szTip[testo.size()] = L'\0';
    return d;
}

Esito TrayWin32::costruisci() {
    WNDCLASSEXW classe{};
    classe.cbSize = sizeof(classe);
    classe.lpfnWndProc = procedura;
    classe.hInstance = GetModuleHandleW(nullptr);
    classe.hIconSm = condiviso_->icona_piccola.get();
    classe.lpszClassName = CLASSE_TRAY;
    if (!RegisterClassExW(&classe) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return Esito::errore("cannot register the tray window class");
    }
    // A hidden top-level window: message-only windows never hear "TaskbarCreated".
    finestra_ = CreateWindowExW(WS_EX_TOOLWINDOW, CLASSE_TRAY, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, GetModuleHandleW(nullptr), this);
    if (finestra_ == nullptr) return Esito::errore("cannot create the tray window");
    messaggio_taskbar_ = RegisterWindowMessageW(L"TaskbarCreated");
    // Let the taskbar's message through the filter of a process with other rights.
    if (messaggio_taskbar_ != 0)
        ChangeWindowMessageFilterEx(finestra_, messaggio_taskbar_, MSGFLT_ALLOW, nullptr);
    // On failure the window goes too, so `finestra_` is null again and `rimuovi` has nothing to
    // do.
    if (!aggiungi()) {
        DestroyWindow(finestra_);
        finestra_ = nullptr;
        return Esito::errore("the notification area refused the icon");
    }
    return {};
}

bool TrayWin32::aggiungi() {
    // Under version 4 the shell hides the standard tooltip unless NIF_SHOWTIP is given, so
    // `aggiorna` sends it as well.
    NOTIFYICONDATAW d = dati(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    if (!Shell_NotifyIconW(NIM_ADD, &d)) {
        // Left over from a taskbar that went: replaced.
        Shell_NotifyIconW(NIM_DELETE, &d);
        if (!Shell_NotifyIconW(NIM_ADD, &d)) return false;
    }
    // The version belongs to the added icon and must be set again after each NIM_ADD. In the older
    // format the high word of lparam carries no icon id, and `procedura` would discard every
    // click.
    NOTIFYICONDATAW v = dati(0);
    v.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &v);
    aggiunta_ = true;
    return true;
}

bool TrayWin32::aggiorna(UINT campi) {
    if (finestra_ == nullptr || !aggiunta_) return false;
    NOTIFYICONDATAW d = dati(campi | NIF_SHOWTIP);
    return Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE;
}

void TrayWin32::rimuovi() {
    if (finestra_ == nullptr) return;
    if (aggiunta_) {
        NOTIFYICONDATAW d = dati(0);
        Shell_NotifyIconW(NIM_DELETE, &d);
        aggiunta_ = false;
    }
    // Detached first, so the messages sent during the destruction go to DefWindowProcW and not to
    // this object.
    SetWindowLongPtrW(finestra_, GWLP_USERDATA, 0);
    DestroyWindow(finestra_);
    finestra_ = nullptr;
}

Esito TrayWin32::imposta_tooltip(const std::string& tooltip) {
    {
        // Released before `esegui`, as `dati` takes the same mutex on the UI thread and would
        // block while this thread waits. The text is kept even if the update fails, and the next
        // `aggiungi` shows it.
        std::lock_guard lock(mutex_);
        tooltip_ = tooltip;
    }
    auto io = shared_from_this();
    auto fatto = condiviso_->ui.esegui([io]() -> Esito {
        if (!io->aggiorna(NIF_TIP)) return Esito::errore("the tray icon is gone");
        return {};
    });
    // An empty optional means that the lambda never ran; an error inside it means that it ran and
    // the icon could not be updated.
    if (!fatto) return Esito::errore("the application has ended");
    return *fatto;
}

Esito TrayWin32::imposta_icona(std::optional<util::ImmagineRgba> icona) {
    Icona nuova;
    if (icona) {
        nuova = sistema::win32::icona_da_rgba(*icona, GetSystemMetrics(SM_CXSMICON));
        // An image that cannot be converted leaves the present icon in place. No image at all is
        // valid and brings back the fallbacks of `dati`.
        if (!nuova) return Esito::errore("invalid tray image");
    }
    auto io = shared_from_this();
    // `nuova` can be taken by reference because `esegui` returns after the lambda has run or has
    // been dropped.
    auto fatto = condiviso_->ui.esegui([io, &nuova]() -> Esito {
        io->icona_ = std::move(nuova);
        if (!io->aggiorna(NIF_ICON)) return Esito::errore("the tray icon is gone");
        return {};
    });
    if (!fatto) return Esito::errore("the application has ended");
    return *fatto;
}

std::string TrayWin32::tooltip() const {
    std::lock_guard lock(mutex_);
    return tooltip_;
}

LRESULT CALLBACK TrayWin32::procedura(HWND finestra, UINT messaggio, WPARAM wparam, LPARAM lparam) {
    if (messaggio == WM_NCCREATE) {
        const auto* creazione = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(finestra, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creazione->lpCreateParams));
        return DefWindowProcW(finestra, messaggio, wparam, lparam);
    }
    auto* io = reinterpret_cast<TrayWin32*>(GetWindowLongPtrW(finestra, GWLP_USERDATA));
    if (io == nullptr) return DefWindowProcW(finestra, messaggio, wparam, lparam);
    if (messaggio == MESSAGGIO_TRAY) {
        if (HIWORD(lparam) != ID_ICONA) return 0;
        if (const auto evento = traduci(wparam, lparam); evento && io->gestore_) {
            // The handler may let go of the last reference to this tray; `tenuta` keeps the
            // object, and the handler being run, alive until it returns.
            const auto tenuta = io->weak_from_this().lock();
            protetto([&] { io->gestore_(*evento); });
        }
        return 0;
    }
    // 0 means that the message is not registered, and it is also the value of WM_NULL, which must
    // not add the icon again.
    if (io->messaggio_taskbar_ != 0 && messaggio == io->messaggio_taskbar_) {
        // Explorer started again: the new taskbar knows no icon.
        io->aggiunta_ = false;
        protetto([io] {
            if (!io->aggiungi()) util::segnala_errore("tray", "the new taskbar refused the icon");
        });
        return 0;
    }
    return DefWindowProcW(finestra, messaggio, wparam, lparam);
}

}  // namespace lumora::shell::win32
