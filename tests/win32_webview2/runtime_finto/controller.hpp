// The controller (ICoreWebView2Controller2): the webview's window, bounds, zoom,
// background and accelerator keys.
#pragma once

#include <map>

#include "comune.hpp"
#include "eventi.hpp"
#include "webview.hpp"

namespace runtime_finto {

class Controller;
/// The controller last made for each window, while it lives.
extern std::map<HWND, Controller*> g_controller;

class Controller final : public OggettoCom<ICoreWebView2Controller2> {
public:
    Controller(HWND genitore, Ambiente* ambiente)
        : genitore_(genitore), webview_(new WebView(ambiente)) {
        g_controller[genitore] = this;
    }
    ~Controller() override {
        const auto voce = g_controller.find(genitore_);
        if (voce != g_controller.end() && voce->second == this) g_controller.erase(voce);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** oggetto) override {
        if (oggetto != nullptr && stesso_iid(iid, IID_ICoreWebView2Controller)) {
            *oggetto = static_cast<ICoreWebView2Controller*>(this);
            AddRef();
            return S_OK;
        }
        return OggettoCom<ICoreWebView2Controller2>::QueryInterface(iid, oggetto);
    }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
        METODO(L"get_IsVisible");
        return scrivi(v, visibile_ != FALSE);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        METODO(L"put_IsVisible");
        annota(L"visibile=" + std::to_wstring(v != FALSE));
        visibile_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        METODO(L"get_Bounds");
        if (bounds == nullptr) return E_POINTER;
        *bounds = limiti_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        METODO(L"put_Bounds");
        limiti_ = bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* z) override {
        METODO(L"get_ZoomFactor");
        if (z == nullptr) return E_POINTER;
        *z = zoom_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double z) override {
        METODO(L"put_ZoomFactor");
        zoom_ = z;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                    EventRegistrationToken* token) override {
        METODO(L"add_ZoomFactorChanged");
        return gettone(token);
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
        METODO(L"remove_ZoomFactorChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double z) override {
        METODO(L"SetBoundsAndZoomFactor");
        limiti_ = bounds;
        zoom_ = z;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        METODO(L"MoveFocus");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                     EventRegistrationToken* token) override {
        METODO(L"add_MoveFocusRequested");
        return gettone(token);
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
        METODO(L"remove_MoveFocusRequested");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                           EventRegistrationToken* token) override {
        METODO(L"add_GotFocus");
        return gettone(token);
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override {
        METODO(L"remove_GotFocus");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                            EventRegistrationToken* token) override {
        METODO(L"add_LostFocus");
        return gettone(token);
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override {
        METODO(L"remove_LostFocus");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* g, EventRegistrationToken* token) override {
        METODO(L"add_AcceleratorKeyPressed");
        return tasti_.aggiungi(g, token, ++gettoni_);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
        METODO(L"remove_AcceleratorKeyPressed");
        tasti_.togli(token);
        return S_OK;
    }

    /// A key the page would take; the report says whether a handler kept it.
    void tasto(COREWEBVIEW2_KEY_EVENT_KIND tipo, UINT tasto) {
        Com<ArgsTasto> args(new ArgsTasto(tipo, tasto));
        tasti_.per_ognuno([&](auto* g) { g->Invoke(this, args.get()); });
        annota(L"tasto=" + std::to_wstring(tasto) + L" gestito=" +
               std::to_wstring(args->gestito()));
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* genitore) override {
        METODO(L"get_ParentWindow");
        if (genitore == nullptr) return E_POINTER;
        *genitore = genitore_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND genitore) override {
        METODO(L"put_ParentWindow");
        genitore_ = genitore;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        METODO(L"NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        METODO(L"Close");
        annota(L"chiuso");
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
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colore) override {
        METODO(L"get_DefaultBackgroundColor");
        if (colore == nullptr) return E_POINTER;
        *colore = sfondo_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colore) override {
        METODO(L"put_DefaultBackgroundColor");
        // Like the runtime: only opaque or fully transparent colours are accepted.
        if (colore.A != 0 && colore.A != 255) return E_INVALIDARG;
        annota(L"sfondo=" + std::to_wstring(colore.A) + L"," + std::to_wstring(colore.R) + L"," +
               std::to_wstring(colore.G) + L"," + std::to_wstring(colore.B));
        sfondo_ = colore;
        return S_OK;
    }

private:
    HRESULT gettone(EventRegistrationToken* token) {
        if (token == nullptr) return E_POINTER;
        token->value = ++gettoni_;
        return S_OK;
    }

    HWND genitore_;
    Com<WebView> webview_;
    BOOL visibile_ = TRUE;
    RECT limiti_{};
    double zoom_ = 1.0;
    COREWEBVIEW2_COLOR sfondo_{255, 255, 255, 255};
    std::int64_t gettoni_ = 0;
    Iscritti<ICoreWebView2AcceleratorKeyPressedEventHandler> tasti_;
};

}  // namespace runtime_finto
