// One running program per profile, so that one page at a time writes the profile's storage. The first
// start owns the profile's name on the session bus; a later start with the same profile asks it to
// bring its window to the front and ends. Without a session bus every start runs on its own.
#pragma once

#include <gio/gio.h>
#include <string>

#include "gobject.hpp"

namespace tarvela::gtk {

class SingleInstance {
  public:
    // Claims `name` (see instance_name). Afterwards handed_over() says whether another program
    // holds it and has been asked to come to the front.
    explicit SingleInstance(const std::string& name);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool handed_over() const { return handed_over_; }

    // The session bus, or null when there is none.
    GDBusConnection* bus() const { return app_ ? g_application_get_dbus_connection(app_.get()) : nullptr; }

    // Calls `present(data)` each time a later start with the same profile asks for the window.
    void on_second_start(void (*present)(void*), void* data);

    // Gives the name up at once (the window has closed; the program is only finishing its web
    // processes), so that a start from now on opens its own window instead of handing over.
    void release();

  private:
    static void on_activate(GApplication*, gpointer self);

    GObjectPtr<GApplication> app_;
    void (*present_)(void*) = nullptr;
    void* present_data_ = nullptr;
    bool handed_over_ = false;
};

} // namespace tarvela::gtk
