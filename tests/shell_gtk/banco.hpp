#pragma once
// Test bench of the GTK backend: a loopback https site whose certificate the backend
// trusts for "localhost" only, a second site on another port (another origin), a
// context with the test's own capability table and pages, and an application run
// on the test's thread until the pages have reported what the test waits for.
//
// Pages report with  window.__kxShell.invoke("riporta", {nome: ..., valore: ...}).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/contesto.hpp"
#include "shell/gtk/backend_gtk.hpp"
#include "shell/servizi.hpp"
#include "supporto/ambiente_grafico.hpp"
#include "supporto/brotli.hpp"
#include "supporto/server_https.hpp"
#include "util/json.hpp"

namespace lumora::test {

namespace shell = lumora::shell;
using namespace std::chrono_literals;

/// Helpers that every fixture page includes in a <script> before its own code.
inline constexpr const char* SCRIPT_AIUTO = R"JS(
function riporta(nome, valore) {
  return window.__kxShell.invoke("riporta", { nome: nome, valore: valore === undefined ? null : valore });
}
function esito(promessa) {
  return promessa.then(function (v) { return { ok: true, valore: v }; },
                       function (e) { return { ok: false, errore: e }; });
}
)JS";

/// A fixture page: the helpers, then `corpo` (HTML) and `script` (JavaScript).
inline std::string pagina(const std::string& script, const std::string& corpo = "",
                          const std::string& stile = "") {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><style>" + stile +
           "</style><script>" + SCRIPT_AIUTO + "</script></head><body>" + corpo + "<script>" +
           script + "</script></body></html>";
}

inline shell::Concessione concessione_locale(const std::string& finestra) {
    return shell::Concessione{{finestra}, {}, shell::OrigineLocale{}};
}

inline shell::Concessione concessione_remota(const std::string& finestra,
                                             const std::string& origine) {
    return shell::Concessione{{finestra}, {}, shell::ModelloUrl(origine + "/*")};
}

/// The system opener's stand-in: records what it is given.
class ApritoreFinto final : public shell::Apritore {
public:
    shell::Esito apri_url(const std::string& url) override {
        std::lock_guard lock(mutex_);
        aperti_.push_back(url);
        return {};
    }
    shell::Esito apri_percorso(const std::filesystem::path&) override { return {}; }
    std::vector<std::string> aperti() const {
        std::lock_guard lock(mutex_);
        return aperti_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> aperti_;
};

/// A call that reached the client's handler.
struct ChiamataVista {
    std::string comando;
    std::string etichetta;
    std::string url;
    std::string payload;  ///< compact JSON, or "<bytes:N>"
};

class Banco {
public:
    static Banco& istanza() {
        static Banco banco;
        return banco;
    }

    ServerHttps& sito() { return *sito_; }
    /// A second site on another port: another origin. Started on first use.
    ServerHttps& altro_sito() {
        if (!altro_) {
            std::string errore;
            altro_ = ServerHttps::avvia(*certificato_, &errore);
            if (!altro_) throw std::runtime_error(errore);
        }
        return *altro_;
    }
    const Certificato& certificato() const { return *certificato_; }

    shell::OpzioniGtk opzioni() const {
        shell::OpzioniGtk o;
        o.certificati_fidati.push_back({"localhost", certificato_->pem()});
        o.console_su_stdout = true;
        return o;
    }

    /// A context with the given grants and local pages ("/index.html" -> HTML).
    static shell::ContestoApp contesto(const shell::TabellaCapacita& tabella,
                                       const std::map<std::string, std::string>& pagine = {}) {
        shell::ContestoApp c;
        c.configurazione.nome_prodotto = "Prova";
        c.configurazione.versione = "1.2.3";
        c.configurazione.identificatore = "example.lumora.prova";
        c.pacchetto.nome = "Prova";
        c.pacchetto.versione = *shell::Versione::analizza("1.2.3");
        c.tabella_capacita = tabella;
        for (const auto& [chiave, html] : pagine)
            c.tabella_risorse.aggiungi(chiave, comprimi_brotli(html));
        return c;
    }

private:
    Banco() {
        certificato_ = Certificato::crea("localhost");
        if (!certificato_) throw std::runtime_error("openssl could not make the test certificate");
        std::string errore;
        sito_ = ServerHttps::avvia(*certificato_, &errore);
        if (!sito_) throw std::runtime_error(errore);
    }

