#include "base/principale.hpp"

#include <algorithm>

#include "configurazione/impostazioni.hpp"
#include "base/stato_cliente.hpp"
#include "preferenze/preferenze_app.hpp"
#include "shell/servizi.hpp"
#include "sistema/barra_applicazioni.hpp"
#include "util/diagnostica.hpp"
#include "util/url.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.

namespace lumora {

namespace {

constexpr std::string_view PREFISSO_STORE = "ms-windows-store://pdp/?productid=";

/// Switches the site's rest mode in the main window (the hook is a no-op where the
/// bridge script is absent).
void segnala_riposo(const shell::AppHandle& app, bool riposo) {
    auto principale = app.finestra("main");
    if (!principale) return;
    (void)principale->eval(std::string("window.__kxAppRest && window.__kxAppRest(") +
                           (riposo ? "true" : "false") + ")");
}

/// Opens `url` with the system's handler; nothing without the opener.
util::Esito apri_con_sistema(const shell::AppHandle& app, const std::string& url) {
    auto* apritore = app.stato<shell::Apritore>();
    if (apritore == nullptr) return {};
    return apritore->apri_url(url);
}

/// The site's origin as the URL parser writes it; none when URL_SITO does not parse.
std::optional<std::string> origine_sito() {
    const auto sito = util::Url::analizza(configurazione::URL_SITO);
    if (!sito) return std::nullopt;
    return sito->origin();
}

}  // namespace

bool kiosk_attivo(const shell::AppHandle& app) {
    if (stato_cliente(app).kiosk.load(std::memory_order_relaxed)) return true;
    if (leggi_preferenze(app).kiosk) return true;
    const auto& argomenti = app.argomenti();
    return std::find(argomenti.begin(), argomenti.end(), "--kiosk") != argomenti.end();
}

void mostra_principale(const shell::AppHandle& app) {
    if (auto principale = app.finestra("main")) {
        if (!kiosk_attivo(app)) (void)principale->imposta_schermo_intero(false);
        (void)principale->ripristina();
        (void)principale->mostra();
        // Focusing also raises the window and asks the window manager for the foreground.
        (void)principale->metti_a_fuoco();
        // Windows hands the foreground only on request: raise the native window too.
        if (const auto maniglia = principale->maniglia_nativa(); maniglia != 0)
            (void)sistema::barra_applicazioni().porta_in_primo_piano(maniglia);
    }
    segnala_riposo(app, false);
}

void nascondi_principale(const shell::AppHandle& app) {
    if (auto principale = app.finestra("main")) (void)principale->nascondi();
    segnala_riposo(app, true);
}

void naviga_principale(const shell::AppHandle& app, const std::string& percorso) {
    if (percorso == "store:") {
        util::segnala_se_fallito(apri_pagina_store(app), "Store page");
        return;
    }
    const std::string assoluto =
        (!percorso.empty() && percorso.front() == '/') ? percorso : "/" + percorso;
    // The address is the site's origin and the path joined as text, then parsed whole:
    // it is never resolved against a base. As a last guard, an address that would
    // leave the site's origin is not loaded.
    const auto url = util::Url::analizza(std::string(configurazione::URL_SITO) + assoluto);
    const auto origine = origine_sito();
    if (auto principale = app.finestra("main");
        principale && url && origine && url->origin() == *origine) {
        (void)principale->naviga(url->href());
    }
    mostra_principale(app);
}

util::Esito apri_invito_discord(const shell::AppHandle& app) {
    return apri_con_sistema(app, std::string(configurazione::URL_INVITO_DISCORD));
}

util::Esito apri_pagina_store(const shell::AppHandle& app) {
    return apri_con_sistema(
        app, std::string(PREFISSO_STORE) + std::string(configurazione::ID_PRODOTTO_STORE));
}

bool dominio_proprio(std::string_view host) {
    for (const std::string_view dominio : configurazione::DOMINI_PRODOTTO) {
        if (host == dominio) return true;
        if (host.size() > dominio.size() && host.ends_with(dominio) &&
            host[host.size() - dominio.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

std::string codifica_percento(std::string_view testo) {
    static constexpr char CIFRE[] = "0123456789ABCDEF";
    std::string codificato;
    codificato.reserve(testo.size());
    for (const char carattere : testo) {
        const auto byte = static_cast<unsigned char>(carattere);
        const bool non_riservato = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                   (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                   byte == '_' || byte == '~';
        if (non_riservato) {
            codificato.push_back(carattere);
        } else {
            codificato.push_back('%');
            codificato.push_back(CIFRE[byte >> 4]);
            codificato.push_back(CIFRE[byte & 0x0F]);
        }
    }
    return codificato;
}

}  // namespace lumora
