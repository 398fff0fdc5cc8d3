#include "single_instance.hpp"

#include <iostream>

namespace tarvela::gtk {

SingleInstance::SingleInstance(const std::string& name)
    : app_(g_application_new(name.c_str(), G_APPLICATION_DEFAULT_FLAGS)) {
    GError* error = nullptr;
    if (!g_application_register(app_.get(), nullptr, &error)) {
        std::cerr << "tarvela: running without the single-instance check: " << error->message << '\n';
        g_error_free(error);
        app_.reset();
        return;
    }
    if (!g_application_get_is_remote(app_.get()))
        return;
    handed_over_ = true;
    g_application_activate(app_.get());
    // The request goes out on the bus's own thread; it must have left before this process ends.
    g_dbus_connection_flush_sync(g_application_get_dbus_connection(app_.get()), nullptr, nullptr);
}

void SingleInstance::on_second_start(void (*present)(void*), void* data) {
    present_ = present;
    present_data_ = data;
    if (app_)
        g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
}

void SingleInstance::on_activate(GApplication*, gpointer self) {
    auto& instance = *static_cast<SingleInstance*>(self);
    instance.present_(instance.present_data_);
}

void SingleInstance::release() {
    if (!app_ || handed_over_)
        return;
    GDBusConnection* bus = g_application_get_dbus_connection(app_.get());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", g_application_get_application_id(app_.get())), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply != nullptr)
        g_variant_unref(reply);
}

} // namespace tarvela::gtk
