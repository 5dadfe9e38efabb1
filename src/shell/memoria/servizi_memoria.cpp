/*
 * Keeps what the client asks of the plugins' services in lists, each object guarding its own with
 * one mutex, and hands the lists out as copies. A failure switched on with `fallisci` lasts until
 * it is switched off. Shortcuts also lead back into the application: `registra` fills the list
 * that `premi` searches before it calls the handler given at construction.
 */
#include "shell/memoria/servizi_memoria.hpp"

#include <algorithm>

namespace lumora::shell::memoria {

Esito ApritoreMemoria::apri_url(const std::string& url) {
    std::lock_guard lock(mutex_);
    // Logged before the failure switch is read, so `aperti` also lists the attempts that returned
    // an error.
    aperti_.push_back(url);
    return fallisci_ ? Esito::errore("no handler") : Esito{};
}

Esito ApritoreMemoria::apri_percorso(const std::filesystem::path& percorso) {
    std::lock_guard lock(mutex_);
    aperti_.push_back(percorso.string());
    return fallisci_ ? Esito::errore("no handler") : Esito{};
}

std::vector<std::string> ApritoreMemoria::aperti() const {
    std::lock_guard lock(mutex_);
    return aperti_;
}

void ApritoreMemoria::fallisci(bool si) {
    std::lock_guard lock(mutex_);
    fallisci_ = si;
}

Esito NotificatoreMemoria::mostra(const std::string& titolo, const std::string& corpo) {
    std::lock_guard lock(mutex_);
    mostrate_.emplace_back(titolo, corpo);
    return {};
}

std::vector<std::pair<std::string, std::string>> NotificatoreMemoria::mostrate() const {
    std::lock_guard lock(mutex_);
    return mostrate_;
}

Esito CollegamentiMemoria::registra(std::string_view schema) {
    std::lock_guard lock(mutex_);
    // A refused scheme is not recorded, unlike a failed opening; one registered twice is listed
    // twice.
    if (fallisci_) return Esito::errore("cannot register " + std::string(schema));
    registrati_.emplace_back(schema);
    return {};
}

std::vector<std::string> CollegamentiMemoria::registrati() const {
    std::lock_guard lock(mutex_);
    return registrati_;
}

void CollegamentiMemoria::fallisci(bool si) {
    std::lock_guard lock(mutex_);
    fallisci_ = si;
}

ScorciatoieMemoria::ScorciatoieMemoria(AppHandle app, GestoreScorciatoie gestore)
    : app_(std::move(app)), gestore_(std::move(gestore)) {}

Esito ScorciatoieMemoria::registra(const Scorciatoia& scorciatoia) {
    std::lock_guard lock(mutex_);
    if (occupate_.contains(scorciatoia.testo()))
        return Esito::errore("the combination is held by another program");
    // Registering again succeeds but adds no second entry.
    if (std::find(registrate_.begin(), registrate_.end(), scorciatoia) == registrate_.end()) {
        registrate_.push_back(scorciatoia);
    }
    return {};
}

Esito ScorciatoieMemoria::annulla(const Scorciatoia& scorciatoia) {
    std::lock_guard lock(mutex_);
    std::erase(registrate_, scorciatoia);
    return {};
}

Esito ScorciatoieMemoria::annulla_tutte() {
    std::lock_guard lock(mutex_);
    registrate_.clear();
    return {};
}

std::vector<Scorciatoia> ScorciatoieMemoria::registrate() const {
    std::lock_guard lock(mutex_);
    return registrate_;
}

void ScorciatoieMemoria::occupa(const std::string& testo) {
    const auto s = Scorciatoia::analizza(testo);
    std::lock_guard lock(mutex_);
    // Stored in the form `testo()` gives, because `registra` compares with that; text that does
    // not parse is kept as written. A shortcut registered earlier stays registered.
    occupate_.insert(s ? s->testo() : testo);
}

bool ScorciatoieMemoria::premi(const std::string& testo, StatoTasto stato) {
    const auto s = Scorciatoia::analizza(testo);
    if (!s) return false;
    {
        // The lock ends before the handler runs: a handler that calls `registra` or `annulla` here
        // would otherwise lock the same non-recursive mutex twice.
        std::lock_guard lock(mutex_);
        if (std::find(registrate_.begin(), registrate_.end(), *s) == registrate_.end())
            return false;
    }
    if (gestore_) gestore_(app_, *s, stato);
    return true;
}

}  // namespace lumora::shell::memoria
