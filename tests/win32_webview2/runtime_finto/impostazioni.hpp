// The webview's settings (ICoreWebView2Settings): every switch on until the host
// turns it off.
#pragma once

#include <array>

#include "comune.hpp"

namespace runtime_finto {

// Keeps nine independent switches in one array, each getter and setter pair bound to its own fixed
// index; a new switch needs a free index and a larger array.
class Impostazioni final : public OggettoCom<ICoreWebView2Settings> {
public:
    // The array starts zeroed, meaning FALSE, so this fill turns the switches on.
    Impostazioni() { valori_.fill(TRUE); }

    PROPRIETA(IsScriptEnabled, BOOL, valori_[0])
    PROPRIETA(IsWebMessageEnabled, BOOL, valori_[1])
    PROPRIETA(AreDefaultScriptDialogsEnabled, BOOL, valori_[2])
    PROPRIETA(IsStatusBarEnabled, BOOL, valori_[3])
    PROPRIETA(AreDevToolsEnabled, BOOL, valori_[4])
    PROPRIETA(AreDefaultContextMenusEnabled, BOOL, valori_[5])
    PROPRIETA(AreHostObjectsAllowed, BOOL, valori_[6])
    PROPRIETA(IsZoomControlEnabled, BOOL, valori_[7])
    PROPRIETA(IsBuiltInErrorPageEnabled, BOOL, valori_[8])

private:
    std::array<BOOL, 9> valori_{};
};

}  // namespace runtime_finto
