#pragma once
// The body of a local page's response as the runtime wants it: a stream that any
// thread may read, since the runtime reads it on a thread of its own. Ours holds its
// bytes, is read-only, and is agile: it says so (IAgileObject) and hands itself to
// other apartments as it is, through the free-threaded marshaler it aggregates.

#include <windows.h>
#include <objidl.h>

#include <string>

#include "shell/win32/webview2/com.hpp"

namespace lumora::shell::win32::webview2 {

/// A new agile stream over `dati`, at its start; none when COM could not make its
/// marshaler or memory ran out.
Com<IStream> flusso_agile(std::string dati);

}  // namespace lumora::shell::win32::webview2
