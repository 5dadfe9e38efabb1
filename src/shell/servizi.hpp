#pragma once
// What the shell's plugins offer the client, as portable interfaces. A plugin
// registers its service in the application's managed state when it starts; the
// client reaches it with app.stato<Apritore>() and so on. The GTK backend's
// plugins implement them over real facilities; the in-memory backend has
// recording stand-ins.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/esito.hpp"
#include "shell/geometria.hpp"
#include "util/immagine.hpp"

namespace lumora::shell {

class AppHandle;

// ------------------------------------------------------------------ single instance

/// Called on the UI thread of the running instance when a second launch hands over
/// its arguments (program path first) and its working folder.
using GestoreSecondaIstanza =
    std::function<void(const AppHandle&, std::vector<std::string> argomenti, std::string cartella)>;

// ------------------------------------------------------------------ deep links

/// Native event of the deep-link plugin; its payload is a JSON array of URL strings.
inline constexpr const char* EVENTO_NUOVO_COLLEGAMENTO = "deep-link://new-url";

class CollegamentiProfondi {
public:
    virtual ~CollegamentiProfondi() = default;
    /// The schemes of the plugin's settings ("deep-link" -> "desktop" -> "schemes"),
    /// none when the plugin has no settings.
    virtual std::optional<std::vector<std::string>> schemi() const = 0;
    /// Registers the scheme for the running executable with the system.
    virtual Esito registra(std::string_view schema) = 0;
};

// ------------------------------------------------------------------ notifications

/// The plain notification used when the client's own toast cannot be shown.
class Notificatore {
public:
    virtual ~Notificatore() = default;
    virtual Esito mostra(const std::string& titolo, const std::string& corpo) = 0;
};

// ------------------------------------------------------------------ opener

/// Opens a URL or a folder with the system's handler (never through a command line).
class Apritore {
public:
    virtual ~Apritore() = default;
    virtual Esito apri_url(const std::string& url) = 0;
    virtual Esito apri_percorso(const std::filesystem::path& percorso) = 0;
};

// ------------------------------------------------------------------ global shortcuts

/// A key combination: modifiers and a physical key code of the UI Events standard
/// ("KeyM", "Digit1", "F5", ...).
struct Scorciatoia {
    enum Modificatore : std::uint8_t { Ctrl = 1, Alt = 2, Shift = 4, Super = 8 };
    std::uint8_t modificatori = 0;
    std::string codice;

    /// Parses "ctrl+alt+KeyM" (modifier names in any case: ctrl/control, alt/option,
    /// shift, super/meta/cmd; the key code last); none when it does not parse.
    static std::optional<Scorciatoia> analizza(std::string_view testo);
    /// The canonical text, modifiers in the order ctrl, alt, shift, super.
    std::string testo() const;
    bool operator==(const Scorciatoia&) const = default;
};

enum class StatoTasto { Premuto, Rilasciato };

using GestoreScorciatoie = std::function<void(const AppHandle&, const Scorciatoia&, StatoTasto)>;

class ScorciatoieGlobali {
public:
    virtual ~ScorciatoieGlobali() = default;
    /// Fails when the combination cannot be grabbed (another program holds it).
    virtual Esito registra(const Scorciatoia& scorciatoia) = 0;
    virtual Esito annulla(const Scorciatoia& scorciatoia) = 0;
    virtual Esito annulla_tutte() = 0;
    virtual std::vector<Scorciatoia> registrate() const = 0;
};

// ------------------------------------------------------------------ autostart

/// Settings of the autostart plugin: the arguments the program is started with at
/// login, and the name it is entered under (none: the application's own).
struct ImpostazioniAvvioAutomatico {
    std::vector<std::string> argomenti;
    std::optional<std::string> nome_applicazione;
};

// ------------------------------------------------------------------ tray

struct EventoTray {
    enum class Tipo { Click, DoppioClick, Entrata, Movimento, Uscita };
    enum class Pulsante { Sinistro, Destro, Centrale };
    enum class StatoPulsante { Premuto, Rilasciato };
    Tipo tipo = Tipo::Click;
    Pulsante pulsante = Pulsante::Sinistro;
    StatoPulsante stato = StatoPulsante::Rilasciato;
    /// Pointer position in physical screen pixels.
    double x = 0;
    double y = 0;
};

/// An entry of the icon's own menu: an id given back when it is chosen and the label
/// shown. An entry with neither is a separator.
struct VoceMenuTray {
    std::string id;
    std::string etichetta;
    bool operator==(const VoceMenuTray&) const = default;
};

/// An entry of the icon's own menu was chosen.
struct SceltaMenuTray {
    std::string id;
    /// The pointer in physical screen pixels when the entry was chosen; none when
    /// the platform cannot read it.
    std::optional<PosizioneFisica> puntatore;
};

using GestoreEventiTray = std::function<void(const AppHandle&, const EventoTray&)>;
using GestoreMenuTray = std::function<void(const AppHandle&, const SceltaMenuTray&)>;

struct ImpostazioniTray {
    std::string id;
    std::optional<util::ImmagineRgba> icona;
    std::string tooltip;
    bool menu_con_click_sinistro = false;
    /// The icon's own menu, for the tray hosts that show an item's menu themselves
    /// instead of reporting a right click; empty: the icon has no menu.
    std::vector<VoceMenuTray> menu;
    GestoreMenuTray su_menu;
    GestoreEventiTray su_evento;
};

/// A tray icon. Its setters may be called from any thread.
class IconaTray {
public:
    virtual ~IconaTray() = default;
    virtual const std::string& id() const = 0;
    virtual Esito imposta_tooltip(const std::string& tooltip) = 0;
    /// none removes the image.
    virtual Esito imposta_icona(std::optional<util::ImmagineRgba> icona) = 0;
    virtual std::string tooltip() const = 0;
    /// Something on the desktop shows the icon now (a tray host took it). False
    /// while no host is there to show it, so the icon is no way back to the client.
    virtual bool host_presente() const = 0;
};

}  // namespace lumora::shell
