// The webview's settings (ICoreWebView2Settings): every switch on until the host
// turns it off.
#pragma once

#include <array>

#include "comune.hpp"

namespace runtime_finto {

class Impostazioni final : public OggettoCom<ICoreWebView2Settings> {
public:
    Impostazioni() { valori_.fill(TRUE); }

#define PROPRIETA(indice, nome)                              \
    HRESULT STDMETHODCALLTYPE get_##nome(BOOL* v) override { \
        METODO(L"get_" #nome);                               \
        return scrivi(v, valori_[indice] != FALSE);          \
    }                                                        \
    HRESULT STDMETHODCALLTYPE put_##nome(BOOL v) override {  \
        METODO(L"put_" #nome);                               \
        valori_[indice] = v;                                 \
        return S_OK;                                         \
    }
    PROPRIETA(0, IsScriptEnabled)
    PROPRIETA(1, IsWebMessageEnabled)
    PROPRIETA(2, AreDefaultScriptDialogsEnabled)
    PROPRIETA(3, IsStatusBarEnabled)
    PROPRIETA(4, AreDevToolsEnabled)
    PROPRIETA(5, AreDefaultContextMenusEnabled)
    PROPRIETA(6, AreHostObjectsAllowed)
    PROPRIETA(7, IsZoomControlEnabled)
    PROPRIETA(8, IsBuiltInErrorPageEnabled)
#undef PROPRIETA

private:
    std::array<BOOL, 9> valori_{};
};

}  // namespace runtime_finto
