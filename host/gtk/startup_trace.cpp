/*
 * Keeps one process-wide switch, off at first; marks print only while it is on.
 */
#include "startup_trace.hpp"

#include <cstdio>
#include <glib.h>

namespace tarvela::gtk {
namespace {

bool enabled = false;

} // namespace

void enable_startup_trace() {
    enabled = true;
}

bool startup_trace_enabled() {
    return enabled;
}

void mark_startup(const char* label) {
    // Microseconds become milliseconds: 1234567 prints as 1234.567.
    if (enabled)
        std::fprintf(stderr, "tarvela-startup %s %.3f\n", label,
                     static_cast<double>(g_get_real_time()) / 1000.0);
}

} // namespace tarvela::gtk
