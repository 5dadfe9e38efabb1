#pragma once
// What Discord shows about the user: the activity built from the last page of the
// main window, the track playing (if any) and the start of the presence.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "presenza/messaggio.hpp"
#include "util/json.hpp"

namespace lumora {

/// Start and end of a track, Unix seconds.
using TempiBrano = std::pair<std::int64_t, std::int64_t>;

/// The track as the presence keeps it.
struct BranoPresenza {
    /// First 120 characters of the title, not trimmed.
    std::string titolo;
    /// First 120 characters of the artist, not trimmed.
    std::string artista;
    /// An https cover URL shorter than 250 bytes, else empty.
    std::string copertina;
    std::optional<TempiBrano> tempi;
    bool operator==(const BranoPresenza&) const = default;
};

struct PulsanteAttivita {
    std::string label;
    std::string url;
    bool operator==(const PulsanteAttivita&) const = default;
};

/// The activity object sent with SET_ACTIVITY. Absent optionals are not written.
struct AttivitaDiscord {
    std::string details;
    std::string state;
    struct Timestamps {
        std::optional<std::int64_t> start;
        std::optional<std::int64_t> end;
        bool operator==(const Timestamps&) const = default;
    } timestamps;
    struct Assets {
        std::optional<std::string> large_image;
        std::optional<std::string> large_text;
        std::optional<std::string> small_image;
        std::optional<std::string> small_text;
        bool operator==(const Assets&) const = default;
    } assets;
    std::vector<PulsanteAttivita> buttons;
    std::optional<std::uint8_t> type;
    bool operator==(const AttivitaDiscord&) const = default;
};

/// Path prefixes whose pages are never named.
inline constexpr std::array<std::string_view, 12> PERCORSI_PRIVATI = {
    "/staff",       "/dashboard", "/tickets",      "/confessionale", "/seratafilm", "/appelli",
    "/candidature", "/dati",      "/personalizza", "/notifications", "/user",       "/vetrina/mod",
};

/// The kept track: none when the track is not playing or its title is blank.
std::optional<BranoPresenza> brano_presenza(std::string_view titolo, std::string_view artista,
                                            std::string_view copertina, bool suona,
                                            std::optional<TempiBrano> tempi);

/// `percorso` is one of PERCORSI_PRIVATI, or lies below one ("/" or "?" after it).
bool percorso_privato(std::string_view percorso);

/// The non-empty pieces of a title split at "|", "·" and "ǀ", each trimmed of white
/// space, in title order. They view into `titolo`.
std::vector<std::string_view> dividi_titolo(std::string_view titolo);

/// The page's short label: "Sul sito" for a private path, else the first piece of the
/// title that does not begin with the product name (at most 100 characters), else "Home".
std::string etichetta_pagina(std::string_view titolo, std::string_view percorso);

/// The activity for the last page, the kept track (if any) and the start of the
/// presence (Unix seconds). Pure.
AttivitaDiscord costruisci_attivita(const MessaggioPresenza::Pagina& pagina,
                                    const std::optional<BranoPresenza>& brano, std::int64_t inizio);

/// The activity as a JSON object (members sorted by key).
util::Json attivita_json(const AttivitaDiscord& attivita);

/// A track's start and end from the time now (Unix seconds, with fraction), its
/// length in seconds and how far it has played (0 to 1): start = now - length x
/// played, end = start + length, each truncated toward zero and saturated to the
/// 64-bit range. None when the length is not above 0.
std::optional<TempiBrano> tempi_brano(double adesso, double durata, double avanzamento);

}  // namespace lumora
