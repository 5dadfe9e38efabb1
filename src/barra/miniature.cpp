#include "barra/miniature.hpp"

#include <array>
#include <cstddef>
#include <string>

#include "barra/jump_list.hpp"
#include "shell/nucleo.hpp"
#include "base/principale.hpp"
#include "media/lettore.hpp"
#include "media/stato_media.hpp"
#include "util/utf8.hpp"

namespace lumora {

namespace {

/// How many times one holder of the state serves the requests that arrived while it
/// held it (see Presa) before it lets the rest go.
constexpr int GIRI_MASSIMI = 4;

/// The thread-local slot of the state. Besides the state it keeps what other
/// operations asked for while one held the state: the taskbar calls may dispatch
/// window messages (and so this file's own procedure) before they return, and such
/// a nested operation leaves its request here for the holder instead of touching
/// the state.
struct SlotBarra {
    std::optional<BarraMiniature> stato;
    bool occupato = false;
    bool riaggiungi_in_attesa = false;
    bool aggiorna_in_attesa = false;
    std::optional<bool> suona_in_attesa;

    SlotBarra() = default;
    SlotBarra(const SlotBarra&) = delete;
    SlotBarra& operator=(const SlotBarra&) = delete;
    ~SlotBarra() { rilascia_barra_miniature(); }
};

thread_local bool SLOT_DISTRUTTO = false;
thread_local SlotBarra SLOT;

/// Takes the slot exclusively for one operation. `libera()` is false when another
/// operation holds it, or the slot is gone.
class Presa {
public:
    Presa() : presa_(!SLOT_DISTRUTTO && !SLOT.occupato) {
        if (presa_) SLOT.occupato = true;
    }
    ~Presa() {
        if (presa_) SLOT.occupato = false;
    }
    Presa(const Presa&) = delete;
    Presa& operator=(const Presa&) = delete;

