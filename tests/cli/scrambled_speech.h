#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

// Speech for the carrier finder's tests and benchmark: espeak-ng in several
// voices, inverted by a reference inverter of its own (filters and a mixer
// written here, nothing of the program's), passed through a radio's band and
// buried in white noise.
namespace scrambled {

constexpr int kSpeechRate = 22050;  // espeak-ng's own

struct Voice {
  const char* name;
  const char* text;
};

inline constexpr Voice kVoices[] = {
    {"en",
     "The wind blows over the open field, and the children play beside the river. Tomorrow "
     "we will drive into the town and buy fresh bread. Would you like to come along with us?"},
    {"en+f3",
     "Please call me back when you reach the station. The train leaves at half past seven, "
     "and the last bus goes shortly after nine. Do not forget your ticket."},
    {"de",
     "Der Wind weht über das weite Feld, und die Kinder spielen am Fluss. Morgen fahren wir "
     "in die Stadt und kaufen frisches Brot. Kommst du mit?"},
    {"fr",
     "Le vent souffle sur les champs et les enfants jouent près de la rivière. Demain nous "
     "irons en ville pour acheter du pain frais. Veux-tu venir avec nous?"},
    {"es",
     "El viento sopla sobre el campo y los niños juegan junto al río. Mañana iremos a la "
     "ciudad a comprar pan fresco. ¿Quieres venir con nosotros?"},
    {"it",
     "Il vento soffia sui campi e i bambini giocano vicino al fiume. Domani andremo in città "
     "a comprare il pane fresco. Vuoi venire con noi?"},
    {"en-us+m3",
     "Station four, this is the patrol boat. We are holding position north of the harbor "
     "and waiting for the tide. Report when the convoy passes the light."},
};
inline constexpr int kVoiceCount = static_cast<int>(std::size(kVoices));

// Carriers of the test set: the common ones, then others across 2000..4500 Hz.
inline constexpr double kCommonCarriers[] = {2632, 2718, 2868, 3023, 3196, 3339, 3495, 3729};
inline constexpr double kOtherCarriers[] = {2000, 2250, 2475, 3100, 3850, 4000, 4250, 4500};

// One voice's sentences at kSpeechRate, -1..1; empty when espeak-ng is missing.
inline std::vector<float> Espeak(const Voice& voice) {
  static std::map<std::string, std::vector<float>> made;
  const auto found = made.find(voice.name);
  if (found != made.end()) {
    return found->second;
  }
  const std::string command =
      std::string("espeak-ng -v '") + voice.name + "' --stdout '" + voice.text + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return {};
  }
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  const bool ran = pclose(pipe) == 0;
  std::vector<float> speech;
  constexpr std::size_t kHeader = 44;  // a plain RIFF header, sizes unknown when piped
  if (ran && bytes.size() > kHeader) {
    for (std::size_t at = kHeader; at + 1 < bytes.size(); at += 2) {
      const auto sample = static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
      speech.push_back(static_cast<float>(sample) / 32768.0F);
    }
  }
  made[voice.name] = speech;
  return speech;
}

// The speech repeated, a short pause between, to exactly `frames`, starting
// `start` samples in.
inline std::vector<float> Loop(const std::vector<float>& speech, std::size_t frames,
                               std::size_t start = 0) {
  std::vector<float> once = speech;
  once.insert(once.end(), kSpeechRate / 4, 0.0F);
  std::vector<float> out;
  out.reserve(frames);
  for (std::size_t at = start % once.size(); !speech.empty() && out.size() < frames;
       at = (at + 1) % once.size()) {
    out.push_back(once[at]);
  }
  return out;
}

// A windowed-sinc low-pass (Blackman window; its transition is about
// 5.5 rate / taps wide, centred on the cutoff).
inline std::vector<float> LowPass(double cutoffHz, int rate, int taps) {
  std::vector<float> kernel(static_cast<std::size_t>(taps));
  const int middle = taps / 2;
  const double cutoff = cutoffHz / rate;
  for (int n = 0; n < taps; ++n) {
    const double t = n - middle;
    const double sinc =
        t == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
    const double phase = 2 * std::numbers::pi * n / (taps - 1);
    const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
    kernel[static_cast<std::size_t>(n)] = static_cast<float>(sinc * window);
  }
  return kernel;
}

