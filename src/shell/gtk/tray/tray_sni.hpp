#pragma once
// The tray icon as a StatusNotifierItem on the session bus, written over GDBus.
//
// The item lives on a connection and a GLib main context of its own, served by a
// thread that the icon owns: method calls are answered and property reads served
// there, whatever the UI thread is doing, and the setters only queue work on it.
// Clicks reported by the tray host are handed to the UI thread through the
// `posta_su_ui` function given at build time.
//
// This header includes no GLib header.

#include <functional>
#include <memory>
#include <string>

#include "shell/esito.hpp"
#include "shell/servizi.hpp"

namespace lumora::shell::gtk {

struct OpzioniTraySni {
    /// The item's Title: the product name.
    std::string titolo;
    /// D-Bus address to connect to; empty for the session bus of the environment
    /// (DBUS_SESSION_BUS_ADDRESS and GLib's usual fallbacks).
    std::string indirizzo_bus;
};

/// Queues a job for the UI thread; false when the loop has ended (the job is dropped).
using PostaSuUi = std::function<bool(std::function<void()>)>;

/// A StatusNotifierItem exported at "/StatusNotifierItem" under the bus name
/// "org.kde.StatusNotifierItem-<pid>-<n>" (n counts the icons of this process from 1).
/// It registers with org.kde.StatusNotifierWatcher whenever a watcher is (or later
/// becomes) present on the bus. Without a watcher the icon exists but no host shows it,
/// so no event ever comes.
///
/// Events: Activate(x, y) gives a left-button release at (x, y), ContextMenu(x, y) a
/// right-button release, SecondaryActivate(x, y) a middle-button release, all of kind
/// Click with the host's coordinates as given (physical screen pixels). Scroll is
/// ignored.
///
/// The icon goes from the bus when the object is destroyed.
class TraySni final : public IconaTray {
public:
    struct Impl;
    explicit TraySni(std::unique_ptr<Impl> impl);
    ~TraySni() override;
    TraySni(const TraySni&) = delete;
    TraySni& operator=(const TraySni&) = delete;

    const std::string& id() const override;
    /// Changes the ToolTip's title and emits NewToolTip. Any thread; never waits.
    Esito imposta_tooltip(const std::string& tooltip) override;
    /// Changes IconPixmap and emits NewIcon; none removes the image. Any thread;
    /// never waits. An image whose buffer does not hold width x height x 4 bytes (or
    /// with a zero side) is refused and the current image stays.
    Esito imposta_icona(std::optional<util::ImmagineRgba> icona) override;
    std::string tooltip() const override;

    /// The well-known bus name that the item owns.
    const std::string& nome_bus() const;

private:
    std::unique_ptr<Impl> impl_;
};

/// Builds and exports the tray icon described by `impostazioni` (id, tooltip, image;
/// the menu settings play no part: the item exports no menu).
///
/// `su_evento_ui` receives every event of the icon; it is called only through
/// `posta_su_ui`, so on the UI thread. An image that cannot be turned into a tray
/// image is left out.
///
/// Fails, with the reason, when the bus cannot be reached, the object cannot be
/// exported or the bus name cannot be owned. Blocks the calling thread only while it
/// connects to the bus.
Risultato<std::shared_ptr<IconaTray>> crea_tray_sni(
    const ImpostazioniTray& impostazioni, std::function<void(const EventoTray&)> su_evento_ui,
    PostaSuUi posta_su_ui, OpzioniTraySni opzioni);

}  // namespace lumora::shell::gtk
