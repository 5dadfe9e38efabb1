#pragma once
// The tray icon of the Win32 backend: one notification-area icon (version 4 of the
// notification protocol), owned by a hidden top-level window of the UI thread that
// gets its clicks with their screen position and adds the icon again when the
// taskbar is re-created ("TaskbarCreated").

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/win32/interno.hpp"

namespace lumora::shell::win32 {

class TrayWin32 final : public IconaTray, public std::enable_shared_from_this<TrayWin32> {
public:
    using Gestore = std::function<void(const EventoTray&)>;

    TrayWin32(std::shared_ptr<Condiviso> condiviso, ImpostazioniTray impostazioni, Gestore gestore);
    ~TrayWin32() override;

    /// Makes the owner window and adds the icon (UI thread).
    Esito costruisci();
    /// Removes the icon and its window (UI thread).
    void rimuovi();

    const std::string& id() const override { return id_; }
    Esito imposta_tooltip(const std::string& tooltip) override;
    Esito imposta_icona(std::optional<util::ImmagineRgba> icona) override;
    std::string tooltip() const override;
    /// The notification area took the icon (Windows always has one while Explorer runs).
    bool host_presente() const override { return aggiunta_.load(); }

    /// The owner window (tests).
    HWND finestra() const { return finestra_; }
    /// The id of the icon for the owner window.
    static constexpr UINT ID_ICONA = 1;
    /// The message the notification area sends to the owner window.
    static constexpr UINT MESSAGGIO_TRAY = WM_APP + 20;

    /// What a notification message (version 4: event in the low word of lparam,
    /// the anchor's screen position in wparam) means as a tray event; none for
    /// the notifications that repeat a click (select, context menu, keyboard).
    static std::optional<EventoTray> traduci(WPARAM wparam, LPARAM lparam);

private:
    static LRESULT CALLBACK procedura(HWND finestra, UINT messaggio, WPARAM wparam, LPARAM lparam);
    /// Adds (or adds again) the icon with its version (UI thread).
    bool aggiungi();
    /// Sends the current image and tooltip (UI thread).
    bool aggiorna(UINT campi);
    NOTIFYICONDATAW dati(UINT campi) const;

    const std::shared_ptr<Condiviso> condiviso_;
    const std::string id_;
    const Gestore gestore_;
    HWND finestra_ = nullptr;
    UINT messaggio_taskbar_ = 0;
    Icona icona_;
    mutable std::mutex mutex_;
    std::string tooltip_;
    std::atomic<bool> aggiunta_{false};
};

}  // namespace lumora::shell::win32
