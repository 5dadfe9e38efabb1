/*
 * Lets another process act as a window's page. The factory builds a content that passes
 * navigation, scripts and events to an in-memory content, and that subclasses the host window for
 * as long as it lives. A WM_COPYDATA message with the right tag is split into command and
 * arguments and handed to the in-memory content's host as a page call, with the current URL as its
 * origin. The sender learns whether the call was well formed, not what it answered.
 */
#include "pagina_prova.hpp"

#include <commctrl.h>

#include <memory>
#include <string>

namespace lumora::prova {

namespace {

using shell::win32::ChiamataPagina;
using shell::win32::ContenutoMemoria;
using shell::win32::ContenutoWeb;

constexpr UINT_PTR ID_SOTTOCLASSE = 0x4B58;

/// The in-memory content, whose host window also takes page calls by WM_COPYDATA.
class ContenutoPagina final : public ContenutoWeb {
public:
    ContenutoPagina(HWND finestra, shell::win32::OspiteContenuto& ospite)
        : finestra_(finestra), interno_(ospite) {
        // The window keeps this object's address as the subclass data, so the object must stay
        // where it is and remove the subclass before it goes.
        SetWindowSubclass(finestra_, procedura, ID_SOTTOCLASSE, reinterpret_cast<DWORD_PTR>(this));
    }
    ~ContenutoPagina() override { RemoveWindowSubclass(finestra_, procedura, ID_SOTTOCLASSE); }

    shell::Esito naviga(const std::string& url) override { return interno_.naviga(url); }
    shell::Esito aggiungi_script_avvio(const std::string& s) override {
        return interno_.aggiungi_script_avvio(s);
    }
    shell::Esito valuta(const std::string& s) override { return interno_.valuta(s); }
    shell::Esito emetti(const std::string& e, const std::string& j) override {
        return interno_.emetti(e, j);
    }
    std::string url() const override { return interno_.url(); }
    std::string titolo() const override { return interno_.titolo(); }
    void adatta(const RECT& area) override { interno_.adatta(area); }
    bool mostra_pagina() const override { return false; }

private:
    static LRESULT CALLBACK procedura(HWND hwnd, UINT messaggio, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR, DWORD_PTR dati) {
        if (messaggio == WM_COPYDATA) {
            const auto* copia = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            if (copia != nullptr && copia->dwData == SCRITTO_PAGINA) {
                auto* io = reinterpret_cast<ContenutoPagina*>(dati);
                // The text is copied by its length, as the message need not end in a NUL, and its
                // buffer is valid just while the message is handled. The result goes back to the
                // sender, and mano.exe ends with 2 unless it is TRUE.
                return io->chiamata(
                           std::string(static_cast<const char*>(copia->lpData), copia->cbData))
                           ? TRUE
                           : FALSE;
            }
        }
        return DefSubclassProc(hwnd, messaggio, wparam, lparam);
    }

    // "saluta\n{}" gives the command saluta with the arguments {}. Text without a newline, or with
    // nothing before it, is refused; later newlines stay in the arguments.
    bool chiamata(const std::string& testo) {
        const auto a_capo = testo.find('\n');
        if (a_capo == std::string::npos || a_capo == 0) return false;
        ChiamataPagina c;
        c.comando = testo.substr(0, a_capo);
        c.argomenti = shell::ArgomentiPagina::json(testo.substr(a_capo + 1));
        c.url_pagina = interno_.url();
        // The answer is dropped, since the sender has been told by then that the call was taken.
        c.rispondi = [](bool, std::string) {};
        interno_.ospite().chiamata_pagina(std::move(c));
        return true;
    }

    HWND finestra_;
    ContenutoMemoria interno_;
};

}  // namespace

shell::win32::FabbricaContenuto fabbrica_pagina_prova() {
    return [](const shell::win32::OrigineContenuto& origine)
               -> shell::Risultato<std::unique_ptr<ContenutoWeb>> {
        if (origine.ospite == nullptr || origine.finestra == nullptr)
            return shell::Risultato<std::unique_ptr<ContenutoWeb>>::errore(
                "no host for the content");
        return std::unique_ptr<ContenutoWeb>(
            std::make_unique<ContenutoPagina>(origine.finestra, *origine.ospite));
    };
}

}  // namespace lumora::prova
