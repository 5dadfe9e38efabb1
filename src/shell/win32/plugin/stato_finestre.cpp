#include "shell/win32/plugin/stato_finestre.hpp"


#include <windows.h>

#include <algorithm>

namespace lumora::shell::win32 {

namespace {

/// The window the portable plugin restores, with its move checked against the monitors.
class FinestraSulloSchermo final : public Finestra {
public:
    explicit FinestraSulloSchermo(FinestraPtr interna) : interna_(std::move(interna)) {}

    Esito imposta_posizione(PosizioneFisica posizione) override {
        const auto dimensione = interna_->dimensione_esterna();
        if (dimensione) posizione = posizione_sullo_schermo(posizione, dimensione.valore());
        return interna_->imposta_posizione(posizione);
    }
    std::uintptr_t maniglia_nativa() const override { return interna_->maniglia_nativa(); }

    const std::string& etichetta() const override { return interna_->etichetta(); }
    Esito mostra() override { return interna_->mostra(); }
    Esito nascondi() override { return interna_->nascondi(); }
    Esito metti_a_fuoco() override { return interna_->metti_a_fuoco(); }
    Esito minimizza() override { return interna_->minimizza(); }
    Esito ripristina() override { return interna_->ripristina(); }
    Esito massimizza() override { return interna_->massimizza(); }
    Esito commuta_massimizzazione() override { return interna_->commuta_massimizzazione(); }
    Esito imposta_schermo_intero(bool si) override { return interna_->imposta_schermo_intero(si); }
    Esito imposta_decorazioni(bool si) override { return interna_->imposta_decorazioni(si); }
    Esito imposta_sempre_in_primo_piano(bool si) override {
        return interna_->imposta_sempre_in_primo_piano(si);
    }
    Esito imposta_nella_barra(bool si) override { return interna_->imposta_nella_barra(si); }
    Esito imposta_titolo(const std::string& titolo) override {
        return interna_->imposta_titolo(titolo);
    }
    Esito imposta_dimensione(DimensioneLogica dimensione) override {
        return interna_->imposta_dimensione(dimensione);
    }
    Esito imposta_dimensione_minima(std::optional<DimensioneLogica> dimensione) override {
        return interna_->imposta_dimensione_minima(dimensione);
    }
    Esito imposta_dimensione_massima(std::optional<DimensioneLogica> dimensione) override {
        return interna_->imposta_dimensione_massima(dimensione);
    }
    Esito chiudi() override { return interna_->chiudi(); }
    Esito distruggi() override { return interna_->distruggi(); }
    Esito inizia_trascinamento() override { return interna_->inizia_trascinamento(); }
    Esito eval(const std::string& script) override { return interna_->eval(script); }
    Esito naviga(const std::string& url) override { return interna_->naviga(url); }
    Esito emetti(const std::string& evento, const std::string& json) override {
        return interna_->emetti(evento, json);
    }
    Esito imposta_icona_sovrapposta(std::optional<util::ImmagineRgba> icona) override {
        return interna_->imposta_icona_sovrapposta(std::move(icona));
    }
    Esito richiedi_attenzione(std::optional<TipoAttenzione> tipo) override {
        return interna_->richiedi_attenzione(tipo);
    }
    Risultato<bool> visibile() const override { return interna_->visibile(); }
    Risultato<bool> a_fuoco() const override { return interna_->a_fuoco(); }
    Risultato<bool> minimizzata() const override { return interna_->minimizzata(); }
    Risultato<bool> massimizzata() const override { return interna_->massimizzata(); }
    Risultato<bool> schermo_intero() const override { return interna_->schermo_intero(); }
    Risultato<double> fattore_scala() const override { return interna_->fattore_scala(); }
    Risultato<PosizioneFisica> posizione_esterna() const override {
        return interna_->posizione_esterna();
    }
    Risultato<DimensioneFisica> dimensione_esterna() const override {
        return interna_->dimensione_esterna();
    }
    Risultato<DimensioneFisica> dimensione_interna() const override {
        return interna_->dimensione_interna();
    }
    Risultato<std::optional<Monitor>> monitor_corrente() const override {
        return interna_->monitor_corrente();
    }
    Risultato<std::vector<Monitor>> elenco_monitor() const override {
        return interna_->elenco_monitor();
    }
    Risultato<std::optional<Monitor>> monitor_al_punto(double x, double y) const override {
        return interna_->monitor_al_punto(x, y);
    }
    Risultato<std::optional<Monitor>> monitor_primario() const override {
        return interna_->monitor_primario();
    }
    Risultato<std::string> url() const override { return interna_->url(); }
    Risultato<std::string> titolo() const override { return interna_->titolo(); }

private:
    const FinestraPtr interna_;
};

class PluginStatoFinestreWin32 final : public Plugin {
public:
    explicit PluginStatoFinestreWin32(ImpostazioniStatoFinestre impostazioni)
        : interna_(std::move(impostazioni)) {}

    std::string nome() const override { return interna_.nome(); }
    Esito inizializza(const AppHandle& app) override { return interna_.inizializza(app); }
    void finestra_creata(const AppHandle& app, const FinestraPtr& finestra) override {
        if (!finestra) return;
        interna_.finestra_creata(app, std::make_shared<FinestraSulloSchermo>(finestra));
    }
    void evento_finestra(const AppHandle& app, const FinestraPtr& finestra,
                         const EventoFinestra& evento) override {
        interna_.evento_finestra(app, finestra, evento);
    }

private:
    PluginStatoFinestre interna_;
};

/// `inizio` moved the least so that [inizio, inizio + lunghezza) lies in [da, a); the
/// start of the range when it is too long.
LONG dentro(LONG inizio, LONG lunghezza, LONG da, LONG a) {
    if (lunghezza >= a - da) return da;
    return std::clamp(inizio, da, a - lunghezza);
}

}  // namespace

PosizioneFisica posizione_sullo_schermo(PosizioneFisica posizione, DimensioneFisica dimensione) {
    // Far beyond any screen, small enough that no sum below overflows.
    constexpr LONG LIMITE = 1 << 28;
    const LONG l = std::clamp<LONG>(dimensione.larghezza, 1, LIMITE);
    const LONG a = std::clamp<LONG>(dimensione.altezza, 1, LIMITE);
    const LONG x = std::clamp<LONG>(posizione.x, -LIMITE, LIMITE);
    const LONG y = std::clamp<LONG>(posizione.y, -LIMITE, LIMITE);
    const RECT r{x, y, x + l, y + a};
    HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return posizione;
    const RECT& w = info.rcWork;
    RECT comune{};
    const bool interseca = IntersectRect(&comune, &r, &w) != FALSE;
    const bool abbastanza =
        interseca && comune.right - comune.left >= std::min<LONG>(l, LARGHEZZA_VISIBILE_MINIMA) &&
        comune.bottom - comune.top >= std::min<LONG>(a, ALTEZZA_VISIBILE_MINIMA) &&
        r.top >= w.top && r.top < w.bottom;
    if (abbastanza) return posizione;
    return PosizioneFisica{static_cast<std::int32_t>(dentro(r.left, l, w.left, w.right)),
                           static_cast<std::int32_t>(dentro(r.top, a, w.top, w.bottom))};
}

std::unique_ptr<Plugin> plugin_stato_finestre(ImpostazioniStatoFinestre impostazioni) {
    return std::make_unique<PluginStatoFinestreWin32>(std::move(impostazioni));
}

}  // namespace lumora::shell::win32
