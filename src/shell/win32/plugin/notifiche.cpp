#include "shell/win32/plugin/notifiche.hpp"

#include <windows.h>

#include <shellapi.h>

#include <mutex>

#include "shell/contesto.hpp"
#include "shell/win32/plugin/maniglie.hpp"
#include "sistema/win32/testo_win.hpp"

namespace lumora::shell::win32 {

namespace {

constexpr UINT ID_ICONA = 1;
constexpr UINT MSG_ICONA = WM_APP + 2;
constexpr UINT_PTR TIMER_RIMOZIONE = 1;
/// The icon goes away at the latest this long after the last balloon.
constexpr UINT RIMOZIONE_MS = 30000;

/// An icon from a straight-alpha RGBA image; null when it cannot be made.
HICON icona_da_immagine(const util::ImmagineRgba& immagine) {
    const auto l = immagine.larghezza, a = immagine.altezza;
    if (l == 0 || a == 0 || immagine.pixel.size() != static_cast<std::size_t>(l) * a * 4)
        return nullptr;
    BITMAPV5HEADER intestazione{};
    intestazione.bV5Size = sizeof(intestazione);
    intestazione.bV5Width = static_cast<LONG>(l);
    intestazione.bV5Height = -static_cast<LONG>(a);
    intestazione.bV5Planes = 1;
    intestazione.bV5BitCount = 32;
    intestazione.bV5Compression = BI_BITFIELDS;
    intestazione.bV5RedMask = 0x00FF0000;
    intestazione.bV5GreenMask = 0x0000FF00;
    intestazione.bV5BlueMask = 0x000000FF;
    intestazione.bV5AlphaMask = 0xFF000000;
    void* bit = nullptr;
    HDC dc = GetDC(nullptr);
    HBITMAP colore = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&intestazione),
                                      DIB_RGB_COLORS, &bit, nullptr, 0);
    ReleaseDC(nullptr, dc);
    if (!colore) return nullptr;
    auto* d = static_cast<std::uint8_t*>(bit);
    for (std::size_t i = 0; i < static_cast<std::size_t>(l) * a; ++i) {
        const std::uint8_t* p = &immagine.pixel[i * 4];
        d[i * 4 + 0] = p[2];
        d[i * 4 + 1] = p[1];
        d[i * 4 + 2] = p[0];
        d[i * 4 + 3] = p[3];
    }
    HBITMAP maschera = CreateBitmap(static_cast<int>(l), static_cast<int>(a), 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, maschera, colore};
    HICON icona = maschera ? CreateIconIndirect(&info) : nullptr;
    DeleteObject(colore);
    if (maschera) DeleteObject(maschera);
    return icona;
}

template <std::size_t N>
void copia(wchar_t (&destinazione)[N], const std::wstring& testo) {
    const std::size_t n = std::min(testo.size(), N - 1);
    testo.copy(destinazione, n);
    destinazione[n] = L'\0';
}

class ServizioNotifiche final : public Notificatore {
public:
    ServizioNotifiche(std::string nome, std::optional<util::ImmagineRgba> icona)
        : nome_(std::move(nome)), immagine_(std::move(icona)) {}

    ~ServizioNotifiche() override {
        if (fila_) {
            fila_->esegui([this] { togli_icona(); });
            fila_.reset();
        }
        if (icona_ && icona_propria_) DestroyIcon(icona_);
    }

    Esito mostra(const std::string& titolo, const std::string& corpo) override {
        std::lock_guard lock(mutex_);
        if (!fila_) {
            fila_ =
                FilaMessaggi::avvia([this](HWND, UINT messaggio, WPARAM w, LPARAM l, LRESULT& r) {
                    return su_messaggio(messaggio, w, l, r);
                });
            if (!fila_) return Esito::errore("the notification thread could not be started");
        }
        DWORD errore = ERROR_SUCCESS;
        fila_->esegui([&] { errore = mostra_balloon(titolo, corpo); });
        if (errore != ERROR_SUCCESS)
            return Esito::errore("the notification could not be shown: " +
                                 testo_errore_win32(errore));
        return {};
    }

private:
    NOTIFYICONDATAW dati_icona() const {
        NOTIFYICONDATAW d{};
        d.cbSize = sizeof(d);
        d.hWnd = fila_->finestra();
        d.uID = ID_ICONA;
        return d;
    }

