/*
 * Checks a channel with copyable senders and a receiver: messages arrive in order, and a timeout
 * and a closed channel are told apart. The channel closes when the last sender is gone, so the
 * tests drop senders by scope or by move.
 */
#include "util/canale.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace lumora::util;
using namespace std::chrono_literals;

TEST(Canale, ConsegnaInOrdineEDistingueScadenzaEChiusura) {
    auto [mittente, ricevente] = crea_canale<int>();
    EXPECT_TRUE(mittente.invia(1));
    EXPECT_TRUE(mittente.invia(2));
    EXPECT_EQ(std::get<int>(ricevente.ricevi_entro(0ms)), 1);
    EXPECT_EQ(std::get<int>(ricevente.ricevi_entro(0ms)), 2);
    EXPECT_TRUE(std::holds_alternative<Scaduto>(ricevente.ricevi_entro(10ms)));
    {
        auto copia = mittente;
        copia.invia(3);
        auto spostato = std::move(mittente);
        spostato.invia(4);
    }
    // Queued messages come before the end of the channel.
    EXPECT_EQ(std::get<int>(ricevente.ricevi_entro(0ms)), 3);
    EXPECT_EQ(std::get<int>(ricevente.ricevi_entro(0ms)), 4);
    // Both live senders ended with the block and the moved-from one does not count, so the answer
    // is Chiuso and not a timeout.
    EXPECT_TRUE(std::holds_alternative<Chiuso>(ricevente.ricevi_entro(1000ms)));
}

TEST(Canale, UnInvioSenzaRiceventeFallisce) {
    auto canale = crea_canale<std::string>();
    Mittente<std::string> mittente = canale.first;
    { auto ricevente = std::move(canale.second); }
    EXPECT_FALSE(mittente.invia("perso"));
}

TEST(Canale, RiceveDaMoltiThread) {
    auto [mittente, ricevente] = crea_canale<int>();
    std::vector<std::thread> thread;
    for (int t = 0; t < 4; ++t) {
        thread.emplace_back([m = mittente] {
            for (int i = 0; i < 1000; ++i) m.invia(i);
        });
    }
    { auto fine = std::move(mittente); }
    // Anything but Chiuso is counted, so a timeout would push the total past 4000.
    int ricevuti = 0;
    while (!std::holds_alternative<Chiuso>(ricevente.ricevi_entro(5000ms))) ++ricevuti;
    for (auto& t : thread) t.join();
    EXPECT_EQ(ricevuti, 4000);
}
