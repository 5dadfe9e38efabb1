#include "lib/collegamenti.hpp"

#include "lib/kiosk.hpp"
#include "base/principale.hpp"
#include "media/lettore.hpp"
#include "notifiche/notifiche.hpp"
#include "util/diagnostica.hpp"
#include "util/json.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace lumora {

namespace {

constexpr std::string_view VETRINA = "/vetrina/";
constexpr std::string_view VETRINA_CONDIVIDI = "/vetrina/?condividi=";
constexpr std::string_view TITOLO_CONDIVISIONE = "Contenuto ricevuto";
constexpr std::string_view CORPO_SENZA_TESTO = "Apri dalla condivisione di Windows.";
/// Characters of the shared text shown in the notification.
constexpr std::size_t MASSIMO_TESTO_NOTIFICA = 120;

bool e_collegamento(std::string_view testo) {
    return testo.size() >= PREFISSO_COLLEGAMENTO.size() && testo.starts_with(PREFISSO_COLLEGAMENTO);
}

/// A link no longer than MASSIMO_COLLEGAMENTO. A link comes from other programs; a
/// huge one would travel on into navigation, the notification and the activity list.
bool lunghezza_accettata(std::string_view testo) {
    return testo.size() <= MASSIMO_COLLEGAMENTO;
}

std::string_view senza_barre_iniziali(std::string_view testo) {
    while (!testo.empty() && testo.front() == '/') testo.remove_prefix(1);
    return testo;
}

std::string_view senza_barre_finali(std::string_view testo) {
    while (!testo.empty() && testo.back() == '/') testo.remove_suffix(1);
    return testo;
}

int valore_esadecimale(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The path of `url` followed by its query with the "?" (a present but empty query
/// gives a lone "?"); scheme, host and fragment are left out.
std::string percorso_e_query(const util::Url& url) {
    // In the serialized form a "?" or "#" before the query can only be percent-encoded
    // (path and user-info encode them, a host cannot hold them), so the first "#" starts
    // the fragment and the first "?" before it starts the query.
    const std::string href = url.href();
    const std::string senza_frammento = href.substr(0, href.find('#'));
    const auto inizio_query = senza_frammento.find('?');
    std::string risultato = url.pathname();
    if (inizio_query != std::string::npos) risultato += senza_frammento.substr(inizio_query);
    return risultato;
}

/// The route of a share link: opens its destination on the site, then tells the user.
void condividi(const shell::AppHandle& app, std::string_view resto) {
    const auto punto_domanda = resto.find('?');
    const std::string_view query = punto_domanda == std::string_view::npos
                                       ? std::string_view{}
                                       : resto.substr(punto_domanda + 1);
    const Condivisione condivisione = analizza_condivisione(query);
    naviga_principale(app, condivisione.destinazione);
    const std::string corpo =
        condivisione.testo.empty()
            ? std::string(CORPO_SENZA_TESTO)
            : util::taglia_caratteri(condivisione.testo, MASSIMO_TESTO_NOTIFICA);
    accoda_notifica(app, std::string(TITOLO_CONDIVISIONE), corpo, condivisione.destinazione,
                    "sistema", "");
}

}  // namespace

std::optional<std::string> collegamento_da_argomenti(const std::vector<std::string>& argomenti) {
    for (const auto& argomento : argomenti) {
        if (e_collegamento(argomento)) return argomento;
    }
    return std::nullopt;
}

void su_seconda_istanza(const shell::AppHandle& app, const std::vector<std::string>& argomenti,
                        const std::string& /*cartella*/) {
    mostra_principale(app);
    if (const auto collegamento = collegamento_da_argomenti(argomenti))
        gestisci_collegamento(app, *collegamento);
}

void su_nuovo_collegamento(const shell::AppHandle& app, const std::string& payload) {
    // Strict JSON: one value with white space around it and nothing else.
    const auto letto = util::leggi_json(payload);
    if (!letto || !letto->is_array()) return;
    const util::Json& valore = *letto;
    std::optional<std::string> primo;
    for (const auto& elemento : valore) {
        if (!elemento.is_string()) return;
        if (!lunghezza_accettata(elemento.get_ref<const std::string&>())) return;
        const auto url = util::Url::analizza(elemento.get_ref<const std::string&>());
        if (!url) return;
        if (!primo) primo = url->href();
    }
    if (primo) gestisci_collegamento(app, *primo);
}

void gestisci_collegamento(const shell::AppHandle& app, const std::string& collegamento) {
    if (!e_collegamento(collegamento) || !lunghezza_accettata(collegamento)) return;
    const std::string_view resto =
        senza_barre_iniziali(std::string_view(collegamento).substr(PREFISSO_COLLEGAMENTO.size()));

    if (resto == "kiosk" || resto.starts_with("kiosk?")) {
        imposta_kiosk(app, true);
        return;
    }
    if (resto.starts_with("share")) {
        condividi(app, resto);
        return;
    }

    const std::string_view p = senza_barre_finali(resto);
    if (p == "discord") {
        util::segnala_se_fallito(apri_invito_discord(app), "Discord invitation");
    } else if (p == "azione/mute") {
        commuta_muto(app);
    } else if (p == "azione/musica") {
        commuta_riproduzione(app);
    } else if (p == "azione/lettore") {
        mostra_lettore(app);
    } else {
        // Any other path is a page of the site: naviga_principale keeps it on the site.
        naviga_principale(app, "/" + std::string(p));
    }
}

std::string decodifica_valore(std::string_view valore) {
    std::string byte;
    byte.reserve(valore.size());
    for (std::size_t i = 0; i < valore.size(); ++i) {
        const char c = valore[i];
        if (c == '+') {
            byte.push_back(' ');
        } else if (c == '%' && i + 2 < valore.size() && valore_esadecimale(valore[i + 1]) >= 0 &&
                   valore_esadecimale(valore[i + 2]) >= 0) {
            byte.push_back(static_cast<char>(valore_esadecimale(valore[i + 1]) * 16 +
                                             valore_esadecimale(valore[i + 2])));
            i += 2;
        } else {
            byte.push_back(c);
        }
    }
    return util::rendi_valido_utf8(byte);
}

Condivisione analizza_condivisione(std::string_view query) {
    std::string testo;
    std::string url_condiviso;
    while (true) {
        const auto fine = query.find('&');
        const std::string_view pezzo = query.substr(0, fine);
        if (const auto uguale = pezzo.find('='); uguale != std::string_view::npos) {
            const std::string_view chiave = pezzo.substr(0, uguale);
            if (chiave == "title" || chiave == "text") {
                testo = decodifica_valore(pezzo.substr(uguale + 1));
            } else if (chiave == "url") {
                url_condiviso = decodifica_valore(pezzo.substr(uguale + 1));
            }
        }
        if (fine == std::string_view::npos) break;
        query.remove_prefix(fine + 1);
    }

    Condivisione risultato;
    risultato.testo = testo;
    const auto url = util::Url::analizza(url_condiviso);
    if (url && url->ha_host() && dominio_proprio(url->hostname())) {
        // Only the path and the query are kept: the page opens on the site's own origin.
        risultato.destinazione = percorso_e_query(url.valore());
    } else if (!url_condiviso.empty()) {
        risultato.destinazione = std::string(VETRINA_CONDIVIDI) + codifica_percento(url_condiviso);
    } else if (!testo.empty()) {
        risultato.destinazione = std::string(VETRINA_CONDIVIDI) + codifica_percento(testo);
    } else {
        risultato.destinazione = std::string(VETRINA);
    }
    return risultato;
}

}  // namespace lumora
