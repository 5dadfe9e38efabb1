#pragma once
// The UI side of the client's module in the web process: where WebKit finds it, and
// a webview's answers to it.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace lumora::shell::gtk::estensione {

/// Points the context at the folder of the module: beside the program, the installed
/// layout ("../lib/lumora/web" from the program), or the build folder. Before the
/// context starts its first web process.
void prepara_contesto(WebKitWebContext* contesto);

/// Called with an address whose top-frame request the module stopped.
using SuEsterna = std::function<void(const std::string& indirizzo)>;

/// Gives the module in `webview`'s web process the allowed `origini` (see
/// protocollo.hpp for their form) and routes its stopped addresses to `su_esterna`.
/// With no origins the module stops nothing in this webview.
void collega(WebKitWebView* webview, std::vector<std::string> origini, SuEsterna su_esterna);

}  // namespace lumora::shell::gtk::estensione