    std::unique_ptr<Certificato> certificato_;
    std::unique_ptr<ServerHttps> sito_;
    std::unique_ptr<ServerHttps> altro_;
};

/// One application run on the GTK backend, with a handler that records every call,
/// answers "riporta" (keeping the report) and "eco" (answering the payload).
class Scenario {
public:
    using Gestore = std::function<bool(const shell::AppHandle&, shell::ChiamataComando&)>;
    using SuRapporto = std::function<void(const shell::AppHandle&, const std::string& nome,
                                          const util::Json& valore)>;

    explicit Scenario(shell::ContestoApp contesto,
                      shell::OpzioniGtk opzioni = Banco::istanza().opzioni())
        : contesto_(std::move(contesto)), opzioni_(std::move(opzioni)) {}

    Scenario& preparazione(shell::Preparazione p) {
        preparazione_ = std::move(p);
        return *this;
    }
    /// Handles the commands other than "riporta" and "eco" first.
    Scenario& gestore(Gestore g) {
        gestore_ = std::move(g);
        return *this;
    }
    Scenario& su_rapporto(SuRapporto s) {
        su_rapporto_ = std::move(s);
        return *this;
    }
    Scenario& su_evento_finestra(shell::GestoreEventiFinestra g) {
        eventi_ = std::move(g);
        return *this;
    }
    Scenario& plugin(std::unique_ptr<shell::Plugin> p) {
        plugin_.push_back(std::move(p));
        return *this;
    }

    /// Runs until `fine()` holds (checked on the UI thread after each report and
    /// each `controlla`) or until `limite`; gives the exit code (99 on time out).
    int esegui(std::function<bool()> fine, std::chrono::milliseconds limite = 45s) {
        fine_ = std::move(fine);
        shell::Builder builder(shell::crea_backend_gtk(opzioni_));
        builder.gestore_comandi([this](const shell::AppHandle& app, shell::ChiamataComando& c) {
            return gestisci(app, c);
        });
        if (preparazione_) builder.preparazione(preparazione_);
        if (eventi_) builder.su_evento_finestra(eventi_);
        for (auto& p : plugin_) builder.plugin(std::move(p));
        plugin_.clear();
        auto costruita = builder.costruisci(std::move(contesto_));
        if (!costruita) {
            ADD_FAILURE() << "build failed: " << costruita.testo_errore();
            return -1;
        }
        shell::Applicazione applicazione = std::move(costruita.valore());
        app_ = applicazione.handle();

        std::mutex m;
        std::condition_variable cv;
        bool finito = false;
        std::thread guardia([&] {
            std::unique_lock lock(m);
            if (!cv.wait_for(lock, limite, [&] { return finito; })) {
                scaduto_ = true;
                app_.esci(99);
            }
        });
        const int codice = applicazione.esegui();
        {
            std::lock_guard lock(m);
            finito = true;
        }
        cv.notify_all();
        guardia.join();
        return codice;
    }

    /// Runs `corpo` on a thread of its own once the page has reported "caricata", and
    /// the application until `corpo` has returned (or until `limite`); gives the exit
    /// code as `esegui` does. Takes the place of any `su_rapporto`.
    int esegui_dopo_il_caricamento(std::function<void(const shell::AppHandle&)> corpo,
                                   std::chrono::milliseconds limite = 45s) {
        std::thread lavoratore;
        std::atomic<bool> fatto{false};
        su_rapporto([&](const shell::AppHandle& app, const std::string& nome, const util::Json&) {
            if (nome != "caricata") return;
            lavoratore = std::thread([&, app] {
                corpo(app);
                fatto = true;
                app.esegui_su_ui([this] { controlla(); });
            });
        });
        const int codice = esegui([&] { return fatto.load(); }, limite);
        if (lavoratore.joinable()) lavoratore.join();
        su_rapporto({});
        return codice;
    }

