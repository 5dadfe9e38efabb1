#include "shell/stato_finestre.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "util/file.hpp"
#include "util/json.hpp"

namespace lumora::shell {

namespace {

/// What is kept of one window.
struct Registro {
    std::optional<DimensioneFisica> dimensione;  ///< inner size
    std::optional<PosizioneFisica> posizione;    ///< outer position
    bool massimizzata = false;
    bool visibile = true;
    bool operator==(const Registro&) const = default;
};

std::optional<std::int32_t> intero(const util::Json& oggetto, const char* chiave, bool& valido) {
    const auto it = oggetto.find(chiave);
    if (it == oggetto.end()) return std::nullopt;
    // The parser keeps non-negative integers as unsigned 64-bit: read them as such,
    // or those from 2^63 up would wrap to negative values.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return static_cast<std::int32_t>(v);
        }
    } else if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        if (v >= std::numeric_limits<std::int32_t>::min() &&
            v <= std::numeric_limits<std::int32_t>::max()) {
            return static_cast<std::int32_t>(v);
        }
    }
    valido = false;
    return std::nullopt;
}

bool booleano(const util::Json& oggetto, const char* chiave, bool predefinito, bool& valido) {
    const auto it = oggetto.find(chiave);
    if (it == oggetto.end()) return predefinito;
    if (!it->is_boolean()) {
        valido = false;
        return predefinito;
    }
    return it->get<bool>();
}

/// One window's entry of the file; none when it is not of the expected shape.
std::optional<Registro> leggi_registro(const util::Json& valore) {
    if (!valore.is_object()) return std::nullopt;
    bool valido = true;
    Registro r;
    const auto larghezza = intero(valore, "larghezza", valido);
    const auto altezza = intero(valore, "altezza", valido);
    const auto x = intero(valore, "x", valido);
    const auto y = intero(valore, "y", valido);
    r.massimizzata = booleano(valore, "massimizzata", false, valido);
    r.visibile = booleano(valore, "visibile", true, valido);
    if (!valido || larghezza.has_value() != altezza.has_value() || x.has_value() != y.has_value())
        return std::nullopt;
    if (larghezza) {
        if (*larghezza <= 0 || *altezza <= 0) return std::nullopt;
        r.dimensione = DimensioneFisica{*larghezza, *altezza};
    }
    if (x) r.posizione = PosizioneFisica{*x, *y};
    return r;
}

util::Json json_registro(const Registro& r) {
    util::Json j = util::Json::object();
    if (r.dimensione) {
        j["larghezza"] = r.dimensione->larghezza;
        j["altezza"] = r.dimensione->altezza;
    }
    if (r.posizione) {
        j["x"] = r.posizione->x;
        j["y"] = r.posizione->y;
    }
    j["massimizzata"] = r.massimizzata;
    j["visibile"] = r.visibile;
    return j;
}

/// The window's state now, on top of what was kept before; none when the window
/// cannot be asked (it is gone). Size and position are taken only from a window in
/// its normal state, so a maximised, minimised, full-screen or hidden window keeps
/// the geometry it will come back to.
std::optional<Registro> leggi_finestra(const Finestra& finestra,
                                       const std::optional<Registro>& prima) {
    const auto visibile = finestra.visibile();
    const auto massimizzata = finestra.massimizzata();
    if (!visibile || !massimizzata) return std::nullopt;
    Registro r = prima.value_or(Registro{});
    r.visibile = visibile.valore();
    r.massimizzata = massimizzata.valore();
    const auto minimizzata = finestra.minimizzata();
    const auto schermo_intero = finestra.schermo_intero();
    const bool normale = r.visibile && !r.massimizzata && minimizzata && !minimizzata.valore() &&
                         schermo_intero && !schermo_intero.valore();
    if (normale) {
        const auto dimensione = finestra.dimensione_interna();
        if (dimensione && dimensione.valore().larghezza > 0 && dimensione.valore().altezza > 0) {
            r.dimensione = dimensione.valore();
        }
        if (const auto posizione = finestra.posizione_esterna()) r.posizione = posizione.valore();
    }
    return r;
}

