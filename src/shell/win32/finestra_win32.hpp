#pragma once
// A window of the Win32 backend: a top-level window of class "LumoraFinestra"
// holding the window's web content. Every operation here runs on the UI thread
// only; the shell's window brings calls from other threads there.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/finestra_nativa.hpp"
#include "shell/win32/contenuto_web.hpp"
#include "shell/win32/interno.hpp"

namespace lumora::shell::win32 {

class FinestraWin32 final : public FinestraNativa,
                            public OspiteContenuto,
                            public std::enable_shared_from_this<FinestraWin32> {
public:
    FinestraWin32(std::shared_ptr<Condiviso> condiviso, const ImpostazioniFinestra& impostazioni,
                  std::weak_ptr<Finestra> involucro);
    ~FinestraWin32() override;

    /// Registers the window class once (UI thread).
    static Esito registra_classe();
    /// Makes the window, its content, and starts loading (UI thread).
    Esito costruisci(const ImpostazioniFinestra& impostazioni);
    /// Destroys the window at the end of the loop (UI thread).
    void distruggi_ora();
    HWND hwnd() const { return hwnd_; }
    /// The content, for the tests of this backend.
    ContenutoWeb* contenuto() const { return contenuto_.get(); }

    const std::string& etichetta() const { return etichetta_; }

    // --- FinestraNativa (UI thread only)
    bool viva() const override { return hwnd_ != nullptr; }
    Esito mostra() override;
    Esito nascondi() override;
    Esito metti_a_fuoco() override;
    Esito minimizza() override;
    Esito ripristina() override;
    Esito massimizza() override;
    Esito commuta_massimizzazione() override;
    Esito imposta_schermo_intero(bool si) override;
    Esito imposta_decorazioni(bool si) override;
    Esito imposta_sempre_in_primo_piano(bool si) override;
    Esito imposta_nella_barra(bool si) override;
    Esito imposta_titolo(const std::string& titolo) override;
    Esito imposta_dimensione(DimensioneLogica dimensione) override;
    Esito imposta_dimensione_minima(std::optional<DimensioneLogica> dimensione) override;
    Esito imposta_dimensione_massima(std::optional<DimensioneLogica> dimensione) override;
    Esito imposta_posizione(PosizioneFisica posizione) override;
    Esito chiudi() override;
    Esito distruggi() override;
    Esito inizia_trascinamento() override;
    Esito eval(const std::string& script) override;
    Esito naviga(const std::string& url) override;
    Esito emetti(const std::string& evento, const std::string& json) override;
    Esito imposta_icona_sovrapposta(std::optional<util::ImmagineRgba> icona) override;
    Esito richiedi_attenzione(std::optional<TipoAttenzione> tipo) override;

    Risultato<bool> visibile() const override;
    Risultato<bool> a_fuoco() const override;
    Risultato<bool> minimizzata() const override;
    Risultato<bool> massimizzata() const override;
    Risultato<bool> schermo_intero() const override;
    Risultato<double> fattore_scala() const override;
    Risultato<PosizioneFisica> posizione_esterna() const override;
    Risultato<DimensioneFisica> dimensione_esterna() const override;
    Risultato<DimensioneFisica> dimensione_interna() const override;
    Risultato<std::optional<Monitor>> monitor_corrente() const override;
    Risultato<std::vector<Monitor>> elenco_monitor() const override;
    Risultato<std::optional<Monitor>> monitor_al_punto(double x, double y) const override;
    Risultato<std::optional<Monitor>> monitor_primario() const override;
    Risultato<std::string> url() const override;
    Risultato<std::string> titolo() const override;
    std::uintptr_t maniglia_nativa() const override;

    // --- OspiteContenuto
    bool consenti_navigazione(const std::string& url, bool nuova_finestra,
                              bool azione_utente) override;
    void caricamento(FaseCaricamento fase, const std::string& url) override;
    void documento_nuovo() override;
    std::uint64_t documento() const override;
    void chiamata_pagina(ChiamataPagina chiamata) override;
    void titolo_cambiato(const std::string& titolo) override;
    void richiesta_schermo_intero(bool si) override;

private:
    static LRESULT CALLBACK procedura(HWND hwnd, UINT messaggio, WPARAM wparam, LPARAM lparam);
    /// Hands each message to the handler of its family (procedura.cpp).
    LRESULT messaggio(UINT messaggio, WPARAM wparam, LPARAM lparam);
    LRESULT messaggio_vita(UINT messaggio, WPARAM wparam, LPARAM lparam);
    LRESULT messaggio_geometria(UINT messaggio, WPARAM wparam, LPARAM lparam);
    LRESULT messaggio_cornice(UINT messaggio, WPARAM wparam, LPARAM lparam);

    /// The window's style and extended style for its current settings.
    DWORD stile() const;
    DWORD stile_esteso() const;
    /// Applies the styles again, keeping the client area where it is.
    void applica_stili();
    /// The outer size for a client area of `interna` at `dpi`: a frameless window
    /// is all client area.
    SIZE esterna_per(SIZE interna, UINT dpi) const;
    /// The event to the core, with the window the core knows.
    bool evento(EventoFinestra evento);
    void distrutta();
    void disegna();
    void adatta_contenuto();
    double scala() const;
    std::optional<std::string> errore_se_distrutta() const;

    const std::shared_ptr<Condiviso> condiviso_;
    const std::string etichetta_;
    /// The shell's window that owns this one: events name it.
    const std::weak_ptr<Finestra> involucro_;
    FiltroNavigazione filtro_;
    GestoreCaricamento su_caricamento_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<ContenutoWeb> contenuto_;
    std::string titolo_;

    bool decorazioni_ = true;
    /// The system's shadow around a frameless window.
    bool ombra_ = true;
    bool nella_barra_ = true;
    bool sempre_in_primo_piano_ = false;
    bool trasparente_ = false;
    bool ridimensionabile_ = true;
    std::optional<Colore> colore_sfondo_;
    std::optional<DimensioneLogica> minima_;
    std::optional<DimensioneLogica> massima_;

    /// Full screen: the placement to go back to.
    bool schermo_intero_ = false;
    WINDOWPLACEMENT prima_dello_schermo_intero_{};

    /// A frameless window with the shadow keeps a frame style whose frame it draws
    /// over itself; the shadow comes from extending that frame one pixel into it.
    bool con_ombra() const;
    void applica_ombra();

    /// A title-bar drag waiting for the pointer to leave the drag rectangle around
    /// `inizio` (screen pixels) with the primary button still down; looked at by a
    /// timer of the window, so the message loop runs meanwhile.
    std::optional<POINT> trascinamento_;
    void controlla_trascinamento();

    Icona icona_sovrapposta_;
    /// The last position and size reported, so that only changes become events.
    RECT ultima_geometria_{};
};

}  // namespace lumora::shell::win32
