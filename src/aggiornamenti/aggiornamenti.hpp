#pragma once
// Self-update of a directly installed client: the scheduler, one check, and what the
// user is told of each outcome.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "aggiornamenti/firma.hpp"
#include "shell/app.hpp"

namespace lumora {

/// The long lane of the task runtime that checks run in: a check may take minutes
/// (the package's download), and never holds a worker that prompt work needs. Two at
/// once: the running check, and a request that joins it.
inline constexpr std::string_view CORSIA_AGGIORNAMENTI = "aggiornamenti";
inline constexpr std::size_t CONTROLLI_CONTEMPORANEI = 2;

/// Largest manifest and package accepted.
inline constexpr std::size_t MASSIMO_MANIFESTO = 1024 * 1024;
inline constexpr std::size_t MASSIMO_PACCHETTO = 256 * 1024 * 1024;

/// How the updater reaches its server.
struct ReteAggiornamenti {
    /// Plain http is accepted for the manifest and the package as well as https (a
    /// test server on loopback); otherwise https only.
    bool http_ammesso = false;
    /// https servers are verified against the CA certificates in this PEM file instead
    /// of the system's store (a test server's own CA); none: the system's store.
    std::optional<std::filesystem::path> certificati_ca;
};

/// The updater's settings: where the manifest is, the key packages must verify with,
/// and who installs a verified package.
struct Aggiornatore {
    std::string endpoint;
    ReteAggiornamenti rete;
    ChiavePubblica chiave;
    /// Takes the verified package's bytes; success when the installer started.
    std::function<util::Esito(std::string_view pacchetto)> installa;
    /// The started installer replaces the program and starts it again itself, so the
    /// client only ends (exit code 0) once it has started; otherwise the client
    /// restarts on its own after a successful install.
    bool installatore_riavvia = false;
    /// Shared by the copies of one updater: true while one of them installs.
    std::shared_ptr<std::atomic<bool>> installazione_in_corso =
        std::make_shared<std::atomic<bool>>(false);
};

/// The updater built from the compiled-in configuration (endpoint on URL_SITO, the
/// key CHIAVE_PUBBLICA, the platform's installer); none when the key cannot be read.
std::optional<Aggiornatore> crea_aggiornatore();

/// What the update server announced.
struct Annuncio {
    /// SenzaPacchetto: a newer version, but no package for this platform.
    enum class Tipo { Nessuno, SenzaPacchetto, Trovato } tipo = Tipo::Nessuno;
    std::string versione;  ///< the announced version, when found or without a package
    std::string url;
    std::string firma;
};

/// What the update server said, or why its answer is a failure.
using EsitoManifesto = util::Risultato<Annuncio>;

/// Reads the server's answer against the running version `corrente`: 204 means no
/// update; another status outside 200..299 or a body that is not a manifest is a
/// failure; a version that is not newer is no update, whatever else the manifest
/// holds. For a newer version, the package's `url` and `signature` come from
/// "platforms" under this platform's key when the manifest has "platforms", else
/// from the top level, which describes the Windows x86-64 package; when neither is
/// for this platform the answer is SenzaPacchetto.
EsitoManifesto interpreta_manifesto(long stato, std::string_view corpo, std::string_view corrente);

/// Fetches and reads the manifest at `endpoint` (at most MASSIMO_MANIFESTO bytes), over
/// the network as `rete` says. `interrompi`, asked now and then while the transfer
/// waits, stops it with a failure.
EsitoManifesto scarica_manifesto(const std::string& endpoint, std::string_view corrente,
                                 const ReteAggiornamenti& rete = {},
                                 const std::function<bool()>& interrompi = {});

/// Fetches the package (https only unless the updater's `rete` admits http, at most
/// MASSIMO_PACCHETTO bytes), verifies it with `chiave`, and gives exactly the verified
/// bytes to `installa`. Success when the installer started; otherwise why not. While
/// one install step of an updater (or of a copy of it) runs, another one fails at
/// once, so overlapping checks never start two installers.
util::Esito scarica_e_installa(const Annuncio& aggiornamento, const Aggiornatore& aggiornatore,
                               const std::function<bool()>& interrompi = {});

/// One check; `manuale` when the user asked for it. Without an updater given, the
/// application's own (crea_aggiornatore()'s, made once per application). Tells the user of the
/// outcomes (all of them when manual, only a found update otherwise), installs a found update and
/// restarts when the install step reports success. One check runs at a time per application: a
/// check asked for while another runs starts nothing; when manual, the running check then tells
/// every outcome, and an update it already found and is installing is announced again at once to
/// the one who asked.
void controlla_aggiornamenti(const shell::AppHandle& app, bool manuale);
void controlla_aggiornamenti(const shell::AppHandle& app, bool manuale,
                             const Aggiornatore& aggiornatore);

/// Starts one check on the lane CORSIA_AGGIORNAMENTI and returns at once; nothing
/// with a package identity.
void avvia_controllo_aggiornamenti(shell::AppHandle app, bool manuale);
/// The same with the given updater instead of crea_aggiornatore()'s.
void avvia_controllo_aggiornamenti(shell::AppHandle app, bool manuale,
                                   std::optional<Aggiornatore> aggiornatore);

/// The scheduler: a check 20 s after this call, then one every 21,600 s, on the
/// application's clock, until the application ends. The waits are timers of the task
/// runtime; each check is a task of its own in the lane CORSIA_AGGIORNAMENTI, and the
/// next one is timed from its start, so a slow check does not move the schedule. `controlla`
/// replaces the check (tests); by default `avvia_controllo_aggiornamenti` with manuale false.
void pianifica_aggiornamenti(shell::AppHandle app, std::function<void()> controlla = {});

/// The installer step used by crea_aggiornatore(): saves the bytes under a fixed
/// name in a private temporary folder and starts the platform's installer; the
/// folder is removed again when the installer does not start.
util::Esito installa_con_piattaforma(std::string_view pacchetto);

}  // namespace lumora
