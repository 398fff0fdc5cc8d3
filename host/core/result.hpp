// A value or an error text. Errors cross the core/platform seam as plain text because that is what
// the page finally receives when a command fails or is refused.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tarvela {

struct Error {
    std::string message;
};

template <typename T> class Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const { return std::get<0>(state_); }
    T& value() { return std::get<0>(state_); }
    const std::string& error() const { return std::get<1>(state_).message; }

  private:
    std::variant<T, Error> state_;
};

} // namespace tarvela
