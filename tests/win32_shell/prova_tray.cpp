// A program for the real-click test of the tray icon: an application on the Win32
// backend with one tray icon, which prints "pronto" once the icon is in the
// notification area and then one line per event ("evento <tipo> <pulsante> <stato>
// <x> <y>"), and ends with status 0 at the first right-button release, or with 3
// when none came within a minute.

#include <windows.h>

#include <cstdio>

#include "banco_win32.hpp"

namespace {

const char* nome(lumora::shell::EventoTray::Tipo t) {
    using T = lumora::shell::EventoTray::Tipo;
    switch (t) {
        case T::Click:
            return "Click";
        case T::DoppioClick:
            return "DoppioClick";
        case T::Entrata:
            return "Entrata";
        case T::Movimento:
            return "Movimento";
        case T::Uscita:
            return "Uscita";
    }
    return "?";
}

const char* nome(lumora::shell::EventoTray::Pulsante p) {
    using P = lumora::shell::EventoTray::Pulsante;
    return p == P::Sinistro ? "Sinistro" : p == P::Destro ? "Destro" : "Centrale";
}

}  // namespace

int main() {
    using namespace lumora;
    shell::Builder builder(shell::crea_backend_win32());
    builder.lavoratori(1);
    builder.preparazione([](const shell::AppHandle& app) -> shell::Esito {
        shell::ImpostazioniTray impostazioni;
        impostazioni.id = "kx-tray";
        impostazioni.tooltip = "Prova";
        impostazioni.icona = app.contesto().icona_predefinita;
        impostazioni.su_evento = [](const shell::AppHandle& a, const shell::EventoTray& e) {
            std::printf(
                "evento %s %s %s %.0f %.0f\n", nome(e.tipo), nome(e.pulsante),
                e.stato == shell::EventoTray::StatoPulsante::Premuto ? "Premuto" : "Rilasciato",
                e.x, e.y);
            std::fflush(stdout);
            if (e.tipo == shell::EventoTray::Tipo::Click &&
                e.pulsante == shell::EventoTray::Pulsante::Destro &&
                e.stato == shell::EventoTray::StatoPulsante::Rilasciato) {
                a.esci(0);
            }
        };
        auto tray = app.costruisci_tray(impostazioni);
        if (!tray) return shell::Esito::errore(tray.testo_errore());
        (void)app.dopo(util::Millisecondi(60000), [app] { app.esci(3); });
        std::printf("pronto\n");
        std::fflush(stdout);
        return {};
    });
    auto app = builder.costruisci(prova::contesto_win32());
    if (!app) {
        std::fprintf(stderr, "%s\n", app.testo_errore().c_str());
        return 2;
    }
    return app.valore().esegui();
}
