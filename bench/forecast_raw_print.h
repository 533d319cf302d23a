#pragma once
// The printed report of forecast_raw.h's loop, written by hand: pages of 66
// lines (the header's six, 58 body lines, the padding and the footer's two),
// CR/LF line ends as the printer takes them, each body line at its full
// width of 78. Per job its "Job No." line, a line per job cost record, one
// per cost type and one for the job with a blank line after it; the four
// figures (estimate, actual, at completion, variance) in the picture
// 9999999.99- and the totals as sums of the figures as printed, through the
// platform's picture writer. Appended to its file under flock, as the
// printer spool is. The texts go as the records hold them, in CP437.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "forecast_raw.h"
#include "platform/picture/picture.h"

namespace raw::forecast {

// A file the report is appended to under an exclusive flock, its bytes
// written whenever the buffer holds a chunk.
class AppendedFile {
 public:
  explicit AppendedFile(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot append to " + path);
  }
  ~AppendedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  AppendedFile(const AppendedFile&) = delete;
  AppendedFile& operator=(const AppendedFile&) = delete;

  void drain(std::string& buffer, bool all = false) {
    if (buffer.size() < 64 * 1024 && !all) return;
    for (std::size_t at = 0; at < buffer.size();) {
      const ssize_t n = ::write(fd_, buffer.data() + at, buffer.size() - at);
      if (n <= 0) throw std::runtime_error("cannot write " + path_);
      at += static_cast<std::size_t>(n);
    }
    buffer.clear();
  }
  void commit() {
    if (::close(fd_) != 0) throw std::runtime_error("cannot close " + path_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_;
};

class PrintWriter {
 public:
  // The report begins with a CR, before its first page's header.
  explicit PrintWriter(std::string& out) : out_(out) {
    out_ += '\r';
    header();
  }

  void line(const Line& l) {
    if (!open_) {
      body(1);
      std::string& at = open_line();
      put(at, 2, "Job No.");
      put(at, 10, cp437_of().convert(l.job, text_).substr(0, 5));
      close_line();
      open_ = true;
    }
    switch (l.kind) {
      case Kind::Item:
        item(l);
        return;
      case Kind::TypeTotal:
        total(1, "Total of type " + std::string(cp437_of().convert(l.type, text_)),
              sums_of(l.type));
        return;
      case Kind::JobTotal:
        total(2, "Total of job " + std::string(cp437_of().convert(l.job, text_)), job_sum_);
        types_.clear();
        job_sum_ = Four{0.0, 0.0, 0.0, 0.0};
        open_ = false;
        return;
    }
  }

  void finish() { footer(); }

 private:
  using Four = std::array<Figure, 4>;
  static constexpr int kWidth = 78, kBodyLines = 58;
  static constexpr int kColumns[] = {31, 43, 55, 67};

  static const picture::Picture& amount() {
    static const picture::Picture p = picture::Picture::numeric(7, 2, true);
    return p;
  }

  // The line being written: its 78 blanks, to be filled at columns from 1.
  std::string& open_line() {
    line_.assign(kWidth, ' ');
    return line_;
  }
  static void put(std::string& line, int column, std::string_view text) {
    line.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  }
  void close_line(bool blank_after = false) {
    out_ += line_;
    out_ += blank_after ? "\n\n\r\r" : "\n\r\r";
  }

  // A page break first when `lines` more would pass the page's body.
  void body(int lines) {
    if (body_lines_ + lines > kBodyLines) {
      footer();
      header();
    }
    body_lines_ += lines;
  }

  void header() {
    char date[48];
    std::snprintf(date, sizeof date, "%2d/%02d/%02d", today_.tm_mon + 1, today_.tm_mday,
                  today_.tm_year % 100);
    out_ += "\n\n\r";
    std::string& three = open_line();
    put(three, 33, "COST FORECAST");
    put(three, 71, date);
    out_ += three;
    out_ += "\n\n\r";
    std::string five(kWidth, ' ');
    put(five, 2, "ITEM SUB T DESCRIPTION");
    put(five, 33, "ESTIMATE");
    put(five, 47, "ACTUAL");
    put(five, 57, "FORECAST");
    put(five, 69, "VARIANCE");
    out_ += five;
    out_ += "\n\r";
    std::string six(kWidth, ' ');
    six.replace(1, 77, 77, '=');
    out_ += six;
    out_ += "\n\r\r";
    body_lines_ = 0;
  }

  void footer() {
    out_ += '\r';
    out_.append(static_cast<std::size_t>(std::max(0, kBodyLines - body_lines_)), '\n');
    out_ += "\n\n\r\r";
  }

  void figures(std::string& line, const Four& f) {
    for (std::size_t i = 0; i < 4; ++i)
      if (f[i]) put(line, kColumns[i], picture::format(amount(), *f[i]));
    if (f[3] && *f[3] < 0) put(line, 78, "*");
  }

  static void add(Four& sum, const Four& item) {
    for (std::size_t i = 0; i < 4; ++i)
      sum[i] = sum[i] && item[i] ? Figure(*sum[i] + *item[i]) : std::nullopt;
  }

  Four sums_of(std::string_view type) const {
    for (const auto& [t, sum] : types_)
      if (t == type) return sum;
    return Four{};
  }

  void item(const Line& l) {
    Four printed{l.bac, l.ac, l.eac, l.vac};
    for (Figure& x : printed)
      if (x) x = picture::round_to(amount(), *x);
    body(1);
    std::string& at = open_line();
    put(at, 2, picture::format(picture::Picture::numeric(3, 0), l.item));
    put(at, 6, picture::format(picture::Picture::numeric(3, 0), l.sub));
    put(at, 10, cp437_of().convert(l.type, text_).substr(0, 1));
    put(at, 12, cp437_of().convert(l.descr, text_).substr(0, 18));
    figures(at, printed);
    close_line();
    bool found = false;
    for (auto& [t, sum] : types_)
      if (t == l.type) {
        add(sum, printed);
        found = true;
      }
    if (!found) types_.push_back({std::string(l.type), printed});
    add(job_sum_, printed);
  }

  void total(int lines, const std::string& label, const Four& sum) {
    body(lines);
    std::string& at = open_line();
    put(at, 4, std::string_view(label).substr(0, 20));
    figures(at, sum);
    close_line(lines == 2);
  }

  static std::tm local_today() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
  }

  std::string& out_;
  const std::tm today_ = local_today();
  int body_lines_ = 0;
  bool open_ = false;
  std::string line_, text_;
  std::vector<std::pair<std::string, Four>> types_;  // the open job's, as printed
  Four job_sum_{0.0, 0.0, 0.0, 0.0};
};

}  // namespace raw::forecast
