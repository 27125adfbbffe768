#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The process's one libpulse main loop, on a thread of its own. Every libpulse
// call on its objects is made with it locked (PulseLock); its callbacks run on
// its thread, locked.
class PulseMainLoop {
 public:
  static PulseMainLoop& Instance();
  pa_threaded_mainloop* Get() const { return loop_; }
  pa_mainloop_api* Api() const { return pa_threaded_mainloop_get_api(loop_); }

 private:
  PulseMainLoop();
  pa_threaded_mainloop* loop_ = nullptr;
};

// Holds the main loop locked for a scope; free to nest in its own callbacks,
// where it is already held.
class PulseLock {
 public:
  PulseLock();
  ~PulseLock();
  PulseLock(const PulseLock&) = delete;
  PulseLock& operator=(const PulseLock&) = delete;

 private:
  bool taken_ = false;
};

// One-shot timer on the main loop; gone with its owner.
class PulseTimer {
 public:
  PulseTimer() = default;
  ~PulseTimer() { Cancel(); }
  PulseTimer(const PulseTimer&) = delete;
  PulseTimer& operator=(const PulseTimer&) = delete;

  // With the main loop locked; replaces a timer already set.
  template <typename Owner, void (Owner::*Method)()>
  void Start(Owner* owner, std::chrono::milliseconds after) {
    Start(
        after, [](void* o) { (static_cast<Owner*>(o)->*Method)(); }, owner);
  }
  void Cancel();

 private:
  void Start(std::chrono::milliseconds after, void (*fire)(void*), void* owner);
  static void Fired(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                    void* self);

  pa_time_event* event_ = nullptr;
  void (*fire_)(void*) = nullptr;
  void* owner_ = nullptr;
};

// Runs a method of its owner on the main loop's thread, locked, when poked
// from any other thread, which never takes the loop's lock for it: a thread
// that hands the loop work while the loop runs its callbacks would otherwise
// wait for the lock, and the loop for it in turn, each a sleep and a wake.
// Pokes made before the loop gets round to it come as one call.
class PulseWake {
 public:
  PulseWake();
  // Takes the main loop's lock when still started.
  ~PulseWake();
  PulseWake(const PulseWake&) = delete;
  PulseWake& operator=(const PulseWake&) = delete;

  // With the main loop locked.
  template <typename Owner, void (Owner::*Method)()>
  void Start(Owner* owner) {
    Start([](void* o) { (static_cast<Owner*>(o)->*Method)(); }, owner);
  }
  void Stop();

  // From any thread, the main loop locked or not.
  void Poke() const;

 private:
  void Start(void (*run)(void*), void* owner);
  static void Woken(pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags,
                    void* self);

  int fd_ = -1;
  pa_io_event* event_ = nullptr;
  void (*run_)(void*) = nullptr;
  void* owner_ = nullptr;
};

// Whether a server that reports `serverName` (none: it did not say) is
// PipeWire's pulse server, which reports "PulseAudio (on PipeWire 0.3.65)".
bool IsPipeWire(const char* serverName);

// What a stream on a connection hears of it, on the main loop's thread.
class PulseConnectionListener {
 public:
  virtual ~PulseConnectionListener() = default;
  virtual void ConnectionReady(pa_context* context) = 0;
  virtual void ConnectionLost() = 0;
  // A device came or went on the server.
  virtual void DevicesChanged() {}
  // The server's source `index` changed: its state, its volume, its port.
  virtual void SourceChanged(std::uint32_t /*index*/) {}
  // A stream on the connection went to another device.
  virtual void StreamMoved() {}
};

// A connection to one sound server, shared by the streams that use it. It
// connects at once without waiting; while it has no server it tries again once
// a second (its only timer), and tells its listeners when the server comes and
// goes, when the server's devices come and go, and when a source changes. Made
// and dropped from any thread with the main loop unlocked.
class PulseConnection {
 public:
  // The connection to `server` (libpulse's address; empty for the default),
  // shared while any stream holds it.
  static std::shared_ptr<PulseConnection> To(const std::string& server);

  explicit PulseConnection(std::string server);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // With the main loop locked. A listener added hears at once whether the
  // server is there (ConnectionReady) or known to be away (ConnectionLost).
  void AddListener(PulseConnectionListener* listener);
  void RemoveListener(PulseConnectionListener* listener);
  // Tells every listener that one of the connection's streams went to another
  // device: what an output plays may come from another source now. With the
  // main loop locked.
  void StreamMoved();

  // Whether the server is PipeWire's pulse server (by the name it reports),
  // known once the connection is ready. With the main loop locked.
  bool OnPipeWire() const { return on_pipewire_; }

  // The names of the server's sources that are not monitors (or of its sinks),
  // in the server's order; nothing when the server did not answer in `timeout`.
  // With the main loop unlocked.
  std::optional<std::vector<std::string>> DeviceNames(bool sources,
                                                      std::chrono::milliseconds timeout);

 private:
  void Connect();
  void OnState();
  void Failed();
  void Drop();
  static void StateCallback(pa_context* context, void* self);
  static void ServerInfo(pa_context* context, const pa_server_info* info, void* self);
  void Ready();
  static void DeviceEvent(pa_context* context, pa_subscription_event_type_t type,
                          std::uint32_t index, void* self);
  // Tells every listener, through `tell`, from a copy of the list: a listener
  // may leave while it is told.
  template <typename Tell>
  void TellListeners(Tell tell) {
    for (PulseConnectionListener* listener : std::vector(listeners_)) {
      tell(*listener);
    }
  }

  const std::string server_;
  pa_context* context_ = nullptr;
  bool ready_ = false;
  bool on_pipewire_ = false;
  bool said_missing_ = false;  // told standard error that no server answers
  std::vector<PulseConnectionListener*> listeners_;
  PulseTimer retry_;
};
