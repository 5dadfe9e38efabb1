#include "shell/finestra.hpp"

#include "shell/app.hpp"

namespace lumora::shell {

std::string ContenutoFinestra::url() const {
    if (tipo == Tipo::Remoto) return indirizzo;
    std::string_view pagina = indirizzo;
    while (!pagina.empty() && pagina.front() == '/') pagina.remove_prefix(1);
    return std::string(ORIGINE_LOCALE) + "/" + std::string(pagina);
}

CostruttoreFinestra::CostruttoreFinestra(std::string etichetta, ContenutoFinestra contenuto) {
    impostazioni_.etichetta = std::move(etichetta);
    impostazioni_.contenuto = std::move(contenuto);
}

CostruttoreFinestra& CostruttoreFinestra::argomenti_browser(std::string argomenti) {
    impostazioni_.argomenti_browser = std::move(argomenti);
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::decorazioni(bool si) {
    impostazioni_.decorazioni = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::ombra(bool si) {
    impostazioni_.ombra = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::titolo(std::string titolo) {
    impostazioni_.titolo = std::move(titolo);
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::dimensione_interna(double larghezza, double altezza) {
    impostazioni_.dimensione_interna = DimensioneLogica{larghezza, altezza};
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::dimensione_minima(double larghezza, double altezza) {
    impostazioni_.dimensione_minima = DimensioneLogica{larghezza, altezza};
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::dimensione_massima(double larghezza, double altezza) {
    impostazioni_.dimensione_massima = DimensioneLogica{larghezza, altezza};
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::posizione(double x, double y) {
    impostazioni_.posizione = PosizioneLogica{x, y};
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::colore_sfondo(Colore colore) {
    impostazioni_.colore_sfondo = colore;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::visibile(bool si) {
    impostazioni_.visibile = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::schermo_intero(bool si) {
    impostazioni_.schermo_intero = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::nella_barra(bool si) {
    impostazioni_.nella_barra = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::sempre_in_primo_piano(bool si) {
    impostazioni_.sempre_in_primo_piano = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::trasparente(bool si) {
    impostazioni_.trasparente = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::ridimensionabile(bool si) {
    impostazioni_.ridimensionabile = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::a_fuoco(bool si) {
    impostazioni_.a_fuoco = si;
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::script_avvio(std::string script) {
    impostazioni_.script_avvio.push_back(std::move(script));
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::filtro_navigazione(FiltroNavigazione filtro) {
    impostazioni_.filtro_navigazione = std::move(filtro);
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::origini_navigazione(std::vector<std::string> origini) {
    impostazioni_.origini_navigazione = std::move(origini);
    return *this;
}
CostruttoreFinestra& CostruttoreFinestra::su_caricamento(GestoreCaricamento gestore) {
    impostazioni_.su_caricamento = std::move(gestore);
    return *this;
}

Risultato<FinestraPtr> CostruttoreFinestra::costruisci(const AppHandle& app) const {
    return app.costruisci_finestra(impostazioni_);
}

}  // namespace lumora::shell
