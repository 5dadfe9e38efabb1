// What a GTK window tells of itself: its state, geometry in physical pixels, and the
// monitors of its screen.

#include <algorithm>
#include <climits>
#include <cmath>

#include "shell/gtk/finestra_gtk.hpp"
#include "shell/verifica_thread.hpp"

namespace lumora::shell::gtk {

// ------------------------------------------------------------------ queries

Risultato<bool> FinestraGtk::visibile() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // Reads the widget's shown flag, which minimizing does not clear: a minimized or fully covered
    // window still answers true.
    return gtk_widget_get_visible(GTK_WIDGET(finestra_)) != FALSE;
}

Risultato<bool> FinestraGtk::a_fuoco() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    return gtk_window_is_active(finestra_) != FALSE;
}

Risultato<bool> FinestraGtk::minimizzata() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // The GdkWindow exists only once the widget is realized. Before that there is no state to read
    // and the answer is false.
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(finestra_));
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Risultato<bool> FinestraGtk::massimizzata() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // GtkWindow tracks this state itself, so no GdkWindow has to be fetched and tested first.
    return gtk_window_is_maximized(finestra_) != FALSE;
}

Risultato<bool> FinestraGtk::schermo_intero() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(finestra_));
    // GDK's state follows what the window system reports, so just after a request it may still
    // hold the old value.
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Risultato<double> FinestraGtk::fattore_scala() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // GTK scale factors are whole numbers, so the double never carries a fraction.
    return static_cast<double>(scala());
}

Risultato<PosizioneFisica> FinestraGtk::posizione_esterna() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const int s = scala();
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(finestra_))) {
        GdkRectangle cornice;
        // Frame extents include the window manager's decorations and come in application pixels: a
        // frame at (100, 50) with scale 2 gives (200, 100).
        gdk_window_get_frame_extents(w, &cornice);
        return PosizioneFisica{cornice.x * s, cornice.y * s};
    }
    int x = 0;
    int y = 0;
    // Without a GdkWindow there is no frame to measure, so the position GTK holds for the window
    // stands in.
    gtk_window_get_position(finestra_, &x, &y);
    return PosizioneFisica{x * s, y * s};
}

Risultato<DimensioneFisica> FinestraGtk::dimensione_esterna() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const int s = scala();
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(finestra_))) {
        GdkRectangle cornice;
        gdk_window_get_frame_extents(w, &cornice);
        return DimensioneFisica{cornice.width * s, cornice.height * s};
    }
    int larghezza = 0;
    int altezza = 0;
    // Not realized yet, so no decorations can be counted: the outer size then equals that of
    // dimensione_interna.
    gtk_window_get_size(finestra_, &larghezza, &altezza);
    return DimensioneFisica{larghezza * s, altezza * s};
}

Risultato<DimensioneFisica> FinestraGtk::dimensione_interna() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const int s = scala();
    int larghezza = 0;
    int altezza = 0;
    // GTK leaves the window manager's decorations out of this size, unlike the frame extents used
    // for the outer one.
    gtk_window_get_size(finestra_, &larghezza, &altezza);
    return DimensioneFisica{larghezza * s, altezza * s};
}

namespace {

/// A monitor of GDK in physical pixels; none for none.
std::optional<Monitor> monitor_fisico(GdkMonitor* monitor) {
    // Accepting null here lets the callers pass GDK's answer straight in, without a test of their
    // own.
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    GdkRectangle lavoro;
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &lavoro);
    const int s = gdk_monitor_get_scale_factor(monitor);
    // Origin and size are both multiplied by this monitor's own factor, not the window's: 1280x720
    // at (1920, 0) with scale 2 becomes 2560x1440 at (3840, 0).
    const auto fisico = [s](const GdkRectangle& r) {
        return RettangoloFisico{PosizioneFisica{r.x * s, r.y * s},
                                DimensioneFisica{r.width * s, r.height * s}};
    };
    Monitor m;
    // GDK may know no model for a monitor and return null; the name is then empty.
    const char* modello = gdk_monitor_get_model(monitor);
    m.nome = modello ? modello : "";
    m.area = fisico(area);
    m.area_lavoro = fisico(lavoro);
    m.fattore_scala = s;
    return m;
}

}  // namespace

Risultato<std::optional<Monitor>> FinestraGtk::monitor_corrente() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(finestra_));
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(finestra_))) {
        monitor = gdk_display_get_monitor_at_window(display, w);
    } else {
        int x = 0;
        int y = 0;
        gtk_window_get_position(finestra_, &x, &y);
        // Both calls work in application pixels, so the position goes in unscaled.
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    return monitor_fisico(monitor);
}

Risultato<std::vector<Monitor>> FinestraGtk::elenco_monitor() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(finestra_));
    std::vector<Monitor> elenco;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        // A monitor GDK no longer returns for an index is skipped, so the list can be shorter than
        // `n`.
        if (auto m = monitor_fisico(gdk_display_get_monitor(display, i)))
            elenco.push_back(std::move(*m));
    }
    return elenco;
}

Risultato<std::optional<Monitor>> FinestraGtk::monitor_al_punto(double x, double y) const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // GDK places monitors in application pixels.
    const double s = scala();
    // Rounds down rather than towards zero: with scale 2, -1 becomes -0.5 and then -1, so the
    // point stays left of the origin. NaN is caught before the clamp, which would let it through
    // to an undefined cast; infinities and huge values end at the int limits.
    const auto logico_saturato = [s](double v) {
        const double l = std::floor(v / s);
        if (std::isnan(l)) return 0;
        return static_cast<int>(
            std::clamp(l, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    };
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(finestra_));
    // For a point outside all monitors GDK picks one close to it, so a result does not prove that
    // the point lies inside.
    return monitor_fisico(
        gdk_display_get_monitor_at_point(display, logico_saturato(x), logico_saturato(y)));
}

Risultato<std::optional<Monitor>> FinestraGtk::monitor_primario() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // Some displays have no primary monitor; GDK then returns null and the result is an empty
    // optional.
    return monitor_fisico(
        gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(finestra_))));
}

Risultato<std::string> FinestraGtk::url() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    // The text belongs to the web view and may change with the next navigation, hence the copy.
    // Before any load it is null, returned as an empty string.
    const char* uri = webkit_web_view_get_uri(webview_);
    return std::string(uri ? uri : "");
}

Risultato<std::string> FinestraGtk::titolo() const {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    const char* t = gtk_window_get_title(finestra_);
    return std::string(t ? t : "");
}
}  // namespace lumora::shell::gtk
