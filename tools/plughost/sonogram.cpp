// sonogram.cpp — the page's spectrograms: a sound file's level over time
// and frequency (short-time Fourier transform, log-spaced frequency rows),
// dry beside processed on one colour scale, drawn with gnuplot.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>

#include "commands.h"
#include "output_file.h"
#include "page.h"
#include "session.h"

namespace plughost {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr size_t kWindow = 2048;       // frames per transform (46 ms at 44.1 kHz)
// Columns are centred every 20 ms, at (c + 0.5) × kColumnSeconds; a 3-second sound gives 150
// columns.
constexpr double kColumnSeconds = 0.02;
constexpr double kLowestHz = 40, kHighestHz = 16000;
constexpr int kRows = 110;             // log-spaced frequency rows
constexpr double kFloorDb = -100;      // the colour scale's bottom, dBFS

// The channel-averaged samples of a file, with the file's own rate.
struct MonoSound {
  std::vector<float> Samples;
  unsigned Rate = 0;
};

// Reads every frame through libsndfile as interleaved floats, then averages the channels of each
// frame into one sample. A short read keeps only the frames actually read, and a negative count
// gives an empty sound. An open error carries libsndfile's message.
MonoSound ReadMono(const std::string &path) {
  SF_INFO info = {};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw Failure("cannot read " + path + ": " + sf_strerror(nullptr));
  // The buffer is frames × channels, because sf_readf_float fills whole interleaved frames.
  std::vector<float> frames(static_cast<size_t>(info.frames) * info.channels);
  const sf_count_t read = sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  MonoSound sound;
  sound.Rate = static_cast<unsigned>(info.samplerate);
  sound.Samples.resize(static_cast<size_t>(std::max<sf_count_t>(read, 0)));
  for (size_t n = 0; n < sound.Samples.size(); ++n) {
    double sum = 0;
    for (int c = 0; c < info.channels; ++c) sum += frames[n * info.channels + c];
    sound.Samples[n] = static_cast<float>(sum / info.channels);
  }
  return sound;
}

// In-place radix-2 transform; the size is a power of two.
void Transform(std::vector<std::complex<double>> &x) {
  const size_t n = x.size();
  // Bit-reversal reordering. j is the bit-reversed index of i, advanced by adding one from the top
  // bit down; i < j swaps each pair once. For example, n = 8 and i = 1 give j = 4.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  // Each pass merges transforms of length/2 into transforms of length, with twiddle w =
  // e^(-2πik/length).
  for (size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * kPi / length);
    for (size_t start = 0; start < n; start += length) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < length / 2; ++k, w *= step) {
        const std::complex<double> a = x[start + k], b = x[start + k + length / 2] * w;
        x[start + k] = a + b;
        x[start + k + length / 2] = a - b;
      }
    }
  }
}

// The level of each row of one column, dBFS: a full-scale sine reads 0.
std::vector<double> Column(const MonoSound &sound, size_t centre) {
  // The window is centred on `centre`; samples before the start or past the end read as zero.
  std::vector<std::complex<double>> x(kWindow);
  for (size_t i = 0; i < kWindow; ++i) {
    const long at = static_cast<long>(centre) - static_cast<long>(kWindow / 2) + static_cast<long>(i);
    const double sample = at >= 0 && static_cast<size_t>(at) < sound.Samples.size() ? sound.Samples[at] : 0.0;
    x[i] = sample * 0.5 * (1 - std::cos(2 * kPi * i / kWindow));  // Hann window
  }
  Transform(x);
  const double binHz = static_cast<double>(sound.Rate) / kWindow;
  // A sine of amplitude A peaks at A·N/2 in the bin, and the Hann window's average of one half
  // halves that again.
  const double fullScale = kWindow / 4.0;  // |X| of a full-scale sine under the window
  auto levelAt = [&](double hz) {          // between bins: linear in frequency
    // The clamp to kWindow/2 − 1 keeps low + 1 at most the Nyquist bin, inside x.
    const double bin = std::min(hz / binHz, kWindow / 2 - 1.0);
    const size_t low = static_cast<size_t>(bin);
    const double t = bin - low;
    return std::abs(x[low]) * (1 - t) + std::abs(x[low + 1]) * t;
  };
  std::vector<double> rows(kRows);
  // Rows have equal frequency ratios. log10(16000/40) ≈ 2.602, and divided by 110 that is ≈ 0.0237
  // decades, so each row is about 5.6% wider than the one below.
  const double step = std::log10(kHighestHz / kLowestHz) / kRows;
  for (int r = 0; r < kRows; ++r) {
    const double lowHz = kLowestHz * std::pow(10.0, r * step), highHz = lowHz * std::pow(10.0, step);
    // A row takes the loudest of its interpolated centre value and any bin inside it. At 44.1 kHz
    // bins are 21.5 Hz apart, so the lowest row (40–42.2 Hz) holds no bin and uses interpolation
    // alone.
    double level = levelAt(std::sqrt(lowHz * highHz));
    for (size_t b = static_cast<size_t>(std::ceil(lowHz / binHz)); b * binHz < highHz && b < kWindow / 2; ++b)
      level = std::max(level, std::abs(x[b]));
    // The 1e-12 keeps log10 away from zero, and anything quieter than kFloorDb is raised to it.
    rows[r] = std::max(kFloorDb, 20 * std::log10(std::max(level / fullScale, 1e-12)));
  }
  return rows;
}

