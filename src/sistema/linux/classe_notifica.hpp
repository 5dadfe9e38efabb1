#pragma once
// How a notification of the client is classed for a freedesktop notification server:
// the "category" hint and the urgency, chosen by the client's category.

#include <cstdint>
#include <string_view>

namespace lumora::sistema {

/// The "urgency" hint's levels.
enum class Urgenza : std::uint8_t { Bassa = 0, Normale = 1, Critica = 2 };

struct ClasseNotifica {
    /// The "category" hint.
    std::string_view categoria;
    Urgenza urgenza = Urgenza::Normale;
    bool operator==(const ClasseNotifica&) const = default;
};

/// By the client's category id (exact match):
/// - "menzioni" (mentions, replies, comments): "im.received", normal: a person wrote
///   to or about the user, which is what the standard class of received messages
///   says, and desktops treat it as a message;
/// - "ticket", "bacheca", "eventi", "altro" (the client's own messages fall there
///   too): "x-lumora.<id>", normal: the standard classes (devices, e-mail, network,
///   presence, transfers) fit none of them, and a class of the sender's own, in the
///   form the standard gives for it, lets the user's server rules tell them apart;
/// - "voti" (votes, rewards, levels): "x-lumora.voti", low: frequent news that asks
///   for no action, which desktops may show without a banner;
/// - anything else: "x-lumora.altro", normal.
/// Never critical: a critical notification stays on screen until it is dismissed.
ClasseNotifica classe_notifica(std::string_view categoria);

}  // namespace lumora::sistema
