#include "single_instance.hpp"

#include <iostream>

namespace tarvela::gtk {
namespace {

// The owner's action whose state says whether it still shows a window.
constexpr const char* serving_action = "serving";

// How long a start waits for a finishing owner; the owner gives its web processes at most 5 s.
constexpr guint finishing_wait_ms = 10'000;

// Returns once `name` has no owner on `bus`, or after `timeout_ms`.
void wait_until_free(GDBusConnection* bus, const std::string& name, guint timeout_ms) {
    GObjectPtr<GMainContext> context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    Handle<GMainLoop, g_main_loop_unref> loop(g_main_loop_new(context.get(), FALSE));
    const guint watch = g_bus_watch_name_on_connection(
        bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar*, gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
        },
        loop.get(), nullptr);
    Handle<GSource, g_source_unref> timeout(g_timeout_source_new(timeout_ms));
    g_source_set_callback(
        timeout.get(),
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop.get(), nullptr);
    g_source_attach(timeout.get(), context.get());
    g_main_loop_run(loop.get());
    g_source_destroy(timeout.get());
    g_bus_unwatch_name(watch);
    g_main_context_pop_thread_default(context.get());
}

} // namespace

SingleInstance::SingleInstance(const std::string& name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        switch (claim(name)) {
        case Claim::owner:
            return;
        case Claim::handed_over:
            handed_over_ = true;
            return;
        case Claim::no_bus:
            app_.reset();
            return;
        case Claim::owner_finishing:
            wait_until_free(bus_.get(), name, finishing_wait_ms);
            break;
        }
    }
    std::cerr << "tarvela: the program that holds this profile does not end; running beside it\n";
    app_.reset();
}

SingleInstance::Claim SingleInstance::claim(const std::string& name) {
    app_.reset(g_application_new(name.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    serving_.reset(g_simple_action_new_stateful(serving_action, nullptr, g_variant_new_boolean(TRUE)));
    g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(serving_.get()));
    GError* error = nullptr;
    const bool registered = g_application_register(app_.get(), nullptr, &error);
    if (!bus_)
        bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!registered) {
        const bool no_bus = !bus_;
        if (no_bus)
            std::cerr << "tarvela: running without the single-instance check: " << error->message << '\n';
        g_error_free(error);
        // With a bus, the owner ended in the middle of the registration: the name is free again.
        return no_bus ? Claim::no_bus : Claim::owner_finishing;
    }
    if (!g_application_get_is_remote(app_.get()))
        return Claim::owner;
    // The owner's actions, as the registration read them.
    GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(app_.get()), serving_action);
    const bool serving = state == nullptr || g_variant_get_boolean(state);
    if (state != nullptr)
        g_variant_unref(state);
    if (!serving)
        return Claim::owner_finishing;
    g_application_activate(app_.get());
    // The request goes out on the bus's own thread; it must have left before this process ends.
    g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
    return Claim::handed_over;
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

void SingleInstance::finishing() {
    if (serving_ && !handed_over_)
        g_simple_action_set_state(serving_.get(), g_variant_new_boolean(FALSE));
}

} // namespace tarvela::gtk