    /// On the plugin's thread.
    DWORD mostra_balloon(const std::string& titolo, const std::string& corpo) {
        if (!aggiunta_) {
            if (!icona_) {
                if (immagine_) icona_ = icona_da_immagine(*immagine_);
                icona_propria_ = icona_ != nullptr;
                if (!icona_) icona_ = LoadIconW(nullptr, IDI_APPLICATION);
            }
            NOTIFYICONDATAW d = dati_icona();
            d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
            d.uCallbackMessage = MSG_ICONA;
            d.hIcon = icona_;
            copia(d.szTip, taglia_utf16(nome_, 127));
            if (!Shell_NotifyIconW(NIM_ADD, &d))
                return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
            d.uVersion = NOTIFYICON_VERSION_4;
            Shell_NotifyIconW(NIM_SETVERSION, &d);
            aggiunta_ = true;
        }
        NOTIFYICONDATAW d = dati_icona();
        d.uFlags = NIF_INFO;
        d.dwInfoFlags = NIIF_INFO;
        copia(d.szInfoTitle, taglia_utf16(titolo, 63));
        copia(d.szInfo, taglia_utf16(corpo.empty() ? std::string(" ") : corpo, 255));
        if (!Shell_NotifyIconW(NIM_MODIFY, &d)) {
            const DWORD e = GetLastError();
            togli_icona();
            return e ? e : ERROR_GEN_FAILURE;
        }
        SetTimer(fila_->finestra(), TIMER_RIMOZIONE, RIMOZIONE_MS, nullptr);
        return ERROR_SUCCESS;
    }

    void togli_icona() {
        if (!aggiunta_) return;
        NOTIFYICONDATAW d = dati_icona();
        Shell_NotifyIconW(NIM_DELETE, &d);
        KillTimer(fila_->finestra(), TIMER_RIMOZIONE);
        aggiunta_ = false;
    }

    bool su_messaggio(UINT messaggio, WPARAM w, LPARAM l, LRESULT& r) {
        if (messaggio == WM_TIMER && w == TIMER_RIMOZIONE) {
            togli_icona();
            r = 0;
            return true;
        }
        if (messaggio == MSG_ICONA) {
            // Version 4: the event in the low word of lParam.
            const UINT evento = LOWORD(l);
            if (evento == NIN_BALLOONTIMEOUT || evento == NIN_BALLOONUSERCLICK) togli_icona();
            r = 0;
            return true;
        }
        return false;
    }

    const std::string nome_;
    const std::optional<util::ImmagineRgba> immagine_;
    std::mutex mutex_;
    std::unique_ptr<FilaMessaggi> fila_;
    // Used on the plugin's thread only.
    HICON icona_ = nullptr;
    bool icona_propria_ = false;
    bool aggiunta_ = false;
};

class PluginNotifiche final : public Plugin {
public:
    std::string nome() const override { return "notification"; }
    Esito inizializza(const AppHandle& app) override {
        const auto& contesto = app.contesto();
        app.registra_servizio<Notificatore>(std::make_shared<ServizioNotifiche>(
            contesto.configurazione.nome_prodotto, contesto.icona_predefinita));
        return {};
    }
};

}  // namespace

std::wstring taglia_utf16(const std::string& testo, std::size_t massimo) {
    std::wstring w = sistema::win32::utf8_a_utf16(testo);
    if (w.size() <= massimo) return w;
    std::size_t n = massimo;
    // Never keep the first half of a pair without its second.
    if (n > 0 && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
    w.resize(n);
    return w;
}

std::unique_ptr<Plugin> plugin_notifiche() {
    return std::make_unique<PluginNotifiche>();
}

}  // namespace lumora::shell::win32