std::int64_t sovrapposti(std::int64_t a, std::int64_t la, std::int64_t b, std::int64_t lb) {
    return std::max<std::int64_t>(0, std::min(a + la, b + lb) - std::max(a, b));
}

/// The gap between [a, a + la) and [b, b + lb); 0 when they meet.
std::int64_t distanza(std::int64_t a, std::int64_t la, std::int64_t b, std::int64_t lb) {
    if (a + la < b) return b - (a + la);
    if (b + lb < a) return a - (b + lb);
    return 0;
}

/// `inizio` moved the least so that [inizio, inizio + lunghezza) lies in the range
/// [da, da + spazio); the start of the range when it is too long.
std::int64_t dentro(std::int64_t inizio, std::int64_t lunghezza, std::int64_t da,
                    std::int64_t spazio) {
    if (lunghezza >= spazio) return da;
    return std::clamp(inizio, da, da + spazio - lunghezza);
}

std::int32_t a_int32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

GeometriaRipristinata geometria_sullo_schermo(DimensioneFisica interna,
                                              std::optional<PosizioneFisica> posizione,
                                              DimensioneFisica cornice,
                                              const std::vector<Monitor>& monitor,
                                              const std::optional<Monitor>& predefinita) {
    std::vector<RettangoloFisico> aree;
    for (const auto& m : monitor) {
        if (m.area_lavoro.dimensione.larghezza > 0 && m.area_lavoro.dimensione.altezza > 0)
            aree.push_back(m.area_lavoro);
    }
    if (aree.empty()) return {interna, posizione};

    const std::int64_t cw = std::max<std::int32_t>(cornice.larghezza, 0);
    const std::int64_t ch = std::max<std::int32_t>(cornice.altezza, 0);
    const std::int64_t w = std::int64_t{interna.larghezza} + cw;
    const std::int64_t h = std::int64_t{interna.altezza} + ch;

    // The work area of the stored window: the one holding its top left corner, where
    // its title bar begins; else the one it overlaps most; else the nearest.
    RettangoloFisico area = aree.front();
    const auto contiene = [](const RettangoloFisico& a, std::int64_t x, std::int64_t y) {
        return a.posizione.x <= x && x < std::int64_t{a.posizione.x} + a.dimensione.larghezza &&
               a.posizione.y <= y && y < std::int64_t{a.posizione.y} + a.dimensione.altezza;
    };
    const auto angolo = posizione ? std::find_if(aree.begin(), aree.end(),
                                                 [&](const RettangoloFisico& a) {
                                                     return contiene(a, posizione->x, posizione->y);
                                                 })
                                  : aree.end();
    if (angolo != aree.end()) {
        area = *angolo;
    } else if (posizione) {
        const std::int64_t x = posizione->x;
        const std::int64_t y = posizione->y;
        std::int64_t comune_migliore = -1;
        std::int64_t distanza_migliore = 0;
        for (const auto& a : aree) {
            const std::int64_t ax = a.posizione.x;
            const std::int64_t ay = a.posizione.y;
            const std::int64_t al = a.dimensione.larghezza;
            const std::int64_t aa = a.dimensione.altezza;
            const std::int64_t comune = sovrapposti(x, w, ax, al) * sovrapposti(y, h, ay, aa);
            const std::int64_t lontano = distanza(x, w, ax, al) + distanza(y, h, ay, aa);
            if (comune > comune_migliore ||
                (comune == 0 && comune_migliore == 0 && lontano < distanza_migliore)) {
                comune_migliore = comune;
                distanza_migliore = lontano;
                area = a;
            }
        }
    } else if (predefinita && predefinita->area_lavoro.dimensione.larghezza > 0 &&
               predefinita->area_lavoro.dimensione.altezza > 0) {
        area = predefinita->area_lavoro;
    }

    const std::int64_t ax = area.posizione.x;
    const std::int64_t ay = area.posizione.y;
    const std::int64_t al = area.dimensione.larghezza;
    const std::int64_t aa = area.dimensione.altezza;

    // The inner size that the work area holds with the frame.
    const std::int64_t larghezza =
        std::clamp<std::int64_t>(interna.larghezza, 1, std::max<std::int64_t>(al - cw, 1));
    const std::int64_t altezza =
        std::clamp<std::int64_t>(interna.altezza, 1, std::max<std::int64_t>(aa - ch, 1));
    GeometriaRipristinata risultato{{a_int32(larghezza), a_int32(altezza)}, std::nullopt};
    if (!posizione) return risultato;

    const std::int64_t ow = larghezza + cw;
    const std::int64_t oh = altezza + ch;
    const std::int64_t x = posizione->x;
    const std::int64_t y = posizione->y;
    const bool abbastanza =
        sovrapposti(x, ow, ax, al) >= std::min<std::int64_t>(ow, LARGHEZZA_VISIBILE_MINIMA) &&
        sovrapposti(y, oh, ay, aa) >= std::min<std::int64_t>(oh, ALTEZZA_VISIBILE_MINIMA) &&
        y >= ay && y < ay + aa;
    // A window cut to the work area fills it: all of it goes on it.
    const bool tagliata = larghezza != interna.larghezza || altezza != interna.altezza;
    risultato.posizione = abbastanza && !tagliata ? *posizione
                                                  : PosizioneFisica{a_int32(dentro(x, ow, ax, al)),
                                                                    a_int32(dentro(y, oh, ay, aa))};
    return risultato;
}

