// Moving a GTK window from a press in a page's drag region: the move starts once the
// pointer, the button still down, has left the drag threshold.

#include "shell/gtk/finestra_gtk.hpp"
#include "shell/verifica_thread.hpp"

namespace lumora::shell::gtk {

namespace {

/// A move waiting for the pointer to leave the drag threshold, kept on the webview
/// that gets the pointer's events while the button is down.
constexpr const char* CHIAVE_TRASCINAMENTO = "lumora-trascinamento";

struct TrascinamentoInAttesa {
    int x_radice = 0;
    int y_radice = 0;
    gulong movimento = 0;
    gulong rilascio = 0;
};

void smetti_di_attendere(GtkWidget* vista) {
    auto* attesa = static_cast<TrascinamentoInAttesa*>(
        g_object_get_data(G_OBJECT(vista), CHIAVE_TRASCINAMENTO));
    if (!attesa) return;
    g_signal_handler_disconnect(vista, attesa->movimento);
    g_signal_handler_disconnect(vista, attesa->rilascio);
    g_object_set_data(G_OBJECT(vista), CHIAVE_TRASCINAMENTO, nullptr);
}

gboolean su_movimento_in_attesa(GtkWidget* vista, GdkEventMotion* evento, gpointer) {
    auto* attesa = static_cast<TrascinamentoInAttesa*>(
        g_object_get_data(G_OBJECT(vista), CHIAVE_TRASCINAMENTO));
    if (!attesa) return FALSE;
    if ((evento->state & GDK_BUTTON1_MASK) == 0) {
        smetti_di_attendere(vista);
        return FALSE;
    }
    const int x = attesa->x_radice;
    const int y = attesa->y_radice;
    if (!gtk_drag_check_threshold(vista, x, y, static_cast<int>(evento->x_root),
                                  static_cast<int>(evento->y_root))) {
        return FALSE;
    }
    smetti_di_attendere(vista);
    // From where the press was, so that the window follows the pointer from there.
    GtkWidget* finestra = gtk_widget_get_toplevel(vista);
    if (GTK_IS_WINDOW(finestra))
        gtk_window_begin_move_drag(GTK_WINDOW(finestra), GDK_BUTTON_PRIMARY, x, y, evento->time);
    return TRUE;
}

gboolean su_rilascio_in_attesa(GtkWidget* vista, GdkEventButton* evento, gpointer) {
    if (evento->button == GDK_BUTTON_PRIMARY) smetti_di_attendere(vista);
    return FALSE;
}

/// Where on the screen the primary button last went down on a webview: a move
/// asked for by the page starts from there, whatever the pointer did while the
/// page's request travelled.
constexpr const char* CHIAVE_PRESSIONE = "lumora-pressione";

struct Pressione {
    int x_radice = 0;
    int y_radice = 0;
};

gboolean ricorda_pressione(GtkWidget* vista, GdkEventButton* evento, gpointer) {
    if (evento->type != GDK_BUTTON_PRESS || evento->button != GDK_BUTTON_PRIMARY) return FALSE;
    auto* pressione = static_cast<Pressione*>(g_object_get_data(G_OBJECT(vista), CHIAVE_PRESSIONE));
    if (!pressione) {
        pressione = new Pressione;
        g_object_set_data_full(G_OBJECT(vista), CHIAVE_PRESSIONE, pressione,
                               [](gpointer dati) { delete static_cast<Pressione*>(dati); });
    }
    pressione->x_radice = static_cast<int>(evento->x_root);
    pressione->y_radice = static_cast<int>(evento->y_root);
    return FALSE;
}

/// Starts the move of the window of `vista` once the pointer moves past the drag
/// threshold with the primary button down: from the last press on `vista`, or from
/// (x, y) on the screen when there was none.
void attendi_trascinamento(GtkWidget* vista, int x, int y) {
    if (const auto* pressione =
            static_cast<Pressione*>(g_object_get_data(G_OBJECT(vista), CHIAVE_PRESSIONE))) {
        x = pressione->x_radice;
        y = pressione->y_radice;
    }
    smetti_di_attendere(vista);
    auto* attesa = new TrascinamentoInAttesa{x, y, 0, 0};
    g_object_set_data_full(G_OBJECT(vista), CHIAVE_TRASCINAMENTO, attesa,
                           [](gpointer dati) { delete static_cast<TrascinamentoInAttesa*>(dati); });
    attesa->movimento =
        g_signal_connect(vista, "motion-notify-event", G_CALLBACK(su_movimento_in_attesa), nullptr);
    attesa->rilascio =
        g_signal_connect(vista, "button-release-event", G_CALLBACK(su_rilascio_in_attesa), nullptr);
}

}  // namespace

void segui_pressioni(GtkWidget* vista) {
    g_signal_connect(vista, "button-press-event", G_CALLBACK(ricorda_pressione), nullptr);
}

Esito FinestraGtk::inizia_trascinamento() {
    LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
    if (!gtk_widget_get_visible(GTK_WIDGET(finestra_)) ||
        !gtk_widget_get_realized(GTK_WIDGET(finestra_))) {
        return Esito::errore("the window is not shown");
    }
    GdkDevice* puntatore = gdk_seat_get_pointer(
        gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(finestra_))));
    if (!puntatore) return Esito::errore("no pointer device");
    // The window manager's move grabs the pointer at once and keeps the rest of
    // the gesture from the page, a second click included. So the move starts only
    // when the pointer, the button still down, leaves the drag threshold; a press
    // released where it began stays a click.
    GdkModifierType stato{};
    gdk_window_get_device_position(gtk_widget_get_window(GTK_WIDGET(finestra_)), puntatore, nullptr,
                                   nullptr, &stato);
    if ((stato & GDK_BUTTON1_MASK) == 0) return {};
    int x = 0;
    int y = 0;
    gdk_device_get_position(puntatore, nullptr, &x, &y);
    attendi_trascinamento(GTK_WIDGET(webview_), x, y);
    return {};
}
}  // namespace lumora::shell::gtk
