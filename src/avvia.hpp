#pragma once

namespace lumora {

/// From the process entry to the event loop: builds the application with its
/// plugins, starts the presence thread, registers the managed state and the
/// callbacks, obtains the compiled-in configuration and runs the loop.
int avvia(int argc, char** argv);

}  // namespace lumora