    /// Checks the end condition now (UI thread).
    void controlla() {
        if (fine_ && fine_()) app_.esci(0);
    }

    const shell::AppHandle& app() const { return app_; }
    bool scaduto() const { return scaduto_; }

    std::optional<util::Json> rapporto(const std::string& nome) const {
        std::lock_guard lock(mutex_);
        const auto it = rapporti_.find(nome);
        if (it == rapporti_.end()) return std::nullopt;
        return it->second;
    }
    bool ha_rapporto(const std::string& nome) const { return rapporto(nome).has_value(); }
    std::vector<ChiamataVista> chiamate() const {
        std::lock_guard lock(mutex_);
        return chiamate_;
    }
    std::map<std::string, util::Json> rapporti() const {
        std::lock_guard lock(mutex_);
        return rapporti_;
    }

private:
    bool gestisci(const shell::AppHandle& app, shell::ChiamataComando& c) {
        {
            ChiamataVista vista{c.comando, c.etichetta_finestra, c.url_pagina, ""};
            if (c.payload_byte()) {
                vista.payload =
                    "<bytes:" + std::to_string(std::get<std::string>(c.payload).size()) + ">";
            } else {
                vista.payload = util::json_compatto(std::get<util::JsonOrdinato>(c.payload));
            }
            std::lock_guard lock(mutex_);
            chiamate_.push_back(std::move(vista));
        }
        if (gestore_ && gestore_(app, c)) return true;
        if (c.comando == "eco") {
            if (c.payload_byte()) {
                c.risposta->risolvi(util::stringa_json(std::get<std::string>(c.payload)));
            } else {
                c.risposta->risolvi(util::json_compatto(std::get<util::JsonOrdinato>(c.payload)));
            }
            return true;
        }
        if (c.comando == "riporta") {
            const auto& argomenti = std::get<util::JsonOrdinato>(c.payload);
            const std::string nome = argomenti.value("nome", std::string());
            const util::Json valore = util::Json::parse(
                argomenti.contains("valore") ? argomenti["valore"].dump() : "null");
            {
                std::lock_guard lock(mutex_);
                rapporti_[nome] = valore;
            }
            c.risposta->risolvi("null");
            if (su_rapporto_) su_rapporto_(app, nome, valore);
            controlla();
            return true;
        }
        return false;
    }

    shell::ContestoApp contesto_;
    shell::OpzioniGtk opzioni_;
    shell::Preparazione preparazione_;
    Gestore gestore_;
    SuRapporto su_rapporto_;
    shell::GestoreEventiFinestra eventi_;
    std::vector<std::unique_ptr<shell::Plugin>> plugin_;
    std::function<bool()> fine_;
    shell::AppHandle app_;
    std::atomic<bool> scaduto_{false};

    mutable std::mutex mutex_;
    std::map<std::string, util::Json> rapporti_;
    std::vector<ChiamataVista> chiamate_;
};

/// Builds a window in the setup step. A failed build fails the test and ends the run
/// (a failed setup step would end the whole test program).
inline shell::Preparazione costruisci(shell::ImpostazioniFinestra impostazioni) {
    return [impostazioni](const shell::AppHandle& app) -> shell::Esito {
        auto f = app.costruisci_finestra(impostazioni);
        if (!f) {
            ADD_FAILURE() << "window build failed: " << f.testo_errore();
            app.esci(98);
        }
        return {};
    };
}

inline shell::ImpostazioniFinestra finestra(const std::string& etichetta,
                                            shell::ContenutoFinestra contenuto) {
    shell::ImpostazioniFinestra i;
    i.etichetta = etichetta;
    i.contenuto = std::move(contenuto);
    i.titolo = "Prova " + etichetta;
    i.dimensione_interna = shell::DimensioneLogica{480, 360};
    i.posizione = shell::PosizioneLogica{20, 20};
    return i;
}

}  // namespace lumora::test
