// Where GNOME's notification settings are not installed, the user is never busy (and
// the query does not abort, as creating settings for a missing schema would).
#include <gtest/gtest.h>

#include <cstdlib>

#include "supporto/server_notifiche_finto.hpp"
#include "sistema/notifiche.hpp"

TEST(OccupatoSenzaSchema, NonOccupato) {
    // Before anything of GSettings runs in this process: no schema anywhere.
    lumora::prova::CartellaTemporanea vuota;
    unsetenv("GSETTINGS_SCHEMA_DIR");
    setenv("XDG_DATA_DIRS", vuota.percorso().c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    const auto servizio = lumora::sistema::crea_servizio_toast("Lumora");
    EXPECT_FALSE(servizio->utente_occupato());
    EXPECT_FALSE(servizio->utente_occupato());
}
