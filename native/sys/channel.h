#pragma once
// Unbounded multi-producer channels between threads.
//
// Senders are counted: when the last Sender is gone and the queue is drained, recv() reports the end,
// so a consumer thread ends by itself once every producer has let go. A send never blocks; it fails
// once the Receiver is gone.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace sys {

namespace detail {
template <class T>
struct ChannelCore {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<T> queue;
  int senders = 0;
  bool receiverGone = false;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
  Sender(const Sender& o) : core_(o.core_) { attach(); }
  Sender(Sender&& o) noexcept : core_(std::move(o.core_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(core_, o.core_);
    return *this;
  }
  ~Sender() { reset(); }

  // Queues a value; false when the receiver has gone (the value is dropped).
  bool send(T value) const {
    if (!core_) return false;
    {
      std::lock_guard lk(core_->mu);
      if (core_->receiverGone) return false;
      core_->queue.push_back(std::move(value));
    }
    core_->cv.notify_one();
    return true;
  }
  // Lets go of this sending end now.
  void reset() {
    if (!core_) return;
    {
      std::lock_guard lk(core_->mu);
      --core_->senders;
    }
    core_->cv.notify_all();
    core_.reset();
  }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  void attach() {
    if (!core_) return;
    std::lock_guard lk(core_->mu);
    ++core_->senders;
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    core_ = std::move(o.core_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits for the next value; nullopt once every sender is gone and nothing is queued.
  std::optional<T> recv() {
    std::unique_lock lk(core_->mu);
    core_->cv.wait(lk, [&] { return !core_->queue.empty() || core_->senders == 0; });
    return popLocked();
  }
  // As recv, but gives up after `timeout` (nullopt; check closed() to tell the two apart).
  template <class Rep, class Period>
  std::optional<T> recvFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lk(core_->mu);
    core_->cv.wait_for(lk, timeout, [&] { return !core_->queue.empty() || core_->senders == 0; });
    return popLocked();
  }
  std::optional<T> tryRecv() {
    std::lock_guard lk(core_->mu);
    return popLocked();
  }
  // True when every sender is gone and the queue is empty.
  bool closed() const {
    std::lock_guard lk(core_->mu);
    return core_->senders == 0 && core_->queue.empty();
  }
  // Drops queued values and makes later sends fail.
  void close() {
    if (!core_) return;
    std::lock_guard lk(core_->mu);
    core_->receiverGone = true;
    core_->queue.clear();
  }

 private:
  std::optional<T> popLocked() {
    if (core_->queue.empty()) return std::nullopt;
    std::optional<T> v(std::move(core_->queue.front()));
    core_->queue.pop_front();
    return v;
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> makeChannel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

// A reply that one thread hands to another once. The waiter can tell a dropped sender (no reply
// will ever come) from a time-out.
template <class T>
class OneShot {
 public:
  enum class Wait { Value, Dropped, TimedOut };
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> value;
    bool dropped = false;
    bool waiterGone = false;
  };
  class Reply {
   public:
    explicit Reply(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Reply(Reply&&) noexcept = default;
    Reply(const Reply&) = delete;
    ~Reply() {
      if (!s_) return;
      std::lock_guard lk(s_->mu);
      if (!s_->value) s_->dropped = true;
      s_->cv.notify_all();
    }
    // False when the waiter has already given up.
    bool send(T v) {
      std::lock_guard lk(s_->mu);
      if (s_->waiterGone) return false;
      s_->value = std::move(v);
      s_->cv.notify_all();
      return true;
    }

   private:
    std::shared_ptr<State> s_;
  };

  OneShot() : s_(std::make_shared<State>()) {}
  ~OneShot() {
    std::lock_guard lk(s_->mu);
    s_->waiterGone = true;
  }
  Reply reply() { return Reply(s_); }
  template <class Rep, class Period>
  Wait waitFor(std::chrono::duration<Rep, Period> timeout, T* out) {
    std::unique_lock lk(s_->mu);
    bool ready = s_->cv.wait_for(lk, timeout, [&] { return s_->value.has_value() || s_->dropped; });
    if (s_->value) {
      if (out) *out = std::move(*s_->value);
      return Wait::Value;
    }
    s_->waiterGone = true;
    return ready ? Wait::Dropped : Wait::TimedOut;
  }

 private:
  std::shared_ptr<State> s_;
};

}  // namespace sys
