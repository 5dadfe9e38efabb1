#pragma once
// The six notification categories, chosen from words in a notification's kind, and
// their switches in the preferences.

#include <array>
#include <string_view>
#include <utility>

#include "preferenze/preferenze.hpp"

namespace lumora {

enum class CategoriaNotifica { Ticket, Menzioni, Bacheca, Voti, Eventi, Altro };

/// The category's id: the name of its switch in Preferenze ("ticket" ... "altro").
std::string_view id_categoria(CategoriaNotifica categoria);

/// The words looked for in the lower-cased kind, in the order they are tested: the
/// first one found decides the category.
inline constexpr std::array<std::pair<std::string_view, CategoriaNotifica>, 25> PAROLE_CATEGORIA{{
    {"ticket", CategoriaNotifica::Ticket},     {"appell", CategoriaNotifica::Ticket},
    {"candidatur", CategoriaNotifica::Ticket}, {"board", CategoriaNotifica::Bacheca},
    {"bacheca", CategoriaNotifica::Bacheca},   {"vetrina", CategoriaNotifica::Bacheca},
    {"revisione", CategoriaNotifica::Bacheca}, {"scheda", CategoriaNotifica::Bacheca},
    {"mention", CategoriaNotifica::Menzioni},  {"menzion", CategoriaNotifica::Menzioni},
    {"reply", CategoriaNotifica::Menzioni},    {"rispost", CategoriaNotifica::Menzioni},
    {"ping", CategoriaNotifica::Menzioni},     {"comment", CategoriaNotifica::Menzioni},
    {"vote", CategoriaNotifica::Voti},         {"voto", CategoriaNotifica::Voti},
    {"reward", CategoriaNotifica::Voti},       {"premi", CategoriaNotifica::Voti},
    {"level", CategoriaNotifica::Voti},        {"livell", CategoriaNotifica::Voti},
    {"event", CategoriaNotifica::Eventi},      {"serata", CategoriaNotifica::Eventi},
    {"film", CategoriaNotifica::Eventi},       {"giveaway", CategoriaNotifica::Eventi},
    {"starwars", CategoriaNotifica::Eventi},
}};

/// The category of a kind: the first word of PAROLE_CATEGORIA contained in the kind
/// lower-cased by the Unicode mapping; altro when none is.
CategoriaNotifica categoria_da_tipo(std::string_view tipo);

/// The switch named by the category id; every id other than "ticket", "menzioni",
/// "bacheca", "voti" and "eventi" reads `altro`.
bool categoria_attiva(const Preferenze& preferenze, std::string_view id);

}  // namespace lumora
