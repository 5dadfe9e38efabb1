#pragma once
// The tray icon as a StatusNotifierItem on the session bus, written over GDBus.
//
// The item lives on a GLib main context of its own, served by a thread that the icon
// owns: method calls are answered and property reads served there, whatever the UI
// thread is doing, and the setters only queue work on it.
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
};

/// Queues a job for the UI thread; false when the loop has ended (the job is dropped).
using PostaSuUi = std::function<bool(std::function<void()>)>;

/// The object path of the item's menu, when it has one.
inline constexpr const char* PERCORSO_MENU_SNI = "/MenuBar";

/// A StatusNotifierItem exported at "/StatusNotifierItem" under the bus name
/// "org.kde.StatusNotifierItem-<pid>-<n>" (n counts the icons of this process from 1)
/// on the session bus connection that the process shares (GLib's session bus). That
/// connection carries one item: a second icon in the process is refused.
///
/// Menu: with entries in the settings, a com.canonical.dbusmenu menu served by
/// libdbusmenu-glib at "/MenuBar" on the same connection, and the item's Menu property
/// names it; without entries the item has no Menu property. libdbusmenu-glib works on
/// GLib's global default context, so the menu lives on the UI thread: it is built
/// there through `posta_su_ui`, and a chosen entry reaches `su_menu_ui` there. The
/// item registers with a watcher only once its menu answers on the bus, so that no
/// host reads a Menu property that names nothing.
///
/// Registration follows the name org.kde.StatusNotifierWatcher: the item registers
/// with every watcher that takes the name (also one that comes later, or a new one
/// after a restart), and tries again, a few times and ever more slowly, when a
/// watcher refuses it (one that has taken its name but not yet exported its object
/// answers UnknownObject). `host_presente` is true while the current watcher has
/// accepted the item and says that a host is registered with it (a watcher that
/// cannot say counts as having one).
///
/// Events: Activate(x, y) gives a left-button release at (x, y), ContextMenu(x, y) a
/// right-button release, SecondaryActivate(x, y) a middle-button release, all of kind
/// Click with the host's coordinates as given (physical screen pixels). Scroll is
/// ignored.
///
/// The icon and its menu go from the bus when the object is destroyed.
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
    bool host_presente() const override;

    /// The well-known bus name that the item owns.
    const std::string& nome_bus() const;

private:
    std::unique_ptr<Impl> impl_;
};

/// Builds and exports the tray icon described by `impostazioni` (id, tooltip, image,
/// menu entries).
///
/// `su_evento_ui` receives every event of the icon and `su_menu_ui` the id of every
/// chosen menu entry, both on the UI thread (the events through `posta_su_ui`). An
/// image that cannot be turned into a tray image is left out.
///
/// Fails, with the reason, when the session bus cannot be reached, the object cannot
/// be exported or the bus name cannot be owned. Blocks the calling thread only while
/// it connects to the bus.
Risultato<std::shared_ptr<IconaTray>> crea_tray_sni(
    const ImpostazioniTray& impostazioni, std::function<void(const EventoTray&)> su_evento_ui,
    std::function<void(const std::string& id)> su_menu_ui, PostaSuUi posta_su_ui,
    OpzioniTraySni opzioni);

}  // namespace lumora::shell::gtk
