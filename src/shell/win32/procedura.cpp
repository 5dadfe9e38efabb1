// The window procedure of the Win32 backend's windows, one handler per family of
// messages: the window's life (close, destroy, activation), its geometry (moves,
// sizes, limits, DPI), its frame (client area, activation drawing, hit tests) and its
// painting.

#include <windowsx.h>

#include <algorithm>
#include <string>

#include "shell/win32/finestra_win32.hpp"
#include "shell/win32/schermo.hpp"
#include "sistema/win32/maniglia_win.hpp"
#include "sistema/win32/testo_win.hpp"

namespace lumora::shell::win32 {

namespace {

using sistema::win32::utf8_a_utf16;

/// The band along the edges of a frameless window that resizes it, in logical pixels.
constexpr double BORDO_RIDIMENSIONAMENTO = 6;

}  // namespace

LRESULT CALLBACK FinestraWin32::procedura(HWND hwnd, UINT messaggio, WPARAM wparam, LPARAM lparam) {
    if (messaggio == WM_NCCREATE) {
        const auto* creazione = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* io = static_cast<FinestraWin32*>(creazione->lpCreateParams);
        io->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(io));
        return DefWindowProcW(hwnd, messaggio, wparam, lparam);
    }
    auto* io = reinterpret_cast<FinestraWin32*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (io == nullptr || io->hwnd_ != hwnd) return DefWindowProcW(hwnd, messaggio, wparam, lparam);
    LRESULT risultato = 0;
    // The window may go while its own message runs (its close handler destroys it):
    // it is held until the message is answered.
    const auto tenuta = io->weak_from_this().lock();
    protetto([&] { risultato = io->messaggio(messaggio, wparam, lparam); });
    return risultato;
}

LRESULT FinestraWin32::messaggio(UINT messaggio, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    switch (messaggio) {
        case WM_CLOSE:
        case WM_DESTROY:
        case WM_ACTIVATE:
            return messaggio_vita(messaggio, wparam, lparam);
        case WM_WINDOWPOSCHANGED:
        case WM_GETMINMAXINFO:
        case WM_DPICHANGED:
            return messaggio_geometria(messaggio, wparam, lparam);
        case WM_NCCALCSIZE:
        case WM_NCACTIVATE:
        case WM_NCHITTEST:
            return messaggio_cornice(messaggio, wparam, lparam);
        case WM_TIMER:
            if (wparam == TIMER_TRASCINAMENTO) {
                controlla_trascinamento();
                return 0;
            }
            return DefWindowProcW(hwnd, messaggio, wparam, lparam);
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            disegna();
            return 0;
        default:
            return DefWindowProcW(hwnd, messaggio, wparam, lparam);
    }
}

// The window's life: a close request for the handlers, its end, its activation.
LRESULT FinestraWin32::messaggio_vita(UINT messaggio, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    switch (messaggio) {
        case WM_CLOSE:
            if (evento(EventoFinestra(EventoFinestra::Tipo::RichiestaChiusura)) && hwnd_ != nullptr)
                DestroyWindow(hwnd_);
            return 0;
        case WM_DESTROY:
            distrutta();
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            return 0;
        case WM_ACTIVATE: {
            EventoFinestra e(EventoFinestra::Tipo::Fuoco, LOWORD(wparam) != WA_INACTIVE);
            evento(e);
            return DefWindowProcW(hwnd, messaggio, wparam, lparam);
        }
        default:
            return DefWindowProcW(hwnd, messaggio, wparam, lparam);
    }
}

// Moves and sizes as events, the size limits, a new DPI.
LRESULT FinestraWin32::messaggio_geometria(UINT messaggio, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    switch (messaggio) {
        case WM_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
            const LRESULT r = DefWindowProcW(hwnd, messaggio, wparam, lparam);
            RECT ora{};
            GetWindowRect(hwnd, &ora);
            const RECT prima = ultima_geometria_;
            ultima_geometria_ = ora;
            adatta_contenuto();
            if (pos->flags & SWP_SHOWWINDOW) evento(EventoFinestra(EventoFinestra::Tipo::Mostrata));
            if (pos->flags & SWP_HIDEWINDOW) evento(EventoFinestra(EventoFinestra::Tipo::Nascosta));
            if (hwnd_ == nullptr) return r;
            if (ora.left != prima.left || ora.top != prima.top)
                evento(EventoFinestra(EventoFinestra::Tipo::Spostata));
            if (hwnd_ == nullptr) return r;
            if (ora.right - ora.left != prima.right - prima.left ||
                ora.bottom - ora.top != prima.bottom - prima.top) {
                evento(EventoFinestra(EventoFinestra::Tipo::Ridimensionata));
            }
            return r;
        }
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            const UINT dpi = dpi_finestra(hwnd);
            const double s = scala_da_dpi(dpi);
            if (minima_) {
                const SIZE e = esterna_per(
                    {in_fisici(minima_->larghezza, s), in_fisici(minima_->altezza, s)}, dpi);
                info->ptMinTrackSize = {e.cx, e.cy};
            }
            if (massima_) {
                const SIZE e = esterna_per(
                    {in_fisici(massima_->larghezza, s), in_fisici(massima_->altezza, s)}, dpi);
                info->ptMaxTrackSize = {e.cx, e.cy};
            }
            return 0;
        }
        case WM_DPICHANGED: {
            const auto* suggerito = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggerito->left, suggerito->top,
                         suggerito->right - suggerito->left, suggerito->bottom - suggerito->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, messaggio, wparam, lparam);
    }
}

