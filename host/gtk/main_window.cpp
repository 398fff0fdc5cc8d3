/*
 * Builds a top-level window around one web view and starts its page loading. open_window fills the
 * bridge target, makes the content manager from it and the view from that, then stores the view in
 * the target before the load begins. The native window is sized, given its icon and background,
 * and shown only after that. The returned MainWindow holds the target the content manager points
 * to, so it must outlive that manager.
 */
#include "main_window.hpp"

#include <cstdio>

#include "embedded.hpp"
#include "startup_trace.hpp"

namespace tarvela::gtk {
namespace {

// Scales channels from 0-255 to GDK's 0.0-1.0: 51 becomes 51 / 255.0 = 0.2.
GdkRGBA to_gdk(Rgba c) {
    return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

void set_icon(GtkWindow* window) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    const auto png = embedded::icon_256_png.bytes();
    // The loader owns the pixbuf and the window takes its own reference, so the loader can go at
    // the end of the scope. If writing or closing fails, no icon is set.
    if (gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr))
        gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// The window's own background shows wherever the web view has not painted yet.
void set_background(GtkWidget* window, WebKitWebView* view, Rgba colour) {
    const GdkRGBA rgba = to_gdk(colour);
    webkit_web_view_set_background_color(view, &rgba);
    char css[64];
    // Two hex digits per channel make 37 characters, which fit the buffer: 255, 128, 0 gives
    // #FF8000. Alpha reaches the web view's colour but not this rule.
    std::snprintf(css, sizeof css, "window { background-color: #%02X%02X%02X; }", colour.r, colour.g,
                  colour.b);
    GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// WebKitGTK has no keyboard or Ctrl+wheel zoom of its own; this guards against any other way in.
void keep_zoom_at_one(WebKitWebView* view, GParamSpec*, gpointer) {
    // Setting the level notifies again; the comparison ends the recursion, because the second call
    // finds 1.0.
    if (webkit_web_view_get_zoom_level(view) != 1.0)
        webkit_web_view_set_zoom_level(view, 1.0);
}

void mark_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    // Indexed by WebKitLoadEvent, which runs from 0 (started) to 3 (finished), so the order
    // matters: event 2 gives load-committed.
    const char* labels[] = {"load-started", "load-redirected", "load-committed", "load-finished"};
    mark_startup(labels[event]);
}

WebKitWebView* make_view(const WindowSpec& spec, WebKitWebContext* context, WebKitUserContentManager* content,
                         bool automation) {
    // These three properties can be set only at construction. The new view carries a floating
    // reference, which the window's container takes over in open_window.
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                     content, "is-controlled-by-automation", automation, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, spec.developer_tools);
    webkit_settings_set_enable_javascript(settings, TRUE);
    // One light page needs no GPU compositing; without it start-up is quicker and, where GL is
    // software (llvmpipe), some 50 MiB smaller.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(keep_zoom_at_one), nullptr);
    if (startup_trace_enabled())
        g_signal_connect(view, "load-changed", G_CALLBACK(mark_load), nullptr);
    return view;
}

gboolean mark_mapped(GtkWidget*, GdkEvent*, gpointer) {
    mark_startup("window-mapped");
    // FALSE lets the event go on to the other handlers.
    return FALSE;
}

} // namespace

std::unique_ptr<MainWindow> open_window(const WindowSpec& spec, const HostConfig& config,
                                        const CommandTable& commands, WebKitWebContext* context,
                                        bool automation) {
    // On the heap, so that the bridge target keeps its address when the pointer moves to the
    // caller.
    auto window = std::make_unique<MainWindow>();
    window->bridge = {&config, &commands, spec.label};
    // This handle's reference ends with the function; the view holds its own.
    const auto content = make_bridge(&window->bridge);
    window->view = make_view(spec, context, content.get(), automation);
    window->bridge.view = window->view;
    mark_startup("view-created");
    // Loading before the window is built lets the web process start while GTK builds and maps it.
    webkit_web_view_load_uri(window->view, spec.start_address.c_str());
    mark_startup("load-requested");

    GtkWidget* native = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window->window = native;
    GtkWindow* w = GTK_WINDOW(native);
    gtk_window_set_title(w, spec.title.c_str());
    gtk_window_set_default_size(w, spec.width, spec.height);
    GdkGeometry minimum{};
    minimum.min_width = spec.min_width;
    minimum.min_height = spec.min_height;
    gtk_window_set_geometry_hints(w, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(w, spec.resizable);
    set_icon(w);
    set_background(native, window->view, spec.background);
    gtk_container_add(GTK_CONTAINER(native), GTK_WIDGET(window->view));
    // The view asks to close (a driver closing the window, a page calling window.close()).
    g_signal_connect_swapped(window->view, "close", G_CALLBACK(gtk_widget_destroy), native);
    if (startup_trace_enabled())
        g_signal_connect(native, "map-event", G_CALLBACK(mark_mapped), nullptr);
    gtk_widget_show_all(native);
    mark_startup("window-shown");
    // Key presses reach the page without a click first.
    gtk_widget_grab_focus(GTK_WIDGET(window->view));
    return window;
}

} // namespace tarvela::gtk
