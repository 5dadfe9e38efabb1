// The StatusNotifierItem tray icon against real peers on a private session bus: a
// stand-in watcher, gdbus processes playing the tray host (and reading the menu), and
// a client connection that reads the properties and listens to the signals. The item
// lives on GLib's session connection, so the bus is the program's, one for all tests.

#include "shell/gtk/tray/tray_sni.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shell_tray/bus_prova.hpp"
#include "supporto/sessione_grafica.hpp"

namespace lumora::shell::gtk {
namespace {

using prova::attendi_ciclo;

/// The program's session bus: DBUS_SESSION_BUS_ADDRESS points at it.
class AmbienteBus : public ::testing::Environment {
public:
    // The assertion leaves `bus_` empty when no bus can be started; `bus()` dereferences it and
    // needs this to have succeeded.
    void SetUp() override {
        std::string errore;
        bus_ = test::BusSessione::avvia(&errore);
        ASSERT_TRUE(bus_) << errore;
    }
    void TearDown() override { bus_.reset(); }
    const test::BusPrivato& bus() const { return bus_->bus(); }

private:
    std::unique_ptr<test::BusSessione> bus_;
};

// Registered during static initialization, so GoogleTest runs SetUp before the first test.
// GoogleTest owns and deletes the environment; this pointer borrows it.
auto* const ambiente_bus =
    static_cast<AmbienteBus*>(::testing::AddGlobalTestEnvironment(new AmbienteBus));

// Four pixels whose sixteen bytes all differ, so a swapped channel, pixel or row shows up in a
// comparison.
util::ImmagineRgba immagine_2x2() {
    util::ImmagineRgba i;
    i.larghezza = 2;
    i.altezza = 2;
    i.pixel = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    return i;
}

// One entry of the IconPixmap array as read from the bus. The defaulted comparison lets tests
// check a whole vector of them, sizes and bytes together.
struct Pixmap {
    std::int32_t larghezza = 0;
    std::int32_t altezza = 0;
    std::vector<std::uint8_t> argb;
    bool operator==(const Pixmap&) const = default;
};

// Each test plays three parts on one thread: it owns the tray, runs the loop that delivers the
// tray's callbacks, and acts as a remote client through `cliente_`. Callbacks land in `eventi_`
// and `scelte_` while the loop is iterated, so a test first triggers something, then waits with
// `attendi_ciclo`, then checks. Blocking calls made from here do not iterate the loop.
class TraySniTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = &ambiente_bus->bus();
        ASSERT_FALSE(bus_->indirizzo().empty());
        cliente_ = prova::connetti(*bus_);
        ASSERT_NE(cliente_, nullptr);
    }

