/*
 * Turns the last page, an optional track and a start time into an activity for Discord, and that
 * activity into JSON. A track's times and texts are first normalised by tempi_brano and
 * brano_presenza; costruisci_attivita then combines the result with the page's label and link, and
 * attivita_json writes it out. The label and the page button both ask percorso_privato, so they
 * agree on what to hide. Nothing is kept between calls: results depend on the arguments and on
 * constants.
 */
#include "presenza/attivita.hpp"

#include <cmath>
#include <limits>

#include "configurazione/impostazioni.hpp"
#include "util/numeri.hpp"
#include "util/utf8.hpp"

namespace lumora {

namespace {

constexpr std::size_t MASSIMO_TESTO_BRANO = 120;
constexpr std::size_t MASSIMO_ETICHETTA = 100;
// Both cover bounds are inclusive and count bytes, unlike the text limits above, which count
// characters. 8 is the length of SCHEMA_COPERTINA.
constexpr std::size_t MINIMO_COPERTINA = 8;
constexpr std::size_t MASSIMO_COPERTINA = 249;
constexpr std::string_view SCHEMA_COPERTINA = "https://";

constexpr std::string_view DETTAGLIO_PAGINA = "Su Lumora";
constexpr std::string_view ETICHETTA_PRIVATA = "Sul sito";
constexpr std::string_view ETICHETTA_HOME = "Home";
constexpr std::string_view PULSANTE_PAGINA = "Apri la pagina";
constexpr std::string_view PULSANTE_SITO = "Apri il sito";
constexpr std::string_view PULSANTE_SERVER = "Entra nel server";
/// "Lumora · " (U+00B7 between two spaces), before the page label in a track's caption.
constexpr std::string_view PREFISSO_DIDASCALIA = "Lumora \xC2\xB7 ";
/// Discord's activity type for listening.
constexpr std::uint8_t TIPO_ASCOLTO = 2;

/// The title separators: U+007C VERTICAL LINE, U+00B7 MIDDLE DOT, U+01C0 LATIN
/// LETTER DENTAL CLICK, as UTF-8.
constexpr std::array<std::string_view, 3> SEPARATORI = {"|", "\xC2\xB7", "\xC7\x80"};

// A prefix longer than the text is simply no match: substr stops at the end of the text, so "/us"
// compared with "/user" gives false.
bool inizia_con(std::string_view testo, std::string_view prefisso) {
    return testo.substr(0, prefisso.size()) == prefisso;
}

// A path that does not begin with "/" is dropped, so its text can't be glued onto the end of the
// site address; the link is then the site itself.
std::string collegamento_pagina(std::string_view percorso) {
    std::string url(configurazione::URL_SITO);
    if (!percorso.empty() && percorso.front() == '/') url += percorso;
    return url;
}

}  // namespace

std::optional<BranoPresenza> brano_presenza(std::string_view titolo, std::string_view artista,
                                            std::string_view copertina, bool suona,
                                            std::optional<TempiBrano> tempi) {
    if (!suona || util::rifila(titolo).empty()) return std::nullopt;
    BranoPresenza brano;
    brano.titolo = util::taglia_caratteri(titolo, MASSIMO_TESTO_BRANO);
    brano.artista = util::taglia_caratteri(artista, MASSIMO_TESTO_BRANO);
    // An unsuitable cover is left empty rather than cut, since a shortened URL would point
    // elsewhere. The track is still kept, and costruisci_attivita shows the icon in its place.
    if (copertina.size() >= MINIMO_COPERTINA && copertina.size() <= MASSIMO_COPERTINA &&
        inizia_con(copertina, SCHEMA_COPERTINA)) {
        brano.copertina = std::string(copertina);
    }
    brano.tempi = tempi;
    return brano;
}

bool percorso_privato(std::string_view percorso) {
    for (const auto prefisso : PERCORSI_PRIVATI) {
        if (!inizia_con(percorso, prefisso)) continue;
        // This test must precede the indexing below, which would read past the end when the path
        // equals the prefix. The next character then marks the boundary: "/user/5" and "/user?x=1"
        // are private, "/users" is not.
        if (percorso.size() == prefisso.size()) return true;
        const char dopo = percorso[prefisso.size()];
        if (dopo == '/' || dopo == '?') return true;
    }
    return false;
}

std::vector<std::string_view> dividi_titolo(std::string_view titolo) {
    std::vector<std::string_view> pezzi;
    const auto aggiungi = [&](std::string_view grezzo) {
        const auto pezzo = util::rifila(grezzo);
        if (!pezzo.empty()) pezzi.push_back(pezzo);
    };
    std::size_t inizio = 0;
    std::size_t i = 0;
    // Advances byte by byte. In valid UTF-8 a match can't start inside another character, because
    // the separators begin with an ASCII or lead byte, never a continuation byte.
    while (i < titolo.size()) {
        std::size_t lunghezza_separatore = 0;
        for (const auto separatore : SEPARATORI) {
            if (titolo.substr(i, separatore.size()) == separatore) {
                lunghezza_separatore = separatore.size();
                break;
            }
        }
        if (lunghezza_separatore == 0) {
            ++i;
            continue;
        }
        aggiungi(titolo.substr(inizio, i - inizio));
        i += lunghezza_separatore;
        inizio = i;
    }
    // The text after the last separator, or the whole title if there was none. With a separator at
    // the very end, inizio equals the size, which substr accepts, and the empty piece is dropped.
    aggiungi(titolo.substr(inizio));
    return pezzi;
}

std::string etichetta_pagina(std::string_view titolo, std::string_view percorso) {
    // Comes before the title is looked at, so no part of a private page's title reaches the label.
    if (percorso_privato(percorso)) return std::string(ETICHETTA_PRIVATA);
    const auto pezzi = dividi_titolo(titolo);
    // A title without at least two pieces is not used, even if its one piece isn't the product
    // name: "Forum" gives "Home", while "Lumora | Forum | Regole" gives "Forum".
    if (pezzi.size() < 2) return std::string(ETICHETTA_HOME);
    for (const auto pezzo : pezzi) {
        // Byte for byte: "Lumora" and anything that starts with it (e.g. "LumoraTV")
        // names the product, not the page.
        if (inizia_con(pezzo, configurazione::NOME_PRODOTTO)) continue;
        return util::taglia_caratteri(pezzo, MASSIMO_ETICHETTA);
    }
    return std::string(ETICHETTA_HOME);
}

AttivitaDiscord costruisci_attivita(const MessaggioPresenza::Pagina& pagina,
                                    const std::optional<BranoPresenza>& brano,
                                    std::int64_t inizio) {
    const std::string etichetta = etichetta_pagina(pagina.titolo, pagina.percorso);
    // For a private path the button leads to the plain site; the page link would reveal the path
    // that the label hides.
    const PulsanteAttivita pulsante_pagina =
        percorso_privato(pagina.percorso)
            ? PulsanteAttivita{std::string(PULSANTE_SITO), std::string(configurazione::URL_SITO)}
            : PulsanteAttivita{std::string(PULSANTE_PAGINA), collegamento_pagina(pagina.percorso)};
    const PulsanteAttivita pulsante_server{std::string(PULSANTE_SERVER),
                                           std::string(configurazione::URL_INVITO_DISCORD)};
    const std::string icona(configurazione::URL_ICONA_PRESENZA);

    AttivitaDiscord attivita;
    attivita.buttons = {pulsante_pagina, pulsante_server};
    // With a track, the page label moves to the small image's caption and `inizio` is not used, so
    // a track without times leaves both timestamps absent.
    if (brano) {
        attivita.details = brano->titolo;
        attivita.state = util::rifila(brano->artista).empty()
                             ? std::string(configurazione::NOME_PRODOTTO)
                             : brano->artista;
        attivita.assets.large_image = brano->copertina.empty() ? icona : brano->copertina;
        attivita.assets.large_text = brano->titolo;
        attivita.assets.small_image = icona;
        attivita.assets.small_text = std::string(PREFISSO_DIDASCALIA) + etichetta;
        if (brano->tempi) {
            attivita.timestamps.start = brano->tempi->first;
            attivita.timestamps.end = brano->tempi->second;
        }
        attivita.type = TIPO_ASCOLTO;
    } else {
        attivita.details = std::string(DETTAGLIO_PAGINA);
        attivita.state = etichetta;
        attivita.assets.large_image = icona;
        attivita.assets.large_text = std::string(configurazione::NOME_PRODOTTO);
        attivita.timestamps.start = inizio;
    }
    return attivita;
}

// Absent values leave out their key, but "timestamps" and "assets" are written even when empty, as
// "timestamps" is for a track without times.
util::Json attivita_json(const AttivitaDiscord& attivita) {
    util::Json oggetto = util::Json::object();
    oggetto["details"] = attivita.details;
    oggetto["state"] = attivita.state;

    util::Json timestamps = util::Json::object();
    if (attivita.timestamps.start) timestamps["start"] = *attivita.timestamps.start;
    if (attivita.timestamps.end) timestamps["end"] = *attivita.timestamps.end;
    oggetto["timestamps"] = std::move(timestamps);

    util::Json assets = util::Json::object();
    const auto metti = [&](const char* chiave, const std::optional<std::string>& valore) {
        if (valore) assets[chiave] = *valore;
    };
    metti("large_image", attivita.assets.large_image);
    metti("large_text", attivita.assets.large_text);
    metti("small_image", attivita.assets.small_image);
    metti("small_text", attivita.assets.small_text);
    oggetto["assets"] = std::move(assets);

    util::Json pulsanti = util::Json::array();
    for (const auto& pulsante : attivita.buttons) {
        pulsanti.push_back(util::Json{{"label", pulsante.label}, {"url", pulsante.url}});
    }
    oggetto["buttons"] = std::move(pulsanti);

    if (attivita.type) oggetto["type"] = *attivita.type;
    return oggetto;
}

std::optional<TempiBrano> tempi_brano(double adesso, double durata, double avanzamento) {
    // Written as a negation so that NaN is refused too; `durata <= 0` would let it through.
    if (!(durata > 0)) return std::nullopt;
    double trascorso = durata * avanzamento;
    // An endless track that has not played yet (infinity x 0), or no progress known.
    if (std::isnan(trascorso)) trascorso = 0;
    // With adesso 1000.5, durata 200 and avanzamento 0.25, trascorso is 50, inizio 950.5 and fine
    // 1150.5, giving 950 and 1150. The end is derived before the start is truncated, so the
    // fraction isn't lost early.
    const double inizio = adesso - trascorso;
    double fine = inizio + durata;
    // Started endlessly long ago and endless: it has no end.
    if (std::isnan(fine)) fine = std::numeric_limits<double>::infinity();
    return TempiBrano{util::a_intero_saturato<std::int64_t>(inizio),
                      util::a_intero_saturato<std::int64_t>(fine)};
}

}  // namespace lumora
