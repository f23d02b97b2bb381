#pragma once
// A value or the whole-sentence reason it could not be had. Platform calls return this instead of
// throwing so callers on real-time threads decide themselves what a failure means.
#include <optional>
#include <string>
#include <utility>

namespace sys {

template <class T>
struct Result {
  std::optional<T> value;
  std::string error;

  static Result ok(T v) { return Result{std::move(v), {}}; }
  static Result fail(std::string why) { return Result{std::nullopt, std::move(why)}; }
  explicit operator bool() const { return value.has_value(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};

}  // namespace sys
