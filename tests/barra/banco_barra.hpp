#pragma once
// A recording stand-in for the system's taskbar, and the client on the in-memory
// shell for the toolbar's tests.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "barra/jump_list.hpp"
#include "barra/miniature.hpp"
#include "configurazione/contesto.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "sistema/barra_applicazioni.hpp"
#include "supporto/app_memoria.hpp"
#include "util/tempo.hpp"

namespace lumora::prova {

/// Records every call and answers as a test tells it.
class BarraRegistrata final : public sistema::BarraApplicazioni {
public:
    struct Invio {
        std::string metodo;  ///< "aggiungi" or "aggiorna"
        sistema::ManigliaFinestra finestra = 0;
        std::vector<sistema::PulsanteMiniatura> pulsanti;
    };
    struct Sottoclasse {
        sistema::ManigliaFinestra finestra = 0;
        sistema::ProceduraSottoclasse procedura = nullptr;
        std::uintptr_t id = 0;
        std::uintptr_t dati = 0;
    };
    struct Messaggio {
        sistema::ManigliaFinestra finestra = 0;
        std::uint32_t messaggio = 0;
        std::uintptr_t wparam = 0;
        std::intptr_t lparam = 0;
    };

    // --- what a test sets
    std::optional<std::filesystem::path> programma = std::filesystem::path("/opt/lumora/lumora");
    bool elenco_disponibile = true;
    std::uint32_t id_messaggio = 0xC0DE;
    /// The next this many adds fail.
    int aggiunte_rifiutate = 0;
    /// Runs inside every add, before it answers (a message dispatched meanwhile).
    std::function<void()> durante_aggiunta;
    bool icone_disponibili = true;
    bool jump_list_accettata = true;
    std::intptr_t risultato_seguente = 0x5E;

    // --- what a test reads
    std::vector<std::string> messaggi_registrati;
    int elenchi_creati = 0;
    int elenchi_rilasciati = 0;
    std::vector<Invio> invii;
    std::vector<std::vector<std::uint8_t>> tele;
    std::vector<Sottoclasse> sottoclassi;
    std::vector<Messaggio> seguenti;
    std::vector<std::vector<sistema::CompitoJumpList>> jump_list;

    std::optional<std::filesystem::path> percorso_programma() override { return programma; }

    std::unique_ptr<sistema::ElencoBarra> crea_elenco() override {
        if (!elenco_disponibile) return nullptr;
        ++elenchi_creati;
        return std::make_unique<Elenco>(*this);
    }

    std::uint32_t registra_messaggio(std::string_view nome) override {
        messaggi_registrati.emplace_back(nome);
        return id_messaggio;
    }

    util::Esito installa_sottoclasse(sistema::ManigliaFinestra finestra,
                                     sistema::ProceduraSottoclasse procedura, std::uintptr_t id,
                                     std::uintptr_t dati) override {
        sottoclassi.push_back({finestra, procedura, id, dati});
        return {};
    }
    util::Esito rimuovi_sottoclasse(sistema::ManigliaFinestra, sistema::ProceduraSottoclasse,
                                    std::uintptr_t) override {
        return {};
    }
    std::intptr_t procedura_seguente(sistema::ManigliaFinestra finestra, std::uint32_t messaggio,
                                     std::uintptr_t wparam, std::intptr_t lparam) override {
        seguenti.push_back({finestra, messaggio, wparam, lparam});
        return risultato_seguente;
    }

    sistema::ManigliaIcona crea_icona_bgra(std::uint32_t lato,
                                           std::span<const std::uint8_t> pixel) override {
        if (!icone_disponibili || lato != 32) return 0;
        tele.emplace_back(pixel.begin(), pixel.end());
        return 0x700 + tele.size();
    }
    void distruggi_icona(sistema::ManigliaIcona) override {}

