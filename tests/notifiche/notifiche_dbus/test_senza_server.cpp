// The toast service and the server's presence: a session where no notification
// server runs and the one the bus can start fails (the packaged dunst, started by the
// bus without a display, as on a machine without a graphical session), where a failed
// start is not repeated for every notification (each one cost a failed start before)
// and a server that comes by itself is used at once; and the bound on the open
// notifications whose actions are kept. (A file of its own: what the client learns of
// the server is process-wide.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "supporto/server_notifiche_finto.hpp"
#include "sistema/linux/server_notifiche.hpp"
#include "sistema/notifiche.hpp"
#include "util/file.hpp"

namespace {

using namespace lumora;

/// How many times the bus started the server.
std::size_t avvii(const std::filesystem::path& registro) {
    const auto testo = util::leggi_file(registro).value_or("");
    return static_cast<std::size_t>(std::count(testo.begin(), testo.end(), '\n'));
}

TEST(SenzaServer, UnAvvioFallitoNonSiRipeteAOgniNotifica) {
    prova::CartellaTemporanea cartella;
    const auto servizi = cartella.percorso() / "servizi";
    std::filesystem::create_directories(servizi);
    const auto registro = cartella.percorso() / "avvii.log";
    const auto avvio = cartella.percorso() / "avvia-server.sh";
    std::ofstream(avvio) << "#!/bin/sh\necho avvio >> '" << registro.string()
                         << "'\nunset DISPLAY WAYLAND_DISPLAY\nexec dunst -config /dev/null\n";
    std::filesystem::permissions(avvio, std::filesystem::perms::owner_all);
    std::ofstream(servizi / "org.freedesktop.Notifications.service")
        << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" << avvio.string() << "\n";
    const auto configurazione = cartella.percorso() / "bus.conf";
    std::ofstream(configurazione)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << cartella.percorso().string() << "</listen><auth>EXTERNAL</auth><servicedir>"
        << servizi.string()
        << "</servicedir><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    std::string errore;
    const auto bus = prova::BusPrivato::avvia_con_configurazione(configurazione, &errore);
    ASSERT_NE(bus, nullptr) << errore;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->indirizzo().c_str(), 1);
    setenv("XDG_CACHE_HOME", cartella.percorso().c_str(), 1);

    const auto servizio = sistema::crea_servizio_toast("Lumora", "prova.lumora-lumoraprova");
    sistema::Toast toast;
    toast.titolo = "Titolo";
    toast.corpo = "Corpo";
    toast.categoria = "ticket";
    toast.pulsanti = {{"Apri", "apri"}};
    toast.su_attivazione = [](const std::string&) {};

    for (int i = 0; i < 10; ++i) {
        const util::Esito esito = servizio->mostra(toast);
        EXPECT_FALSE(esito.ok());
        EXPECT_EQ(esito.testo(), "no notification server can show it");
    }
    EXPECT_EQ(avvii(registro), 1u);

    // A server that takes the name by itself is used at the next notification.
    prova::ServerNotificheFinto server(bus->indirizzo());
    ASSERT_TRUE(server.pronto());
    EXPECT_TRUE(servizio->mostra(toast).ok());
    ASSERT_EQ(server.ricevute().size(), 1u);
    EXPECT_EQ(server.ricevute().front().titolo, "Titolo");
    EXPECT_EQ(avvii(registro), 1u);
}

TEST(SenzaServer, OltreIlLimiteLaPiuVecchiaEChiusaSulServer) {
    // A server that never closes anything (a resident list): past the bound, the
    // oldest notification is closed on the server, so that no notification on screen
    // is left without its actions; the ones under the bound are not.
    sistema::dimentica_server_notifiche();
    std::string errore;
    const auto bus = prova::BusPrivato::avvia(prova::BusPrivato::Servizi::nessuno, &errore);
    ASSERT_NE(bus, nullptr) << errore;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->indirizzo().c_str(), 1);
    prova::CartellaTemporanea cartella;
    setenv("XDG_CACHE_HOME", cartella.percorso().c_str(), 1);
    prova::ServerNotificheFinto server(bus->indirizzo());
    ASSERT_TRUE(server.pronto());

    const auto servizio = sistema::crea_servizio_toast("Lumora", "prova.lumora-lumoraprova");
    sistema::Toast toast;
    toast.titolo = "Titolo";
    toast.pulsanti = {{"Apri", "apri"}};
    toast.su_attivazione = [](const std::string&) {};
    for (std::size_t i = 0; i < sistema::MASSIMO_NOTIFICHE_VIVE; ++i)
        ASSERT_TRUE(servizio->mostra(toast).ok());
    prova::attendi_ciclo([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(server.chiusure().empty());
    ASSERT_TRUE(servizio->mostra(toast).ok());
    ASSERT_TRUE(prova::attendi_ciclo([&] { return !server.chiusure().empty(); }));
    EXPECT_EQ(server.chiusure(), std::vector<std::uint32_t>{server.ricevute().front().id});
}

}  // namespace
