// The shell's task runtime on its own: order, the pool's bound and the lanes', timers
// on an injected clock, the stop with work pending, failing work and failing threads.
#include "shell/lavori.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace lumora;
using namespace lumora::shell;
using namespace std::chrono_literals;

namespace {

/// Counts events and lets a test wait (really, with a limit) for a number of them.
class Contatore {
public:
    void segna() {
        std::lock_guard lock(mutex_);
        ++n_;
        cambiato_.notify_all();
    }
    bool attendi(int n, std::chrono::milliseconds limite = 20s) {
        std::unique_lock lock(mutex_);
        return cambiato_.wait_for(lock, limite, [&] { return n_ >= n; });
    }
    int valore() const {
        std::lock_guard lock(mutex_);
        return n_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cambiato_;
    int n_ = 0;
};

/// Work waits at the gate until the test opens it.
class Cancello {
public:
    void attendi() {
        std::unique_lock lock(mutex_);
        cambiato_.wait_for(lock, 20s, [&] { return aperto_; });
    }
    void apri() {
        std::lock_guard lock(mutex_);
        aperto_ = true;
        cambiato_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cambiato_;
    bool aperto_ = false;
};

/// Names in the order work appended them.
class Registro {
public:
    void aggiungi(std::string nome) {
        std::lock_guard lock(mutex_);
        nomi_.push_back(std::move(nome));
    }
    std::vector<std::string> nomi() const {
        std::lock_guard lock(mutex_);
        return nomi_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> nomi_;
};

/// Running-at-once bookkeeping of blocking work.
struct Concorrenza {
    std::atomic<int> ora{0};
    std::atomic<int> massimo{0};
    Contatore avviati;
    void entra() {
        const int n = ++ora;
        int m = massimo.load();
        while (n > m && !massimo.compare_exchange_weak(m, n)) {
        }
        avviati.segna();
    }
    void esci() { --ora; }
};

std::thread thread_rifiutato(const std::function<void()>&) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

}  // namespace

TEST(Lavori, OrdineDiArrivoConUnSoloLavoratore) {
    Lavori lavori(util::orologio_di_sistema(), 1);
    std::vector<int> visti;  // one worker: no two works touch it at once
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(lavori.esegui([&visti, i] { visti.push_back(i); }).ok());
    ASSERT_TRUE(lavori.attendi_inattivita());
    std::vector<int> attesi(50);
    for (int i = 0; i < 50; ++i) attesi[i] = i;
    EXPECT_EQ(visti, attesi);
    EXPECT_EQ(lavori.thread_avviati(), 1u);
}

TEST(Lavori, MaiPiuLavoriInsiemeDeiLavoratori) {
    Lavori lavori(util::orologio_di_sistema(), 4);
    Concorrenza c;
    Cancello cancello;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(lavori
                        .esegui([&] {
                            c.entra();
                            cancello.attendi();
                            c.esci();
                        })
                        .ok());
    }
    ASSERT_TRUE(c.avviati.attendi(4));
    EXPECT_EQ(lavori.in_corso(), 4u);
    EXPECT_EQ(lavori.in_coda(), 8u);
    EXPECT_EQ(lavori.thread_avviati(), 4u);
    cancello.apri();
    ASSERT_TRUE(lavori.attendi_inattivita());
    EXPECT_EQ(c.avviati.valore(), 12);
    EXPECT_EQ(c.massimo.load(), 4);
    // A fixed pool: the same four threads did all of it.
    EXPECT_EQ(lavori.thread_avviati(), 4u);
}

TEST(Lavori, UnaCorsiaNonPrendeTuttoIlPool) {
    Lavori lavori(util::orologio_di_sistema(), 4);
    Concorrenza corsia;
    Cancello cancello;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(lavori
                        .esegui_in_corsia("lenta", 2,
                                          [&] {
                                              corsia.entra();
                                              cancello.attendi();
                                              corsia.esci();
                                          })
                        .ok());
    }
    ASSERT_TRUE(corsia.avviati.attendi(2));
    // The other work still finds free workers while the lane is full.
    Contatore altri;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(lavori.esegui([&] { altri.segna(); }).ok());
    ASSERT_TRUE(altri.attendi(5));
    EXPECT_EQ(corsia.ora.load(), 2);
    EXPECT_EQ(lavori.in_coda(), 4u);
    cancello.apri();
    ASSERT_TRUE(lavori.attendi_inattivita());
    EXPECT_EQ(corsia.avviati.valore(), 6);
    EXPECT_EQ(corsia.massimo.load(), 2);

