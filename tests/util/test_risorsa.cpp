// The one owner of handles from C interfaces: each handle is given back exactly once,
// "none" is never given back, and moving hands the duty over.

#include "util/risorsa.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using lumora::util::Risorsa;
using lumora::util::TrattiFunzione;

// Handles are small integers; every give-back is recorded.
std::vector<int> RESTITUITI;
void restituisci(int h) {
    RESTITUITI.push_back(h);
}

using Semplice = Risorsa<TrattiFunzione<int, restituisci>>;

// An interface with two "none" values, as Win32 kernel handles have (0 and -1).
struct TrattiDueNulli {
    using Tipo = int;
    static constexpr Tipo nullo() noexcept { return -1; }
    static bool valida(Tipo h) noexcept { return h != 0 && h != -1; }
    static void libera(Tipo h) noexcept { RESTITUITI.push_back(h); }
};
using DueNulli = Risorsa<TrattiDueNulli>;

class RisorsaTest : public ::testing::Test {
protected:
    void SetUp() override { RESTITUITI.clear(); }
};

TEST_F(RisorsaTest, OgniManigliaRestituitaUnaVoltaSola) {
    {
        Semplice a(7);
        Semplice b(std::move(a));
        EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from owner is empty
        EXPECT_TRUE(b);
        Semplice c(9);
        c = std::move(b);  // 9 goes back now, 7 moves over
        EXPECT_EQ(RESTITUITI, std::vector<int>{9});
        Semplice& stessa = c;
        c = std::move(stessa);  // a move onto itself keeps the handle
        EXPECT_EQ(c.get(), 7);
        c.reimposta(11);  // 7 goes back
        EXPECT_EQ(RESTITUITI, (std::vector<int>{9, 7}));
    }
    EXPECT_EQ(RESTITUITI, (std::vector<int>{9, 7, 11}));
}

TEST_F(RisorsaTest, CedutaNonVieneRestituita) {
    int ceduta = 0;
    {
        Semplice a(5);
        ceduta = a.cedi();
        EXPECT_FALSE(a);
    }
    EXPECT_EQ(ceduta, 5);
    EXPECT_TRUE(RESTITUITI.empty());
}

TEST_F(RisorsaTest, IndirizzoRestituisceLaPrecedentePrimaDelParametroDiUscita) {
    {
        Semplice a(3);
        int* uscita = a.indirizzo();
        EXPECT_EQ(RESTITUITI, std::vector<int>{3});
        *uscita = 4;  // as a C function writes its out parameter
        EXPECT_EQ(a.get(), 4);
    }
    EXPECT_EQ(RESTITUITI, (std::vector<int>{3, 4}));
}

TEST_F(RisorsaTest, NessunoDeiValoriNulliVieneMaiRestituito) {
    {
        DueNulli zero(0);
        DueNulli meno_uno(-1);
        DueNulli vuota;
        EXPECT_FALSE(zero);
        EXPECT_FALSE(meno_uno);
        EXPECT_FALSE(vuota);
        zero.reimposta(8);
        meno_uno = std::move(zero);
        EXPECT_TRUE(meno_uno);
    }
    EXPECT_EQ(RESTITUITI, std::vector<int>{8});
}

}  // namespace
