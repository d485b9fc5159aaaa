/*
 * Synthesizes a set of short named sounds from formulas and writes them as mono 16-bit WAV files.
 * A name is looked up in a table of maker functions; the maker fills a buffer of doubles by mixing
 * tones, noise and resonances, and finish scales it, fades its ends and converts it to samples,
 * which writeWav puts behind a header. Noise seeds are fixed, so the result is repeatable. The
 * recording player at the end makes no sound and only keeps the names it was asked to play.
 */
#include "kh/platform/services/sound.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace kh {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Held as a double so that divisions by the rate are not done in integers.
constexpr double kRate = kSoundSampleRate;

using Buffer = std::vector<double>;

// Deterministic white noise in [-1, 1], so every run builds the same sounds.
class Noise {
 public:
  // A zero state would stay zero through every shift and xor, so seed 0 is replaced by 1.
  explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1) {}
  double next() {
    // A 32-bit xorshift step. The state is never zero, so it runs from 1 to 4294967295.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The largest state divides to 2 and gives 1.0; the smallest gives a value just above -1.
    return static_cast<double>(state_) / 2147483647.5 - 1.0;
  }

 private:
  std::uint32_t state_;
};

// A silent buffer lasting ms milliseconds, rounded to whole samples. At a rate of 44100, 40 ms
// would be 1764 samples.
Buffer frames(double ms) { return Buffer(static_cast<size_t>(std::lround(ms * kRate / 1000.0))); }
double timeOf(size_t i) { return static_cast<double>(i) / kRate; }
double sine(double hz, double t) { return std::sin(2 * kPi * hz * t); }
// Falls to about 0.37 of its start after tau seconds, and to about 0.05 after three times that.
double decay(double t, double tau) { return std::exp(-t / tau); }

// Scales the buffer, up or down, so its largest absolute value equals peak. A silent buffer is
// left alone, which avoids dividing by zero.
void normalize(Buffer& b, double peak) {
  double m = 0;
  for (double v : b) m = std::max(m, std::abs(v));
  if (m > 0) {
    for (double& v : b) v *= peak / m;
  }
}

// Adds `part` into `into` starting at sample `at`.
void mixIn(Buffer& into, const Buffer& part, size_t at) {
  // Samples that would land past the end of the target are dropped; the target never grows.
  for (size_t i = 0; i < part.size() && at + i < into.size(); ++i) into[at + i] += part[i];
}

