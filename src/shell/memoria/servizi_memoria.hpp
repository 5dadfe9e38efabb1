#pragma once
// Recording stand-ins of the plugins' services, for unit tests of the client.
// Register them with app.registra_servizio<Interface>(std::make_shared<...>()).

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/servizi.hpp"

namespace lumora::shell::memoria {

class ApritoreMemoria final : public Apritore {
public:
    Esito apri_url(const std::string& url) override;
    Esito apri_percorso(const std::filesystem::path& percorso) override;
    /// Everything opened, in order (URLs and folders as text).
    std::vector<std::string> aperti() const;
    void fallisci(bool si);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> aperti_;
    bool fallisci_ = false;
};

class NotificatoreMemoria final : public Notificatore {
public:
    Esito mostra(const std::string& titolo, const std::string& corpo) override;
    std::vector<std::pair<std::string, std::string>> mostrate() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> mostrate_;
};

class CollegamentiMemoria final : public CollegamentiProfondi {
public:
    explicit CollegamentiMemoria(std::optional<std::vector<std::string>> schemi)
        : schemi_(std::move(schemi)) {}
    std::optional<std::vector<std::string>> schemi() const override { return schemi_; }
    Esito registra(std::string_view schema) override;
    std::vector<std::string> registrati() const;
    void fallisci(bool si);

private:
    std::optional<std::vector<std::string>> schemi_;
    mutable std::mutex mutex_;
    std::vector<std::string> registrati_;
    bool fallisci_ = false;
};

/// Global shortcuts in memory; a test presses them with `premi`.
class ScorciatoieMemoria final : public ScorciatoieGlobali {
public:
    ScorciatoieMemoria(AppHandle app, GestoreScorciatoie gestore);
    Esito registra(const Scorciatoia& scorciatoia) override;
    Esito annulla(const Scorciatoia& scorciatoia) override;
    Esito annulla_tutte() override;
    std::vector<Scorciatoia> registrate() const override;

    /// Another program holds this combination: registering it fails.
    void occupa(const std::string& testo);
    /// The user presses (and releases) the combination: the handler runs when it is
    /// registered. False when it is not registered.
    bool premi(const std::string& testo, StatoTasto stato = StatoTasto::Premuto);

private:
    AppHandle app_;
    GestoreScorciatoie gestore_;
    mutable std::mutex mutex_;
    std::vector<Scorciatoia> registrate_;
    std::set<std::string> occupate_;
};

}  // namespace lumora::shell::memoria
