#pragma once
// The Win32 backend's test bench: a real application on the Win32 backend whose
// event loop runs on the test's thread, while the test's body runs on a thread of
// its own and reaches the windows as the client does (every call marshalled to the
// UI thread). States are waited for, never slept for: Wine's window manager can take
// seconds to map the first window of a process.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/contesto.hpp"
#include "shell/win32/backend_win32.hpp"
#include "shell/win32/contenuto_web.hpp"
#include "shell/win32/finestra_win32.hpp"
#include "supporto/supporto/attesa.hpp"

namespace lumora::prova {

using namespace std::chrono_literals;

using test::attendi;
using test::su_ui;

inline shell::ContestoApp contesto_win32() {
    using namespace shell;
    ContestoApp contesto;
    contesto.configurazione.nome_prodotto = "Prova";
    contesto.configurazione.identificatore = "example.prova.win32";
    contesto.pacchetto.nome = "Prova";
    contesto.pacchetto.versione = *Versione::analizza("1.2.3");
    contesto.tabella_capacita["saluta"] = {Concessione{{"main"}, {}, OrigineLocale{}}};
    // A 4 x 4 default icon, half red, half transparent.
    util::ImmagineRgba icona;
    icona.larghezza = icona.altezza = 4;
    for (int i = 0; i < 16; ++i)
        icona.pixel.insert(icona.pixel.end(),
                           {220, 30, 30, static_cast<std::uint8_t>(i < 8 ? 255 : 0)});
    contesto.icona_predefinita = icona;
    return contesto;
}

/// One recorded window event: the window's label and what happened.
struct EventoRegistrato {
    std::string etichetta;
    shell::EventoFinestra::Tipo tipo;
    bool fuoco = false;
};

class BancoWin32 {
public:
    explicit BancoWin32(shell::OpzioniWin32 opzioni = {},
                        shell::ContestoApp contesto = contesto_win32())
        : opzioni_(std::move(opzioni)), contesto_(std::move(contesto)) {}

    /// Windows whose close request is refused.
    std::vector<std::string> chiusura_impedita;
    /// Called on the builder before the application is built (plugins, data folder).
    std::function<void(shell::Builder&)> prepara_builder;

    /// Builds the application, runs `corpo` on a thread of its own with the loop on
    /// this thread, and ends the loop with `codice` once `corpo` returns. Gives the
    /// loop's exit code.
    int esegui(const std::function<void(const shell::AppHandle&)>& corpo, int codice = 0) {
        shell::Builder builder(shell::crea_backend_win32(std::move(opzioni_)));
        builder.lavoratori(1);
        builder.gestore_comandi([this](const shell::AppHandle&, shell::ChiamataComando& c) {
            {
                std::lock_guard lock(mutex_);
                comandi_.push_back(c.comando + " " + c.url_pagina);
            }
            if (c.comando == "trattieni") {
                // Answered later, from the test's thread, by rilascia_trattenute.
                std::lock_guard lock(mutex_);
                trattenute_.push_back(c.risposta);
                return true;
            }
            if (c.comando == "modale") {
                // A nested message loop, as a wait for a system service runs one.
                const ULONGLONG fine = GetTickCount64() + 100;
                while (GetTickCount64() < fine) {
                    MSG messaggio;
                    if (PeekMessageW(&messaggio, nullptr, 0, 0, PM_REMOVE)) {
                        if (messaggio.message == WM_QUIT) {
                            // The loop's end is the outer loop's to see.
                            PostQuitMessage(static_cast<int>(messaggio.wParam));
                            break;
                        }
                        TranslateMessage(&messaggio);
                        DispatchMessageW(&messaggio);
                    } else {
                        Sleep(5);
                    }
                }
                c.risposta->risolvi(R"("fatto")");
                return true;
            }
            if (c.comando != "saluta") return false;
            c.risposta->risolvi(R"("ciao")");
            return true;
        });
        builder.su_evento_finestra(
            [this](const shell::AppHandle&, const shell::FinestraPtr& f, shell::EventoFinestra& e) {
                std::lock_guard lock(mutex_);
                eventi_.push_back({f->etichetta(), e.tipo, e.fuoco});
                if (e.tipo == shell::EventoFinestra::Tipo::RichiestaChiusura &&
                    std::find(chiusura_impedita.begin(), chiusura_impedita.end(), f->etichetta()) !=
                        chiusura_impedita.end()) {
                    e.impedisci_chiusura();
                }
            });
        if (prepara_builder) prepara_builder(builder);
        std::thread lavoro;
        builder.preparazione([&](const shell::AppHandle& app) -> shell::Esito {
            thread_ui_ = GetCurrentThreadId();
            lavoro = std::thread([&corpo, app, codice] {
                corpo(app);
                app.esci(codice);
            });
            return {};
        });
        auto costruita = builder.costruisci(std::move(contesto_));
        EXPECT_TRUE(costruita.ok()) << costruita.testo_errore();
        if (!costruita.ok()) return -1;
        const int uscita = costruita.valore().esegui();
        if (lavoro.joinable()) lavoro.join();
        return uscita;
    }

    DWORD thread_ui() const { return thread_ui_; }

    std::vector<EventoRegistrato> eventi() const {
        std::lock_guard lock(mutex_);
        return eventi_;
    }
    bool evento_visto(const std::string& etichetta, shell::EventoFinestra::Tipo tipo) const {
        for (const auto& e : eventi()) {
            if (e.etichetta == etichetta && e.tipo == tipo) return true;
        }
        return false;
    }
    void svuota_eventi() {
        std::lock_guard lock(mutex_);
        eventi_.clear();
    }
    std::vector<std::string> comandi() const {
        std::lock_guard lock(mutex_);
        return comandi_;
    }
    /// Answers every held "trattieni" call with `json`, on the calling thread.
    void rilascia_trattenute(const std::string& json) {
        std::vector<std::shared_ptr<shell::CanaleRisposta>> trattenute;
        {
            std::lock_guard lock(mutex_);
            trattenute.swap(trattenute_);
        }
        for (const auto& r : trattenute) r->risolvi(json);
    }

private:
    shell::OpzioniWin32 opzioni_;
    shell::ContestoApp contesto_;
    std::atomic<DWORD> thread_ui_{0};
    mutable std::mutex mutex_;
    std::vector<EventoRegistrato> eventi_;
    std::vector<std::string> comandi_;
    std::vector<std::shared_ptr<shell::CanaleRisposta>> trattenute_;
};

/// The native window behind a window the shell handed out.
inline std::shared_ptr<shell::win32::FinestraWin32> nativa(const shell::FinestraPtr& finestra) {
    return std::dynamic_pointer_cast<shell::win32::FinestraWin32>(finestra->nativa());
}

inline HWND hwnd(const shell::FinestraPtr& finestra) {
    return reinterpret_cast<HWND>(finestra->maniglia_nativa());
}

}  // namespace lumora::prova
