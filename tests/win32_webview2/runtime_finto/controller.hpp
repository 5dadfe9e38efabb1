// The controller (ICoreWebView2Controller2): the webview's window, bounds, zoom,
// background and accelerator keys.
#pragma once

#include <map>

#include "comune.hpp"
#include "eventi.hpp"
#include "webview.hpp"

namespace runtime_finto {

// Plays the controller that the host drives: it creates and owns a WebView, keeps the host's
// settings in plain fields, and writes visibility, background, keys and closing to the report.
// Creating a controller enters it in g_controller under its parent window, and destroying it takes
// out the entry if it is still its own. A key goes in through tasto, which calls the registered
// handlers and then reports their answer. After Close the WebView is gone, while the other
// properties still answer.
class Controller;
/// The controller last made for each window, while it lives.
extern std::map<HWND, Controller*> g_controller;

class Controller final : public OggettoEsteso<ICoreWebView2Controller2, ICoreWebView2Controller> {
public:
    Controller(HWND genitore, Ambiente* ambiente)
        : genitore_(genitore), webview_(new WebView(ambiente)) {
        // A second controller for the same window replaces the first one's entry.
        g_controller[genitore] = this;
    }
    ~Controller() override {
        const auto voce = g_controller.find(genitore_);
        // Erases the entry only if it is this object's: with two controllers on one window,
        // destroying the older must not drop the newer.
        if (voce != g_controller.end() && voce->second == this) g_controller.erase(voce);
    }

    // The comparison turns any nonzero value the host stored into TRUE.
    LETTURA(IsVisible, BOOL, visibile_ != FALSE)
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        METODO(L"put_IsVisible");
        annota(L"visibile=" + std::to_wstring(v != FALSE));
        visibile_ = v;
        return S_OK;
    }
    PROPRIETA(Bounds, RECT, limiti_)
    PROPRIETA(ZoomFactor, double, zoom_)
    EVENTO(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double z) override {
        METODO(L"SetBoundsAndZoomFactor");
        // Both values are stored without raising ZoomFactorChanged, whose handlers are not kept.
        limiti_ = bounds;
        zoom_ = z;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        METODO(L"MoveFocus");
        return S_OK;
    }
    EVENTO(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
    EVENTO(GotFocus, ICoreWebView2FocusChangedEventHandler)
    EVENTO(LostFocus, ICoreWebView2FocusChangedEventHandler)
    EVENTO_ATTIVO(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler, tasti_)

    /// A key the page would take; the report says whether a handler kept it.
    void tasto(COREWEBVIEW2_KEY_EVENT_KIND tipo, UINT tasto) {
        // One arguments object serves every handler, so each sees the Handled value left by the
        // one before, and the last write counts. With virtual key 116 kept by a handler the report
        // reads "tasto=116 gestito=1".
        Com<ArgsTasto> args(new ArgsTasto(tipo, tasto));
        tasti_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
        annota(L"tasto=" + std::to_wstring(tasto) + L" gestito=" +
               std::to_wstring(args->gestito()));
    }
    PROPRIETA(ParentWindow, HWND, genitore_)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        METODO(L"NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        METODO(L"Close");
        annota(L"chiuso");
        // The WebView is told before the reference is dropped; a second Close finds none and only
        // reports again.
        if (webview_) webview_->chiusa();
        webview_.reimposta();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
        METODO(L"get_CoreWebView2");
        if (webview == nullptr) return E_POINTER;
        *webview = webview_.get();
        if (*webview == nullptr) return E_UNEXPECTED;  // closed
        webview_->AddRef();
        return S_OK;
    }
    LETTURA(DefaultBackgroundColor, COREWEBVIEW2_COLOR, sfondo_)
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colore) override {
        METODO(L"put_DefaultBackgroundColor");
        // Like the runtime: only opaque or fully transparent colours are accepted.
        if (colore.A != 0 && colore.A != 255) return E_INVALIDARG;
        // Written as alpha, red, green, blue: opaque red gives "sfondo=255,255,0,0". A refused
        // alpha, such as 128, reaches neither the report nor the field.
        annota(L"sfondo=" + std::to_wstring(colore.A) + L"," + std::to_wstring(colore.R) + L"," +
               std::to_wstring(colore.G) + L"," + std::to_wstring(colore.B));
        sfondo_ = colore;
        return S_OK;
    }

private:
    HWND genitore_;
    Com<WebView> webview_;
    BOOL visibile_ = TRUE;
    RECT limiti_{};
    double zoom_ = 1.0;
    COREWEBVIEW2_COLOR sfondo_{255, 255, 255, 255};
    // The EVENTO macros use this member by name.
    Gettoni gettoni_;
    Iscritti<ICoreWebView2AcceleratorKeyPressedEventHandler> tasti_;
};

}  // namespace runtime_finto
