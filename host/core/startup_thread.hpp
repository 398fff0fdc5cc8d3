// Start-up work runs on a thread of its own with a large stack; the caller waits for it.
#pragma once

#include <cstddef>
#include <functional>

namespace tarvela {

inline constexpr std::size_t startup_stack_bytes = 8 * 1024 * 1024;

// Runs `work` on a new thread with `stack_bytes` of stack and waits until it returns.
// False, without running `work`, when such a thread cannot be created.
bool run_on_own_thread(std::size_t stack_bytes, const std::function<void()>& work);

} // namespace tarvela
