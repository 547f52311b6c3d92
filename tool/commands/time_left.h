// The time a batch has left, for its progress line.
#pragma once
#include <algorithm>
#include <cstdint>
#include <mutex>

namespace ilbmtool {

// The time left. The largest files go first, and a file costs more than
// its bytes (opening, the module's setup, naming the output): told by the
// bytes done alone, the time left came out two to three times too low
// once the small files were left. Each file's time is fitted as a + b x
// its size, over the files done, and the files left are costed so.
class TimeLeft {
  public:
    void add(std::uint64_t size, double seconds) {
        std::lock_guard<std::mutex> held(lock_);
        const double s = static_cast<double>(size);
        ++n_;
        sum_s_ += s;
        sum_t_ += seconds;
        sum_ss_ += s * s;
        sum_st_ += s * seconds;
    }
    // Negative until a file is done.
    double estimate(double filesLeft, double bytesLeft, double jobs) {
        std::lock_guard<std::mutex> held(lock_);
        if (n_ == 0) return -1;
        const double mean_s = sum_s_ / n_, mean_t = sum_t_ / n_;
        const double spread = sum_ss_ / n_ - mean_s * mean_s;
        double perByte = spread > 1e-9 * mean_s * mean_s && spread > 0 ? (sum_st_ / n_ - mean_s * mean_t) / spread : 0;
        double perFile = mean_t - perByte * mean_s;
        if (perByte < 0 || perFile < 0) {  // noise: one of the two alone
            perByte = perByte < 0 ? 0 : mean_t / std::max(mean_s, 1.0);
            perFile = perByte > 0 ? 0 : mean_t;
        }
        return (perFile * filesLeft + perByte * bytesLeft) / std::max(jobs, 1.0);
    }

  private:
    std::mutex lock_;
    double n_ = 0, sum_s_ = 0, sum_t_ = 0, sum_ss_ = 0, sum_st_ = 0;
};

}  // namespace ilbmtool
