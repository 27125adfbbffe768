#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "wave/wave_driver.h"

// The desktop's sound server (PulseAudio, or PipeWire through its pulse
// server), through libpulse's asynchronous API on one main loop thread; the
// server's read and write requests drive the devices, and the server converts
// rates. Devices: WAVE_MAPPER is the server's default source (or sink), which
// the stream follows when the user changes it; 0 to 9 are the server's sources
// that are not monitors (or its sinks), in the server's order, kept by name.
// When the server is missing or goes away, the devices keep their protocol and
// the streams come back by themselves once it answers again.
class PulseWaveDriver : public WaveDriver {
 public:
  MMRESULT OpenInput(UINT deviceId, WaveInDevice& device,
                     std::unique_ptr<WaveStream>& stream) override;
  MMRESULT OpenOutput(UINT deviceId, WaveOutDevice& device,
                      std::unique_ptr<WaveStream>& stream) override;
};

// The fragment an input asks the server to deliver in (bytes): a quarter of a
// delivery block, whole frames. A block is whole only when the piece that ends
// it arrives. In pieces a block long, whose edges sit near the blocks' (they
// drift across them over seconds), one piece a little short holds its block
// back a whole piece, 46 ms, past the output's cushion, and the output runs
// dry. In quarter pieces a block waits at most 11.6 ms, within the cushion.
std::uint32_t InputFragmentFor(const WAVEFORMATEX& format);

// The lengths an output stream asks of the server, in bytes of its format.
struct OutputLengths {
  std::uint32_t target = 0;
  std::uint32_t prebuffer = 0;
  std::uint32_t minimumRequest = 0;
  std::uint32_t cushion = 0;  // sound held beyond what plays; see CushionAhead
};

// A block and the cushion as the target, the cushion as the prebuffer, half a
// block as the minimum request. PipeWire's pulse server sets the stream's node
// latency from the target and the minimum request (about half the one less the
// other): from these, 7.4 ms, and the sink's graph runs in 5.3 ms steps (256
// frames at 48 kHz), which lose time on a busy machine, each a jump in the
// sound. `onPipeWire`, the target is a block and a half: 11.6 ms, so 10.7 ms
// steps, as a player at one block's latency gets. What the output holds is
// the same: it never pads, and the trip stays at a block and the cushion.
OutputLengths OutputLengthsFor(const WAVEFORMATEX& format, bool onPipeWire);

// A playback stream as the server last reported it (its timing update), and
// the time since.
struct PlaybackTiming {
  std::int64_t writeIndex = 0;   // bytes written into the server's buffer, ours since included
  std::int64_t readIndex = 0;    // bytes the server had passed on to its sink
  std::int64_t sinkUsec = 0;     // how long the sink then took to play what it was passed
  bool playing = false;          // the server was passing it on (not run dry, not prebuffering)
  std::int64_t elapsedUsec = 0;  // since the update
};

// What the server holds of the stream now and has not played: while it plays,
// the bytes written past the position the sink was playing at the update (its
// read index less what the sink held), less what has played since; while it
// does not, the bytes written past its read index. Whole frames, never below
// nothing.
std::size_t ServerHeld(const PlaybackTiming& timing, const WAVEFORMATEX& format);

// Silence to put ahead of a write (bytes), so that playback starting from
// nothing has `cushion` bytes in hand against blocks that come a little late:
// only when the stream starts or starts again after running dry
// (`restarting`), and only while the server holds none of what was written
// (it asks for its whole `target`). The server tells of running dry after the
// fact: a late block written meanwhile has refilled it, and silence put ahead
// of the next one would break into the sound and stand in the delay for good.
// Nor when what the stream ran dry for was cut from the sound (`stallCut`):
// playback starts again at the level it had, cushion included.
std::size_t CushionAhead(bool restarting, bool stallCut, std::size_t writable, std::size_t target,
                         std::size_t cushion);
