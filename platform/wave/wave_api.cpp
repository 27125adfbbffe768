/*
 * Implements the waveIn and waveOut calls over a replaceable driver. An open checks the format,
 * has the driver make a stream, attaches it to a new device and registers the device with its
 * driver under a numeric handle. Later calls look that handle up, let the driver inject a failure,
 * then run the operation on the device. One process-wide registry holds the current driver and the
 * open devices; its mutex guards lookups and changes, not the device operations themselves.
 */
#include "wave/wave_api.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "wave/driver_choice.h"
#include "wave/drivers/portaudio_wave_driver.h"
#include "wave/drivers/pulse_wave_driver.h"
#include "wave/wave_counters.h"
#include "wave/wave_driver.h"

namespace {

// The open devices by handle, and the driver that opens new ones.
class WaveDevices {
 public:
  static WaveDevices& Instance() {
    // Never destroyed: devices left open at exit must not be torn down while
    // the process ends.
    static auto* devices = new WaveDevices;
    return *devices;
  }

  // Made on first use, under the lock, so that two first callers cannot make two drivers. The
  // mutex is not recursive: making a driver must not call back into this registry.
  std::shared_ptr<WaveDriver> Driver() {
    std::lock_guard lock(mutex_);
    if (!driver_) {
      driver_ = MakeSoundCardDriver();
    }
    return driver_;
  }

  // Returns the previous driver, null if none was set or made yet. After a null is set, the next
  // Driver() makes a sound card driver again.
  std::shared_ptr<WaveDriver> SetDriver(std::shared_ptr<WaveDriver> driver) {
    std::lock_guard lock(mutex_);
    return std::exchange(driver_, std::move(driver));
  }

  // Open takes a number before it asks the driver, so a failed open leaves a gap: if handle 1
  // fails to open, the next attempt gets 2.
  UINT NextHandle() {
    std::lock_guard lock(mutex_);
    return next_handle_++;
  }

  template <typename Device>
  void Add(std::shared_ptr<Device> device, std::shared_ptr<WaveDriver> driver) {
    // Read before the device is moved from: the order in which emplace's arguments are evaluated
    // is not fixed.
    const UINT handle = device->Handle();
    std::lock_guard lock(mutex_);
    open_.emplace(handle, Entry{std::move(driver), std::move(device)});
  }

  // The device open under `handle`, if it is of that kind, and its driver.
  template <typename Device>
  std::pair<std::shared_ptr<Device>, std::shared_ptr<WaveDriver>> Find(UINT handle) {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(handle);
    if (found == open_.end()) {
      return {};
    }
    // A handle of the other kind gives a null device beside a driver that is set, so callers must
    // test the device. Both are shared copies, which stay valid after the lock is released even if
    // the entry is removed.
    return {std::dynamic_pointer_cast<Device>(found->second.device), found->second.driver};
  }

  void Remove(UINT handle) {
    std::lock_guard lock(mutex_);
    open_.erase(handle);
  }

 private:
  // Members are destroyed in reverse order, so the device must stay declared after the driver.
  struct Entry {
    std::shared_ptr<WaveDriver> driver;  // the one that opened it: outlives its device
    std::shared_ptr<WaveDevice> device;
  };