struct PluginStatoFinestre::Dati {
    explicit Dati(ImpostazioniStatoFinestre i) : impostazioni(std::move(i)) {}

    /// The runtime's lane of the file's writes: one at a time, in order.
    static constexpr std::string_view CORSIA = "stato-finestre";

    const ImpostazioniStatoFinestre impostazioni;

    /// Held through a whole write, so writes never overlap. Taken before `mutex`.
    std::mutex mutex_file;
    std::mutex mutex;
    /// The file; none when nothing may be written (no data folder, or an unreadable
    /// file whose copy could not be kept).
    std::optional<std::filesystem::path> file;
    std::map<std::string, Registro, std::less<>> registri;
    /// The windows whose stored state has been restored: until then a window's events
    /// tell how it was built (a backend may report its first size and place while it
    /// makes it), and recording them would replace the state it is about to restore.
    std::set<std::string, std::less<>> ripristinate;
    bool da_scrivere = false;
    /// A timer waits for a moved window to be still.
    bool scrittura_in_attesa = false;
    /// A write waits in the lane: it takes the state as it is when it runs, so the
    /// changes made meanwhile need no write of their own.
    bool scrittura_accodata = false;

    bool esclusa(std::string_view etichetta) const {
        return std::find(impostazioni.escluse.begin(), impostazioni.escluse.end(), etichetta) !=
               impostazioni.escluse.end();
    }

    void carica(const std::optional<std::filesystem::path>& cartella) {
        std::lock_guard lock(mutex);
        registri.clear();
        file.reset();
        if (!cartella) return;
        file = *cartella / impostazioni.nome_file;
        const auto testo = util::leggi_file(*file);
        if (!testo) return;
        const auto letto = util::leggi_json(*testo);
        if (!letto || !letto->is_object()) {
            // Keep what was there before the next write replaces it.
            std::filesystem::path copia = *file;
            copia += ".bak";
            if (!util::scrivi_file_atomico(copia, *testo)) file.reset();
            return;
        }
        for (const auto& [etichetta, valore] : letto->items()) {
            if (esclusa(etichetta)) continue;
            if (auto r = leggi_registro(valore)) registri.emplace(etichetta, *r);
        }
    }

