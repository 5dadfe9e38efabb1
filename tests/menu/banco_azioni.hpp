#pragma once
// The client's tray-menu actions on the in-memory shell: the menu open as a right
// click leaves it, the main window, the activity list and the hooks the actions call,
// and "menu_azione" sent as the menu page sends it.

#include <atomic>
#include <string>
#include <vector>

#include "banco_menu.hpp"
#include "notifiche/attivita.hpp"
#include "notifiche/notifiche.hpp"
#include "util/file.hpp"

namespace lumora::prova {

inline constexpr const char* JS_AGGIORNA = "window.__kxMenu && window.__kxMenu.aggiorna()";
inline constexpr const char* PAGINA_MENU_URL = "lumora-app://localhost/menu.html";

class AzioniTest : public BancoMenu {
public:
    void SetUp() override {
        BancoMenu::SetUp();
        con_preferenze();
        con_presenza();
        app_.gestisci<GanciAzioni>(GanciAzioni{
            [this](const shell::AppHandle&) { return avvio_.load(); },
            [this](const shell::AppHandle&) { ++cambi_avvio_; },
            [this](const shell::AppHandle&, bool manuale) { controlli_.push_back(manuale); },
        });
        salva_attivita(app_, {Voce{"Nuova", "", "/ticket/2/", "ticket", 20},
                              Voce{"Vecchia", "", "/ticket/1/", "ticket", 10}});
        main_ = finestra("main");
        menu_ = finestra_menu();
        apri_menu();
    }

    /// Opens the menu as a right click would, and forgets what that recorded.
    void apri_menu() {
        (void)menu_->mostra();
        main_->svuota_registro();
        menu_->svuota_registro();
    }

    void azione(const std::string& id) {
        auto risposta = backend_->invoca(
            "menu", "menu_azione", util::json_compatto(util::Json{{"id", id}}), PAGINA_MENU_URL);
        ASSERT_TRUE(risposta->attendi());
        ASSERT_TRUE(risposta->ok()) << id << ": " << risposta->errore();
        EXPECT_EQ(risposta->json(), "null");
        backend_->esegui_coda();
    }

    bool menu_aperto() const { return menu_->stato().visibile; }
    bool menu_aggiornato() const {
        for (const auto& s : menu_->eval_eseguiti()) {
            if (s == JS_AGGIORNA) return true;
        }
        return false;
    }
    std::vector<std::string> navigazioni() const { return main_->operazioni("naviga"); }

    std::shared_ptr<FinestraMemoria> main_;
    std::shared_ptr<FinestraMemoria> menu_;
    std::atomic<bool> avvio_{false};
    std::atomic<int> cambi_avvio_{0};
    std::vector<bool> controlli_;
};

}  // namespace lumora::prova