inline std::vector<float> BandPass(double lowHz, double highHz, int rate, int taps) {
  std::vector<float> kernel = LowPass(highHz, rate, taps);
  const std::vector<float> below = LowPass(lowHz, rate, taps);
  for (std::size_t n = 0; n < kernel.size(); ++n) {
    kernel[n] -= below[n];
  }
  return kernel;
}

// The signal through an odd-length kernel, its delay taken off: as long as the input.
inline std::vector<float> Filter(const std::vector<float>& signal,
                                 const std::vector<float>& kernel) {
  const std::size_t half = kernel.size() / 2;
  std::vector<float> padded(signal.size() + 2 * half, 0.0F);
  std::copy(signal.begin(), signal.end(), padded.begin() + static_cast<std::ptrdiff_t>(half));
  // The kernel reversed, and plain pointers: the sanitizers' debug build runs
  // this loop too, and it is most of what making a clip costs.
  const std::vector<float> reversed(kernel.rbegin(), kernel.rend());
  std::vector<float> out(signal.size());
  const std::size_t taps = reversed.size();
  const float* const coefficients = reversed.data();
  for (std::size_t n = 0; n < out.size(); ++n) {
    const float* x = padded.data() + n;
    float sum = 0;
    for (std::size_t k = 0; k < taps; ++k) {
      sum += x[k] * coefficients[k];
    }
    out[n] = sum;
  }
  return out;
}

// The reference inverter: speech limited to below the carrier, mixed with a
// cosine at the carrier, and only the lower sideband kept, so f becomes C - f.
inline std::vector<float> Invert(const std::vector<float>& speech, double carrierHz, int rate) {
  constexpr int kSharp = 801;  // a transition of about 150 Hz at 22050 Hz
  std::vector<float> mixed = Filter(speech, LowPass(carrierHz - 100, rate, kSharp));
  for (std::size_t n = 0; n < mixed.size(); ++n) {
    mixed[n] *= static_cast<float>(
        2 * std::cos(2 * std::numbers::pi * carrierHz * static_cast<double>(n) / rate));
  }
  return Filter(mixed, LowPass(carrierHz, rate, kSharp));
}

// What a voice radio passes: 300..3000 Hz.
inline std::vector<float> Radio(const std::vector<float>& sound, int rate) {
  return Filter(sound, BandPass(300, 3000, rate, 401));
}

// White Gaussian noise (Box-Muller on a fixed generator, the same on every machine).
inline std::vector<float> WhiteNoise(std::size_t frames, double deviation, std::uint64_t seed) {
  std::vector<float> noise(frames);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  for (std::size_t n = 0; n < frames; ++n) {
    const double radius = std::sqrt(-2 * std::log(uniform()));
    noise[n] = static_cast<float>(deviation * radius * std::cos(2 * std::numbers::pi * uniform()));
  }
  return noise;
}

inline double Power(const std::vector<float>& sound) {
  double sum = 0;
  for (const float sample : sound) {
    sum += static_cast<double>(sample) * sample;
  }
  return sound.empty() ? 0 : sum / static_cast<double>(sound.size());
}

// White noise added at `snrDb` below the sound's mean power (over the whole
// clip, pauses included, and the noise's whole band).
inline std::vector<float> AddNoise(std::vector<float> sound, double snrDb, std::uint64_t seed) {
  const double deviation = std::sqrt(Power(sound) / std::pow(10.0, snrDb / 10));
  const std::vector<float> noise = WhiteNoise(sound.size(), deviation, seed);
  for (std::size_t n = 0; n < sound.size(); ++n) {
    sound[n] += noise[n];
  }
  return sound;
}

// 16-bit samples at a mean level of -20 dB below full scale.
inline std::vector<short> ToPcm(const std::vector<float>& sound) {
  const double power = Power(sound);
  const double gain = power > 0 ? 3277.0 / std::sqrt(power) : 0;
  std::vector<short> pcm(sound.size());
  for (std::size_t n = 0; n < sound.size(); ++n) {
    pcm[n] = static_cast<short>(std::lround(std::clamp(gain * sound[n], -32768.0, 32767.0)));
  }
  return pcm;
}