// Two-pole resonator: rings at `hz` with bandwidth `bw` when struck.
class Resonator {
 public:
  Resonator(double hz, double bw) {
    // The pole radius. A narrower bandwidth brings it closer to 1 and makes the ringing last
    // longer; for a positive bandwidth it stays below 1, so the ringing dies out.
    const double r = std::exp(-kPi * bw / kRate);
    a1_ = 2 * r * std::cos(2 * kPi * hz / kRate);
    a2_ = -r * r;
    gain_ = 1 - r;
  }
  // Must be called once for every sample, also with zero input, because the ringing comes from the
  // two previous outputs.
  double step(double x) {
    const double y = gain_ * x + a1_ * y1_ + a2_ * y2_;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double a1_{0}, a2_{0}, gain_{1}, y1_{0}, y2_{0};
};

// Short fades at both ends keep the start and end free of clicks.
std::vector<std::int16_t> finish(Buffer b, double peak) {
  // Scaling comes before the fades, so peak is an upper limit: a sound whose loudest sample lies
  // within a fade ends up quieter.
  normalize(b, peak);
  // Fades of 1 ms in and 8 ms out, cut to the buffer's length if the sound is shorter.
  const size_t in = std::min<size_t>(b.size(), static_cast<size_t>(kRate * 0.001));
  const size_t out = std::min<size_t>(b.size(), static_cast<size_t>(kRate * 0.008));
  // The factor starts at 0, so the first sample becomes exactly 0, as does the last one in the
  // loop below.
  for (size_t i = 0; i < in; ++i) b[i] *= static_cast<double>(i) / static_cast<double>(in);
  for (size_t i = 0; i < out; ++i)
    b[b.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(out);
  std::vector<std::int16_t> s(b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    // Scaling by 32767 maps -1 to -32767 and 1 to 32767, so after the clamp the value always fits
    // in 16 bits.
    s[i] = static_cast<std::int16_t>(std::lround(std::clamp(b[i], -1.0, 1.0) * 32767.0));
  }
  return s;
}

// A click: low-passed noise (the larger `smooth`, up to 1, the brighter)
// over two tones, each part dying away at its own rate `tau` (seconds).
struct Click {
  struct Part {
    double hz;  // 0 for the noise
    double gain;
    double tau;
  };
  double ms;
  std::uint32_t seed;
  double smooth;
  Part noise, tone1, tone2;
  double peak;
};

std::vector<std::int16_t> click(const Click& c) {
  Buffer b = frames(c.ms);
  Noise noise(c.seed);
  double lp = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = timeOf(i);
    // A one-pole low-pass: lp moves the fraction smooth of the way to each new noise value. At 1
    // it would follow the noise unfiltered.
    lp += c.smooth * (noise.next() - lp);
    b[i] = c.noise.gain * lp * decay(t, c.noise.tau) +
           c.tone1.gain * sine(c.tone1.hz, t) * decay(t, c.tone1.tau) +
           c.tone2.gain * sine(c.tone2.hz, t) * decay(t, c.tone2.tau);
  }
  return finish(std::move(b), c.peak);
}

// A soft click: a little filtered noise over two quickly dying tones.
std::vector<std::int16_t> button() {
  // The values follow the field order of Click: 40 ms, seed 7, smoothing 0.25, then noise and two
  // tones as frequency, gain and decay time, and last the peak.
  return click({40, 7, 0.25, {0, 0.5, 0.003}, {1700, 0.5, 0.007}, {900, 0.3, 0.01}, 0.35});
}

// Wood sliding on wood: band-limited noise with a stick-slip ripple, then a
// knock as the drawer stops.
std::vector<std::int16_t> drawer() {
  // The slide fills the first 430 ms, and the 80 ms knock starts at 440 ms and ends exactly at
  // 520.
  Buffer b = frames(520);
  Buffer slide = frames(430);
  Noise noise(11);
  double lp1 = 0, lp1b = 0, lp2 = 0;
  for (size_t i = 0; i < slide.size(); ++i) {
    const double t = timeOf(i);
    const double n = noise.next();
    // Two poles at ~600 Hz less one at ~70 Hz: a dull band, no hiss.
    lp1 += 0.08 * (n - lp1);
    lp1b += 0.08 * (lp1 - lp1b);
    lp2 += 0.01 * (n - lp2);
    // Swells over the first 60 ms and fades over the last 50. The 0.43 is the slide's length in
    // seconds and must change together with it.
    const double env = std::min(1.0, t / 0.06) * std::min(1.0, (0.43 - t) / 0.05);
    // Varies the level between 0.55 and 1. The absolute value doubles 17 Hz to about 34 bumps a
    // second, and the inner 3 Hz sine makes their spacing uneven.
    const double ripple =
        0.55 + 0.45 * std::abs(std::sin(2 * kPi * 17 * t + 2 * std::sin(2 * kPi * 3 * t)));
    slide[i] = (lp1b - lp2) * env * ripple;
  }
  // Sets the slide's level against the knock; finish later rescales the mix as a whole but keeps
  // this balance.
  normalize(slide, 0.45);
  mixIn(b, slide, 0);
  Buffer knock = frames(80);
  for (size_t i = 0; i < knock.size(); ++i) {
    const double t = timeOf(i);
    knock[i] = 0.6 * sine(150, t) * decay(t, 0.025) + 0.35 * sine(95, t) * decay(t, 0.04) +
               0.25 * noise.next() * decay(t, 0.004);
  }
  mixIn(b, knock, static_cast<size_t>(0.44 * kRate));
  return finish(std::move(b), 0.7);
}

// A latch: a light metallic click, then a heavier, lower clack.
std::vector<std::int16_t> unlock() {
  Buffer b = frames(320);
  Noise noise(23);
  // Captures noise by reference, so the second strike continues the sequence and does not repeat
  // the first one's noise.
  auto strike = [&](double pitch, double amp) {
    Buffer c = frames(150);
    for (size_t i = 0; i < c.size(); ++i) {
      const double t = timeOf(i);
      c[i] = amp * (0.6 * noise.next() * decay(t, 0.0012) +
                    0.5 * sine(2300 * pitch, t) * decay(t, 0.018) +
                    0.35 * sine(3720 * pitch, t) * decay(t, 0.012) +
                    0.25 * sine(5150 * pitch, t) * decay(t, 0.008) +
                    0.3 * sine(820 * pitch, t) * decay(t, 0.03));
    }
    return c;
  };
  mixIn(b, strike(1.0, 0.8), 0);
  // Pitch 0.78 lowers every tone, such as 2300 Hz to 1794 Hz. Starting at 150 ms, this strike ends
  // at 300, within the 320 ms buffer.
  mixIn(b, strike(0.78, 1.0), static_cast<size_t>(0.15 * kRate));
  return finish(std::move(b), 0.6);
}

// A short rising blip.
std::vector<std::int16_t> pickup() {
  Buffer b = frames(160);
  double phase = 0;
  const double total = timeOf(b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = timeOf(i);
    // Climbs from 520 Hz towards 1620 Hz, a little faster at the beginning because the exponent is
    // below 1.
    const double hz = 520 + 1100 * std::pow(t / total, 0.8);
    // The phase is summed sample by sample because the frequency keeps changing; computing sin(2 *
    // pi * hz * t) directly would sweep the pitch higher than hz.
    phase += 2 * kPi * hz / kRate;
    b[i] =
        (std::sin(phase) + 0.25 * std::sin(2 * phase)) * std::min(1.0, t / 0.004) * decay(t, 0.07);
  }
  return finish(std::move(b), 0.5);
}

// A low, slightly beating buzz.
std::vector<std::int16_t> wrong() {
  Buffer b = frames(380);
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = timeOf(i);
    double v = 0;
    // Odd harmonics weighted by 1/k, as in a square wave, for two tones at 110 and 116.5 Hz. Their
    // fundamentals differ by 6.5 Hz, which gives the beating.
    for (int k = 1; k <= 11; k += 2) v += (sine(110.0 * k, t) + 0.6 * sine(116.5 * k, t)) / k;
    // Holds full level until 300 ms, then falls in a straight line to zero at 380 ms, the end of
    // the buffer.
    const double env =
        std::min(1.0, t / 0.008) * (t < 0.3 ? 1.0 : std::max(0.0, 1 - (t - 0.3) / 0.08));
    // Moves the level between 0.75 and 1 nine times a second.
    const double tremolo = 1 - 0.25 * (0.5 + 0.5 * sine(9, t));
    b[i] = v * env * tremolo;
  }
  return finish(std::move(b), 0.5);
}