    // A lane of one keeps its order even on many workers.
    Registro registro;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(lavori
                        .esegui_in_corsia("seriale", 1,
                                          [&registro, i] { registro.aggiungi(std::to_string(i)); })
                        .ok());
    }
    ASSERT_TRUE(lavori.attendi_inattivita());
    std::vector<std::string> attesi;
    for (int i = 0; i < 20; ++i) attesi.push_back(std::to_string(i));
    EXPECT_EQ(registro.nomi(), attesi);
}

// Long work runs on its lanes' own threads: a pool of one stays free for the rest,
// each long lane keeps its bound and order, a long timer joins its lane when due,
// and the stop joins every thread.
TEST(Lavori, ILavoriLunghiNonPrendonoIlPool) {
    util::OrologioFinto orologio;
    Lavori lavori(orologio, 1);
    Concorrenza download;
    Concorrenza controllo;
    Cancello cancello;
    const auto lungo = [&](Concorrenza& c) {
        return [&] {
            c.entra();
            cancello.attendi();
            c.esci();
        };
    };
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(lavori.esegui_lungo("download", 3, lungo(download)).ok());
    ASSERT_TRUE(lavori.esegui_lungo("controllo", 1, lungo(controllo)).ok());
    ASSERT_TRUE(lavori.dopo_lungo(1000ms, "controllo", 1, lungo(controllo)).ok());
    ASSERT_TRUE(download.avviati.attendi(3));
    ASSERT_TRUE(controllo.avviati.attendi(1));
    // The pool's one worker still takes prompt work, and watches the timers.
    Contatore pronti;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(lavori.esegui([&] { pronti.segna(); }).ok());
    ASSERT_TRUE(lavori.dopo(0ms, [&] { pronti.segna(); }).ok());
    ASSERT_TRUE(pronti.attendi(4));
    orologio.avanza(1000ms);
    // The long timer fell due: it waits in its full lane, on no worker.
    ASSERT_TRUE(lavori.esegui([&] { pronti.segna(); }).ok());
    ASSERT_TRUE(pronti.attendi(5));
    EXPECT_EQ(lavori.timer_in_attesa(), 0u);
    EXPECT_EQ(lavori.in_coda(), 2u + 1u);
    // The prompt work ends just after its mark.
    for (int i = 0; i < 2000 && lavori.in_corso() != 4u; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(lavori.in_corso(), 4u);
    EXPECT_LE(lavori.thread_avviati(), 1u + 3u + 1u);
    cancello.apri();
    ASSERT_TRUE(lavori.attendi_inattivita());
    EXPECT_EQ(download.avviati.valore(), 5);
    EXPECT_EQ(download.massimo.load(), 3);
    EXPECT_EQ(controllo.avviati.valore(), 2);
    EXPECT_EQ(controllo.massimo.load(), 1);
    // The lanes' threads are the runtime's: the stop joins them.
    lavori.ferma();
    EXPECT_EQ(lavori.thread_avviati(), 0u);
    EXPECT_FALSE(lavori.esegui_lungo("download", 3, [] {}).ok());
}

// Without threads a long lane refuses its work as the pool does; without workers it
// waits for the test like every other work.
TEST(Lavori, ILavoriLunghiSenzaThreadESenzaLavoratori) {
    {
        Lavori lavori(util::orologio_di_sistema(), 4, &thread_rifiutato);
        const Esito esito = lavori.esegui_lungo("download", 3, [] {});
        EXPECT_FALSE(esito.ok());
        EXPECT_EQ(lavori.in_coda(), 0u);
    }
    util::OrologioFinto orologio;
    Lavori lavori(orologio, 0);
    int fatti = 0;
    ASSERT_TRUE(lavori.esegui_lungo("download", 1, [&] { ++fatti; }).ok());
    ASSERT_TRUE(lavori.esegui_lungo("download", 1, [&] { ++fatti; }).ok());
    ASSERT_TRUE(lavori.dopo_lungo(10ms, "store", 1, [&] { ++fatti; }).ok());
    EXPECT_EQ(lavori.in_coda(), 2u);
    EXPECT_EQ(lavori.esegui_in_attesa(), 2u);
    orologio.avanza(10ms);
    EXPECT_EQ(lavori.esegui_in_attesa(), 1u);
    EXPECT_EQ(fatti, 3);
    EXPECT_EQ(lavori.thread_avviati(), 0u);
    // A work taken out leaves its lane: the next one of the lane is queued.
    ASSERT_TRUE(lavori.esegui_lungo("download", 1, [&] { ++fatti; }).ok());
    ASSERT_TRUE(lavori.esegui_lungo("download", 1, [&] { fatti += 10; }).ok());
    EXPECT_TRUE(lavori.prendi());
    EXPECT_EQ(lavori.esegui_in_attesa(), 1u);
    EXPECT_EQ(fatti, 13);
}

TEST(Lavori, ITimerSeguonoLOrologioIniettato) {
    util::OrologioFinto orologio;
    Lavori lavori(orologio, 1);
    Registro registro;
    const auto timer = [&](util::Millisecondi ritardo, const std::string& nome) {
        ASSERT_TRUE(lavori.dopo(ritardo, [&registro, nome] { registro.aggiungi(nome); }).ok());
    };
    // A timer due now: it runs after every timer due before it, so once it has run the
    // test knows what the runtime made of the clock's time.
    const auto recinto = [&] {
        Contatore fatto;
        ASSERT_TRUE(lavori
                        .dopo(0ms,
                              [&] {
                                  registro.aggiungi("|");
                                  fatto.segna();
                              })
                        .ok());
        ASSERT_TRUE(fatto.attendi(1));
    };
    timer(5000ms, "cinque");
    timer(1000ms, "uno-a");
    timer(1000ms, "uno-b");
    timer(-5ms, "subito");
    recinto();
    EXPECT_EQ(registro.nomi(), (std::vector<std::string>{"subito", "|"}));
    EXPECT_EQ(lavori.timer_in_attesa(), 3u);

    orologio.avanza(999ms);
    recinto();
    orologio.avanza(1ms);
    recinto();
    orologio.avanza(3999ms);
    recinto();
    orologio.avanza(1ms);
    recinto();
    EXPECT_EQ(registro.nomi(), (std::vector<std::string>{"subito", "|", "|", "uno-a", "uno-b", "|",
                                                         "|", "cinque", "|"}));
    EXPECT_EQ(lavori.timer_in_attesa(), 0u);
}

TEST(Lavori, FermaScartaLaCodaEAttendeIlLavoroInCorso) {
    util::OrologioFinto orologio;
    Lavori lavori(orologio, 2);
    Contatore avviati;
    std::atomic<int> finiti{0};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(lavori
                        .esegui([&] {
                            avviati.segna();
                            // Long work looks at the stop flag now and then.
                            while (!lavori.fermato()) std::this_thread::sleep_for(1ms);
                            ++finiti;
                        })
                        .ok());
    }
    ASSERT_TRUE(avviati.attendi(2));
    auto sentinella = std::make_shared<int>(0);
    std::atomic<int> eseguiti{0};
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(lavori.esegui([sentinella, &eseguiti] { ++eseguiti; }).ok());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lavori.esegui_in_corsia("c", 1, [sentinella, &eseguiti] { ++eseguiti; }).ok());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lavori.dopo(1h, [sentinella, &eseguiti] { ++eseguiti; }).ok());
    EXPECT_EQ(sentinella.use_count(), 17);

    lavori.ferma();
    EXPECT_EQ(finiti.load(), 2);
    EXPECT_EQ(eseguiti.load(), 0);
    // Dropped, not leaked: nothing holds what the queued work captured.
    EXPECT_EQ(sentinella.use_count(), 1);
    EXPECT_EQ(lavori.thread_avviati(), 0u);
    EXPECT_EQ(lavori.in_coda(), 0u);
    EXPECT_EQ(lavori.timer_in_attesa(), 0u);

    // Later requests fail and let go of their work at once.
    const Esito dopo_la_fine = lavori.esegui([sentinella, &eseguiti] { ++eseguiti; });
    EXPECT_EQ(dopo_la_fine.testo(), "the task runtime has stopped");
    EXPECT_FALSE(lavori.dopo(0ms, [sentinella, &eseguiti] { ++eseguiti; }).ok());
    EXPECT_EQ(sentinella.use_count(), 1);
    lavori.ferma();  // twice is harmless
    EXPECT_EQ(eseguiti.load(), 0);
}

