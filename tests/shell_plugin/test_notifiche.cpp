// The notification plugin against a stand-in notification server on a private
// session bus, the one the toast service's tests use: it records every notification.
#include "shell/gtk/plugin/notifiche.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "supporto/app_plugin.hpp"
#include "sistema/linux/server_notifiche.hpp"
#include "supporto.hpp"
#include "supporto/server_notifiche_finto.hpp"

using namespace lumora::shell;

namespace {

/// What a test compares of a notification: who sent it, its title and its body.
struct Ricevuta {
    std::string app;
    std::string titolo;
    std::string corpo;
    bool operator==(const Ricevuta&) const = default;
};

/// libnotify keeps process-wide state (its bus connection and its proxy of the
/// service), so the bus and the service live as long as the suite.
class Notifiche : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = prova::BusPrivato::avvia().release();
        ASSERT_NE(bus_, nullptr);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->indirizzo().c_str(), 1);
        servizio_ = new lumora::prova::ServerNotificheFinto(bus_->indirizzo());
    }

    static void TearDownTestSuite() {
        delete servizio_;
        delete bus_;
        servizio_ = nullptr;
        bus_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(bus_, nullptr);
        ASSERT_TRUE(servizio_->pronto());
        servizio_->imposta_capacita({"body", "body-markup"});
        lumora::sistema::dimentica_server_notifiche();
        auto contesto = lumora::test::contesto_prova();
        contesto.configurazione.nome_prodotto = "Lumora Prova";
        auto fatta = lumora::test::app_con_plugin(gtk::plugin_notifiche(), std::move(contesto));
        ASSERT_TRUE(fatta.ok()) << fatta.testo_errore();
        applicazione_.emplace(std::move(fatta.valore()));
        notificatore_ = applicazione_->handle().stato<Notificatore>();
        ASSERT_NE(notificatore_, nullptr);
        gia_ricevute_ = servizio_->ricevute().size();
    }

    /// What the service received during this test.
    std::vector<Ricevuta> ricevute() const {
        const auto tutte = servizio_->ricevute();
        std::vector<Ricevuta> queste;
        for (std::size_t i = gia_ricevute_; i < tutte.size(); ++i)
            queste.push_back({tutte[i].app, tutte[i].titolo, tutte[i].corpo});
        return queste;
    }

    static prova::BusPrivato* bus_;
    static lumora::prova::ServerNotificheFinto* servizio_;
    std::optional<Applicazione> applicazione_;
    Notificatore* notificatore_ = nullptr;
    std::size_t gia_ricevute_ = 0;
};

prova::BusPrivato* Notifiche::bus_ = nullptr;
lumora::prova::ServerNotificheFinto* Notifiche::servizio_ = nullptr;

TEST_F(Notifiche, ArrivanoAlServizioColNomeDelProdotto) {
    const Esito esito =
        notificatore_->mostra("Lumora è ancora aperta", "Per chiuderla: tasto destro → Esci.");
    ASSERT_TRUE(esito.ok()) << esito.testo();
    // Text on the bus is UTF-8: an invalid byte becomes U+FFFD instead of breaking the call.
    ASSERT_TRUE(notificatore_->mostra("Titolo \xff", "corpo").ok());
    EXPECT_EQ(ricevute(),
              (std::vector<Ricevuta>{
                  {"Lumora Prova", "Lumora è ancora aperta", "Per chiuderla: tasto destro → Esci."},
                  {"Lumora Prova", "Titolo \xef\xbf\xbd", "corpo"},
              }));
}

TEST_F(Notifiche, IlCorpoEMostratoComeTesto) {
    struct Caso {
        std::vector<std::string> capacita;
        std::string atteso;
    };
    const std::vector<Caso> casi = {
        {{"body", "body-markup"}, "a &lt;b&gt;x&lt;/b&gt; &amp; y"},
        {{"body"}, "a <b>x</b> & y"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.atteso);
        // Another server, as far as the client can tell: what it learned is forgotten.
        servizio_->imposta_capacita(c.capacita);
        lumora::sistema::dimentica_server_notifiche();
        ASSERT_TRUE(notificatore_->mostra("T", "a <b>x</b> & y").ok());
        ASSERT_FALSE(ricevute().empty());
        EXPECT_EQ(ricevute().back().corpo, c.atteso);
    }
}

}  // namespace
