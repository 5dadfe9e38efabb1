#pragma once
// Single instance per user session, over the session bus. The first process claims
// a bus name derived from the application identifier (the bus grants a name to one
// connection only, so two launches at once cannot both win) and serves one method
// on it. A later launch calls that method with its arguments (program path first)
// and working folder, then ends with status 0 without opening a window. The running
// instance accepts calls only from a connection of its own user, and runs the
// handler on its UI thread. Without a session bus every launch runs on its own.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/servizi.hpp"

namespace lumora::shell::gtk {

/// Ends a second launch once its arguments are handed over, with the exit code
/// (0 after a hand-over, 1 when the running instance could not be reached).
/// Default: flush the bus and std::exit.
using FineProcesso = std::function<void(int codice)>;

/// The plugin. Its initialisation (while the application is built) is where a
/// second launch hands over and ends; when `fine` returns instead of ending the
/// process, the initialisation fails so that the application is not built.
std::unique_ptr<Plugin> plugin_istanza_singola(GestoreSecondaIstanza gestore,
                                               FineProcesso fine = {});

/// The well-known bus name claimed for an application identifier: the identifier
/// made a valid bus name (characters outside [A-Za-z0-9_-] become "_", an element
/// that begins with a digit gets a leading "_"), followed by ".IstanzaSingola".
std::string nome_bus_istanza(std::string_view identificatore);

}  // namespace lumora::shell::gtk