    void TearDown() override {
        // Comes first because the subscriptions point at counters local to the test body, which
        // are gone by now. Once unsubscribed, a signal still queued on the context cannot write to
        // them in the loop below.
        for (guint s : iscrizioni_) g_dbus_connection_signal_unsubscribe(cliente_, s);
        // The icon goes while the fixture is alive, since its callbacks captured `this`. The final
        // drain also runs before the recording vectors are destroyed, so leftover work does not
        // reach into a dead fixture during the next test.
        tray_.reset();
        if (cliente_ != nullptr) {
            g_dbus_connection_close_sync(cliente_, nullptr, nullptr);
            g_object_unref(cliente_);
        }
        // Drop what the peers left queued on the default context.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // Without arguments this gives the smallest icon the tests use: an id and a tooltip, with
    // neither image nor menu.
    ImpostazioniTray impostazioni(std::optional<util::ImmagineRgba> icona = std::nullopt,
                                  std::vector<VoceMenuTray> menu = {}) {
        ImpostazioniTray i;
        i.id = "kx-tray";
        i.tooltip = "Lumora";
        i.icona = std::move(icona);
        i.menu = std::move(menu);
        return i;
    }

    // Returns the raw result, so a test can also look at a refusal, as the one about a second icon
    // does. Both callbacks note the thread they run on.
    Risultato<std::shared_ptr<IconaTray>> crea(const ImpostazioniTray& i) {
        return crea_tray_sni(
            i,
            [this](const EventoTray& e) {
                eventi_.push_back(e);
                thread_eventi_.push_back(std::this_thread::get_id());
            },
            [this](const std::string& id) {
                // Choices and clicks share `thread_eventi_`, so after clearing it a test finds the
                // thread of the next callback at index 0, whichever kind it was.
                scelte_.push_back(id);
                thread_eventi_.push_back(std::this_thread::get_id());
            },
            prova::posta_sul_ciclo, OpzioniTraySni{"Lumora"});
    }

    /// Builds the tray into `tray_` and gives its bus name.
    std::string crea_tray(std::optional<util::ImmagineRgba> icona = std::nullopt,
                          std::vector<VoceMenuTray> menu = {}) {
        auto fatta = crea(impostazioni(std::move(icona), std::move(menu)));
        EXPECT_TRUE(fatta.ok()) << fatta.testo_errore();
        // An empty name stands for failure, which is why tests assert on it before going on.
        if (!fatta.ok()) return {};
        tray_ = fatta.valore();
        // The bus name is read through the concrete class, so the cast also checks which
        // implementation was built.
        auto* sni = dynamic_cast<TraySni*>(tray_.get());
        EXPECT_NE(sni, nullptr);
        return sni != nullptr ? sni->nome_bus() : std::string{};
    }

    /// The value of an item property, read over the bus; nullptr on error.
    GVariant* proprieta(const std::string& nome_bus, const char* nome) {
        GError* errore = nullptr;
        // This blocks the loop's own thread. The properties must therefore be answered without the
        // loop; a getter that needed it would run into the 5000 ms limit.
        GVariant* r = g_dbus_connection_call_sync(
            cliente_, nome_bus.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", nome), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &errore);
        if (r == nullptr) {
            ADD_FAILURE() << "Get " << nome << ": " << prova::testo_errore(errore);
            return nullptr;
        }
        GVariant* valore = nullptr;
        // `v` unpacks the variant and hands over a new reference, so the value survives the
        // release of the reply. The caller must unref it.
        g_variant_get(r, "(v)", &valore);
        g_variant_unref(r);
        return valore;
    }

    /// The property in GVariant text form, with its type where the text alone does not show it.
    std::string proprieta_testo(const std::string& nome_bus, const char* nome) {
        GVariant* v = proprieta(nome_bus, nome);
        // The failure is already recorded by `proprieta`; this text merely keeps the comparison in
        // the test from matching.
        if (v == nullptr) return "<error>";
        // TRUE asks for type annotations: a plain string prints as 'Active', while an object path
        // prints as objectpath '/MenuBar', so a property of the wrong type fails the comparison
        // too.
        gchar* testo = g_variant_print(v, TRUE);
        std::string t = testo;
        g_free(testo);
        g_variant_unref(v);
        return t;
    }

    /// The ToolTip's title.
    std::string titolo_tooltip(const std::string& nome_bus) {
        GVariant* v = proprieta(nome_bus, "ToolTip");
        if (v == nullptr) return "<error>";
        // Checked before unpacking, since g_variant_get needs a format that fits the value.
        EXPECT_STREQ(g_variant_get_type_string(v), "(sa(iiay)ss)");
        const gchar* icona = nullptr;
        GVariant* immagini = nullptr;
        const gchar* titolo = nullptr;
        const gchar* descrizione = nullptr;
        // The `&s` strings point into `v`, while `@a(iiay)` gives a reference of its own. The
        // title is thus copied before `v` is released, and `immagini` is released separately.
        g_variant_get(v, "(&s@a(iiay)&s&s)", &icona, &immagini, &titolo, &descrizione);
        // The tray fills in the title alone: icon name, images and description are expected empty.
        EXPECT_STREQ(icona, "");
        EXPECT_EQ(g_variant_n_children(immagini), 0u);
        EXPECT_STREQ(descrizione, "");
        std::string t = titolo;
        g_variant_unref(immagini);
        g_variant_unref(v);
        return t;
    }

    std::vector<Pixmap> icona_pixmap(const std::string& nome_bus) {
        std::vector<Pixmap> elenco;
        GVariant* v = proprieta(nome_bus, "IconPixmap");
        // An empty list means either no icon or a failed read; the second has already been
        // reported as a test failure.
        if (v == nullptr) return elenco;
        EXPECT_STREQ(g_variant_get_type_string(v), "a(iiay)");
        for (gsize i = 0; i < g_variant_n_children(v); ++i) {
            GVariant* voce = g_variant_get_child_value(v, i);
            Pixmap p;
            GVariant* byte = nullptr;
            g_variant_get(voce, "(ii@ay)", &p.larghezza, &p.altezza, &byte);
            gsize n = 0;
            // The pointer leads into the memory of `byte`, with `n` counted in elements of one
            // byte. The bytes are copied into `p.argb` before `byte` is released.
            const auto* dati =
                static_cast<const std::uint8_t*>(g_variant_get_fixed_array(byte, &n, 1));
            p.argb.assign(dati, dati + n);
            elenco.push_back(std::move(p));
            g_variant_unref(byte);
            g_variant_unref(voce);
        }
        g_variant_unref(v);
        return elenco;
    }

    /// Counts the emissions of `segnale` (of `interfaccia`) from the item at `nome_bus`.
    void ascolta(const std::string& nome_bus, const char* interfaccia, const char* segnale,
                 int* conteggio) {
        // The counter is passed by address and bumped from the default context, so it needs no
        // lock but must live as long as the test body. The id is kept so that TearDown can
        // unsubscribe.
        iscrizioni_.push_back(g_dbus_connection_signal_subscribe(
            cliente_, nome_bus.c_str(), interfaccia, segnale, "/StatusNotifierItem", nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               gpointer d) { ++*static_cast<int*>(d); },
            conteggio, nullptr));
        // The match rule travels to the bus ahead of this call, so once the answer is
        // in, the bus routes the signal to us.
        GVariant* r = g_dbus_connection_call_sync(cliente_, "org.freedesktop.DBus",
                                                  "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        // The content of the answer does not matter, just its arrival: it proves the bus has
        // handled what was sent before it.
        ASSERT_NE(r, nullptr);
        g_variant_unref(r);
    }

    /// gdbus run on a thread of its own while this one (the loop's, where the menu is
    /// served) keeps iterating.
    prova::BusPrivato::Uscita gdbus_servito(const std::vector<std::string>& argomenti) {
        // Capturing by reference is sound because `get()` below waits for the thread to finish
        // before `argomenti` can go away.
        auto uscita = std::async(std::launch::async, [&] { return bus_->gdbus(argomenti); });
        EXPECT_TRUE(attendi_ciclo(
            [&] { return uscita.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        // If the wait above ran out, this still blocks until gdbus ends, and the test carries on
        // with that result and one failure recorded.
        return uscita.get();
    }

    prova::BusPrivato::Uscita menu(const std::string& nome_bus, const std::string& metodo,
                                   std::vector<std::string> argomenti) {
        // The closing "--" ends gdbus's options, so that an argument such as "-1" is read as a
        // value and not as a flag.
        std::vector<std::string> a = {"call",
                                      "--session",
                                      "--dest",
                                      nome_bus,
                                      "--object-path",
                                      PERCORSO_MENU_SNI,
                                      "--method",
                                      "com.canonical.dbusmenu." + metodo,
                                      "--"};
        a.insert(a.end(), argomenti.begin(), argomenti.end());
        return gdbus_servito(a);
    }

    /// Iterates the loop for a while, whatever happens.
    static void lascia_girare(std::chrono::milliseconds durata) {
        (void)attendi_ciclo([] { return false; }, durata);
    }

    bool ha_proprietario(const std::string& nome) {
        GVariant* r = g_dbus_connection_call_sync(
            cliente_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", nome.c_str()), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        // A failed call reads as "no owner", the same as a free name. Tests that wait for a name
        // to vanish first check that it was there.
        if (r == nullptr) return false;
        gboolean ha = FALSE;
        g_variant_get(r, "(b)", &ha);
        g_variant_unref(r);
        return ha != FALSE;
    }

    // Gives the unique name of the connection behind a well-known one, in the form in which a peer
    // sees its callers. A name without an owner makes the bus answer with an error, which becomes
    // an empty string here.
    std::string proprietario(const std::string& nome) {
        GVariant* r = g_dbus_connection_call_sync(
            cliente_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetNameOwner", g_variant_new("(s)", nome.c_str()), G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r == nullptr) return {};
        const gchar* unico = nullptr;
        g_variant_get(r, "(&s)", &unico);
        std::string t = unico;
        g_variant_unref(r);
        return t;
    }

    // Borrowed from the environment, which outlives every test.
    const prova::BusPrivato* bus_ = nullptr;
    GDBusConnection* cliente_ = nullptr;
    std::vector<guint> iscrizioni_;
    std::shared_ptr<IconaTray> tray_;
    std::vector<EventoTray> eventi_;
    std::vector<std::string> scelte_;
    // One entry for each click or choice, in order of arrival.
    std::vector<std::thread::id> thread_eventi_;
};

// ---------------------------------------------------------------- registration

TEST_F(TraySniTest, SiRegistraPressoLOsservatoreConIlProprioNomeDiBus) {
    // Here the watcher is up before the icon exists; the next test covers the opposite order.
    prova::OsservatoreFinto osservatore(*bus_);
    const std::string nome = crea_tray();
    ASSERT_FALSE(nome.empty());

    // Expects the process id followed by a positive number without leading zeros: an ending of
    // "-1" or "-12" matches, "-0" or "-01" does not.
    const std::regex forma("org\\.kde\\.StatusNotifierItem-" + std::to_string(::getpid()) +
                           "-[1-9][0-9]*");
    EXPECT_TRUE(std::regex_match(nome, forma)) << nome;
    // The watcher records on the default context, so the registration cannot show up until this
    // wait iterates it.
    ASSERT_TRUE(attendi_ciclo([&] { return !osservatore.registrazioni().empty(); }));
    EXPECT_EQ(osservatore.registrazioni()[0].servizio, nome);
    // The name belongs to the connection that registered, and the object is there.
    EXPECT_EQ(osservatore.registrazioni()[0].mittente, proprietario(nome));
    EXPECT_EQ(proprieta_testo(nome, "Id"), "'kx-tray'");

    // The process's one connection carries one icon: a second is refused, and the
    // first stays.
    auto seconda = crea(impostazioni());
    // Reading the Id again afterwards shows that the refused attempt did not tear down the object
    // the first icon exported.
    EXPECT_FALSE(seconda.ok());
    EXPECT_EQ(proprieta_testo(nome, "Id"), "'kx-tray'");
}

TEST_F(TraySniTest, SenzaOsservatoreSiCostruisceEPoiSiRegistraQuandoNeArrivaUno) {
    const std::string nome = crea_tray();
    ASSERT_FALSE(nome.empty());
    EXPECT_EQ(proprieta_testo(nome, "Status"), "'Active'");

    // The watcher is destroyed at the end of each round and takes its name along. The second round
    // starts with an empty list, so what it finds must be a fresh registration of the same icon.
    for (int giro = 0; giro < 2; ++giro) {
        SCOPED_TRACE(giro);
        // A watcher that starts later (or restarts) gets the registration again.
        prova::OsservatoreFinto osservatore(*bus_);
        ASSERT_TRUE(attendi_ciclo([&] { return !osservatore.registrazioni().empty(); }));
        EXPECT_EQ(osservatore.registrazioni()[0].servizio, nome);
    }
}

TEST_F(TraySniTest, DistruggereLIconaLiberaIlNomeDiBus) {
    const std::string nome = crea_tray();
    ASSERT_FALSE(nome.empty());
    // Without this check, the wait below would also pass for a name that was never taken.
    EXPECT_TRUE(ha_proprietario(nome));
    tray_.reset();
    // The bus notices the closed connection on its own time.
    EXPECT_TRUE(attendi_ciclo([&] { return !ha_proprietario(nome); }));
}

// ---------------------------------------------------------------- menu

const std::vector<VoceMenuTray> VOCI = {
    {"apri", "Apri Lumora"},
    {"", ""},
    {"pag:/a_b/", "Vai_a"},
    {"esci", "Esci"},
};

// Reads the menu through an external gdbus process, then sends clicks back using the ids found in
// that reply, so nothing here depends on how the entries are numbered.
TEST_F(TraySniTest, IlMenuSiLeggeComeLoLeggeUnHostEUnaVoceSceltaArrivaSulCiclo) {
    const std::string nome = crea_tray(std::nullopt, VOCI);
    ASSERT_FALSE(nome.empty());
    EXPECT_EQ(proprieta_testo(nome, "Menu"), "objectpath '/MenuBar'");

    // The layout as a host asks for it: the labels in order (an underscore doubled, as
    // dbusmenu shows one) and the separator.
    auto layout = menu(nome, "GetLayout", {"0", "-1", "[]"});
    ASSERT_EQ(layout.codice, 0) << layout.testo;
    std::vector<std::string> elementi;
    std::vector<std::string> id_elementi;
    // Captures the id, the property and its value from the printed reply: <(5, {'label': <'Esci'>}
    // gives "5" and "label=Esci". The brace straight after the value lets an entry match just when
    // this is its single property, so an extra property would leave it out of the list.
    const std::regex voce(R"(<\((\d+), \{'(label|type)': <'([^']*)'>\})");
    for (auto it = std::sregex_iterator(layout.testo.begin(), layout.testo.end(), voce);
         it != std::sregex_iterator(); ++it) {
        id_elementi.push_back((*it)[1]);
        elementi.push_back(std::string((*it)[2]) + "=" + std::string((*it)[3]));
    }
    // "Vai_a" comes back as "Vai__a", because a single underscore in a dbusmenu label marks the
    // access key.
    EXPECT_EQ(elementi, (std::vector<std::string>{"label=Apri Lumora", "type=separator",
                                                  "label=Vai__a", "label=Esci"}))
        << layout.testo;
    // The steps below index the ids from 0 to 3, so a shorter list has to stop the test here.
    ASSERT_EQ(id_elementi.size(), 4u) << layout.testo;
    const auto mostra = menu(nome, "AboutToShow", {"0"});
    EXPECT_EQ(mostra.codice, 0) << mostra.testo;

    // A click on an entry gives its id, on the loop's thread.
    const auto thread_ciclo = std::this_thread::get_id();
    // Entry 3 is clicked before entry 2, so an answer stuck on the first entry, or one that
    // follows the menu's order, does not pass.
    for (const auto& [elemento, id] : std::vector<std::pair<std::string, std::string>>{
             {id_elementi[3], "esci"}, {id_elementi[2], "pag:/a_b/"}}) {
        SCOPED_TRACE(id);
        // Cleared on each pass: otherwise the wait would be met at once by the previous choice.
        scelte_.clear();
        thread_eventi_.clear();
        const auto evento = menu(nome, "Event", {elemento, "clicked", "<0>", "0"});
        ASSERT_EQ(evento.codice, 0) << evento.testo;
        ASSERT_TRUE(attendi_ciclo([&] { return !scelte_.empty(); }));
        EXPECT_EQ(scelte_, std::vector<std::string>{id});
        EXPECT_EQ(thread_eventi_[0], thread_ciclo);
    }
    // A separator chosen (or an unknown entry) gives nothing.
    scelte_.clear();
    (void)menu(nome, "Event", {id_elementi[1], "clicked", "<0>", "0"});
    // An absence has no signal to wait for, so the loop gets 100 ms in which a wrong choice could
    // still arrive.
    lascia_girare(std::chrono::milliseconds(100));
    EXPECT_TRUE(scelte_.empty());
    // Never cleared in this test, so it also covers the two valid choices: picking a menu entry is
    // not reported as a click on the icon.
    EXPECT_TRUE(eventi_.empty());
}

TEST_F(TraySniTest, SenzaVociNonCeMenu) {
    const std::string nome = crea_tray();
    ASSERT_FALSE(nome.empty());
    GError* errore = nullptr;
    // Called directly instead of through `proprieta`, which would record the expected error as a
    // test failure.
    GVariant* r = g_dbus_connection_call_sync(
        cliente_, nome.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &errore);
    EXPECT_EQ(r, nullptr) << "a Menu property without a menu";
    if (r != nullptr) g_variant_unref(r);
    // The error has to name the property, so a timeout or a missing item does not pass for a
    // missing Menu.
    EXPECT_NE(prova::testo_errore(errore).find("Menu"), std::string::npos);
    // The menu object itself must be absent as well, not just the property pointing to it.
    const auto layout = menu(nome, "GetLayout", {"0", "-1", "[]"});
    EXPECT_NE(layout.codice, 0) << layout.testo;
}

TEST_F(TraySniTest, UnHostCheLeggeIlMenuAppenaRegistratoLoTrova) {
    // This watcher has its own thread, so it can receive a registration even while the test's
    // thread sleeps. OsservatoreFinto could not show the difference, as it would be asleep too.
    prova::OsservatoreConHost osservatore(*bus_);
    const std::string nome = crea_tray(std::nullopt, VOCI);
    ASSERT_FALSE(nome.empty());
    // This thread, where the menu is built and served, is busy for a while: the item
    // must not register meanwhile, or the host would find no menu.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(osservatore.registrazioni().empty());
    // Now the loop runs: the menu can be built, the item registers, and the same loop answers the
    // watcher's GetLayout. The record appears after that answer or its failure.
    ASSERT_TRUE(attendi_ciclo([&] { return !osservatore.registrazioni().empty(); }));
    // Copies the record, because `registrazioni()` returns a temporary vector that is gone after
    // this line.
    const auto r = osservatore.registrazioni()[0];
    EXPECT_EQ(r.servizio, nome);
    // On failure `risposta` holds the error text, so the message tells why the menu did not
    // answer.
    EXPECT_TRUE(r.menu_risponde) << r.risposta;
    EXPECT_NE(r.risposta.find("Apri Lumora"), std::string::npos) << r.risposta;
}

// ---------------------------------------------------------------- watcher

TEST_F(TraySniTest, UnOsservatoreCheEsportaIlSuoOggettoDopoIlNomeRiceveLaRegistrazione) {
    // With `host` empty the interface has no host property, which the last check of this test
    // relies on.
    prova::OsservatoreFinto osservatore(*bus_, {.oggetto_dopo = true, .host = std::nullopt});
    const std::string nome = crea_tray();
    ASSERT_FALSE(nome.empty());
    // The first attempts meet UnknownObject.
    lascia_girare(std::chrono::milliseconds(400));
    EXPECT_TRUE(osservatore.registrazioni().empty());
    // Owning the watcher name is not enough: as long as no registration has gone through, no host
    // is reported.
    EXPECT_FALSE(tray_->host_presente());
    // The name does not change hands here and no signal is sent, so the registration can arrive
    // only if the item keeps trying.
    osservatore.esporta();
    ASSERT_TRUE(attendi_ciclo([&] { return !osservatore.registrazioni().empty(); }));
    EXPECT_EQ(osservatore.registrazioni()[0].servizio, nome);
    // Waits separately from the registration, because the item learns about the host after the
    // watcher has recorded the call.
    EXPECT_TRUE(attendi_ciclo([&] { return tray_->host_presente(); }));
}

TEST_F(TraySniTest, LaPresenzaDellHostSegueLOsservatore) {
    const std::string nome = crea_tray();
    ASSERT_FALSE(nome.empty());
    // Gives a wrong "present" the time to appear before the check.
    lascia_girare(std::chrono::milliseconds(100));
    EXPECT_FALSE(tray_->host_presente()) << "no watcher, yet a host";
    {
        // A watcher that takes the item while no host shows its items.
        prova::OsservatoreFinto osservatore(*bus_, {.oggetto_dopo = false, .host = false});
        ASSERT_TRUE(attendi_ciclo([&] { return !osservatore.registrazioni().empty(); }));
        // The registration has been recorded, but the item may still be reading the property. The
        // pause keeps the next check from passing merely because the answer is not in yet.
        lascia_girare(std::chrono::milliseconds(200));
        EXPECT_FALSE(tray_->host_presente());
        // The item must follow the signal: nothing else changes, and the watcher is not registered
        // with again.
        osservatore.annuncia_host();
        EXPECT_TRUE(attendi_ciclo([&] { return tray_->host_presente(); }));
    }
    // The watcher went, and its host with it.
    EXPECT_TRUE(attendi_ciclo([&] { return !tray_->host_presente(); }));
    // A watcher that cannot say whether it has a host counts as having one.
    prova::OsservatoreFinto altro(*bus_);
    EXPECT_TRUE(attendi_ciclo([&] { return tray_->host_presente(); }));
}

// ---------------------------------------------------------------- clicks

struct CasoClick {
    // Coordinates appear twice: as the text handed to gdbus, and as the doubles expected in the
    // event. They are whole numbers, which a double holds exactly, so plain equality is enough.
    const char* metodo;
    const char* x;
    const char* y;
    EventoTray::Pulsante pulsante;
    double atteso_x;
    double atteso_y;
};

TEST_F(TraySniTest, LeChiamateDellHostArrivanoComeRilasciSulThreadDelCiclo) {
    const std::string nome = crea_tray();
    ASSERT_FALSE(nome.empty());
    // Each method of the host stands for one button: Activate for the left, ContextMenu for the
    // right, SecondaryActivate for the middle.
    const CasoClick casi[] = {
        {"Activate", "100", "200", EventoTray::Pulsante::Sinistro, 100, 200},
        {"ContextMenu", "300", "400", EventoTray::Pulsante::Destro, 300, 400},
        {"SecondaryActivate", "7", "9", EventoTray::Pulsante::Centrale, 7, 9},
        // A monitor left of or above the primary one gives negative positions.
        {"Activate", "-1920", "-5", EventoTray::Pulsante::Sinistro, -1920, -5},
    };
    const auto thread_ciclo = std::this_thread::get_id();
    for (const auto& caso : casi) {
        SCOPED_TRACE(std::string(caso.metodo) + " " + caso.x + " " + caso.y);
        eventi_.clear();
        thread_eventi_.clear();
        // Called without `gdbus_servito`, so this thread blocks and the loop stands still. The
        // item must answer the call anyway; the resulting event waits until the loop is iterated
        // below. The "--" lets "-1920" through as a coordinate.
        const auto uscita = bus_->gdbus({"call", "--session", "--dest", nome, "--object-path",
                                         "/StatusNotifierItem", "--method",
                                         std::string("org.kde.StatusNotifierItem.") + caso.metodo,
                                         "--", caso.x, caso.y});
        ASSERT_EQ(uscita.codice, 0) << uscita.testo;
        ASSERT_TRUE(attendi_ciclo([&] { return !eventi_.empty(); }));
        // One call must give one event; a press followed by a release would make two.
        ASSERT_EQ(eventi_.size(), 1u);
        const EventoTray& e = eventi_[0];
        EXPECT_EQ(e.tipo, EventoTray::Tipo::Click);
        EXPECT_EQ(e.pulsante, caso.pulsante);
        EXPECT_EQ(e.stato, EventoTray::StatoPulsante::Rilasciato);
        EXPECT_EQ(e.x, caso.atteso_x);
        EXPECT_EQ(e.y, caso.atteso_y);
        // The recorded thread shows that the event went through `posta_sul_ciclo` and was not
        // delivered from wherever the D-Bus call came in.
        EXPECT_EQ(thread_eventi_[0], thread_ciclo);
    }
}

TEST_F(TraySniTest, LoScorrimentoNonDaEventi) {
    const std::string nome = crea_tray();
    ASSERT_FALSE(nome.empty());
    const auto scorri =
        bus_->gdbus({"call", "--session", "--dest", nome, "--object-path", "/StatusNotifierItem",
                     "--method", "org.kde.StatusNotifierItem.Scroll", "--", "-120", "vertical"});
    // The call itself must succeed: scrolling is accepted and then ignored, not refused.
    ASSERT_EQ(scorri.codice, 0) << scorri.testo;
    // Events keep their order, so once the click is in, a scroll event would be too.
    const auto click =
        bus_->gdbus({"call", "--session", "--dest", nome, "--object-path", "/StatusNotifierItem",
                     "--method", "org.kde.StatusNotifierItem.Activate", "1", "2"});
    ASSERT_EQ(click.codice, 0) << click.testo;
    ASSERT_TRUE(attendi_ciclo([&] { return !eventi_.empty(); }));
    // The wait ends as soon as something arrives, so the count and the x of 1 together show that
    // it was the click and that no scroll came ahead of it.
    ASSERT_EQ(eventi_.size(), 1u);
    EXPECT_EQ(eventi_[0].x, 1);
}

// ---------------------------------------------------------------- properties

TEST_F(TraySniTest, ProprietaDellElemento) {
    const std::string nome = crea_tray();
    ASSERT_FALSE(nome.empty());
    EXPECT_EQ(proprieta_testo(nome, "Category"), "'ApplicationStatus'");
    EXPECT_EQ(proprieta_testo(nome, "Id"), "'kx-tray'");
    EXPECT_EQ(proprieta_testo(nome, "Title"), "'Lumora'");
    EXPECT_EQ(proprieta_testo(nome, "Status"), "'Active'");
    EXPECT_EQ(proprieta_testo(nome, "ItemIsMenu"), "false");
    EXPECT_EQ(titolo_tooltip(nome), "Lumora");
    // Without an image the property is still present and readable, as an empty array.
    EXPECT_TRUE(icona_pixmap(nome).empty());
}

TEST_F(TraySniTest, IlTooltipCambiatoDaUnAltroThreadSiVedeSulBus) {
    const std::string nome = crea_tray();
    ASSERT_FALSE(nome.empty());
    int nuovo_tooltip = 0;
    int proprieta_cambiate = 0;
    // Subscribed before the change, since a signal sent earlier would be missed.
    ascolta(nome, "org.kde.StatusNotifierItem", "NewToolTip", &nuovo_tooltip);
    ascolta(nome, "org.freedesktop.DBus.Properties", "PropertiesChanged", &proprieta_cambiate);

    const std::string testo = "Lumora \xE2\x80\x94 3 notifiche";
    // The setter returns while this thread (the loop's) is not iterating at all.
    Esito esito;
    // The join blocks the loop's thread until the setter is done; a setter that waited for the
    // loop would hang here. The join also makes the write to `esito` visible to this thread.
    std::thread([&] { esito = tray_->imposta_tooltip(testo); }).join();
    ASSERT_TRUE(esito.ok()) << esito.testo();
    // Read before the loop has run again, so the getter reflects the new text at once and does not
    // wait for the signals.
    EXPECT_EQ(tray_->tooltip(), testo);

    // Two signals are expected for the one change: the item's own NewToolTip, and the standard
    // PropertiesChanged for clients that cache properties.
    ASSERT_TRUE(attendi_ciclo([&] { return nuovo_tooltip == 1 && proprieta_cambiate == 1; }));
    EXPECT_EQ(titolo_tooltip(nome), testo);
}

TEST_F(TraySniTest, UnTooltipNonUtf8EConfiutatoELasciaQuelloDiPrima) {
    const std::string nome = crea_tray();
    ASSERT_FALSE(nome.empty());
    // Seven bytes of "Lumora " plus 0xFF, a byte that cannot occur in UTF-8, make the length of 8.
    const Esito esito = tray_->imposta_tooltip(std::string("Lumora \xFF", 8));
    EXPECT_FALSE(esito.ok());
    EXPECT_FALSE(esito.testo().empty());
    // Both views must keep the old text: the value held locally, and the one served on the bus.
    EXPECT_EQ(tray_->tooltip(), "Lumora");
    EXPECT_EQ(titolo_tooltip(nome), "Lumora");
}

TEST_F(TraySniTest, IconPixmapPortaIByteArgbDellImmagine) {
    const std::string nome = crea_tray(immagine_2x2());
    ASSERT_FALSE(nome.empty());
    // Each pixel moves its alpha to the front: RGBA 1, 2, 3, 4 becomes ARGB 4, 1, 2, 3, and the
    // last one, 13, 14, 15, 16, becomes 16, 13, 14, 15. Pixels keep their order.
    const Pixmap attesa{2, 2, {4, 1, 2, 3, 8, 5, 6, 7, 12, 9, 10, 11, 16, 13, 14, 15}};
    EXPECT_EQ(icona_pixmap(nome), std::vector<Pixmap>{attesa});
}

TEST_F(TraySniTest, LIconaCambiataDaUnAltroThreadSiVedeSulBus) {
    const std::string nome = crea_tray(immagine_2x2());
    ASSERT_FALSE(nome.empty());
    int nuova_icona = 0;
    ascolta(nome, "org.kde.StatusNotifierItem", "NewIcon", &nuova_icona);

    // A red pixel at about half opacity: 255, 0, 0, 128 in RGBA must reach the bus as 128, 255, 0,
    // 0.
    util::ImmagineRgba rossa{1, 1, {255, 0, 0, 128}};
    Esito esito;
    // Set from another thread with the loop at rest, as for the tooltip; the signal is then
    // awaited on this thread.
    std::thread([&] { esito = tray_->imposta_icona(rossa); }).join();
    ASSERT_TRUE(esito.ok()) << esito.testo();
    ASSERT_TRUE(attendi_ciclo([&] { return nuova_icona == 1; }));
    EXPECT_EQ(icona_pixmap(nome), (std::vector<Pixmap>{{1, 1, {128, 255, 0, 0}}}));

    // No image clears it.
    std::thread([&] { esito = tray_->imposta_icona(std::nullopt); }).join();
    ASSERT_TRUE(esito.ok()) << esito.testo();
    // The counter runs on from the first change, so 2 means that clearing the icon is announced as
    // well.
    ASSERT_TRUE(attendi_ciclo([&] { return nuova_icona == 2; }));
    EXPECT_TRUE(icona_pixmap(nome).empty());
}

TEST_F(TraySniTest, UnImmagineMalformataEConfiutataELasciaQuellaDiPrima) {
    const std::string nome = crea_tray(immagine_2x2());
    ASSERT_FALSE(nome.empty());
    // A 2 x 2 image needs 2 * 2 * 4 = 16 bytes, so 15 fall short. The side 0x80000000 is
    // 2147483648, one more than the largest value of the signed 32-bit integers that carry sizes
    // in IconPixmap.
    const util::ImmagineRgba malformate[] = {
        {2, 2, std::vector<std::uint8_t>(15, 0)},  // one byte short
        {0, 0, {}},                                // no pixels
        {0x80000000u, 1, {}},                      // a side that does not fit the protocol
    };
    for (const auto& m : malformate) {
        SCOPED_TRACE(std::to_string(m.larghezza) + " x " + std::to_string(m.altezza));
        EXPECT_FALSE(tray_->imposta_icona(m).ok());
    }
    // After three refusals the first image must still be served: one entry, 2 pixels wide.
    EXPECT_EQ(icona_pixmap(nome).size(), 1u);
    EXPECT_EQ(icona_pixmap(nome)[0].larghezza, 2);
}

TEST_F(TraySniTest, UnImmagineMalformataAllaCostruzioneVieneLasciataFuori) {
    // Twelve bytes where sixteen are needed. Unlike the setter, which refuses such an image,
    // construction goes ahead and gives a tray without an icon.
    const std::string nome = crea_tray(util::ImmagineRgba{2, 2, std::vector<std::uint8_t>(12, 0)});
    ASSERT_FALSE(nome.empty());
    EXPECT_TRUE(icona_pixmap(nome).empty());
}

}  // namespace
}  // namespace lumora::shell::gtk
