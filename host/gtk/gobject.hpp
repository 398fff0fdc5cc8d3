// Owning handles for GLib, GObject and WebKit objects, so that no path forgets an unref.
#pragma once

#include <glib-object.h>
#include <memory>

namespace tarvela::gtk {

template <auto Release> struct Releaser {
    template <typename T> void operator()(T* object) const noexcept {
        if (object != nullptr)
            Release(object);
    }
};

// A reference-counted object released with its own function, e.g. Handle<GBytes, g_bytes_unref>.
template <typename T, auto Release> using Handle = std::unique_ptr<T, Releaser<Release>>;

template <typename T> using GObjectPtr = Handle<T, g_object_unref>;

using GCharPtr = Handle<char, g_free>;

} // namespace tarvela::gtk
