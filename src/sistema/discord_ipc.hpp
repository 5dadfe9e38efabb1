#pragma once
// The local channel to the Discord desktop client. Discord listens on
// "discord-ipc-0" to "discord-ipc-9" (named pipes on Windows, Unix stream sockets
// elsewhere). Every message, in both directions, is a frame: a 32-bit opcode and a
// 32-bit payload length (both little-endian), then the payload, UTF-8 JSON text.
// A connection begins with the handshake (opcode 0) and its reply; commands
// (opcode 1) and the close frame (opcode 2) follow.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "util/esito.hpp"
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/utf8.hpp"

namespace lumora::sistema {

inline constexpr std::uint32_t OPCODE_HANDSHAKE = 0;
inline constexpr std::uint32_t OPCODE_COMANDO = 1;
inline constexpr std::uint32_t OPCODE_CHIUSURA = 2;
inline constexpr std::size_t DIMENSIONE_INTESTAZIONE = 8;

/// Bounds of one connection attempt and of each frame written.
struct LimitiDiscord {
    /// Longest wait for the whole handshake reply (header and payload), from the
    /// moment the handshake has been written.
    std::chrono::milliseconds attesa_risposta{5000};
    /// Largest handshake reply payload accepted, in bytes; a longer one fails the
    /// attempt before anything is allocated for it.
    std::uint32_t massimo_risposta = 64 * 1024;
    /// Longest wait for one whole frame to be written (a peer that stops reading).
    std::chrono::milliseconds attesa_scrittura{5000};
};

/// One open connection on which the handshake succeeded. Destroying it closes the
/// channel and sends nothing.
class ConnessioneDiscord {
public:
    virtual ~ConnessioneDiscord() = default;
    /// Writes one frame: the 8-byte header, then the payload (only when the header
    /// went out whole). An error when a write fails; the connection is then of no use.
    virtual util::Esito invia_frame(std::uint32_t opcode, std::string_view payload) = 0;
};

/// Opens the first Discord channel that accepts (for N from 0 to 9), writes the
/// handshake with `id_applicazione` and reads its reply within `limiti`. None when no
/// channel opens, or a write fails, or the reply is short, late, too long, not UTF-8
/// or not JSON; the channel opened is closed again.
std::unique_ptr<ConnessioneDiscord> connetti_discord(std::string_view id_applicazione,
                                                     const LimitiDiscord& limiti = {});

/// The id of this process, as commands carry it.
std::uint32_t id_processo();

// The wire format, shared by every platform's channel.

/// The 8-byte frame header.
inline std::array<unsigned char, DIMENSIONE_INTESTAZIONE> intestazione_frame(
    std::uint32_t opcode, std::uint32_t lunghezza) {
    std::array<unsigned char, DIMENSIONE_INTESTAZIONE> byte{};
    for (std::size_t i = 0; i < 4; ++i) {
        byte[i] = static_cast<unsigned char>((opcode >> (8 * i)) & 0xFFu);
        byte[4 + i] = static_cast<unsigned char>((lunghezza >> (8 * i)) & 0xFFu);
    }
    return byte;
}

struct IntestazioneFrame {
    std::uint32_t opcode = 0;
    std::uint32_t lunghezza = 0;
    bool operator==(const IntestazioneFrame&) const = default;
};

/// Reads an 8-byte frame header.
inline IntestazioneFrame leggi_intestazione_frame(
    const std::array<unsigned char, DIMENSIONE_INTESTAZIONE>& byte) {
    IntestazioneFrame intestazione;
    for (std::size_t i = 0; i < 4; ++i) {
        intestazione.opcode |= static_cast<std::uint32_t>(byte[i]) << (8 * i);
        intestazione.lunghezza |= static_cast<std::uint32_t>(byte[4 + i]) << (8 * i);
    }
    return intestazione;
}

/// The handshake payload: {"client_id":"<id>","v":1}.
inline std::string payload_handshake(std::string_view id_applicazione) {
    util::Json oggetto = util::Json::object();
    oggetto["client_id"] = std::string(id_applicazione);
    oggetto["v"] = 1;
    return util::json_compatto(oggetto);
}

/// A handshake reply payload is accepted when it is UTF-8 and JSON (read as every
/// outside JSON is, so no deeper than util::PROFONDITA_MASSIMA_JSON); its content is
/// not looked at.
inline bool risposta_handshake_valida(std::string_view payload) {
    return util::utf8_valido(payload) && util::json_valido(payload);
}

#ifndef _WIN32
// Where the Unix sockets are, and who may serve them.

/// The folder holding Discord's sockets: the first of $XDG_RUNTIME_DIR, $TMPDIR, $TMP
/// and $TEMP that is set and not empty, else "/tmp".
std::filesystem::path cartella_socket_discord();

/// The socket paths under `base`, in the order tried: for N from 0 to 9,
/// "discord-ipc-N" in `base`, then in its Flatpak folder "app/com.discordapp.Discord"
/// and its Snap folder "snap.discord".
std::vector<std::filesystem::path> percorsi_socket_discord(const std::filesystem::path& base);

/// A folder that only `uid` reaches: owned by `uid`, with no rights for its group or
/// for others.
bool cartella_riservata(std::uint32_t proprietario, std::uint32_t modo, std::uint32_t uid);

/// Whether a socket found may be used. Under a reserved folder (its own folder or one
/// above it) no one else can have placed it; elsewhere (a shared folder such as /tmp)
/// the process listening on it must run as `uid`, so that another local user cannot
/// collect what is sent.
bool peer_ammesso(bool riservata, std::optional<std::uint32_t> uid_peer, std::uint32_t uid);
#endif

}  // namespace lumora::sistema
