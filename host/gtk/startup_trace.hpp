// Start-up marks for the benchmark build: when switched on, each mark goes to standard error as
// "tarvela-startup LABEL MILLISECONDS", on the wall clock so that the benchmark can set the host's
// marks beside its own launch time and the page's navigation timing.
#pragma once

namespace tarvela::gtk {

void enable_startup_trace();
bool startup_trace_enabled();
void mark_startup(const char* label);

} // namespace tarvela::gtk
