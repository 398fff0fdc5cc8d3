// One running program per profile, so that one page at a time writes the profile's storage. The first
// start owns the profile's name on the session bus; a later start with the same profile asks it to
// bring its window to the front and ends. A start while the owner has closed its window and is only
// finishing (its web processes write the profile on their way out) waits for it to end, then runs.
// Without a session bus every start runs on its own.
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
    GDBusConnection* bus() const { return bus_.get(); }

    // Calls `present(data)` each time a later start with the same profile asks for the window.
    void on_second_start(void (*present)(void*), void* data);

    // The window has closed and the program is only finishing: a later start waits for it to end.
    void finishing();

  private:
    enum class Claim { owner, handed_over, owner_finishing, no_bus };
    Claim claim(const std::string& name);
    static void on_activate(GApplication*, gpointer self);

    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<GApplication> app_;
    GObjectPtr<GSimpleAction> serving_;
    bool handed_over_ = false;
    void (*present_)(void*) = nullptr;
    void* present_data_ = nullptr;
};

} // namespace tarvela::gtk
