/*
 * Splits printing in two: the returned printer finds the view and queues an idle callback, which
 * later opens the dialog. A true result therefore means queued, not printed.
 */
#include "page_printer.hpp"

#include <gtk/gtk.h>

#include "gobject.hpp"

namespace tarvela::gtk {

namespace {

gboolean run_print_dialog(gpointer data) {
    // Adopts the reference added when the callback was queued, so the view stays alive until the
    // dialog returns.
    GObjectPtr<WebKitWebView> view(static_cast<WebKitWebView*>(data));
    GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view.get()));
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view.get()));
    // Modal over the window; returns once the dialog is closed, while printing goes on.
    webkit_print_operation_run_dialog(operation.get(), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
    return G_SOURCE_REMOVE;
}

} // namespace

PagePrinter page_printer(std::function<WebKitWebView*()> view) {
    return [view = std::move(view)]() -> Result<bool> {
        WebKitWebView* target = view();
        if (target == nullptr)
            return Error{"no window to print"};
        g_idle_add(run_print_dialog, g_object_ref(target));
        return true;
    };
}

} // namespace tarvela::gtk