    std::optional<Registro> registro(std::string_view etichetta) {
        std::lock_guard lock(mutex);
        const auto it = registri.find(etichetta);
        if (it == registri.end()) return std::nullopt;
        return it->second;
    }

    /// Writes the file when something changed since the last write, on the calling
    /// thread. The state is taken once the writes before have ended, so a later write
    /// never puts back an older state. `dalla_corsia`: the lane's queued write.
    /// Neither mutex held.
    void scrivi(bool dalla_corsia = false) {
        std::lock_guard scrittura(mutex_file);
        std::filesystem::path dove;
        std::string testo;
        {
            std::lock_guard lock(mutex);
            if (dalla_corsia) scrittura_accodata = false;
            if (!file || !da_scrivere) return;
            util::Json tutto = util::Json::object();
            for (const auto& [etichetta, r] : registri) tutto[etichetta] = json_registro(r);
            testo = util::json_compatto(tutto) + "\n";
            dove = *file;
            da_scrivere = false;
        }
        // A folder that cannot be made fails the write below, which keeps the change pending.
        (void)util::crea_cartelle(dove.parent_path());
        if (util::scrivi_file_atomico(dove, testo)) return;
        // The change stays pending: the next event, or the plugin's end, tries again.
        std::lock_guard lock(mutex);
        da_scrivere = true;
    }

    /// Has the latest state written by the runtime's lane, off the calling thread. When
    /// the application is closing, or the runtime refuses the work, the lane may never
    /// run it: then it is written here, on the calling thread (the UI thread for a
    /// window's event), so that the last state is not lost. Neither mutex held.
    void accoda(const AppHandle& app, const std::shared_ptr<Dati>& io) {
        {
            std::lock_guard lock(mutex);
            if (!file || !da_scrivere) return;
            if (!app.in_chiusura()) {
                if (scrittura_accodata) return;
                scrittura_accodata = true;
                if (app.esegui_in_corsia(CORSIA, 1, [io] { io->scrivi(true); })) return;
                scrittura_accodata = false;
            }
        }
        scrivi();
    }

    /// Writes once the window has been still for a while. Neither mutex held.
    void pianifica(const AppHandle& app, const std::shared_ptr<Dati>& io) {
        if (impostazioni.attesa_scrittura.count() > 0) {
            std::lock_guard lock(mutex);
            if (scrittura_in_attesa || !da_scrivere) return;
            scrittura_in_attesa = true;
            // A timer of the task runtime, then the write in the lane.
            const Esito armato = app.dopo(impostazioni.attesa_scrittura, [app, io] {
                {
                    std::lock_guard bloccato(io->mutex);
                    io->scrittura_in_attesa = false;
                }
                io->accoda(app, io);
            });
            if (armato) return;
            // Refused: the application is ending, and the write follows at once.
            scrittura_in_attesa = false;
        }
        accoda(app, io);
    }
};

PluginStatoFinestre::PluginStatoFinestre(ImpostazioniStatoFinestre impostazioni)
    : dati_(std::make_shared<Dati>(std::move(impostazioni))) {}

PluginStatoFinestre::~PluginStatoFinestre() {
    // The application stops its runtime before its plugins go, dropping a write still
    // queued in the lane: the state it would have written is still pending, and is
    // written here.
    dati_->scrivi();
}

Esito PluginStatoFinestre::inizializza(const AppHandle& app) {
    dati_->carica(app.cartella_dati());
    return {};
}

