// Many downloads at once on the real task runtime: a flood of "salva_media" against a
// server that never answers stays within a few connections, threads and descriptors,
// the stalled transfers end by the read limit, the application's end stops the rest,
// and a download that cannot start fails alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "aggiornamenti/aggiornamenti.hpp"
#include "banco_download.hpp"
#include "notifiche/notifiche.hpp"
#include "server_prova.hpp"
#include "sistema/http.hpp"
#include "sistema/notifiche.hpp"
#include "supporto/toast_finto.hpp"

using namespace lumora;
using lumora::test::BancoDownload;
using lumora::test::Risposta;
using lumora::test::ServerMuto;
using lumora::test::ServerProva;
using lumora::test::StatoLetto;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Cronometro = std::chrono::steady_clock;

namespace {

std::size_t voci(const char* cartella) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(cartella, ec), fine; !ec && it != fine; it.increment(ec)) ++n;
    return n;
}
std::size_t descrittori_aperti() {
    return voci("/proc/self/fd");
}
std::size_t thread_del_processo() {
    return voci("/proc/self/task");
}

/// Waits (really) for `condizione`, looking every few milliseconds; false on timeout.
bool attendi(const std::function<bool()>& condizione, std::chrono::milliseconds limite = 30s) {
    const auto fine = Cronometro::now() + limite;
    while (!condizione()) {
        if (Cronometro::now() > fine) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::string argomenti(const std::string& url) {
    return R"({"url":")" + url + R"("})";
}

bool fallito_con(const StatoLetto& s, const std::string& parte) {
    return s.percentuale == -1 && s.messaggio.starts_with("Download fallito: ") &&
           s.messaggio.find(parte) != std::string::npos && s.percorso.empty();
}

/// The application with the real pool of the task runtime.
class MoltiDownload : public BancoDownload {
protected:
    void configura(shell::Builder& builder) override {
        builder.lavoratori(shell::Lavori::LAVORATORI_PREDEFINITI);
    }
    /// Ends the application as the client's exit does; gives how long it took.
    Cronometro::duration chiudi() {
        const auto inizio = Cronometro::now();
        applicazione_.reset();
        return Cronometro::now() - inizio;
    }
};

/// Stalled transfers give up after one second instead of thirty.
class DownloadBloccati : public MoltiDownload {
protected:
    void configura(shell::Builder& builder) override {
        MoltiDownload::configura(builder);
        builder.gestisci<ImpostazioniDownload>(ImpostazioniDownload{1s, std::nullopt});
    }
};

}  // namespace

TEST_F(DownloadBloccati, UnaPienaDiDownloadRestaEntroIlPool) {
    constexpr int kChiamate = 300;
    ServerMuto server;

    // Peaks sampled while the flood lasts.
    std::atomic<bool> fine{false};
    std::atomic<std::size_t> picco_fd{0};
    std::atomic<std::size_t> picco_thread{0};
    std::atomic<std::size_t> picco_in_corso{0};
    const auto aggiorna = [](std::atomic<std::size_t>& picco, std::size_t valore) {
        std::size_t p = picco.load();
        while (valore > p && !picco.compare_exchange_weak(p, valore)) {
        }
    };
    std::jthread campionatore([&] {
        while (!fine) {
            aggiorna(picco_fd, descrittori_aperti());
            aggiorna(picco_thread, thread_del_processo());
            aggiorna(picco_in_corso, lavori().in_corso());
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(attendi([&] { return picco_thread.load() > 0; }));
    const std::size_t fd_prima = descrittori_aperti();
    const std::size_t thread_prima = thread_del_processo();

    const auto inizio = Cronometro::now();
    for (int i = 0; i < kChiamate; ++i) {
        const Risposta r =
            salva_media(argomenti(server.url("/muto/" + std::to_string(i) + ".bin")));
        // Each call is answered with its destination, once its folder is found.
        ASSERT_TRUE(r.arrivata && r.ok) << r.json;
        ASSERT_EQ(r.testo(), (cartella() / (std::to_string(i) + ".bin")).string());
    }

    // The first ones end by the read limit and the next ones take their place.
    ASSERT_TRUE(attendi([&] { return server.accettate() >= 2 * DOWNLOAD_CONTEMPORANEI; }))
        << server.accettate() << " connections";
    ASSERT_TRUE(attendi([&] { return fallito_con(stato(), "too slow"); })) << stato();
    EXPECT_LT(Cronometro::now() - inizio, 15s);
    // The rest wait their turn.
    EXPECT_GT(lavori().in_coda(), kChiamate - 4 * DOWNLOAD_CONTEMPORANEI);

    fine = true;
    campionatore.join();
    RecordProperty("descrittori_prima", static_cast<int>(fd_prima));
    RecordProperty("descrittori_picco", static_cast<int>(picco_fd.load()));
    RecordProperty("thread_prima", static_cast<int>(thread_prima));
    RecordProperty("thread_picco", static_cast<int>(picco_thread.load()));
    RecordProperty("connessioni_picco", static_cast<int>(server.massimo_aperte()));
    EXPECT_LE(server.massimo_aperte(), DOWNLOAD_CONTEMPORANEI);
    // The downloads, and the search of one call's folder.
    EXPECT_LE(picco_in_corso.load(), DOWNLOAD_CONTEMPORANEI + 1);
    EXPECT_LE(picco_thread.load(), thread_prima + shell::Lavori::LAVORATORI_PREDEFINITI);
    // Per download: its socket, the server's end of it and libcurl's wake-up pair.
    EXPECT_LE(picco_fd.load(), fd_prima + 4 * DOWNLOAD_CONTEMPORANEI + 8)
        << "before: " << fd_prima << ", peak: " << picco_fd.load();
    // Nothing was written for the stalled downloads.
    EXPECT_TRUE(nomi_in_cartella().empty());

    // The end of the application: queued downloads dropped, running ones stopped, the
    // workers joined.
    EXPECT_LT(chiudi(), 5s);
    EXPECT_EQ(thread_del_processo(), thread_prima - 1);  // the sampler has gone
    EXPECT_TRUE(attendi([&] { return server.aperte() == 0; }));
    EXPECT_LT(server.accettate(), static_cast<std::size_t>(kChiamate));
}

// Work that may take minutes never holds the workers that prompt work needs: with
// three downloads and an update check all stalled on a server that never answers,
// a notification, the blink it starts and a timer still run at once.
TEST_F(MoltiDownload, UnaNotificaPassaMentreDownloadEControlloSonoBloccati) {
    auto toast = std::make_shared<test::ServizioToastFinto>();
    app_.registra_servizio<sistema::ServizioToast>(toast);
    // A hidden main window: the notification asks for attention and blinks the tray.
    shell::CostruttoreFinestra principale(
        "main", shell::ContenutoFinestra::remoto("https://example.invalid/"));
    principale.visibile(false);
    ASSERT_TRUE(principale.costruisci(app_).ok());
    backend_->esegui_coda();
    ServerMuto server;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(salva_media(argomenti(server.url("/fermo/" + std::to_string(i) + ".bin"))).ok);
    Aggiornatore aggiornatore;
    aggiornatore.endpoint = server.url("/download/latest.json");
    aggiornatore.rete.http_ammesso = true;
    avvia_controllo_aggiornamenti(app_, false, aggiornatore);
    // All four hold their connection and run: as many as the pool has workers.
    ASSERT_TRUE(attendi([&] { return server.accettate() == 4; })) << server.accettate();
    ASSERT_TRUE(attendi([&] { return lavori().in_corso() == 4; }));
    ASSERT_EQ(shell::Lavori::LAVORATORI_PREDEFINITI, 4u);

    // The stalls last the read limit, thirty seconds; prompt work takes far less.
    const auto inizio = Cronometro::now();
    std::atomic<bool> notificata{false};
    accoda_notifica(app_, "Nuova menzione", "Ti hanno menzionato", "/n", "menzioni", "",
                    [&] { notificata = true; });
    std::atomic<bool> timer{false};
    ASSERT_TRUE(app_.dopo(0ms, [&] { timer = true; }).ok());
    EXPECT_TRUE(attendi([&] { return notificata && timer; }, 10s));
    EXPECT_LT(Cronometro::now() - inizio, 10s);
    ASSERT_EQ(toast->mostrati().size(), 1u);
    EXPECT_EQ(toast->mostrati()[0].titolo, "Nuova menzione");
    // The notification's blink has started on a worker too.
    EXPECT_TRUE(
        attendi([&] { return backend_->tray("kx-tray")->icone_impostate().size() > 0; }, 10s));
    EXPECT_EQ(server.accettate(), 4u);

    // The end of the application stops the stalled transfers and joins every thread.
    EXPECT_LT(chiudi(), 5s);
    EXPECT_TRUE(attendi([&] { return server.aperte() == 0; }));
}

TEST_F(MoltiDownload, LaFineDellApplicazioneFermaUnDownloadBloccato) {
    // The read limit is the usual thirty seconds: only the stop request ends it soon.
    ServerMuto server;
    ASSERT_TRUE(salva_media(argomenti(server.url("/bloccato.bin"))).ok);
    ASSERT_TRUE(attendi([&] { return server.accettate() == 1; }));
    ASSERT_TRUE(attendi([&] { return lavori().in_corso() == 1; }));
    EXPECT_LT(chiudi(), 5s);
    EXPECT_EQ(
        stato(),
        (StatoLetto{-1, "Download fallito: " + std::string(sistema::TESTO_HTTP_INTERROTTO), ""}));
    EXPECT_TRUE(attendi([&] { return server.aperte() == 0; }));
}

namespace {

/// Worker threads cannot be made until the test allows them.
class DownloadSenzaThread : public MoltiDownload {
protected:
    void configura(shell::Builder& builder) override {
        MoltiDownload::configura(builder);
        builder.crea_thread([this](std::function<void()> corpo) {
            if (!thread_ammessi_)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(corpo));
        });
    }
    std::atomic<bool> thread_ammessi_{false};
};

}  // namespace

TEST_F(DownloadSenzaThread, IlDownloadFallisceEIlClienteResta) {
    ServerProva server;
    server.gestisci("/x.bin", ServerProva::corpo("contenuto"));
    const std::size_t tray_prima = refresh_tray();
    const Risposta r = salva_media(argomenti(server.url("/x.bin")));
    // The page still gets its destination at once; the failure reaches the record.
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.testo(), (cartella() / "x.bin").string());
    const StatoLetto s = stato();
    EXPECT_TRUE(fallito_con(s, "no worker thread could be started: ")) << s;
    EXPECT_EQ(refresh_tray(), tray_prima + 2);
    EXPECT_EQ(lavori().in_coda(), 0u);
    EXPECT_TRUE(server.richieste().empty());

    // Once threads can be made again, the next download runs.
    thread_ammessi_ = true;
    ASSERT_TRUE(salva_media(argomenti(server.url("/x.bin"))).ok);
    ASSERT_TRUE(lavori().attendi_inattivita());
    EXPECT_EQ(stato(), (StatoLetto{100, "Download completato", (cartella() / "x.bin").string()}));
    EXPECT_EQ(leggi(cartella() / "x.bin"), "contenuto");
}