  std::mutex mutex_;
  std::shared_ptr<WaveDriver> driver_;
  std::map<UINT, Entry> open_;
  UINT next_handle_ = 1;  // counts up only: a handle is never reused
};

bool IsPlayablePcm(const WAVEFORMATEX& format) {
  const bool knownLayout = format.wFormatTag == WAVE_FORMAT_PCM &&
                           (format.nChannels == 1 || format.nChannels == 2) &&
                           (format.wBitsPerSample == 8 || format.wBitsPerSample == 16);
  // The derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs nBlockAlign
  // 2 * 16 / 8 = 4 and nAvgBytesPerSec 4 * 44100 = 176400.
  return knownLayout && format.nSamplesPerSec >= 1000 && format.nSamplesPerSec <= 192000 &&
         format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8 &&
         format.nAvgBytesPerSec == format.nBlockAlign * format.nSamplesPerSec;
}

template <typename Device>
MMRESULT Open(UINT* handle, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
              DWORD flags, WaveCall call, UINT openedMessage) {
  WaveDevices& devices = WaveDevices::Instance();
  std::shared_ptr<WaveDriver> driver = devices.Driver();
  // Asked before the arguments are checked, so an injected failure wins over a bad argument, and
  // the driver sees refused opens too.
  if (const MMRESULT injected = driver->Intercept(call)) {
    return injected;
  }
  if (handle == nullptr || format == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  if (flags != CALLBACK_WINDOW) {
    return MMSYSERR_INVALFLAG;
  }
  if (!IsPlayablePcm(*format)) {
    return WAVERR_BADFORMAT;
  }
  auto device = std::make_shared<Device>(devices.NextHandle(), callback, *format);
  std::unique_ptr<WaveStream> stream;
  MMRESULT result = MMSYSERR_NOERROR;
  if constexpr (std::is_same_v<Device, WaveInDevice>) {
    result = driver->OpenInput(deviceId, *device, stream);
  } else {
    result = driver->OpenOutput(deviceId, *device, stream);
  }
  // On failure the caller's handle is left unwritten and nothing is registered; the device goes
  // when this returns.
  if (result != MMSYSERR_NOERROR) {
    return result;
  }
  device->AttachStream(std::move(stream));
  *handle = device->Handle();
  // Posted before Add, which takes over the device pointer.
  device->Post(openedMessage, 0);
  devices.Add(std::move(device), std::move(driver));
  return MMSYSERR_NOERROR;
}

// Runs `work` on the open device of that kind, unless the driver fails the call.
template <typename Device, typename Work>
MMRESULT OnDevice(UINT handle, WaveCall call, Work work) {
  // These copies keep the device alive while `work` runs, even when the work is Close removing its
  // entry.
  auto [device, driver] = WaveDevices::Instance().Find<Device>(handle);
  if (!device) {
    return MMSYSERR_INVALHANDLE;
  }
  if (const MMRESULT injected = driver->Intercept(call)) {
    return injected;
  }
  return work(*device);
}

// A reset gives every buffer back whatever it returns, so that the caller may
// free them right after it.
template <typename Device>
MMRESULT Reset(UINT handle, WaveCall call) {
  auto [device, driver] = WaveDevices::Instance().Find<Device>(handle);
  if (!device) {
    return MMSYSERR_INVALHANDLE;
  }
  const MMRESULT injected = driver->Intercept(call);
  const MMRESULT result = device->Reset();
  // The injected code hides the device's own result, though the device has been reset either way.
  return injected != MMSYSERR_NOERROR ? injected : result;
}

template <typename Device>
MMRESULT Close(UINT handle, WaveCall call, UINT closedMessage) {
  return OnDevice<Device>(handle, call, [&](Device& device) {
    // Refusing leaves the device open and registered, so the caller can reset it and close again.
    if (device.HasQueuedBuffers()) {
      return WAVERR_STILLPLAYING;
    }
    device.DropStream();
    device.Post(closedMessage, 0);
    // From here on the handle is unknown, and a second close returns MMSYSERR_INVALHANDLE.
    WaveDevices::Instance().Remove(handle);
    return MMSYSERR_NOERROR;
  });
}

// Whether the desktop runs a sound server, answering or not: it is named, or
// the user's session has its socket.
bool SoundServerExpected() {
  const char* server = std::getenv("PULSE_SERVER");
  if (server != nullptr && *server != '\0') {
    return true;
  }
  // With XDG_RUNTIME_DIR at /run/user/1000 this looks for /run/user/1000/pulse/native. The
  // error_code overload reports a failed lookup as false instead of throwing.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime != nullptr &&
         std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", error);
}

}  // namespace

// A warning is only logged; a driver is still made, PortAudio's for every kind but the sound
// server.
std::shared_ptr<WaveDriver> MakeSoundCardDriver() {
  const DriverChoice choice =
      ChooseSoundDriver(std::getenv("MIRROTONE_SOUND_DRIVER"), SoundServerExpected());
  if (choice.warning) {
    SoundLog("%s", choice.warning->c_str());
  }
  if (choice.kind == SoundDriverKind::kSoundServer) {
    return std::make_shared<PulseWaveDriver>();
  }
  return std::make_shared<PortAudioWaveDriver>();
}

// Affects later opens only: each open device keeps the driver that opened it.
std::shared_ptr<WaveDriver> SetWaveDriver(std::shared_ptr<WaveDriver> driver) {
  return WaveDevices::Instance().SetDriver(std::move(driver));
}

// ---- input

MMRESULT waveInOpen(HWAVEIN* handle, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR /*instance*/, DWORD flags) {
  return Open<WaveInDevice>(handle, deviceId, format, callback, flags, WaveCall::waveInOpen,
                            MM_WIM_OPEN);
}

MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT /*size*/) {
  return OnDevice<WaveInDevice>(handle, WaveCall::waveInPrepareHeader,
                                [&](WaveInDevice& device) { return device.Prepare(header); });
}

MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT /*size*/) {
  return OnDevice<WaveInDevice>(handle, WaveCall::waveInAddBuffer,
                                [&](WaveInDevice& device) { return device.AddBuffer(header); });
}

MMRESULT waveInStart(HWAVEIN handle) {
  return OnDevice<WaveInDevice>(handle, WaveCall::waveInStart,
                                [](WaveInDevice& device) { return device.Start(); });
}

MMRESULT waveInStop(HWAVEIN handle) {
  return OnDevice<WaveInDevice>(handle, WaveCall::waveInStop,
                                [](WaveInDevice& device) { return device.Stop(); });
}

// Goes through Reset rather than OnDevice, so an injected failure does not keep the device from
// being reset.
MMRESULT waveInReset(HWAVEIN handle) {
  return Reset<WaveInDevice>(handle, WaveCall::waveInReset);
}

MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT /*size*/) {
  return OnDevice<WaveInDevice>(handle, WaveCall::waveInUnprepareHeader,
                                [&](WaveInDevice& device) { return device.Unprepare(header); });
}

MMRESULT waveInClose(HWAVEIN handle) {
  return Close<WaveInDevice>(handle, WaveCall::waveInClose, MM_WIM_CLOSE);
}

// ---- output

MMRESULT waveOutOpen(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR /*instance*/, DWORD flags) {
  return Open<WaveOutDevice>(handle, deviceId, format, callback, flags, WaveCall::waveOutOpen,
                             MM_WOM_OPEN);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT /*size*/) {
  return OnDevice<WaveOutDevice>(handle, WaveCall::waveOutPrepareHeader,
                                 [&](WaveOutDevice& device) { return device.Prepare(header); });
}

// A handle from waveInOpen gets MMSYSERR_INVALHANDLE here, since the lookup checks the device's
// kind.
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT /*size*/) {
  return OnDevice<WaveOutDevice>(handle, WaveCall::waveOutWrite,
                                 [&](WaveOutDevice& device) { return device.Write(header); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT /*size*/) {
  return OnDevice<WaveOutDevice>(handle, WaveCall::waveOutUnprepareHeader,
                                 [&](WaveOutDevice& device) { return device.Unprepare(header); });
}

MMRESULT waveOutReset(HWAVEOUT handle) {
  return Reset<WaveOutDevice>(handle, WaveCall::waveOutReset);
}

// Returns WAVERR_STILLPLAYING while buffers are queued; waveOutReset gives them back first.
MMRESULT waveOutClose(HWAVEOUT handle) {
  return Close<WaveOutDevice>(handle, WaveCall::waveOutClose, MM_WOM_CLOSE);
}
