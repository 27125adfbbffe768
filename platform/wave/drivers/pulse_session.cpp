#include "wave/drivers/pulse_session.h"

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "wave/wave_counters.h"

namespace {

// How often a connection without a server tries again.
constexpr auto kRetryPeriod = std::chrono::seconds(1);

// The loop's work can wait a moment: a block it hands on plays for 46 ms
// behind a 15 ms cushion. As a batch thread it takes no processor from the
// thread that woke it (the GUI thread, which has just written a block and goes
// to sleep within microseconds), and runs once that one sleeps or its slice
// ends. Left to preempt, each wake cost both threads a switch more. Its share
// of time is as before.
void WaitForTheWaker(pa_threaded_mainloop* /*loop*/, void* /*unused*/) {
#ifdef SCHED_BATCH
  sched_param none{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
#endif
}

}  // namespace

// ---- the main loop

PulseMainLoop& PulseMainLoop::Instance() {
  // Never destroyed: streams left open at exit must not lose their loop while
  // the process ends.
  static auto* loop = new PulseMainLoop;
  return *loop;
}

PulseMainLoop::PulseMainLoop() : loop_(pa_threaded_mainloop_new()) {
  pa_threaded_mainloop_set_name(loop_, "wave-pulse");
  pa_threaded_mainloop_once_unlocked(loop_, &WaitForTheWaker, nullptr);
  pa_threaded_mainloop_start(loop_);
}

PulseLock::PulseLock() {
  pa_threaded_mainloop* loop = PulseMainLoop::Instance().Get();
  if (!pa_threaded_mainloop_in_thread(loop)) {
    pa_threaded_mainloop_lock(loop);
    taken_ = true;
  }
}

PulseLock::~PulseLock() {
  if (taken_) {
    pa_threaded_mainloop_unlock(PulseMainLoop::Instance().Get());
  }
}

// ---- timer

void PulseTimer::Start(std::chrono::milliseconds after, void (*fire)(void*), void* owner) {
  Cancel();
  fire_ = fire;
  owner_ = owner;
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(after.count()) * PA_USEC_PER_MSEC);
  pa_mainloop_api* api = PulseMainLoop::Instance().Api();
  event_ = api->time_new(api, &when, &PulseTimer::Fired, this);
}

void PulseTimer::Cancel() {
  if (event_ != nullptr) {
    pa_mainloop_api* api = PulseMainLoop::Instance().Api();
    api->time_free(event_);
    event_ = nullptr;
  }
}

void PulseTimer::Fired(pa_mainloop_api* api, pa_time_event* event, const struct timeval* /*tv*/,
                       void* self) {
  auto* timer = static_cast<PulseTimer*>(self);
  api->time_free(event);
  timer->event_ = nullptr;
  timer->fire_(timer->owner_);
}

// ---- wake

PulseWake::PulseWake() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PulseWake::~PulseWake() {
  if (event_ != nullptr) {
    PulseLock lock;
    Stop();
  }
  if (fd_ >= 0) {
    close(fd_);
  }
}

void PulseWake::Start(void (*run)(void*), void* owner) {
  Stop();
  run_ = run;
  owner_ = owner;
  if (fd_ >= 0) {
    pa_mainloop_api* api = PulseMainLoop::Instance().Api();
    event_ = api->io_new(api, fd_, PA_IO_EVENT_INPUT, &PulseWake::Woken, this);
  }
}

void PulseWake::Stop() {
  if (event_ != nullptr) {
    pa_mainloop_api* api = PulseMainLoop::Instance().Api();
    api->io_free(event_);
    event_ = nullptr;
  }
}

void PulseWake::Poke() const {
  if (fd_ >= 0) {
    const std::uint64_t one = 1;
    // A full counter already wakes the loop: nothing is lost when this fails.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
  }
}

void PulseWake::Woken(pa_mainloop_api* /*api*/, pa_io_event* /*event*/, int fd,
                      pa_io_event_flags_t /*flags*/, void* self) {
  std::uint64_t pokes = 0;
  if (read(fd, &pokes, sizeof pokes) > 0) {
    auto* wake = static_cast<PulseWake*>(self);
    wake->run_(wake->owner_);
  }
}

// ---- connection

std::shared_ptr<PulseConnection> PulseConnection::To(const std::string& server) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<PulseConnection>> connections;
  std::lock_guard lock(mutex);
  std::weak_ptr<PulseConnection>& slot = connections[server];
  std::shared_ptr<PulseConnection> connection = slot.lock();
  if (!connection) {
    connection = std::make_shared<PulseConnection>(server);
    slot = connection;
  }
  return connection;
}

PulseConnection::PulseConnection(std::string server) : server_(std::move(server)) {
  PulseLock lock;
  Connect();
}

PulseConnection::~PulseConnection() {
  PulseLock lock;
  retry_.Cancel();
  Drop();
}

void PulseConnection::Connect() {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Mirrotone");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "mirrotone");
  context_ = pa_context_new_with_proplist(PulseMainLoop::Instance().Api(), "Mirrotone", properties);
  pa_proplist_free(properties);
  pa_context_set_state_callback(context_, &PulseConnection::StateCallback, this);
  // Never start a server of our own: the desktop's session owns it.
  if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(),
                         PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    Failed();
  }
}