    util::Esito pubblica_jump_list(std::span<const sistema::CompitoJumpList> compiti) override {
        if (!jump_list_accettata)
            return util::Esito::errore("CommitList failed: HRESULT 0x80004005");
        jump_list.emplace_back(compiti.begin(), compiti.end());
        return {};
    }
    util::Esito lampeggia(sistema::ManigliaFinestra, sistema::Lampeggio) override { return {}; }
    util::Esito porta_in_primo_piano(sistema::ManigliaFinestra) override { return {}; }

    /// The reference data of the last subclass installed (0: none), which the window
    /// hands to the procedure with every message.
    std::uintptr_t dati() const { return sottoclassi.empty() ? 0 : sottoclassi.back().dati; }

    /// The tooltips of one sending, as UTF-8 (ASCII texts only).
    static std::vector<std::string> suggerimenti(const Invio& invio) {
        std::vector<std::string> testi;
        for (const auto& pulsante : invio.pulsanti) {
            std::string testo;
            for (char16_t unita : pulsante.suggerimento) {
                if (unita == 0) break;
                testo.push_back(static_cast<char>(unita));
            }
            testi.push_back(testo);
        }
        return testi;
    }

private:
    class Elenco final : public sistema::ElencoBarra {
    public:
        explicit Elenco(BarraRegistrata& barra) : barra_(barra) {}
        ~Elenco() override { ++barra_.elenchi_rilasciati; }
        util::Esito aggiungi_pulsanti(
            sistema::ManigliaFinestra finestra,
            std::span<const sistema::PulsanteMiniatura> pulsanti) override {
            barra_.invii.push_back({"aggiungi", finestra, {pulsanti.begin(), pulsanti.end()}});
            if (barra_.durante_aggiunta) barra_.durante_aggiunta();
            if (barra_.aggiunte_rifiutate > 0) {
                --barra_.aggiunte_rifiutate;
                return util::Esito::errore("ThumbBarAddButtons failed: HRESULT 0x80004005");
            }
            return {};
        }
        util::Esito aggiorna_pulsanti(
            sistema::ManigliaFinestra finestra,
            std::span<const sistema::PulsanteMiniatura> pulsanti) override {
            barra_.invii.push_back({"aggiorna", finestra, {pulsanti.begin(), pulsanti.end()}});
            return {};
        }
        util::Esito imposta_sovrapposizione(sistema::ManigliaFinestra, sistema::ManigliaIcona,
                                            std::string_view) override {
            return {};
        }

    private:
        BarraRegistrata& barra_;
    };
};

/// Gives `app` the stand-in `barra` as its taskbar services, without ownership: the
/// stand-in outlives the application.
inline void registra_barra(const shell::AppHandle& app, sistema::BarraApplicazioni& barra) {
    app.registra_servizio<sistema::BarraApplicazioni>(
        std::shared_ptr<sistema::BarraApplicazioni>(&barra, [](sistema::BarraApplicazioni*) {}));
}

/// An application on the in-memory shell, with no data folder, and the taskbar
/// services `barra` when given (else the system's).
struct AppProva : test::AppMemoria {
    explicit AppProva(sistema::BarraApplicazioni* barra = nullptr) {
        EXPECT_TRUE(
            costruisci([](shell::Builder& builder) { builder.cartella_dati(std::nullopt); }));
        if (barra != nullptr) registra_barra(app, *barra);
    }

    std::shared_ptr<shell::memoria::FinestraMemoria> crea_principale() {
        shell::CostruttoreFinestra costruttore(
            "main", shell::ContenutoFinestra::remoto("https://lumora.example/"));
        auto fatta = costruttore.costruisci(app);
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        return backend->finestra("main");
    }
};

/// Runs `scena` on a new thread that plays the UI thread: the toolbar state lives in
/// that thread's storage and is released when it ends.
inline void su_thread_ui(const std::function<void()>& scena) {
    std::thread thread(scena);
    thread.join();
}

}  // namespace lumora::prova