// A hinge creak (irregular pulses through body resonances, speeding up), then
// the low thud of the door.
std::vector<std::int16_t> door() {
  Buffer b = frames(900);
  Buffer creak = frames(620);
  Noise noise(41);
  Resonator r1(310, 80), r2(700, 60), r3(1250, 110);
  double next = 0;
  for (size_t i = 0; i < creak.size(); ++i) {
    const double t = timeOf(i);
    double x = 0;
    // A pulse lasts a single sample; between pulses x stays 0 and only the resonators sound.
    if (t >= next) {
      x = 0.7 + 0.3 * noise.next();
      // The pulse rate grows from 30 to 80 a second over the creak. The gap then varies by up to a
      // quarter either way: at the start, 33.3 ms becomes anything from 25 to 41.7 ms.
      const double rate = 30 + 50 * (t / 0.62);
      next = t + (1.0 / rate) * (1 + 0.25 * noise.next());
    }
    const double env = std::min(1.0, t / 0.05) * std::min(1.0, (0.62 - t) / 0.04);
    creak[i] = (0.5 * r1.step(x) + r2.step(x) + 0.6 * r3.step(x)) * env;
  }
  normalize(creak, 0.45);
  mixIn(b, creak, 0);
  Buffer thud = frames(240);
  double lp = 0;
  for (size_t i = 0; i < thud.size(); ++i) {
    const double t = timeOf(i);
    lp += 0.05 * (noise.next() - lp);
    thud[i] = 0.9 * sine(62, t) * decay(t, 0.07) + 0.5 * sine(41, t) * decay(t, 0.12) +
              2.0 * lp * decay(t, 0.01);
  }
  // The thud starts 40 ms after the 620 ms creak ends, and its 240 ms run to the end of the
  // buffer.
  mixIn(b, thud, static_cast<size_t>(0.66 * kRate));
  return finish(std::move(b), 0.8);
}

// A rising major arpeggio of bell-like notes.
std::vector<std::int16_t> win() {
  Buffer b = frames(760);
  const double notes[] = {523.25, 659.25, 783.99, 1046.5};
  for (int n = 0; n < 4; ++n) {
    // The notes start at 0, 100, 200 and 300 ms. All lie inside the 760 ms buffer, so the unsigned
    // subtraction below cannot wrap.
    const size_t at = static_cast<size_t>(0.1 * n * kRate);
    // The last note rings almost twice as long as the others.
    const double tau = n == 3 ? 0.28 : 0.15;
    Buffer note(b.size() - at);
    for (size_t i = 0; i < note.size(); ++i) {
      const double t = timeOf(i);
      const double f = notes[n];
      note[i] = (sine(f, t) + 0.35 * sine(2 * f, t) + 0.12 * sine(3 * f, t)) *
                std::min(1.0, t / 0.005) * decay(t, tau);
    }
    mixIn(b, note, at);
  }
  return finish(std::move(b), 0.6);
}

