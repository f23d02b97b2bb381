#include "main/wiring.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/exclusive.h"
#include "compositor/compositor.h"
#include "display/display.h"
#include "output/stopping.h"
#include "output/encoder_frames.h"
#include "output/feeds.h"
#include "output/output.h"
#include "previews/previews.h"
#include "sources/decode_pacing.h"
#include "switcher/composer.h"
#include "switcher/program_clock.h"
#include "switcher/switcher_thread.h"

namespace engine {

void start_compositor(Engine& e) {
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto slot = std::make_shared<compositor::CompositorSlot>();
  e.compositor = slot;
  auto done = std::make_shared<Done>();
  uint32_t w = e.params.width, h = e.params.height;
  EventSender events = e.events;
  try {
    // Nobody waits for the thread to make the compositor: its users wait on the slot.
    std::thread([w, h, slot, events, done]() mutable {
      auto outcome = compositor::compositor_thread(w, h, slot, stderr);
      events.send(ev_gpu(outcome.adapter, outcome.error));
      events.reset();
      slot.reset();
      {
        std::lock_guard lk(done->mu);
        done->done = true;
      }
      done->cv.notify_all();
    }).detach();
  } catch (const std::system_error& x) {
    std::fprintf(stderr, "engine: could not start the compositor thread: %s\n", x.what());
    std::exit(1);
  }
  e.on_stop(StopStep{"the compositor thread", [] {}, [done](sys::Instant deadline) {
                       std::unique_lock lk(done->mu);
                       auto left = deadline - sys::realClock().now();
                       return done->cv.wait_for(lk, left, [&] { return done->done; });
                     }});
}

void start_sources(Engine& e) {
  // Files decoded inside the engine line their pictures up with the program clock's ticks.
  sources::set_program_clock_reader([] {
    auto c = switcher::program_clock();
    return sources::ProgramClockView{c.fps_num, c.fps_den, c.t0_ns};
  });
  auto manager = start_source_manager(e.events, e.sources, e.previews, e.compositor);
  e.source_requests = std::move(manager.requests);
  Engine* ep = &e;
  e.on_stop(StopStep{"source manager",
                     // Closing the channel ends the thread once it has finished the request in hand.
                     [ep] { ep->source_requests.reset(); },
                     [thread = manager.thread, table = e.sources](sys::Instant deadline) {
                       return stop_source_manager(*thread, *table, deadline);
                     }});
}

void start_sound(Engine& e) {
  auto side = std::make_shared<audio::SoundSide>();
  e.sound = side;
  try {
    side->out = audio::start_audio_out(e.sections.audio_out, e.sources, side->captures);
  } catch (const std::system_error& x) {
    std::fprintf(stderr, "engine: could not start the audio out thread: %s\n", x.what());
    std::exit(1);
  }
  e.on_stop(StopStep{"the sound side",
                     [side] { side->out->stop->store(true); },
                     [side](sys::Instant deadline) {
                       audio::stop_sound_devices(*side, deadline);
                       if (side->out->thread.joinable()) side->out->thread.join();
                       return true;
                     }});
}

void setup_previews(Engine& e) {
  e.on_stop(StopStep{"previews",
                     [ep = &e] {
                       if (ep->previews_stop) ep->previews_stop->store(true);
                     },
                     [ends = e.previews_threads](sys::Instant deadline) {
                       std::unique_lock lk(ends->mu);
                       return ends->cv.wait_until(lk, deadline, [&] { return ends->running == 0; });
                     }});
}

std::optional<std::string> start_previews(Engine& e, const Previews& c) {
  if (e.previews_stop) {
    // The old thread ends at the end of its tick and keeps its own references until then.
    e.previews_stop->store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    e.previews_stop.reset();
    std::lock_guard lk(e.previews->mu);
    e.previews->section.reset();
  }
  uint32_t generation = ++e.previews_generation;
  auto s = create_previews_section(e.previews_base + std::to_string(generation), c.width, c.height);
  if (!s) return s.error;
  std::shared_ptr<sys::Section> section = *s;
  {
    std::lock_guard lk(e.sources->mu);
    for (auto& [id, entry] : e.sources->entries) {
      previews_reset_slot(*section, static_cast<uint32_t>(entry.slot), id);
      entry.last_preview_picture = 0;
      entry.preview_pending = false;
    }
  }
  // A source the manager opens from here on is labelled by the manager; one opened meanwhile by the loop
  // above. The table lock is never held with the holder's.
  {
    std::lock_guard lk(e.previews->mu);
    e.previews->section = section;
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  previews::Args a{.events = e.events, .section = section, .sources = e.sources, .compositor = e.compositor,
                   .stop = stop, .fps = c.fps, .shared = e.previews_shared, .settings = e.source_settings};
  auto ends = e.previews_threads;
  {
    std::lock_guard lk(ends->mu);
    ++ends->running;
  }
  // The thread stays at the engine's level although it gives way to Program: it draws under the device's
  // one lock, and a holder of that lock starved behind Program would hold Program's tick up with it. It
  // gives way by leaving its drawing while Program's ticks are pressed (previews::gives_way).
  try {
    std::thread([a = std::move(a), ends]() mutable {
      previews::run(std::move(a));
      a = {};  // the thread's event sender and section go before it counts as ended
      std::lock_guard lk(ends->mu);
      --ends->running;
      ends->cv.notify_all();
    }).detach();
  } catch (const std::system_error& x) {
    std::lock_guard lk(ends->mu);
    --ends->running;
    return std::string("could not start the previews thread: ") + x.what();
  }
  e.previews_stop = stop;
  return std::nullopt;
}

void setup_outputs(Engine& e) {
  e.program_feed = std::make_shared<output::ProgramFeed>();
  e.program_feed->width = e.params.width;
  e.program_feed->height = e.params.height;
  e.stopping = std::make_shared<output::Stopping>();
  // At quit every output gets its inputs closed at once so that all the ffmpeg children finish their files
  // side by side; what has not ended by the shared deadline is killed.
  Engine* ep = &e;
  e.on_stop(StopStep{"outputs",
                     [ep] {
                       for (auto& [id, o] : ep->outputs) o->signal_stop();
                     },
                     [ep](sys::Instant deadline) {
                       for (auto& [id, o] : ep->outputs) o->finish(deadline);
                       ep->outputs.clear();
                       ep->stopping->finish_all(deadline);
                       return true;
                     }});
}

void start_switcher(Engine& e, const SwitcherStart& c) {
  if (e.switcher_started) return;
  e.switcher_started = true;
  const auto rate = switcher::normalise_rate(c.fps_num, c.fps_den, c.monitor_fps);
  switcher::SwitcherArgs a{.events = e.events, .shared = e.switcher, .fps_num = c.fps_num, .fps_den = c.fps_den,
                          .monitor_fps = c.monitor_fps, .width = e.params.width, .height = e.params.height};
  if (e.compositor) {
    // The composer draws Program and Preview from the sources, the feed lanes and the feeds section.
    auto composer = std::make_shared<switcher::Composer>(switcher::ComposerEnv{
        .compositor = e.compositor, .sources = e.sources, .previews = e.previews, .shared = e.switcher,
        .settings = e.source_settings, .feeds = e.sections.feeds, .engine = e.sections.engine, .events = e.events,
        .width = e.params.width, .height = e.params.height, .monitor_period_ms = switcher::monitor_period_ms(rate),
        .fps_num = rate.fps_num, .fps_den = rate.fps_den});
    auto slot = e.compositor;
    a.wait_compositor = [slot] { return compositor::wait_for_compositor(*slot, 5.0); };
    // Outputs take Program (and the clean feed) as NV12 once per tick, only while one is running.
    auto frames = std::make_shared<output::EncoderFrames>();
    // NDI, the call return and the DeckLink card take their own copies of Program after it is composed.
    auto feeds = std::make_shared<output::Feeds>(output::FeedsEnv{e.events, e.switcher, e.compositor});
    if (!e.displays) e.displays = std::make_shared<display::Displays>();
    a.on_tick = [composer, frames, feeds, displays = e.displays, events = e.events, w = e.params.width,
                 h = e.params.height, feed = e.program_feed, slot, rate,
                 previews = e.previews_shared](const switcher::Tick& t) mutable {
      // A pressed tick tells the previews to give way: their drawing holds the device Program's next
      // tick needs.
      if (t.pressed())
        previews->program_pressed_ns.store(
            std::chrono::duration_cast<std::chrono::nanoseconds>(t.woke.time_since_epoch()).count());
      // A tick that woke late or followed one that overran its period: the shared encodes give way.
      if (t.late || t.last_work > t.period) feed->late_ticks.fetch_add(1, std::memory_order_relaxed);
      const bool clean = output::wants_clean(*feed);
      composer->keep_clean(clean);
      auto report = composer->tick(t);
      display::displays_tick(*displays, slot.get(), composer->program_parts(), composer->preview_part(t), w, h, events);
      feeds->tick(composer->program_parts(), t.deadline);
      const auto time_ns = static_cast<uint64_t>(switcher::tick_offset_ns(t.k, rate.fps_num, rate.fps_den));
      output::encoder_frames_tick(*frames, *feed, *slot, composer->program_parts(),
                                  clean ? &composer->clean_parts() : nullptr, time_ns, t.deadline);
      // The portrait encode takes the portrait picture of the same Program.
      if (output::wants_portrait(*feed) &&
          composer->draw_portrait_feed(feed->portrait_width.load(), feed->portrait_height.load(), frames->portrait_buf))
        output::publish_nv12(feed->portrait, frames->portrait_buf, time_ns, t.deadline);
      // The operator's pictures come after the outputs' and give way to the next tick.
      composer->monitors(t);
      return report;
    };
    a.read_program = [composer](const switcher::Tick& t, std::vector<uint8_t>& out) {
      return composer->read_program(t, out);
    };
  }
  try {
    auto thread = switcher::start_switcher(std::move(a));
    e.on_stop(StopStep{"switcher", [thread] { thread->signal(); },
                       [thread](sys::Instant deadline) { return thread->join(deadline); }});
  } catch (const std::system_error& x) {
    // Without a thread nothing is composed; a later "switcher_start" may try again.
    e.switcher_started = false;
    e.events.send(ev_log("switcher", std::string("engine: could not start the switcher thread: ") + x.what()));
  }
}

}  // namespace engine
