/*
 * Builds the scripts injected into the main window by filling JavaScript templates embedded in the
 * program, and decides which addresses that window may show. Each script passes through componi,
 * with text values first turned into literals by stringa_json; the bridge and the title bar with
 * the site's logo are built on first use and kept. A refused http or https address may still reach
 * the system opener, once a user action and the rate limit have been checked. The title bar is
 * evaluated both by the page-load hook and by a chain of timers, so a page can receive it more
 * than once.
 */
#include "lib/pagina.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "base/principale.hpp"
#include "lib/script/incorporati.hpp"
#include "shell/nucleo.hpp"
#include "shell/servizi.hpp"
#include "util/diagnostica.hpp"
#include "util/json.hpp"

namespace lumora {

namespace {

// Ties the two shell constants together at compile time: what follows the scheme's length in the
// origin must be exactly "://localhost". A change to only one of them that breaks this stops the
// build.
static_assert(std::string_view(shell::ORIGINE_LOCALE)
                      .substr(std::string_view(shell::SCHEMA_LOCALE).size()) == "://localhost",
              "the local pages' host");

/// The text of an embedded script, without the file's final line break.
std::string_view testo_script(const unsigned char* byte, std::size_t dimensione) {
    // A view, not a copy: it stays valid only as long as the embedded bytes do.
    std::string_view testo(reinterpret_cast<const char*>(byte), dimensione);
    while (!testo.empty() && (testo.back() == '\n' || testo.back() == '\r')) testo.remove_suffix(1);
    return testo;
}

/// Fills the placeholders of `modello` in one pass from left to right: a value is
/// never searched again, so a value that looks like a placeholder stays as it is.
/// Every value must be a complete JavaScript literal made by the caller.
std::string componi(std::string_view modello,
                    std::initializer_list<std::pair<std::string_view, std::string>> valori) {
    std::string risultato;
    risultato.reserve(modello.size() + 256);
    std::size_t i = 0;
    while (i < modello.size()) {
        const std::size_t inizio = modello.find("__LUMORA_", i);
        if (inizio == std::string_view::npos) break;
        // The first name in the list that matches at this position wins, so no placeholder name
        // may be the beginning of a later one.
        const auto trovato = std::find_if(valori.begin(), valori.end(), [&](const auto& v) {
            return modello.substr(inizio, v.first.size()) == v.first;
        });
        // An unknown marker stays in the text. Copying up to and including its first underscore
        // moves the search past it: in "a__LUMORA_X" the marker starts at 1, "a_" is copied and
        // the search resumes at 2. Without that step the loop would find the same marker forever.
        if (trovato == valori.end()) {
            risultato.append(modello.substr(i, inizio + 1 - i));
            i = inizio + 1;
            continue;
        }
        risultato.append(modello.substr(i, inizio - i));
        risultato.append(trovato->second);
        i = inizio + trovato->first.size();
    }
    risultato.append(modello.substr(std::min(i, modello.size())));
    return risultato;
}

// A JavaScript array literal of strings; an empty span gives "[]".
std::string elenco_json(std::span<const std::string> testi) {
    std::string elenco = "[";
    for (std::size_t i = 0; i < testi.size(); ++i) {
        if (i > 0) elenco += ',';
        elenco += util::stringa_json(testi[i]);
    }
    return elenco + "]";
}

/// `dominio` without a ":port" suffix.
std::string_view senza_porta(std::string_view dominio) {
    // Only a non-empty, all-digit tail counts as a port: "a.it:8443" becomes "a.it", while "a.it:"
    // and "a:b" come back whole.
    const std::size_t due_punti = dominio.rfind(':');
    if (due_punti == std::string_view::npos || due_punti + 1 == dominio.size()) return dominio;
    const std::string_view porta = dominio.substr(due_punti + 1);
    const bool cifre =
        std::all_of(porta.begin(), porta.end(), [](char c) { return c >= '0' && c <= '9'; });
    return cifre ? dominio.substr(0, due_punti) : dominio;
}

/// The outside addresses handed to the system lately, so that a burst of them is cut
/// short: a page's loop of refused navigations must not flood the desktop with
/// browser windows.
class LimiteAperture {
public:
    /// Whether one more may go now; counts it when it may.
    bool concedi(util::IstanteMonotono adesso) {
        std::lock_guard lock(mutex_);
        // A sliding window, not fixed slots. With 2 grants per 1000 ms, given at 0 and 400, a
        // request at 900 is refused; at 1000 the first grant has aged out and the request passes.
        // Refused requests are not recorded, so a steady loop does not prolong its own block.
        while (!concesse_.empty() && adesso - concesse_.front() >= INTERVALLO_APERTURE_ESTERNE)
            concesse_.pop_front();
        if (concesse_.size() >= APERTURE_ESTERNE_MASSIME) return false;
        concesse_.push_back(adesso);
        return true;
    }

private:
    std::mutex mutex_;
    std::deque<util::IstanteMonotono> concesse_;
};

bool sottodominio_o_uguale(std::string_view host, std::string_view dominio) {
    if (host == dominio) return true;
    // The character before the suffix must be a dot: "cdn.discord.com" matches, "notdiscord.com"
    // does not. The strict size test comes first and keeps the index in range.
    return host.size() > dominio.size() && host.ends_with(dominio) &&
           host[host.size() - dominio.size() - 1] == '.';
}

}  // namespace

std::vector<std::string> domini_ponte(std::span<const std::string_view> domini) {
    std::vector<std::string> risultato;
    const auto aggiungi = [&](std::string_view d) {
        if (!d.empty() && std::find(risultato.begin(), risultato.end(), d) == risultato.end()) {
            risultato.emplace_back(d);
        }
    };
    for (const auto d : domini) aggiungi(senza_porta(d));
    // The fourth name can be derived only from exactly three domains, in the order main, second,
    // third.
    if (domini.size() != 3) return risultato;

    const std::string_view principale = senza_porta(domini[0]);
    const std::string_view secondo = senza_porta(domini[1]);
    const std::string_view terzo = senza_porta(domini[2]);
    // terzo = nome1 + "." + tld2, principale = nome1 + "." + tld1, secondo = nome2 + "." + tld2.
    for (std::size_t punto = terzo.find('.'); punto != std::string_view::npos;
         punto = terzo.find('.', punto + 1)) {
        // Each dot of the third domain is tried as the border between name and ending, since
        // either may contain dots. With "a.b.it", "c.com" and "a.b.com", the first dot gives "a"
        // and "b.com", which "c.com" does not end with; the second gives "a.b" and "com", so "c"
        // and "it" follow and "c.it" is added.
        const std::string_view nome1 = terzo.substr(0, punto);
        const std::string_view tld2 = terzo.substr(punto + 1);
        if (nome1.empty() || tld2.empty()) continue;
        // The size test guards the index below and also ensures that something is left after the
        // dot for tld1; the test on the second domain does the same for nome2.
        if (principale.size() <= nome1.size() + 1 || !principale.starts_with(nome1) ||
            principale[nome1.size()] != '.') {
            continue;
        }
        if (secondo.size() <= tld2.size() + 1 || !secondo.ends_with(tld2) ||
            secondo[secondo.size() - tld2.size() - 1] != '.') {
            continue;
        }
        const std::string_view tld1 = principale.substr(nome1.size() + 1);
        const std::string_view nome2 = secondo.substr(0, secondo.size() - tld2.size() - 1);
        aggiungi(std::string(nome2) + "." + std::string(tld1));
        break;
    }
    return risultato;
}

std::vector<std::string> domini_ponte() {
    return domini_ponte(configurazione::DOMINI_PRODOTTO);
}

std::string script_ponte_sito(std::span<const std::string> domini) {
    return componi(testo_script(script::PONTE_SITO, script::PONTE_SITO_DIMENSIONE),
                   {
                       {"__LUMORA_DOMINI__", elenco_json(domini)},
                       {"__LUMORA_HOST_DISCORD__", util::stringa_json(HOST_DISCORD)},
                       {"__LUMORA_PROTOCOLLO_SHELL__",
                        util::stringa_json(std::string(shell::SCHEMA_LOCALE) + ":")},
                   });
}

const std::string& script_ponte_sito() {
    // Initialised once, even with concurrent first calls; later calls return the same string.
    static const std::string testo = script_ponte_sito(domini_ponte());
    return testo;
}

std::string script_globali_desktop(bool kiosk, std::string_view versione) {
    return componi(testo_script(script::GLOBALI_DESKTOP, script::GLOBALI_DESKTOP_DIMENSIONE),
                   {
                       {"__LUMORA_VERSIONE__", util::stringa_json(versione)},
                       {"__LUMORA_OS__", util::stringa_json(SISTEMA_PAGINE)},
                       {"__LUMORA_KIOSK__", kiosk ? "true" : "false"},
                   });
}

std::string script_globali_pagina(std::string_view versione) {
    return componi(testo_script(script::GLOBALI_PAGINA, script::GLOBALI_PAGINA_DIMENSIONE),
                   {
                       {"__LUMORA_VERSIONE__", util::stringa_json(versione)},
                       {"__LUMORA_OS__", util::stringa_json(SISTEMA_PAGINE)},
                   });
}

std::string script_barra_titolo(std::string_view url_logo) {
    return componi(testo_script(script::BARRA_TITOLO, script::BARRA_TITOLO_DIMENSIONE),
                   {{"__LUMORA_LOGO__", util::stringa_json(url_logo)}});
}

const std::string& script_barra_titolo() {
    static const std::string testo = script_barra_titolo(std::string(configurazione::URL_SITO) +
                                                         std::string(PERCORSO_LOGO_BARRA));
    return testo;
}

bool navigazione_consentita(const util::Url& url) {
    const std::string& schema = url.scheme();
    if (schema == shell::SCHEMA_LOCALE) return true;
    // Hostless URLs are settled here, so the host tests below always have a name to work on.
    if (!url.ha_host()) return schema == "blob" || schema == "data";
    const std::string host = url.hostname();
    // Plain http is refused even for a product domain. The port plays no part, as only the host
    // name is compared.
    if (schema == "https") {
        if (dominio_proprio(host)) return true;
        if (sottodominio_o_uguale(host, HOST_DISCORD)) {
            const std::string percorso = url.pathname();
            for (const auto prefisso : PERCORSI_ACCESSO_DISCORD) {
                if (percorso.starts_with(prefisso)) return true;
            }
        }
    }
    return schema == "blob" || schema == "data";
}

std::vector<std::string> origini_navigazione() {
    std::vector<std::string> origini;
    // Two entries per domain, one for the host itself and one for its subdomains. For Discord this
    // list is wider than the filter: it cannot express paths, so the sign-in prefixes are checked
    // only in navigazione_consentita.
    const auto aggiungi = [&](std::string_view dominio) {
        origini.push_back("https://" + std::string(dominio) + ":*");
        origini.push_back("https://*." + std::string(dominio) + ":*");
    };
    for (const std::string_view dominio : configurazione::DOMINI_PRODOTTO) aggiungi(dominio);
    aggiungi(HOST_DISCORD);
    return origini;
}

shell::FiltroNavigazione filtro_navigazione(const shell::AppHandle& app) {
    // The window keeps its filter and the application keeps its windows: a weak
    // handle, so that the two do not keep each other alive.
    auto limite = std::make_shared<LimiteAperture>();
    // The limiter is held by shared pointer, so copies of this filter count against the same
    // limit.
    return [applicazione = app.debole(), limite](const util::Url& url,
                                                 const shell::AttivazioneUtente& azione) {
        if (navigazione_consentita(url)) return true;
        if (url.scheme() == "http" || url.scheme() == "https") {
            if (const shell::AppHandle viva = applicazione.forte(); viva.valido()) {
                auto* apritore = viva.stato<shell::Apritore>();
                // One address per action of the user; none without one.
                if (apritore && azione.usa() && limite->concedi(viva.orologio().monotono()))
                    util::segnala_se_fallito(apritore->apri_url(url.href()), "link");
            }
        }
        return false;
    };
}

void su_caricamento_pagina(const shell::FinestraPtr& finestra, shell::FaseCaricamento fase,
                           const std::string& /*url*/) {
    // The null test must precede the label. The scripts are evaluated again after each load
    // because a new document does not keep the globals of the previous one.
    if (fase != shell::FaseCaricamento::Finito || !finestra || finestra->etichetta() != "main")
        return;
    // A window operation fails only on a window already gone: nothing to inject into.
    (void)finestra->eval(script_ponte_sito());
    (void)finestra->eval(script_globali_pagina());
    (void)finestra->eval(script_barra_titolo());
}

namespace {

/// One evaluation after the interval, then the next one armed while `restanti` lasts.
shell::Esito arma_reiniezione(const shell::AppHandle& app, shell::FinestraPtr finestra,
                              int restanti) {
    // Each timer arms the next only after firing, so a chain has at most one pending. The count
    // includes the current evaluation: starting from 20, the last runs with restanti at 1, about
    // 10 seconds after the start. The closure is mutable so that the window handle can be moved on
    // to the next timer.
    return app.dopo(INTERVALLO_REINIEZIONE,
                    [app, finestra = std::move(finestra), restanti]() mutable {
                        if (finestra) (void)finestra->eval(script_barra_titolo());  // may be gone
                        // The runtime refuses a timer only while the application closes: nothing to
                        // redo then.
                        if (restanti > 1)
                            (void)arma_reiniezione(app, std::move(finestra), restanti - 1);
                    });
}

}  // namespace

shell::Esito reinietta_barra_titolo(const shell::AppHandle& app, shell::FinestraPtr finestra) {
    // Nothing is evaluated before the first interval ends, and the result covers only the arming
    // of that first timer.
    return arma_reiniezione(app, std::move(finestra), REINIEZIONI_BARRA);
}

}  // namespace lumora