// The frame: a frameless window's client area and edges, the shadow's hidden frame.
LRESULT FinestraWin32::messaggio_cornice(UINT messaggio, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    switch (messaggio) {
        case WM_NCCALCSIZE:
            // A frameless window: the whole window is client area (a maximised one stops
            // at the monitor's edge, which its frame would overhang).
            if (!decorazioni_ && !schermo_intero_ && wparam == TRUE) {
                if (IsZoomed(hwnd)) {
                    auto* calcolo = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
                    const UINT dpi = dpi_finestra(hwnd);
                    const int bordo = GetSystemMetricsForDpi(SM_CXFRAME, dpi) +
                                      GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
                    InflateRect(&calcolo->rgrc[0], -bordo, -bordo);
                }
                return 0;
            }
            return DefWindowProcW(hwnd, messaggio, wparam, lparam);
        case WM_NCACTIVATE:
            // The hidden frame of the shadow is not painted when activation changes
            // (-1: the state changes, the non-client area is not redrawn).
            if (con_ombra()) return DefWindowProcW(hwnd, messaggio, wparam, -1);
            return DefWindowProcW(hwnd, messaggio, wparam, lparam);
        case WM_NCHITTEST:
            if (!decorazioni_ && !schermo_intero_ && ridimensionabile_ && !IsZoomed(hwnd)) {
                const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                RECT r{};
                GetWindowRect(hwnd, &r);
                const LONG b = in_fisici(BORDO_RIDIMENSIONAMENTO, scala());
                const bool sx = p.x < r.left + b;
                const bool dx = p.x >= r.right - b;
                const bool su = p.y < r.top + b;
                const bool giu = p.y >= r.bottom - b;
                if (su && sx) return HTTOPLEFT;
                if (su && dx) return HTTOPRIGHT;
                if (giu && sx) return HTBOTTOMLEFT;
                if (giu && dx) return HTBOTTOMRIGHT;
                if (su) return HTTOP;
                if (giu) return HTBOTTOM;
                if (sx) return HTLEFT;
                if (dx) return HTRIGHT;
                return HTCLIENT;
            }
            if (!decorazioni_) return HTCLIENT;
            return DefWindowProcW(hwnd, messaggio, wparam, lparam);
        default:
            return DefWindowProcW(hwnd, messaggio, wparam, lparam);
    }
}

void FinestraWin32::disegna() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    RECT area{};
    GetClientRect(hwnd_, &area);
    COLORREF sfondo = GetSysColor(COLOR_WINDOW);
    if (colore_sfondo_) sfondo = RGB(colore_sfondo_->r, colore_sfondo_->g, colore_sfondo_->b);
    if (trasparente_ && (!colore_sfondo_ || colore_sfondo_->a < 255)) sfondo = CHIAVE_TRASPARENZA;
    {
        const sistema::win32::OggettoGdi<HBRUSH> pennello(CreateSolidBrush(sfondo));
        FillRect(dc, &area, pennello.get());
    }
    if (!contenuto_ || !contenuto_->mostra_pagina()) {
        // No page to show: the message, centred, in the system's message font.
        const UINT dpi = dpi_finestra(hwnd_);
        NONCLIENTMETRICSW metriche{};
        metriche.cbSize = sizeof(metriche);
        sistema::win32::OggettoGdi<HFONT> carattere;
        if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metriche), &metriche, 0,
                                       dpi)) {
            carattere.reimposta(CreateFontIndirectW(&metriche.lfMessageFont));
        }
        HGDIOBJ prima = carattere ? SelectObject(dc, carattere.get()) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        // Light text on a dark background, dark text on a light one.
        const COLORREF base = sfondo == CHIAVE_TRASPARENZA ? RGB(0, 0, 0) : sfondo;
        const int luce =
            (GetRValue(base) * 299 + GetGValue(base) * 587 + GetBValue(base) * 114) / 1000;
        SetTextColor(dc, luce < 128 ? RGB(236, 236, 236) : RGB(24, 24, 24));
        RECT testo = area;
        const int margine = MulDiv(24, static_cast<int>(dpi), 96);
        InflateRect(&testo, -margine, -margine);
        // The content's own message when it has one (why its engine could not start).
        const std::string proprio = contenuto_ ? contenuto_->messaggio() : std::string();
        const std::wstring scritta =
            proprio.empty() ? std::wstring(MESSAGGIO_SENZA_CONTENUTO) : utf8_a_utf16(proprio);
        RECT misura = testo;
        DrawTextW(dc, scritta.c_str(), -1, &misura, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
        const int altezza = misura.bottom - misura.top;
        testo.top = std::max(testo.top, area.top + (area.bottom - area.top - altezza) / 2);
        DrawTextW(dc, scritta.c_str(), -1, &testo, DT_CENTER | DT_WORDBREAK);
        if (prima != nullptr) SelectObject(dc, prima);
    }
    EndPaint(hwnd_, &ps);
}

}  // namespace lumora::shell::win32