// One data block: "seconds log10(Hz) dBFS" per row, a blank line after each column.
void WriteBlock(std::ostream &table, const MonoSound &sound, double seconds) {
  const double step = std::log10(kHighestHz / kLowestHz) / kRows;
  // Rounds up, so 2.51 s gives 126 columns. A sound shorter than `seconds` fills its tail columns
  // from padded zeros, which read as the floor.
  const size_t columns = static_cast<size_t>(std::ceil(seconds / kColumnSeconds));
  for (size_t c = 0; c < columns; ++c) {
    const double t = (c + 0.5) * kColumnSeconds;
    const std::vector<double> rows = Column(sound, static_cast<size_t>(t * sound.Rate));
    for (int r = 0; r < kRows; ++r)
      table << t << ' ' << std::log10(kLowestHz) + (r + 0.5) * step << ' ' << rows[r] << '\n';
    table << '\n';
  }
  table << "\n\n";  // ends the block (gnuplot's index)
}

}  // namespace

void DrawSpectrograms(const std::string &dryFile, const std::string &processedFile, const std::string &png) {
  const MonoSound dry = ReadMono(dryFile), processed = ReadMono(processedFile);
  // Both blocks use the longer sound's duration, so the two panels share one time axis.
  const double seconds = std::max(static_cast<double>(dry.Samples.size()) / dry.Rate,
                                  static_cast<double>(processed.Samples.size()) / processed.Rate);
  std::ostringstream dryTable, processedTable;  // reach gnuplot inline, as data
  dryTable << std::setprecision(5) << "# seconds log10_Hz dBFS\n";
  processedTable << std::setprecision(5) << "# seconds log10_Hz dBFS\n";
  WriteBlock(dryTable, dry, seconds);
  WriteBlock(processedTable, processed, seconds);
  std::ostringstream script;
  script << GnuplotData("dry", dryTable.str()) << GnuplotData("processed", processedTable.str())
         << "set terminal pngcairo size " << kSpectrogramWidth << ',' << kSpectrogramHeight << " font 'sans,10'\n"
         << "set multiplot layout 1,2\n"
         << "set palette defined (0 'black', 1 '#2c115f', 2 '#721f81', 3 '#b73779', 4 '#f1605d', 5 '#feb078', "
            "6 '#fcfdbf')\n"
         << "set cbrange [" << kFloorDb << ":0]\nset cblabel 'dBFS'\n"
         << "set xrange [0:" << seconds << "]\nset yrange [" << std::log10(kLowestHz) << ':'
         << std::log10(kHighestHz) << "]\n"
         << "set ytics ('50' log10(50), '100' 2, '200' log10(200), '500' log10(500), '1k' 3, '2k' log10(2000), "
            "'5k' log10(5000), '10k' 4)\n"
         << "set xlabel 'time (s)'\nset ylabel 'frequency (Hz)'\nset tics out\n"
         << "set title 'dry'\nunset colorbox\nplot $dry using 1:2:3 with image notitle\n"
         << "set title 'processed'\nset colorbox\nunset ylabel\nplot $processed"
         << " using 1:2:3 with image notitle\nunset multiplot\n";
  // The rendered PNG comes back as bytes and is written through OutputFile, which Commit
  // completes.
  const std::string image = RunGnuplot(script.str(), png);
  OutputFile picture(png);
  picture.Write(image.data(), image.size());
  picture.Commit();
}

}  // namespace plughost
