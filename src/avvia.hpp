#pragma once

namespace lumora {
namespace shell {
class Builder;
}

/// Registers the client's nine plugins, each with its settings, in this order:
/// single instance, deep link, notification, opener, window state, autostart,
/// updater, process, global shortcut.
void registra_plugin(shell::Builder& builder);

/// From the process entry to the event loop: builds the application with its
/// plugins, starts the presence thread, registers the managed state and the
/// callbacks, obtains the compiled-in configuration and runs the loop.
int avvia(int argc, char** argv);

}  // namespace lumora
