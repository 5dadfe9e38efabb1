// The page command "notify" reaches the pipeline with its optional members.
#include <gtest/gtest.h>

#include "banco_notifiche.hpp"
#include "lib/comandi.hpp"
#include "notifiche/attivita.hpp"

namespace lumora::prova {

// Sends argument JSON to the "notify" command one case at a time and checks the answer and the
// activity list after each, running the waiting work first and the UI queue second because the
// answer is read only after both.
class ComandoNotify : public BancoNotifiche {};

TEST_F(ComandoNotify, PassaIValoriEIMembriOpzionaliMancantiComeTestoVuoto) {
    crea_principale();
    struct Caso {
        std::string argomenti;
        bool accettato;
        std::string tipo;
    };
    // A null member counts like a missing one, while a missing path or a numeric kind refuses the
    // whole call.
    const std::vector<Caso> casi = {
        {R"({"title":"T1","body":"B","path":"/bacheca/"})", true, ""},
        {R"({"title":"T2","body":"B","path":"/bacheca/","kind":null,"id":null})", true, ""},
        {R"({"title":"T3","body":"B","path":"/bacheca/","kind":"voti","id":"7"})", true, "voti"},
        {R"({"title":"T","body":"B"})", false, ""},
        {R"({"title":"T","body":"B","path":"/x/","kind":3})", false, ""},
    };
    // The list carries over between cases, so the expected size goes 1, 2, 3 and stays 3 through
    // both refusals.
    std::size_t attese = 0;
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.argomenti);
        const auto risposta = backend_->invoca("main", "notify", caso.argomenti);
        lavori().esegui_in_attesa();
        backend_->esegui_coda();
        ASSERT_TRUE(risposta->arrivata());
        EXPECT_EQ(risposta->ok(), caso.accettato) << risposta->json();
        if (caso.accettato) {
            EXPECT_EQ(risposta->json(), "null");
            ++attese;
        }
        const auto voci = leggi_attivita(app_);
        ASSERT_EQ(voci.size(), attese);
        if (caso.accettato) {
            EXPECT_EQ(voci.front().kind, caso.tipo);
        }
    }
}

}  // namespace lumora::prova