void PluginStatoFinestre::finestra_creata(const AppHandle& /*app*/, const FinestraPtr& finestra) {
    if (!finestra || dati_->esclusa(finestra->etichetta())) return;
    // Read under the lock, act without it: window operations may wait for the UI thread.
    // Restoring is best effort, so the results are not looked at: a window that refuses
    // a saved value keeps the one it was built with, and one already destroyed has
    // nothing left to restore.
    const auto registro = dati_->registro(finestra->etichetta());
    {
        // From here on its events are the window's own: those of the restore below
        // record the restored state.
        std::lock_guard lock(dati_->mutex);
        dati_->ripristinate.insert(finestra->etichetta());
    }
    if (registro) {
        std::optional<DimensioneFisica> dimensione = registro->dimensione;
        std::optional<PosizioneFisica> posizione = registro->posizione;
        const auto interna = finestra->dimensione_interna();
        if (interna && (dimensione || posizione)) {
            // A stored size the monitors there are now cannot hold (a file edited by
            // hand, a monitor gone) would make the window, and everything its page
            // draws, that large: size and position are fitted to a work area first.
            std::vector<Monitor> monitor;
            if (auto elenco = finestra->elenco_monitor()) monitor = std::move(elenco.valore());
            std::optional<Monitor> corrente;
            if (auto letto = finestra->monitor_corrente()) corrente = std::move(letto.valore());
            DimensioneFisica cornice{};
            if (const auto esterna = finestra->dimensione_esterna()) {
                cornice = {esterna.valore().larghezza - interna.valore().larghezza,
                           esterna.valore().altezza - interna.valore().altezza};
            }
            const auto adattata = geometria_sullo_schermo(dimensione.value_or(interna.valore()),
                                                          posizione, cornice, monitor, corrente);
            if (dimensione) dimensione = adattata.interna;
            posizione = adattata.posizione;
        }
        if (dimensione) {
            const auto scala = finestra->fattore_scala();
            const double s = scala && scala.valore() > 0 ? scala.valore() : 1.0;
            (void)finestra->imposta_dimensione(
                DimensioneLogica{dimensione->larghezza / s, dimensione->altezza / s});
        }
        if (posizione) {
            if (dati_->impostazioni.posizione_sullo_schermo) {
                if (const auto esterna = finestra->dimensione_esterna())
                    posizione =
                        dati_->impostazioni.posizione_sullo_schermo(*posizione, esterna.valore());
            }
            (void)finestra->imposta_posizione(*posizione);
        }
        if (registro->massimizzata) (void)finestra->massimizza();
    }
    if (!registro || registro->visibile) {
        (void)finestra->mostra();
        (void)finestra->metti_a_fuoco();
    }
}

void PluginStatoFinestre::evento_finestra(const AppHandle& app, const FinestraPtr& finestra,
                                          const EventoFinestra& evento) {
    if (!finestra || dati_->esclusa(finestra->etichetta())) return;
    const std::string& etichetta = finestra->etichetta();
    {
        std::lock_guard lock(dati_->mutex);
        const auto it = dati_->ripristinate.find(etichetta);
        if (it == dati_->ripristinate.end()) return;
        // A later window with the same label is restored anew.
        if (evento.tipo == EventoFinestra::Tipo::Distrutta) dati_->ripristinate.erase(it);
    }
    // A destroyed window cannot be asked any more: what was recorded last is written.
    std::optional<Registro> adesso;
    if (evento.tipo != EventoFinestra::Tipo::Distrutta)
        adesso = leggi_finestra(*finestra, dati_->registro(etichetta));

    if (adesso) {
        std::lock_guard lock(dati_->mutex);
        const auto it = dati_->registri.find(etichetta);
        if (it == dati_->registri.end() || it->second != *adesso) {
            dati_->registri.insert_or_assign(etichetta, *adesso);
            dati_->da_scrivere = true;
        }
    }
    if (evento.tipo == EventoFinestra::Tipo::Spostata ||
        evento.tipo == EventoFinestra::Tipo::Ridimensionata) {
        dati_->pianifica(app, dati_);
    } else {
        dati_->accoda(app, dati_);
    }
}

}  // namespace lumora::shell
