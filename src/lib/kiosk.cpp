#include "lib/kiosk.hpp"

#include <mutex>

#include "barra/barra.hpp"
#include "configurazione/impostazioni.hpp"
#include "lib/azioni.hpp"
#include "base/stato_cliente.hpp"
#include "preferenze/preferenze_app.hpp"
#include "util/url.hpp"

// Window operations fail only once the window is gone or the application has ended;
// their outcomes are dropped here, as nothing is left to act on.

namespace lumora {

namespace {

/// The kiosk page: the site's origin, the kiosk path (a "/"-path, else "/") and the
/// mode parameter, joined as text and parsed. None when it does not parse or would
/// leave the site.
std::optional<std::string> url_kiosk(const Preferenze& preferenze) {
    const std::string percorso =
        (!preferenze.kiosk_path.empty() && preferenze.kiosk_path.front() == '/')
            ? preferenze.kiosk_path
            : "/";
    const char* suffisso = percorso.find('?') != std::string::npos ? "&app=kiosk" : "?app=kiosk";
    const auto url =
        util::Url::analizza(std::string(configurazione::URL_SITO) + percorso + suffisso);
    const auto sito = util::Url::analizza(configurazione::URL_SITO);
    if (!url || !sito || url->origin() != sito->origin()) return std::nullopt;
    return url->href();
}

}  // namespace

std::string js_riposo(bool riposo) {
    return std::string("window.__kxAppRest && window.__kxAppRest(") + (riposo ? "true" : "false") +
           ")";
}

void segnala_riposo(const shell::AppHandle& app, bool riposo) {
    if (auto principale = app.finestra("main")) (void)principale->eval(js_riposo(riposo));
}

void imposta_kiosk(const shell::AppHandle& app, bool on) {
    stato_cliente(app).kiosk.store(on, std::memory_order_relaxed);

    if (auto* gestite = app.stato<PreferenzeGestite>()) {
        {
            std::lock_guard lock(gestite->mutex);
            gestite->valore.kiosk = on;
        }
        salva_preferenze_cambiate(app);
    }

    if (auto principale = app.finestra("main")) {
        (void)principale->imposta_schermo_intero(on);
        (void)principale->imposta_nella_barra(!on);
        if (on) {
            if (const auto url = url_kiosk(leggi_preferenze(app))) (void)principale->naviga(*url);
            (void)principale->mostra();
            (void)principale->metti_a_fuoco();
        }
    }

    aggiorna_tray(app);
}

bool film_pip_aperto(const shell::AppHandle& app) {
    auto film = app.finestra("film-pip");
    if (!film) return false;
    const auto visibile = film->visibile();
    return visibile.ok() ? visibile.valore() : true;
}

void chiudi_finestra_film_pip(const shell::AppHandle& app) {
    if (auto film = app.finestra("film-pip")) (void)film->chiudi();
}

}  // namespace lumora