// A struck bell: inharmonic partials (hum, prime, tierce, quint, nominal)
// ringing down at their own rates, a little faster for the higher ones.
std::vector<std::int16_t> bell(double nominal, double ms, double peak) {
  Buffer b = frames(ms);
  // Ratios are relative to half of nominal, so that the partial at 2.0 sounds at nominal itself.
  // For 520 Hz the first three partials are 130, 260 and 309.4 Hz.
  const double ratios[] = {0.5, 1.0, 1.19, 1.5, 2.0, 2.61};
  const double gains[] = {0.5, 0.9, 0.55, 0.3, 0.7, 0.25};
  const double taus[] = {0.9, 0.6, 0.45, 0.35, 0.3, 0.18};
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = timeOf(i);
    double v = 0;
    for (int k = 0; k < 6; ++k)
      v += gains[k] * sine(nominal * ratios[k] / 2, t) * decay(t, taus[k]);
    b[i] = v * std::min(1.0, t / 0.002);
  }
  return finish(std::move(b), peak);
}
std::vector<std::int16_t> bigBell() { return bell(520, 900, 0.5); }
std::vector<std::int16_t> smallBell() { return bell(1180, 600, 0.4); }

// A digit wheel turning one notch: a dry tick and a faint wooden knock.
std::vector<std::int16_t> wheelClick() {
  return click({60, 23, 0.5, {0, 0.7, 0.0025}, {2600, 0.35, 0.004}, {420, 0.3, 0.012}, 0.4});
}

// Pairs a name with a function pointer, so a sound is computed only when asked for.
struct SoundDef {
  const char* name;
  std::vector<std::int16_t> (*make)();
};

// Every name isSoundName accepts needs an entry here; without one, writeSoundWav would write a WAV
// with no samples.
const SoundDef kSounds[] = {
    {"Button", button},
    {"Drawer", drawer},
    {"Unlock", unlock},
    {"Pickup", pickup},
    {"Wrong", wrong},
    {"Door", door},
    {"Win", win},
    {"BigBell", bigBell},
    {"SmallBell", smallBell},
    {"WheelClick", wheelClick},
};

// Low byte first, as WAV requires, whatever the byte order of the machine: 0x1234 is written as 34
// 12.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

// Computes the samples afresh on each call. An unknown name gives an empty vector, not an error.
std::vector<std::int16_t> synthesizeSound(const std::string& name) {
  for (const auto& s : kSounds) {
    if (name == s.name) return s.make();
  }
  return {};
}

void writeWav(const std::string& path, const std::vector<std::int16_t>& samples, int sampleRate) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + dataBytes);
  out += "RIFF";
  // The RIFF size leaves out its own 8 bytes of tag and size, hence 36 and not 44. For 1764
  // samples the data is 3528 bytes, this field 3564 and the whole file 3572.
  put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  // Length of the format fields that follow, up to the data tag.
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, static_cast<std::uint32_t>(sampleRate));
  // Bytes per second: one channel at two bytes per sample.
  put32(out, static_cast<std::uint32_t>(sampleRate) * 2);
  put16(out, 2);   // bytes per frame
  put16(out, 16);  // bits per sample
  out += "data";
  put32(out, dataBytes);
  // The cast keeps the bit pattern, so a negative sample is stored in two's complement: -1 becomes
  // FF FF.
  for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error(path + ": cannot open for writing: " + std::strerror(errno));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  // Closed explicitly so that buffered bytes are flushed before the check below; an error during
  // the destructor's close would go unnoticed.
  file.close();
  if (!file) throw std::runtime_error(path + ": write failed");
}

void writeSoundWav(const std::string& name, const std::string& path) {
  // Checked before the file is opened, so an unknown name leaves an existing file at that path
  // untouched.
  if (!isSoundName(name)) throw std::invalid_argument(path + ": unknown sound \"" + name + "\"");
  writeWav(path, synthesizeSound(name));
}

// ---------------------------------------------------------------------------

void RecordingSound::play(const std::string& name) {
  // Unknown names are ignored; known ones are kept in call order, repeats included.
  if (isSoundName(name)) started_.push_back(name);
}

// Returns the names recorded since the last call. The swap leaves started_ empty, so no name is
// returned twice.
std::vector<std::string> RecordingSound::takeStarted() {
  std::vector<std::string> out;
  out.swap(started_);
  return out;
}

}  // namespace kh