void PulseConnection::StateCallback(pa_context* /*context*/, void* self) {
  static_cast<PulseConnection*>(self)->OnState();
}

void PulseConnection::DeviceEvent(pa_context* /*context*/, pa_subscription_event_type_t type,
                                  std::uint32_t index, void* self) {
  auto* me = static_cast<PulseConnection*>(self);
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE) {
      me->TellListeners(
          [index](PulseConnectionListener& listener) { listener.SourceChanged(index); });
    }
    return;
  }
  me->TellListeners([](PulseConnectionListener& listener) { listener.DevicesChanged(); });
}

void PulseConnection::StreamMoved() {
  TellListeners([](PulseConnectionListener& listener) { listener.StreamMoved(); });
}

void PulseConnection::OnState() {
  const pa_context_state_t state = pa_context_get_state(context_);
  if (state == PA_CONTEXT_READY) {
    // Streams are made once the server's name is known: their lengths depend
    // on which server it is.
    if (pa_operation* operation =
            pa_context_get_server_info(context_, &PulseConnection::ServerInfo, this)) {
      pa_operation_unref(operation);
    } else {
      Ready();
    }
    return;
  }
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
    Failed();
  }
}

bool IsPipeWire(const char* serverName) {
  return serverName != nullptr && std::strstr(serverName, "PipeWire") != nullptr;
}

void PulseConnection::ServerInfo(pa_context* /*context*/, const pa_server_info* info, void* self) {
  auto* me = static_cast<PulseConnection*>(self);
  me->on_pipewire_ = info != nullptr && IsPipeWire(info->server_name);
  me->Ready();
}

void PulseConnection::Ready() {
  ready_ = true;
  said_missing_ = false;
  SoundLog("connected to the sound server%s", on_pipewire_ ? " (PipeWire)" : "");
  // Streams waiting for a device hear of it from the server, not by polling.
  pa_context_set_subscribe_callback(context_, &PulseConnection::DeviceEvent, this);
  if (pa_operation* operation =
          pa_context_subscribe(context_,
                               static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                   PA_SUBSCRIPTION_MASK_SOURCE),
                               nullptr, nullptr)) {
    pa_operation_unref(operation);
  }
  TellListeners([this](PulseConnectionListener& listener) { listener.ConnectionReady(context_); });
}

void PulseConnection::Failed() {
  const bool wasReady = std::exchange(ready_, false);
  const char* why = pa_strerror(pa_context_errno(context_));
  if (wasReady) {
    SoundLog("the sound server went away (%s); trying again every second\n", why);
  } else if (!said_missing_) {
    SoundLog("no sound server answers (%s); trying again every second\n", why);
  }
  said_missing_ = true;
  TellListeners([](PulseConnectionListener& listener) { listener.ConnectionLost(); });
  Drop();
  retry_.Start<PulseConnection, &PulseConnection::Connect>(this, kRetryPeriod);
}

// The context goes without a word to anyone; its streams are their owners' to drop.
void PulseConnection::Drop() {
  if (context_ == nullptr) {
    return;
  }
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
  ready_ = false;
}

void PulseConnection::AddListener(PulseConnectionListener* listener) {
  listeners_.push_back(listener);
  if (ready_) {
    listener->ConnectionReady(context_);
  } else if (context_ == nullptr) {
    listener->ConnectionLost();
  }
}

void PulseConnection::RemoveListener(PulseConnectionListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

namespace {

// A list of device names on its way from the server; shared with the callback,
// which may come after the asker gave up.
struct NameQuery {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> names;
  bool done = false;

  void Finish() {
    std::lock_guard lock(mutex);
    done = true;
    arrived.notify_all();
  }
};

// A monitor records what a sink plays: it is no input of its own.
bool Listed(const pa_source_info& info) {
  return info.monitor_of_sink == PA_INVALID_INDEX;
}
bool Listed(const pa_sink_info& /*info*/) {
  return true;
}

// One device of the server's list, or its end.
template <typename Info>
void DeviceListed(pa_context* /*context*/, const Info* info, int eol, void* query) {
  auto* asked = static_cast<std::shared_ptr<NameQuery>*>(query);
  if (eol != 0) {
    (*asked)->Finish();
    delete asked;
    return;
  }
  if (Listed(*info)) {
    std::lock_guard lock((*asked)->mutex);
    (*asked)->names.emplace_back(info->name);
  }
}

}  // namespace

std::optional<std::vector<std::string>> PulseConnection::DeviceNames(
    bool sources, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto query = std::make_shared<NameQuery>();
  for (;;) {
    {
      PulseLock lock;
      if (ready_) {
        auto* held = new std::shared_ptr<NameQuery>(query);
        pa_operation* operation =
            sources ? pa_context_get_source_info_list(context_, &DeviceListed<pa_source_info>, held)
                    : pa_context_get_sink_info_list(context_, &DeviceListed<pa_sink_info>, held);
        if (operation == nullptr) {
          delete held;
          return std::nullopt;
        }
        pa_operation_unref(operation);
        break;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::unique_lock lock(query->mutex);
  if (!query->arrived.wait_until(lock, deadline, [&] { return query->done; })) {
    return std::nullopt;
  }
  return query->names;
}