TEST(Lavori, UnLavoroCheLanciaNonFermaIlLavoratore) {
    Lavori lavori(util::orologio_di_sistema(), 1);
    std::atomic<bool> dopo{false};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(lavori.esegui([] { throw std::runtime_error("guasto di prova"); }).ok());
    ASSERT_TRUE(lavori.esegui([] { throw 7; }).ok());
    ASSERT_TRUE(lavori.esegui([&] { dopo = true; }).ok());
    ASSERT_TRUE(lavori.attendi_inattivita());
    const std::string errori = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(dopo.load());
    EXPECT_EQ(lavori.thread_avviati(), 1u);
    EXPECT_NE(errori.find("a background task ended with an exception: guasto di prova"),
              std::string::npos)
        << errori;
}

TEST(Lavori, SenzaThreadIlLavoroERifiutatoSenzaFermareIlProcesso) {
    {
        Lavori lavori(util::orologio_di_sistema(), 4, &thread_rifiutato);
        auto sentinella = std::make_shared<int>(0);
        bool eseguito = false;
        const Esito esito = lavori.esegui([sentinella, &eseguito] { eseguito = true; });
        ASSERT_FALSE(esito.ok());
        EXPECT_TRUE(esito.testo().starts_with("no worker thread could be started: "))
            << esito.testo();
        EXPECT_FALSE(lavori.esegui_in_corsia("c", 1, [sentinella] {}).ok());
        EXPECT_FALSE(lavori.dopo(1s, [sentinella] {}).ok());
        EXPECT_EQ(sentinella.use_count(), 1);
        EXPECT_FALSE(eseguito);
        EXPECT_EQ(lavori.in_coda(), 0u);
    }
    {
        // One thread could be made, no more: the work queues behind it and all of it runs.
        std::atomic<int> fatti{0};
        Lavori lavori(util::orologio_di_sistema(), 4, [&fatti](std::function<void()> corpo) {
            if (fatti++ > 0) return thread_rifiutato(corpo);
            return std::thread(std::move(corpo));
        });
        Concorrenza c;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(lavori
                            .esegui([&] {
                                c.entra();
                                c.esci();
                            })
                            .ok());
        }
        ASSERT_TRUE(lavori.attendi_inattivita());
        EXPECT_EQ(c.avviati.valore(), 5);
        EXPECT_EQ(c.massimo.load(), 1);
        EXPECT_EQ(lavori.thread_avviati(), 1u);
    }
}

