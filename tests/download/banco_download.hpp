#pragma once
// What the download tests share: an application on the in-memory shell with the progress record,
// the tray icon and a task runtime whose queued downloads wait for the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "download/download.hpp"
#include "download/stato_download.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "shell/nucleo.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/processo.hpp"
#include "util/file.hpp"
#include "util/json.hpp"
#include "util/tempo.hpp"

namespace lumora::test {

namespace fs = std::filesystem;

/// The page's view of one call: how it was settled.
struct Risposta {
    bool arrivata = false;
    bool ok = false;
    std::string json;
    /// The text of a value or of a rejection that is a JSON string.
    std::string testo() const {
        const auto v = util::Json::parse(json, nullptr, false);
        return v.is_string() ? v.get<std::string>() : std::string();
    }
};

struct StatoLetto {
    std::int32_t percentuale;
    std::string messaggio;
    std::string percorso;
    bool operator==(const StatoLetto&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const StatoLetto& s) {
    return os << "{" << s.percentuale << ", \"" << s.messaggio << "\", \"" << s.percorso << "\"}";
}

/// An application on the in-memory shell whose download folder is `cartella()`
/// (through XDG_DOWNLOAD_DIR). Its task runtime has no worker: queued downloads wait
/// until the test runs them (`lavori().esegui_in_attesa()`); a fixture that wants real
/// workers says so in `configura`.
class BancoDownload : public ::testing::Test {
protected:
    void SetUp() override {
        variabili_.push_back(
            std::make_unique<VariabileAmbiente>("XDG_DOWNLOAD_DIR", base_.percorso().string()));
        auto backend = std::make_unique<shell::memoria::BackendMemoria>();
        backend_ = backend.get();
        shell::Builder builder(std::move(backend));
        builder.cartella_dati(base_.percorso() / "dati").lavoratori(0);
        builder.gestisci<StatoDownload>();
        configura(builder);
        auto costruita = builder.costruisci(shell::ContestoApp{});
        ASSERT_TRUE(costruita.ok()) << costruita.testo_errore();
        applicazione_.emplace(std::move(costruita.valore()));
        app_ = applicazione_->handle();
        shell::ImpostazioniTray tray;
        tray.id = "kx-tray";
        ASSERT_TRUE(app_.costruisci_tray(tray).ok());
    }

    /// Further settings of the application, before it is built.
    virtual void configura(shell::Builder& builder) { (void)builder; }

    fs::path cartella() const { return base_.percorso() / "Lumora"; }
    shell::Lavori& lavori() const { return app_.nucleo().lavori(); }

    /// Calls a command body with a payload in JSON, as the dispatcher would.
    template <typename Corpo>
    Risposta chiama(Corpo corpo, const std::string& comando, const std::string& json) {
        return chiama_json(corpo, comando, util::JsonOrdinato::parse(json));
    }
    template <typename Corpo>
    Risposta chiama_json(Corpo corpo, const std::string& comando, util::JsonOrdinato payload) {
        return *chiama_in_attesa(corpo, comando, std::move(payload));
    }
    /// The same, the answer filled in whenever it comes.
    template <typename Corpo>
    std::shared_ptr<Risposta> chiama_in_attesa(Corpo corpo, const std::string& comando,
                                               util::JsonOrdinato payload) {
        auto esito = std::make_shared<Risposta>();
        shell::ChiamataComando c;
        c.comando = comando;
        c.payload = std::move(payload);
        c.etichetta_finestra = "main";
        c.risposta =
            std::make_shared<shell::CanaleRisposta>([this, esito](bool ok, std::string testo) {
                std::lock_guard lock(mutex_risposte_);
                esito->arrivata = true;
                esito->ok = ok;
                esito->json = std::move(testo);
            });
        corpo(app_, c);
        return esito;
    }
    /// "salva_media" with its answer. The command finds the download folder on the task
    /// runtime: without workers that step, the only work then waiting, runs here;
    /// with workers the answer is waited for.
    Risposta salva_media(const std::string& json) {
        auto esito = salva_media_in_attesa(json);
        if (lavori().thread_avviati() == 0) {
            if (!letta(*esito).arrivata) {
                EXPECT_EQ(lavori().in_coda(), 1u);
                if (auto cerca = lavori().prendi()) cerca();
            }
        } else {
            EXPECT_TRUE(attendi_che([&] { return letta(*esito).arrivata; },
                                    std::chrono::seconds(20), std::chrono::milliseconds(1)));
        }
        return letta(*esito);
    }
    /// A copy of an answer that another thread may be filling in.
    Risposta letta(const Risposta& risposta) const {
        std::lock_guard lock(mutex_risposte_);
        return risposta;
    }
    std::shared_ptr<Risposta> salva_media_in_attesa(const std::string& json) {
        return chiama_in_attesa(&lumora::salva_media, "salva_media",
                                util::JsonOrdinato::parse(json));
    }
    Risposta salva_bytes(const std::string& json) {
        return chiama(&lumora::salva_bytes, "salva_bytes", json);
    }

    StatoLetto stato() const {
        auto* s = app_.stato<StatoDownload>();
        std::lock_guard lock(s->mutex);
        return {s->percentuale, s->messaggio, s->percorso};
    }
    std::size_t refresh_tray() const {
        return backend_->tray("kx-tray")->tooltip_impostati().size();
    }

    /// The names in the download folder, sorted (hidden temporary files included).
    std::vector<std::string> nomi_in_cartella() const {
        std::vector<std::string> nomi;
        std::error_code ec;
        for (const auto& voce : fs::directory_iterator(cartella(), ec))
            nomi.push_back(voce.path().filename().string());
        std::sort(nomi.begin(), nomi.end());
        return nomi;
    }
    /// A downloaded or saved file whole (up to twice the save limit).
    static std::optional<std::string> leggi(const fs::path& p) {
        return util::leggi_file(p, 2 * LIMITE_SALVATAGGIO);
    }

    mutable std::mutex mutex_risposte_;
    CartellaTemporanea base_{"lumora-download"};
    std::vector<std::unique_ptr<VariabileAmbiente>> variabili_;
    shell::memoria::BackendMemoria* backend_ = nullptr;
    std::optional<shell::Applicazione> applicazione_;
    shell::AppHandle app_;
};

}  // namespace lumora::test
