#include "lib/comandi.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "barra/barra.hpp"
#include "lib/finestra_comandi.hpp"
#include "base/stato_cliente.hpp"
#include "base/principale.hpp"
#include "lib/rapporto_errore.hpp"
#include "lib/azioni.hpp"
#include "menu/finestra_menu.hpp"
#include "menu/stato_menu.hpp"
#include "download/download.hpp"
#include "media/comandi_media.hpp"
#include "notifiche/notifiche.hpp"
#include "preferenze/preferenze_app.hpp"
#include "presenza/messaggio.hpp"
#include "shell/servizi.hpp"
#include "util/diagnostica.hpp"
#include "util/file.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace lumora {

namespace {

using namespace comandi;

constexpr std::uint32_t MASSIMO_NON_LETTE = 99;
constexpr std::size_t MASSIMO_CARATTERI_ERRORE = 1500;

/// "set_unread": the unread count (at most 99), the taskbar badge when it changed,
/// attention when it grew, and the tray every time.
void corpo_set_unread(const shell::AppHandle& app, std::uint32_t n) {
    const std::uint32_t valore = std::min(n, MASSIMO_NON_LETTE);
    const std::uint32_t precedente = stato_cliente(app).non_lette.exchange(valore);
    if (auto principale = app.finestra("main"); principale && valore != precedente) {
        // A window operation: it fails only on a window already gone.
        (void)principale->imposta_icona_sovrapposta(
            valore == 0 ? std::nullopt : std::optional(crea_badge(valore)));
    }
    if (valore > precedente) richiama_attenzione(app);
    aggiorna_tray(app);
}

/// The lane of the task runtime that writes "ultima-pagina.txt": one write at a time,
/// in the order of the calls, so a later page is never overwritten by an earlier one.
constexpr std::string_view CORSIA_ULTIMA_PAGINA = "ultima-pagina";

/// Writes the page into "ultima-pagina.txt", making its folder first; nothing when the
/// data folder is unknown. Without the file the next start opens the default first page.
util::Esito scrivi_ultima_pagina(const shell::AppHandle& app, const std::string& percorso) {
    const auto file = percorso_ultima_pagina(app);
    if (!file) return {};
    if (util::Esito cartella = util::crea_cartelle(file->parent_path()); !cartella) return cartella;
    return util::scrivi_file_atomico(*file, percorso);
}

/// "set_activity": remembers the page and hands it to the presence on every call while
/// the presence is switched on. When the path changed, the file is written (and
/// flushed) on the lane CORSIA_ULTIMA_PAGINA, off the UI thread, and the page is
/// answered once it is written; otherwise at once. A failed write is dropped (the next
/// start then opens the default first page) and leaves a line on standard error. When
/// the runtime takes no more work (the application is ending) nothing is written and the
/// call is rejected with the runtime's reason.
RispostaDifferita corpo_set_activity(const shell::AppHandle& app, const std::string& titolo,
                                     const std::string& percorso,
                                     std::shared_ptr<shell::CanaleRisposta>& risposta) {
    bool cambiato = false;
    {
        StatoCliente& stato = stato_cliente(app);
        std::lock_guard lock(stato.mutex_ultima_pagina);
        if (percorso != stato.ultima_pagina) {
            stato.ultima_pagina = percorso;
            cambiato = true;
        }
    }
    if (leggi_preferenze(app).discord) {
        invia_presenza(app, MessaggioPresenza{MessaggioPresenza::Pagina{titolo, percorso}});
    }
    if (!cambiato) {
        if (risposta) risposta->risolvi("null");
        return {};
    }
    auto scrivi = [app, percorso, risposta] {
        util::segnala_se_fallito(scrivi_ultima_pagina(app, percorso), "ultima-pagina.txt");
        if (risposta) risposta->risolvi("null");
    };
    if (const shell::Esito accodato = app.esegui_in_corsia(CORSIA_ULTIMA_PAGINA, 1, scrivi);
        !accodato && risposta) {
        risposta->rifiuta_testo(accodato.testo());
    }
    return {};
}

/// "open_external": an absolute http or https link, opened in its normal form with the
/// system's handler; anything else does nothing. No call is refused for the opener's
/// failure: it is dropped and leaves a line on standard error.
void corpo_open_external(const shell::AppHandle& app, const std::string& url) {
    const auto analizzato = util::Url::analizza(url);
    if (!analizzato) return;
    const std::string& schema = analizzato->scheme();
    if (schema != "https" && schema != "http") return;
    if (auto* apritore = app.stato<shell::Apritore>())
        util::segnala_se_fallito(apritore->apri_url(analizzato->href()), "outside page");
}

/// "crash_precedente": the crash record's first 1500 characters, taken once (the file
/// is deleted); none when there is no readable UTF-8 record, which is then left alone.
std::optional<std::string> corpo_crash_precedente(const shell::AppHandle& app) {
    const auto file = percorso_ultimo_errore(app);
    if (!file) return std::nullopt;
    auto testo = util::leggi_file(*file);
    if (!testo || !util::utf8_valido(*testo)) return std::nullopt;
    std::error_code ignorato;
    std::filesystem::remove(*file, ignorato);
    return util::taglia_caratteri(*testo, MASSIMO_CARATTERI_ERRORE);
}

/// "notify": the notification pipeline on the notification lane of the task runtime,
/// answered with null once it has run; an absent kind or id is the empty text.
RispostaDifferita corpo_notify(const shell::AppHandle& app, std::string& titolo, std::string& corpo,
                               std::string& percorso, std::optional<std::string>& tipo,
                               std::optional<std::string>& id,
                               std::shared_ptr<shell::CanaleRisposta>& risposta) {
    accoda_notifica(app, std::move(titolo), std::move(corpo), std::move(percorso),
                    std::move(tipo).value_or(""), std::move(id).value_or(""), [risposta] {
                        if (risposta) risposta->risolvi("null");
                    });
    return {};
}

bool corpo_stato_aggiornamento(const shell::AppHandle& app) {
    return stato_cliente(app).aggiornamento_store.load();
}

// The opener's failure is dropped, as for open_external.
void apri_discord(const shell::AppHandle& app) {
    util::segnala_se_fallito(apri_invito_discord(app), "Discord invite");
}

void apri_store(const shell::AppHandle& app) {
    util::segnala_se_fallito(apri_pagina_store(app), "Store page");
}

const std::vector<VoceComando>& tabella_comandi() {
    static const std::vector<VoceComando> tabella = {
        {"notify", con_argomenti(corpo_notify, Testo{"title"}, Testo{"body"}, Testo{"path"},
                                 TestoOpzionale{"kind"}, TestoOpzionale{"id"}, CanaleChiamata{})},
        {"apri_app", con_argomenti(mostra_principale)},
        {"menu_stato", chiamata_intera(menu_stato)},
        {"menu_misura", con_argomenti(menu_misura, Decimale{"altezza"})},
        {"menu_azione", con_argomenti(menu_azione, Testo{"id"})},
        {"menu_chiudi", con_argomenti(menu_chiudi)},
        {"media_state",
         con_argomenti(comando_media_state, Testo{"title"}, Testo{"artist"}, Booleano{"playing"},
                       Testo{"artwork"}, DecimaleOpzionale{"volume"}, DecimaleOpzionale{"seek"},
                       DecimaleOpzionale{"duration"})},
        {"media_stato", con_argomenti(comando_media_stato)},
        {"media_volume", con_argomenti(comando_media_volume, Decimale{"volume"})},
        {"media_seek", con_argomenti(comando_media_seek, Decimale{"value"})},
        {"media_mute", con_argomenti(comando_media_mute)},
        {"media_toggle", con_argomenti(comando_media_toggle)},
        {"apri_lettore", con_argomenti(apri_lettore)},
        {"lettore_chiudi", con_argomenti(lettore_chiudi)},
        {"apri_film_pip", con_argomenti(apri_film_pip, Testo{"url"})},
        {"film_pip_chiudi", con_argomenti(film_pip_chiudi)},
        {"salva_media", chiamata_intera([](const shell::AppHandle& a, shell::ChiamataComando& c) {
             salva_media(a, c);
         })},
        {"salva_bytes", chiamata_intera([](const shell::AppHandle& a, shell::ChiamataComando& c) {
             accoda_salva_bytes(a, c);
         })},
        {"finestra", con_argomenti(comando_finestra, FinestraChiamante{}, Testo{"azione"})},
        {"finestra_stato", con_argomenti(finestra_stato, FinestraChiamante{})},
        {"set_unread", con_argomenti(corpo_set_unread, U32{"n"})},
        {"apri_store", con_argomenti(apri_store)},
        {"set_activity",
         con_argomenti(corpo_set_activity, Testo{"title"}, Testo{"path"}, CanaleChiamata{})},
        {"apri_discord", con_argomenti(apri_discord)},
        {"open_external", con_argomenti(corpo_open_external, Testo{"url"})},
        {"schermo_intero", con_argomenti(schermo_intero, BooleanoOpzionale{"on"})},
        {"crash_precedente", con_argomenti(corpo_crash_precedente)},
        {"stato_aggiornamento", con_argomenti(corpo_stato_aggiornamento)},
    };
    return tabella;
}

}  // namespace

bool gestore_comandi(const shell::AppHandle& app, shell::ChiamataComando& chiamata) {
    const auto& tabella = tabella_comandi();
    const auto voce = std::find_if(tabella.begin(), tabella.end(), [&](const VoceComando& v) {
        return v.nome == chiamata.comando;
    });
    if (voce == tabella.end()) return false;
    voce->esegui(app, chiamata);
    return true;
}

}  // namespace lumora
