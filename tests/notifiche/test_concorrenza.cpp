// Many threads notifying at once: no entry is lost, the file is always whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "banco_notifiche.hpp"
#include "notifiche/attivita.hpp"
#include "notifiche/notifiche.hpp"
#include "util/file.hpp"

namespace {

class Concorrenza : public lumora::prova::BancoNotifiche {
protected:
    /// `fili` threads, released together, each sending `per_filo` notifications
    /// "f<thread>-<n>" in order, while a reader parses the file over and over.
    void notifica_insieme(int fili, int per_filo) {
        std::latch via(fili + 1);
        std::atomic<bool> finito{false};
        std::atomic<int> letture{0};
        std::atomic<int> letture_guaste{0};
        std::atomic<int> troppo_lunghe{0};

        std::thread lettore([&] {
            via.arrive_and_wait();
            while (!finito.load()) {
                if (const auto testo = lumora::util::leggi_file(file_attivita())) {
                    ++letture;
                    const auto voci = lumora::decodifica_attivita(*testo);
                    if (!voci) {
                        ++letture_guaste;
                    } else if (voci->size() > lumora::MASSIMO_VOCI) {
                        ++troppo_lunghe;
                    }
                }
#ifdef _WIN32
                // Windows cannot replace a file while any handle is open on it: a
                // reader that never lets go would make every writer wait out its
                // retries. Readers of the client hold the file for one read at a time.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
            }
        });
        std::vector<std::thread> scrittori;
        for (int f = 0; f < fili; ++f) {
            scrittori.emplace_back([&, f] {
                via.arrive_and_wait();
                for (int n = 0; n < per_filo; ++n) {
                    const std::string titolo = "f" + std::to_string(f) + "-" + std::to_string(n);
                    lumora::invia_notifica(app_, titolo, "corpo", "/x", "ticket", "");
                }
            });
        }
        for (auto& t : scrittori) t.join();
        finito.store(true);
        lettore.join();

        EXPECT_GT(letture.load(), 0);
        EXPECT_EQ(letture_guaste.load(), 0) << "a reader saw a partial or broken file";
        EXPECT_EQ(troppo_lunghe.load(), 0);
    }
};

TEST_F(Concorrenza, MenoDiVentiNessunaVocePersa) {
    notifica_insieme(16, 1);
    const auto voci = lumora::leggi_attivita(app_);
    std::set<std::string> titoli;
    for (const auto& v : voci) titoli.insert(v.title);
    EXPECT_EQ(voci.size(), 16u);
    EXPECT_EQ(titoli.size(), 16u);
    EXPECT_EQ(servizio_->mostrati().size(), 16u);
}

TEST_F(Concorrenza, RestanoLeVentiPiuRecenti) {
    constexpr int fili = 24;
    constexpr int per_filo = 4;
    notifica_insieme(fili, per_filo);
    const auto voci = lumora::leggi_attivita(app_);
    ASSERT_EQ(voci.size(), 20u);

    // The recordings happen one at a time, so the list is the last 20 of them. For
    // every thread, then, what is left of its notifications is its latest ones, the
    // later ones nearer the front: a lost update would leave an older one without
    // the newer ones that followed it.
    std::map<int, std::vector<int>> per_thread;  // thread -> its numbers, list order
    std::set<std::string> titoli;
    for (const auto& v : voci) {
        titoli.insert(v.title);
        const auto trattino = v.title.find('-');
        ASSERT_EQ(v.title[0], 'f');
        ASSERT_NE(trattino, std::string::npos);
        per_thread[std::stoi(v.title.substr(1, trattino - 1))].push_back(
            std::stoi(v.title.substr(trattino + 1)));
    }
    EXPECT_EQ(titoli.size(), 20u);
    for (const auto& [filo, numeri] : per_thread) {
        for (std::size_t i = 0; i < numeri.size(); ++i) {
            EXPECT_EQ(numeri[i], per_filo - 1 - static_cast<int>(i)) << "thread " << filo;
        }
    }
}

}  // namespace
