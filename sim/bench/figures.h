// Distributions and the lines the benchmark and stress programs print for the scripts that write
// docs/PERFORMANCE.md and docs/RELIABILITY.md: one line per figure,
//   figure<TAB>name<TAB>key=value<TAB>key=value...
// Everything else they print is for people.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tessel::bench {

struct Distribution {
  std::size_t count = 0;
  double min = 0, median = 0, p90 = 0, p99 = 0, max = 0, mean = 0;
};

// Nearest-rank percentiles: p99 of 2000 samples is the 1980th smallest.
inline Distribution Summarize(std::vector<double> samples) {
  Distribution d;
  d.count = samples.size();
  if (samples.empty()) return d;
  std::sort(samples.begin(), samples.end());
  const auto rank = [&](double p) {
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(index, 1, samples.size()) - 1];
  };
  d.min = samples.front();
  d.median = rank(0.5);
  d.p90 = rank(0.9);
  d.p99 = rank(0.99);
  d.max = samples.back();
  double sum = 0;
  for (const double s : samples) sum += s;
  d.mean = sum / static_cast<double>(samples.size());
  return d;
}

class Figure {
 public:
  explicit Figure(std::string name) : m_line("figure\t" + std::move(name)) {}
  Figure& Add(const std::string& key, const std::string& value) {
    m_line += "\t" + key + "=" + value;
    return *this;
  }
  Figure& Add(const std::string& key, double value, int decimals = 3) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return Add(key, std::string(text));
  }
  Figure& Add(const std::string& key, long long value) { return Add(key, std::to_string(value)); }
  Figure& Add(const std::string& key, std::size_t value) { return Add(key, std::to_string(value)); }
  // The distribution's fields with the key as prefix (key_median, key_p99, ...).
  Figure& Add(const std::string& key, const Distribution& d, int decimals = 1) {
    Add(key + "_n", d.count);
    Add(key + "_min", d.min, decimals);
    Add(key + "_median", d.median, decimals);
    Add(key + "_p90", d.p90, decimals);
    Add(key + "_p99", d.p99, decimals);
    Add(key + "_max", d.max, decimals);
    return Add(key + "_mean", d.mean, decimals);
  }
  void Print() const {
    std::printf("%s\n", m_line.c_str());
    std::fflush(stdout);
  }

 private:
  std::string m_line;
};

}  // namespace tessel::bench
