#pragma once
// The Store update check of a packaged install: a timed task asks the Store every three
// hours whether updates wait, keeps the answer in the application's StatoCliente, notifies the
// user while they wait and tells the site and the menu when the answer changes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace lumora {

inline constexpr const char* TITOLO_NOTIFICA_STORE = "C'è una nuova versione di Lumora";
inline constexpr const char* CORPO_NOTIFICA_STORE =
    "Aggiornala dal Microsoft Store: ci vuole un attimo. Clicca qui.";
inline constexpr const char* PERCORSO_NOTIFICA_STORE = "store:";
inline constexpr const char* TIPO_NOTIFICA_STORE = "aggiornamento-store";

/// The long lane of the task runtime that the Store's passes run in: the Store's query
/// has no time limit, and must never hold a worker that prompt work needs.
inline constexpr std::string_view CORSIA_STORE = "store";

/// The Store's answer: how many updates wait, or none when it could not be asked.
using InterrogazioneStore = std::function<std::optional<std::uint32_t>()>;

/// The script that tells the site the flag's value.
std::string script_annuncio_store(bool in_attesa);

/// One pass of the Store check: asks the Store; after an answer, sets the flag,
/// notifies the user while updates wait and, when the flag changed, posts
/// annuncia_aggiornamento_store to the UI thread. A failed query changes nothing.
void passo_aggiornamenti_store(const shell::AppHandle& app, const InterrogazioneStore& interroga);

/// Starts the Store check: a pass 15 s after this call, then one 10,800 s after the
/// end of each pass, until the application ends, on the application's clock. The
/// waits are timers of the task runtime; each pass is a task in the lane CORSIA_STORE,
/// one at a time. An error
/// when the first timer could not be armed.
shell::Esito controlla_aggiornamenti_store(
    shell::AppHandle app, const InterrogazioneStore& interroga = InterrogazioneStore());

/// On the UI thread: sends the flag, read now, to the site in "main" and refreshes
/// the tray and the menu page.
void annuncia_aggiornamento_store(shell::AppHandle app);

}  // namespace lumora
