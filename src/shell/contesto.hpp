#pragma once
// The application context: everything the client knows about itself before it reads
// any file. The client builds it once at start-up and hands it to the shell, which
// owns it for the whole run and only reads it afterwards (from any thread).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/immagine.hpp"
#include "util/json.hpp"

namespace lumora::shell {

/// A semantic version "MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD.METADATA]".
/// Ordered by version precedence: numbers first, a version with a pre-release sorts
/// before the same version without one, pre-release identifiers compare one by one
/// (numeric ones as numbers and below alphanumeric ones, which compare as ASCII), and
/// build metadata plays no part. Equality (==) also compares the build metadata, so
/// "1.0.0+a" and "1.0.0+b" are equivalent in order but not equal.
struct Versione {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  ///< dot-separated identifiers, without the '-'; empty if none
    std::string build;        ///< dot-separated identifiers, without the '+'; empty if none

    /// Parses the full form; none when `testo` is not a valid semantic version
    /// (leading zeros, empty identifiers, characters outside [0-9A-Za-z-], numbers
    /// that do not fit 64 bits, surrounding blanks...).
    static std::optional<Versione> analizza(std::string_view testo);

    /// The text form, e.g. "0.6.5" or "1.0.0-rc.1+build.5".
    std::string testo() const;

    friend std::weak_ordering operator<=>(const Versione& a, const Versione& b);
    friend bool operator==(const Versione& a, const Versione& b) = default;
};

/// The package information.
struct InfoPacchetto {
    std::string nome;
    Versione versione;
    std::string autori;
    std::string descrizione;
    std::string nome_breve;
};

/// The application's own settings.
struct ConfigurazioneApp {
    std::string nome_prodotto;
    std::string versione;        ///< the version as text
    std::string identificatore;  ///< reverse-domain identifier; names the data folder
    std::string cartella_avvio;  ///< folder of the embedded pages, relative to the configuration
    std::vector<std::string> icone;  ///< bundle icon paths, in order
    /// Plugin name -> its settings, members in insertion order.
    util::JsonOrdinato impostazioni_plugin = util::JsonOrdinato::object();
};

/// The embedded local pages: key (a path with a leading slash, "/index.html") ->
/// the page's bytes compressed with Brotli. Each lookup decodes into a new buffer
/// that belongs to the caller; nothing decoded is kept. A build with
/// LUMORA_PAGINE_NON_COMPRESSE defined (the Windows build) stores the pages as they
/// are, and each lookup returns a copy of them.
class TabellaRisorse {
public:
    /// Adds (or replaces) the page `chiave` with its Brotli-compressed bytes.
    void aggiungi(std::string chiave, std::string compressi);

    /// The decoded bytes of the page `chiave`; none for a key that is not in the
    /// table (keys match exactly) or for stored bytes that do not decode.
    std::optional<std::string> cerca(std::string_view chiave) const;

    /// The keys, in key order.
    std::vector<std::string> chiavi() const;
    std::size_t dimensione() const { return voci_.size(); }
    /// The stored (compressed) bytes of `chiave`, none when absent.
    std::optional<std::string_view> compressi(std::string_view chiave) const;

private:
    std::map<std::string, std::string, std::less<>> voci_;
};

/// One permission of a manifest.
struct Permesso {
    std::string identificatore;
    std::vector<std::string> consentiti;  ///< commands allowed
    std::vector<std::string> negati;      ///< commands denied

    friend bool operator==(const Permesso&, const Permesso&) = default;
};

/// Manifest key -> its permissions.
using ManifestiPermessi = std::map<std::string, std::vector<Permesso>, std::less<>>;

/// Origin of a grant: the pages the shell serves itself (its own scheme).
struct OrigineLocale {
    friend bool operator==(const OrigineLocale&, const OrigineLocale&) = default;
};

/// Origin of a grant: the remote pages matched by one URL pattern of the form
/// "https://" + host + "/*" (host possibly with ":port"). Read as a URL pattern,
/// that text fixes the scheme to https, the hostname to the host exactly and the
/// port to the given one (none given: the default port only); the path "/*" takes
/// any path, and username, password, query and fragment are not constrained.
/// A text of any other shape gives a pattern that matches nothing.
class ModelloUrl {
public:
    explicit ModelloUrl(std::string testo);

    const std::string& testo() const { return testo_; }
    /// Whether the text had the accepted shape.
    bool valido() const { return valido_; }
    /// The canonical hostname and port ("" for the default port) the pattern requires.
    const std::string& hostname() const { return hostname_; }
    const std::string& porta() const { return porta_; }

    /// Whether the page at `url` (an absolute URL text) matches.
    bool corrisponde(std::string_view url) const;

    friend bool operator==(const ModelloUrl& a, const ModelloUrl& b) {
        return a.testo_ == b.testo_;
    }

private:
    std::string testo_;
    bool valido_ = false;
    std::string hostname_;
    std::string porta_;
};

using OrigineConcessione = std::variant<OrigineLocale, ModelloUrl>;

/// One entry of the command table: who may call the command.
struct Concessione {
    std::vector<std::string> finestre;  ///< window-label glob patterns
    std::vector<std::string> webview;   ///< webview-label glob patterns
    OrigineConcessione origine;

    friend bool operator==(const Concessione&, const Concessione&) = default;
};

/// Command name -> its entries, ordered by command name.
using TabellaCapacita = std::map<std::string, std::vector<Concessione>, std::less<>>;

/// The longest arguments a page's call may carry, counted in UTF-16 code units (the
/// length of a JavaScript string) of the call's text after its command name, and the
/// text the call is refused with beyond it.
struct LimiteChiamata {
    std::size_t unita = 0;
    std::string rifiuto;
};

/// The bound of every command without one of its own: 4 Mi code units.
inline constexpr std::size_t LIMITE_CHIAMATA_PREDEFINITO = std::size_t{4} * 1024 * 1024;

/// The whole context.
struct ContestoApp {
    ConfigurazioneApp configurazione;
    TabellaRisorse tabella_risorse;
    /// The application icon for the windows and the tray; none when it could not be loaded.
    std::optional<util::ImmagineRgba> icona_predefinita;
    InfoPacchetto pacchetto;
    ManifestiPermessi manifesti;
    TabellaCapacita tabella_capacita;
    /// Commands refused by a deny rule, checked before `tabella_capacita`.
    TabellaCapacita comandi_negati;
    /// Page key of `tabella_risorse` ("/index.html") -> the one outside origin
    /// ("https://host[:port]") that the page may fetch from; pages without an entry
    /// fetch from nowhere but their own scheme.
    std::map<std::string, std::string, std::less<>> connessioni_pagine;
    /// Commands whose calls may be longer (or must be shorter) than
    /// `limite_chiamata_predefinito`, with their own bound and refusal.
    std::map<std::string, LimiteChiamata, std::less<>> limiti_chiamata;
    std::size_t limite_chiamata_predefinito = LIMITE_CHIAMATA_PREDEFINITO;
};

/// The bound of `comando`'s calls: its own, or the default one with the shell's text
/// "invalid args for command `X`: call longer than N characters".
LimiteChiamata limite_chiamata(const ContestoApp& contesto, std::string_view comando);

}  // namespace lumora::shell