// The conditions the finder is measured in.
// SNR counts the noise over its whole band, 0..11025 Hz; within the radio's
// 300..3000 Hz falls a quarter of it, so there the SNR is 6 dB higher.
enum class Condition {
  kInvertedSnr20,
  kInvertedSnr10,
  kInvertedSnr4,
  kTwoVoicesSnr10,  // inverted: the voice for half the clip, then a woman's
  kPlainSnr20,
  kPlainSnr10,
  kNoise
};

inline const char* Name(Condition condition) {
  switch (condition) {
    case Condition::kInvertedSnr20:
      return "inverted, SNR 20 dB";
    case Condition::kInvertedSnr10:
      return "inverted, SNR 10 dB";
    case Condition::kInvertedSnr4:
      return "inverted, SNR 4 dB";
    case Condition::kTwoVoicesSnr10:
      return "two voices, SNR 10 dB";
    case Condition::kPlainSnr20:
      return "plain speech, SNR 20 dB";
    case Condition::kPlainSnr10:
      return "plain speech, SNR 10 dB";
    case Condition::kNoise:
      return "noise alone";
  }
  return "";
}

inline bool IsInverted(Condition condition) {
  return condition == Condition::kInvertedSnr20 || condition == Condition::kInvertedSnr10 ||
         condition == Condition::kInvertedSnr4 || condition == Condition::kTwoVoicesSnr10;
}

inline double Snr(Condition condition) {
  switch (condition) {
    case Condition::kInvertedSnr10:
    case Condition::kTwoVoicesSnr10:
    case Condition::kPlainSnr10:
      return 10;
    case Condition::kInvertedSnr4:
      return 4;
    default:
      return 20;
  }
}

// What the radio carries, before noise: the voice's speech for `seconds` at
// kSpeechRate (inverted at the carrier when the condition says so) through
// the radio's band; for noise alone, nothing. Empty without espeak-ng.
inline std::vector<float> Sent(Condition condition, const Voice& voice, double carrierHz,
                               double seconds, std::uint64_t seed) {
  const auto frames = static_cast<std::size_t>(seconds * kSpeechRate);
  if (condition == Condition::kNoise) {
    return std::vector<float>(frames, 0.0F);
  }
  const std::vector<float> said = Espeak(voice);
  if (said.empty()) {
    return {};
  }
  // Each seed starts somewhere else in the sentences.
  std::vector<float> speech = Loop(said, frames, (seed * 7919) % said.size());
  if (condition == Condition::kTwoVoicesSnr10) {
    const Voice& other = std::string(voice.name) == kVoices[1].name ? kVoices[0] : kVoices[1];
    const std::vector<float> reply = Espeak(other);
    if (reply.empty()) {
      return {};
    }
    const std::vector<float> second =
        Loop(reply, frames - frames / 2, (seed * 104729) % reply.size());
    std::copy(second.begin(), second.end(),
              speech.begin() + static_cast<std::ptrdiff_t>(frames / 2));
  }
  return Radio(IsInverted(condition) ? Invert(speech, carrierHz, kSpeechRate) : speech,
               kSpeechRate);
}

// What is heard: the sent sound with white noise at the condition's SNR; for
// noise alone, the radio's hiss with a white floor 10 dB below it.
inline std::vector<short> Received(Condition condition, const std::vector<float>& sent,
                                   std::uint64_t seed) {
  if (condition == Condition::kNoise) {
    return ToPcm(AddNoise(Radio(WhiteNoise(sent.size(), 1.0, seed), kSpeechRate), 10, seed + 1));
  }
  return sent.empty() ? std::vector<short>{} : ToPcm(AddNoise(sent, Snr(condition), seed));
}

inline std::vector<short> Clip(Condition condition, const Voice& voice, double carrierHz,
                               double seconds, std::uint64_t seed) {
  return Received(condition, Sent(condition, voice, carrierHz, seconds, seed), seed);
}

}  // namespace scrambled
