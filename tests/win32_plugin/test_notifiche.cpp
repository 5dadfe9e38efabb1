// The fallback notification on Windows: a balloon of a notification-area icon of the
// notification service's own, against the notification area Wine provides; and the cut
// of its texts.
#include "shell/win32/plugin/notifiche.hpp"

#include <gtest/gtest.h>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto/app_plugin.hpp"
#include "shell/win32/plugin/registrati.hpp"
#include "sistema/win32/testo_win.hpp"

using namespace lumora;
using namespace lumora::shell;

namespace {

TEST(TagliaUtf16, NonSpezzaUnaCoppia) {
    const struct {
        std::string testo;
        std::size_t massimo;
        std::wstring atteso;
    } casi[] = {
        {"breve", 63, L"breve"},
        {"abcdef", 3, L"abc"},
        {"ab\xF0\x9F\x98\x80", 3, L"ab"},  // the pair would be cut in two
        {"ab\xF0\x9F\x98\x80", 4, L"ab\U0001F600"},
        {"\xC3\xA8\xC3\xA8", 1, L"\u00e8"},
        {"", 10, L""},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(sistema::win32::taglia_utf16(caso.testo, caso.massimo), caso.atteso)
            << caso.testo;
}

TEST(NotificheWin32, MostraUnFumettoConTestiLunghi) {
    ContestoApp contesto;
    contesto.configurazione.nome_prodotto = "Lumora Prova";
    util::ImmagineRgba icona{2, 2, std::vector<std::uint8_t>(16, 0xFF)};
    contesto.icona_predefinita = icona;
    auto fatta = test::app_con_plugin(win32::plugin_notifiche(), std::move(contesto));
    ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
    auto* notificatore = fatta.valore().handle().stato<Notificatore>();
    ASSERT_NE(notificatore, nullptr);
    const Esito prima = notificatore->mostra("Titolo <b>&amp;</b>", "Corpo");
    ASSERT_TRUE(prima) << prima.testo();
    // Texts longer than a balloon holds are cut, not refused; a second one reuses the icon.
    EXPECT_TRUE(
        notificatore->mostra(std::string(500, 'T'), std::string(5000, 'c') + "\xF0\x9F\x98\x80"));
    EXPECT_TRUE(notificatore->mostra("", ""));
}

TEST(RegistraPluginWin32, NovePluginNellOrdineDelCliente) {
    Builder builder(std::make_unique<memoria::BackendMemoria>());
    win32::registra_plugin_win32(builder, {});
    std::vector<std::string> nomi;
    for (const auto& p : builder.plugin()) nomi.push_back(p->nome());
    EXPECT_EQ(nomi, (std::vector<std::string>{"single-instance", "deep-link", "notification",
                                              "opener", "window-state", "autostart", "updater",
                                              "process", "global-shortcut"}));
}

}  // namespace