TEST(Lavori, SenzaLavoratoriLaCodaLaEsegueIlTest) {
    util::OrologioFinto orologio;
    Lavori lavori(orologio, 0);
    Registro registro;
    std::vector<std::thread::id> thread;
    ASSERT_TRUE(lavori
                    .esegui([&] {
                        registro.aggiungi("a");
                        thread.push_back(std::this_thread::get_id());
                        // Work queued by work runs in the same drain, after what was queued before
                        // it.
                        (void)lavori.esegui([&] { registro.aggiungi("c"); });
                    })
                    .ok());
    ASSERT_TRUE(lavori.esegui_in_corsia("x", 1, [&] { registro.aggiungi("b"); }).ok());
    ASSERT_TRUE(lavori.dopo(100ms, [&] { registro.aggiungi("t"); }).ok());
    EXPECT_EQ(lavori.in_coda(), 2u);
    EXPECT_EQ(registro.nomi(), std::vector<std::string>{});

    EXPECT_EQ(lavori.esegui_in_attesa(), 3u);
    EXPECT_EQ(registro.nomi(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(thread, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(lavori.esegui_in_attesa(), 0u);
    orologio.avanza(100ms);
    EXPECT_EQ(lavori.esegui_in_attesa(), 1u);
    EXPECT_EQ(registro.nomi().back(), "t");
    EXPECT_EQ(lavori.thread_avviati(), 0u);
}
