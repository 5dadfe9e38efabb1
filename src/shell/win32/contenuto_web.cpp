/*
 * Plays the part of a page without rendering one: a navigation the host allows reports start, new
 * document and end in one go, and the other requests are just recorded.
 */
#include "shell/win32/contenuto_web.hpp"

namespace lumora::shell::win32 {

Esito ContenutoMemoria::naviga(const std::string& url) {
    // A refusal is not an error: the old URL stays and no phase is told. Otherwise url_ is set
    // first, so a host asking during the phases gets the new address.
    if (!ospite_.consenti_navigazione(url, false, false)) return {};
    url_ = url;
    ospite_.caricamento(FaseCaricamento::Iniziato, url);
    ospite_.documento_nuovo();
    ospite_.caricamento(FaseCaricamento::Finito, url);
    return {};
}

Esito ContenutoMemoria::aggiungi_script_avvio(const std::string& script) {
    script_avvio_.push_back(script);
    return {};
}

Esito ContenutoMemoria::valuta(const std::string& script) {
    valutati_.push_back(script);
    return {};
}

Esito ContenutoMemoria::emetti(const std::string& evento, const std::string& json) {
    emessi_.emplace_back(evento, json);
    return {};
}

void ContenutoMemoria::imposta_titolo(const std::string& titolo) {
    titolo_ = titolo;
    ospite_.titolo_cambiato(titolo);
}

FabbricaContenuto fabbrica_memoria() {
    return [](const OrigineContenuto& origine) -> Risultato<std::unique_ptr<ContenutoWeb>> {
        // The content keeps a reference to its host, so it cannot be made without one.
        if (origine.ospite == nullptr)
            return Risultato<std::unique_ptr<ContenutoWeb>>::errore("no host for the content");
        return std::unique_ptr<ContenutoWeb>(std::make_unique<ContenutoMemoria>(*origine.ospite));
    };
}

}  // namespace lumora::shell::win32
