#pragma once
// A stand-in for the system's toast service, for tests of the client on the
// in-memory shell.

#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "sistema/notifiche.hpp"

namespace lumora::test {

/// Records every toast it is asked to show; can fail and can report the user busy.
class ServizioToastFinto final : public sistema::ServizioToast {
public:
    util::Esito mostra(const sistema::Toast& toast) override {
        std::function<void()> prima;
        {
            std::lock_guard lock(mutex_);
            prima = prima_;
        }
        if (prima) prima();
        std::lock_guard lock(mutex_);
        // An attempt is kept without its activation handler, which holds the
        // application: only a shown toast can be activated.
        auto tentativo = toast;
        tentativo.su_attivazione = {};
        tentativi_.push_back(std::move(tentativo));
        if (fallimenti_ > 0) {
            --fallimenti_;
            return util::Esito::errore("refused under " + toast.identita);
        }
        mostrati_.push_back(toast);
        return {};
    }

    /// The plain notification is always shown (the tests of the client see it through
    /// the in-memory shell's Notificatore).
    util::Esito mostra_semplice(const std::string&, const std::string&) override { return {}; }

    bool utente_occupato() override {
        std::lock_guard lock(mutex_);
        ++domande_occupato_;
        if (occupato_per_ > 0) {
            --occupato_per_;
            return true;
        }
        return occupato_;
    }

    /// Busy (or not) from now on.
    void imposta_occupato(bool si) {
        std::lock_guard lock(mutex_);
        occupato_ = si;
        occupato_per_ = 0;
    }
    /// Busy for the next `n` queries, then as set by imposta_occupato.
    void occupato_per(int n) {
        std::lock_guard lock(mutex_);
        occupato_per_ = n;
    }
    /// The next `n` attempts fail.
    void fallisci_prossimi(int n) {
        std::lock_guard lock(mutex_);
        fallimenti_ = n;
    }
    /// Every attempt fails from now on, as with no notification server.
    void fallisci_sempre() { fallisci_prossimi(std::numeric_limits<int>::max()); }

    std::vector<sistema::Toast> tentativi() const {
        std::lock_guard lock(mutex_);
        return tentativi_;
    }
    std::vector<sistema::Toast> mostrati() const {
        std::lock_guard lock(mutex_);
        return mostrati_;
    }
    int domande_occupato() const {
        std::lock_guard lock(mutex_);
        return domande_occupato_;
    }
    /// The toasts shown since the last call.
    std::vector<sistema::Toast> prendi() {
        std::lock_guard lock(mutex_);
        auto t = std::move(mostrati_);
        mostrati_.clear();
        return t;
    }
    /// Drops the recorded toasts (and with them their activation handlers).
    void svuota() {
        std::lock_guard lock(mutex_);
        tentativi_.clear();
        mostrati_.clear();
    }

    /// Runs `azione` at the start of every attempt, outside the lock (a test holds a
    /// toast there); an empty one runs nothing.
    void prima_di_mostrare(std::function<void()> azione) {
        std::lock_guard lock(mutex_);
        prima_ = std::move(azione);
    }

private:
    std::function<void()> prima_;
    mutable std::mutex mutex_;
    std::vector<sistema::Toast> tentativi_;
    std::vector<sistema::Toast> mostrati_;
    int fallimenti_ = 0;
    bool occupato_ = false;
    int occupato_per_ = 0;
    int domande_occupato_ = 0;
};

}  // namespace lumora::test