    bool libera() const { return presa_; }
    /// Another operation holds the state (it will serve the requests left for it).
    bool occupata_altrove() const { return !presa_ && !SLOT_DISTRUTTO; }
    BarraMiniature* stato() const { return presa_ && SLOT.stato ? &*SLOT.stato : nullptr; }

private:
    bool presa_;
};

std::array<sistema::PulsanteMiniatura, 3> pulsanti_di(const BarraMiniature& barra) {
    return {
        prepara_pulsante_barra(PULSANTE_NOTIFICHE, barra.icona_notifiche, "Notifiche"),
        barra.suona ? prepara_pulsante_barra(PULSANTE_SUONA, barra.icona_pausa, "Pausa")
                    : prepara_pulsante_barra(PULSANTE_SUONA, barra.icona_play, "Play"),
        prepara_pulsante_barra(PULSANTE_LETTORE, barra.icona_lettore, "Mini lettore"),
    };
}

/// Sends the buttons once: an add until one succeeded, an update afterwards.
void invia_pulsanti(BarraMiniature& barra) {
    const auto pulsanti = pulsanti_di(barra);
    if (!barra.elenco) return;
    if (barra.pulsanti_aggiunti) {
        // Every update sends the whole set: a refused one is made good by the next.
        (void)barra.elenco->aggiorna_pulsanti(barra.finestra_principale, pulsanti);
    } else if (barra.elenco->aggiungi_pulsanti(barra.finestra_principale, pulsanti).ok()) {
        barra.pulsanti_aggiunti = true;
    }
}

}  // namespace

sistema::BarraApplicazioni& servizi_barra(const shell::AppHandle& app) {
    if (auto* dati = app.stato<sistema::BarraApplicazioni>()) return *dati;
    return sistema::barra_applicazioni();
}

std::uint32_t messaggio_pulsante_creato(const shell::AppHandle& app) {
    const auto* collegamento = app.stato<CollegamentoBarra>();
    return collegamento ? collegamento->messaggio_pulsante_creato : 0;
}

sistema::PulsanteMiniatura prepara_pulsante_barra(std::uint32_t id, sistema::ManigliaIcona icona,
                                                  std::string_view suggerimento) {
    sistema::PulsanteMiniatura pulsante;
    pulsante.maschera = sistema::PULSANTE_CON_ICONA | sistema::PULSANTE_CON_SUGGERIMENTO |
                        sistema::PULSANTE_CON_FLAG;
    pulsante.id = id;
    pulsante.bitmap = 0;
    pulsante.icona = icona;
    pulsante.flag = sistema::PULSANTE_ABILITATO;
    const std::u16string testo = util::utf8_a_utf16(suggerimento);
    const std::size_t unita = std::min(testo.size(), sistema::UNITA_SUGGERIMENTO - 1);
    std::copy_n(testo.begin(), unita, pulsante.suggerimento.begin());
    return pulsante;
}

void aggiorna_pulsanti_barra() {
    Presa presa;
    if (!presa.libera()) {
        if (presa.occupata_altrove()) SLOT.aggiorna_in_attesa = true;
        return;
    }
    BarraMiniature* barra = presa.stato();
    if (barra == nullptr) return;
    invia_pulsanti(*barra);
    // Requests made while the taskbar call ran, served in the order they matter:
    // a new taskbar button first (the buttons must be added again), then the player.
    for (int giro = 0; giro < GIRI_MASSIMI; ++giro) {
        const bool riaggiungi = SLOT.riaggiungi_in_attesa;
        const auto suona = SLOT.suona_in_attesa;
        const bool aggiorna = SLOT.aggiorna_in_attesa;
        SLOT.riaggiungi_in_attesa = false;
        SLOT.suona_in_attesa.reset();
        SLOT.aggiorna_in_attesa = false;
        if (riaggiungi) barra->pulsanti_aggiunti = false;
        const bool suona_cambiato = suona && *suona != barra->suona;
        if (suona_cambiato) barra->suona = *suona;
        if (!riaggiungi && !suona_cambiato && !aggiorna) break;
        invia_pulsanti(*barra);
    }
}

void imposta_suona_barra(bool suona) {
    {
        Presa presa;
        if (!presa.libera()) {
            if (presa.occupata_altrove()) SLOT.suona_in_attesa = suona;
            return;
        }
        BarraMiniature* barra = presa.stato();
        if (barra == nullptr || barra->suona == suona) return;
        barra->suona = suona;
    }
    aggiorna_pulsanti_barra();
}

std::intptr_t su_messaggio_finestra(sistema::ManigliaFinestra finestra, std::uint32_t messaggio,
                                    std::uintptr_t wparam, std::intptr_t lparam,
                                    std::uintptr_t id_sottoclasse, std::uintptr_t dati) {
    (void)id_sottoclasse;  // one subclass id only: nothing to tell apart
    const auto* collegamento = reinterpret_cast<const CollegamentoBarra*>(dati);
    const auto basso = static_cast<std::uint32_t>(wparam & 0xFFFFFFFFu);
    if (messaggio == MESSAGGIO_COMANDO && (basso >> 16) == CLIC_PULSANTE_BARRA) {
        // The click is carried out later from the event loop, never inside the
        // window procedure; without an application to carry it out it is dropped.
        if (collegamento != nullptr) {
            if (auto nucleo = collegamento->nucleo.lock()) {
                const shell::AppHandle app(std::move(nucleo));
                const std::uint32_t id = basso & 0xFFFFu;
                (void)app.esegui_su_ui([app, id] { su_pulsante_barra(app, id); });
            }
        }
        return 0;
    }
    const std::uint32_t creato = collegamento ? collegamento->messaggio_pulsante_creato : 0;
    if (creato != 0 && messaggio == creato) {
        {
            Presa presa;
            if (BarraMiniature* barra = presa.stato()) {
                barra->pulsanti_aggiunti = false;
            } else if (presa.occupata_altrove()) {
                SLOT.riaggiungi_in_attesa = true;
            }
        }
        aggiorna_pulsanti_barra();
    }
    sistema::BarraApplicazioni& servizi = collegamento && collegamento->servizi
                                              ? *collegamento->servizi
                                              : sistema::barra_applicazioni();
    return servizi.procedura_seguente(finestra, messaggio, wparam, lparam);
}

void su_pulsante_barra(shell::AppHandle app, std::uint32_t id) {
    switch (id) {
        case PULSANTE_NOTIFICHE:
            naviga_principale(app, "/notifications/");
            break;
        case PULSANTE_SUONA:
            commuta_riproduzione(app);
            break;
        case PULSANTE_LETTORE:
            mostra_lettore(app);
            break;
        default:
            break;
    }
}

void rilascia_barra_miniature() {
    if (SLOT_DISTRUTTO) return;
    SLOT_DISTRUTTO = true;
    // The taskbar list's reference goes with the state; icons and window stay.
    SLOT.stato.reset();
}

void prepara_barra_miniature(const shell::AppHandle& app) {
    auto principale = app.finestra("main");
    if (!principale) return;
    const sistema::ManigliaFinestra maniglia = principale->maniglia_nativa();
    if (maniglia == 0) return;

    sistema::BarraApplicazioni& servizi = servizi_barra(app);
    // The first preparation's record is kept: a subclass installed before carries it.
    (void)app.gestisci<CollegamentoBarra>(
        CollegamentoBarra{app.nucleo().weak_from_this(), &servizi,
                          servizi.registra_messaggio("TaskbarButtonCreated")});
    const auto* collegamento = app.stato<CollegamentoBarra>();
    std::unique_ptr<sistema::ElencoBarra> elenco = servizi.crea_elenco();
    if (!elenco) return;

    BarraMiniature barra;
    barra.finestra_principale = maniglia;
    barra.icona_notifiche = disegna_icona_barra(servizi, forma_campana);
    barra.icona_play = disegna_icona_barra(servizi, forma_play);
    barra.icona_pausa = disegna_icona_barra(servizi, forma_pausa);
    barra.icona_lettore = disegna_icona_barra(servizi, forma_lettore);
    barra.elenco = std::move(elenco);
    {
        Presa presa;
        if (!presa.libera()) return;  // the UI thread is ending, or a toolbar call is under way
        // A state already there gives up its taskbar list; its icons are kept.
        SLOT.stato = std::move(barra);
    }

    // Without the subclass the buttons show but their clicks and a new taskbar button
    // go unseen; setup goes on all the same, as with any taskbar integration refused.
    (void)servizi.installa_sottoclasse(maniglia, su_messaggio_finestra, ID_SOTTOCLASSE_BARRA,
                                       reinterpret_cast<std::uintptr_t>(collegamento));
    aggiorna_pulsanti_barra();
    // Refused only when a preparation before registered it: the same function.
    (void)app.gestisci<PulsanteSuonaBarra>(PulsanteSuonaBarra{imposta_suona_barra});
}

std::optional<VistaBarraMiniature> leggi_barra_miniature() {
    Presa presa;
    const BarraMiniature* barra = presa.stato();
    if (barra == nullptr) return std::nullopt;
    return VistaBarraMiniature{
        barra->finestra_principale, barra->icona_notifiche,   barra->icona_play, barra->icona_pausa,
        barra->icona_lettore,       barra->pulsanti_aggiunti, barra->suona};
}

}  // namespace lumora
