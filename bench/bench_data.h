#pragma once
// A data set kept across benchmark runs, for a fixture that takes long to
// build (a JOBCOST.DAT of 1,000,000 records): the folder
// <tmp>/tavro-bench-<name>, where the name carries the record files' format,
// holds the data files and DATASET, which describes them: the lines the
// benchmark asks for (format, record count, record layout, how the records
// were made), each file's size and checksum, and a checksum of DATASET's own
// lines. A run never uses the folder's files in place: it copies them into
// its own folder, checking each against its checksum on the way, and then
// checks the copy as the program opens it. A data set that fails any of
// this is built again.
//
// It is built in a private folder beside its place and renamed into place in
// one step, so that no program ever sees half a data set and two programs
// building at once do not collide: the second rename fails, and that program
// takes the data set the first one placed. One found wrong is first renamed
// out of the way, in one step too, and only then removed.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.h"

namespace bench {

// FNV-1a over 64-bit words, the bytes after the last whole word of each
// piece one by one: the same bytes fed in the same pieces give the same sum.
class Checksum {
 public:
  void add(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      h_ = (h_ ^ w) * kPrime;
    }
    for (; i < n; ++i) h_ = (h_ ^ static_cast<unsigned char>(p[i])) * kPrime;
  }
  std::string hex() const {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h_));
    return out;
  }

 private:
  static constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

inline std::string checksum_of(const std::string& text) {
  Checksum sum;
  sum.add(text.data(), text.size());
  return sum.hex();
}

struct FileFacts {
  std::uintmax_t bytes = 0;
  std::string checksum;
};

// Reads `from` in pieces of 1 MiB, copying it to `to` unless `to` is empty:
// its size and checksum, or nothing when a file cannot be read or written.
inline std::optional<FileFacts> copy_counting(const std::string& from, const std::string& to) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(from.c_str(), "rb"), std::fclose);
  if (!in) return std::nullopt;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(
      to.empty() ? nullptr : std::fopen(to.c_str(), "wb"), std::fclose);
  if (!to.empty() && !out) return std::nullopt;
  std::vector<char> piece(1 << 20);
  FileFacts facts;
  Checksum sum;
  for (;;) {
    const std::size_t n = std::fread(piece.data(), 1, piece.size(), in.get());
    if (n == 0) break;
    sum.add(piece.data(), n);
    facts.bytes += n;
    if (out && std::fwrite(piece.data(), 1, n, out.get()) != n) return std::nullopt;
  }
  if (std::ferror(in.get())) return std::nullopt;
  if (out && std::fclose(out.release()) != 0) return std::nullopt;
  facts.checksum = sum.hex();
  return facts;
}

class CachedDataSet {
 public:
  // name: the folder's name after "tavro-bench-" (the format in it);
  // description: the lines that say exactly what the data is; files: what
  // build(folder) leaves in the folder it is given.
  CachedDataSet(std::string name, std::vector<std::string> description,
                std::vector<std::string> files, std::function<void(const std::string&)> build)
      : name_(std::move(name)),
        folder_((std::filesystem::temp_directory_path() / ("tavro-bench-" + name_)).string()),
        description_(std::move(description)),
        files_(std::move(files)),
        build_(std::move(build)) {}

  const std::string& folder() const { return folder_; }

  // Copies the data files into dir, each checked against DATASET as it is
  // copied, then asks usable() about the copy; builds the data set first, or
  // again, when it is missing or any of that fails.
  void copy_into(const std::string& dir, const std::function<bool()>& usable) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      struct stat st {};
      const bool there = ::stat(folder_.c_str(), &st) == 0;
      if (there && copied(dir) && usable()) return;
      std::fprintf(stderr, "building the benchmark data set %s ...\n", folder_.c_str());
      build_in_place(there ? st.st_ino : 0);
    }
    throw std::runtime_error("cannot build a usable data set in " + folder_);
  }

 private:
  std::string header() const {
    std::string text = "tavro benchmark data set\n";
    for (const std::string& line : description_) text += line + "\n";
    return text;
  }

  // The files' facts as DATASET gives them, when it says exactly what is
  // asked for and its own checksum is right.
  std::optional<std::map<std::string, FileFacts>> described() const {
    std::ifstream in(folder_ + "/DATASET", std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    const std::size_t sum_at = text.rfind("sum ");
    if (!in || sum_at == std::string::npos) return std::nullopt;
    const std::string body = text.substr(0, sum_at);
    if (text.substr(sum_at) != "sum " + checksum_of(body) + "\n") return std::nullopt;
    const std::string head = header();
    if (body.compare(0, head.size(), head) != 0) return std::nullopt;
    std::istringstream lines(body.substr(head.size()));
    std::map<std::string, FileFacts> facts;
    for (const std::string& file : files_) {
      std::string word, name;
      FileFacts f;
      if (!(lines >> word >> name >> f.bytes >> f.checksum) || word != "file" || name != file)
        return std::nullopt;
      facts[file] = f;
    }
    return facts;
  }

  bool copied(const std::string& dir) const {
    const auto facts = described();
    if (!facts) return false;
    for (const std::string& file : files_) {
      const auto got = copy_counting(folder_ + "/" + file, dir + "/" + file);
      const FileFacts& want = facts->at(file);
      if (!got || got->bytes != want.bytes || got->checksum != want.checksum) return false;
    }
    return true;
  }

  // Builds the data set in a private folder and renames it into place. What
  // is in the place stays when it is another program's new data set;
  // otherwise (it is the one found wrong, inode `rejected`) it goes.
  void build_in_place(ino_t rejected) {
    const std::string built = make_temp_dir(name_ + ".build");
    try {
      build_(built);
      describe(built);
      std::filesystem::permissions(built, std::filesystem::perms(0755));  // mkdtemp made it 0700
      for (int attempt = 0; attempt < 3; ++attempt) {
        if (std::rename(built.c_str(), folder_.c_str()) == 0) return;
        if (errno != ENOTEMPTY && errno != EEXIST)
          throw std::system_error(errno, std::generic_category());
        struct stat st {};
        if (::stat(folder_.c_str(), &st) == 0 && st.st_ino != rejected && described()) {
          std::filesystem::remove_all(built);
          return;
        }
        const std::string aside = make_temp_dir(name_ + ".stale");
        if (std::rename(folder_.c_str(), aside.c_str()) != 0 && errno != ENOENT)
          throw std::system_error(errno, std::generic_category());
        std::filesystem::remove_all(aside);
      }
      throw std::runtime_error("cannot rename the new data set into " + folder_);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove_all(built, ignored);
      throw;
    }
  }

  void describe(const std::string& dir) const {
    std::string text = header();
    for (const std::string& file : files_) {
      const auto facts = copy_counting(dir + "/" + file, "");
      if (!facts) throw std::runtime_error("the data set build left no " + file);
      text += "file " + file + " " + std::to_string(facts->bytes) + " " + facts->checksum + "\n";
    }
    std::ofstream(dir + "/DATASET", std::ios::binary)
        << text << "sum " << checksum_of(text) << "\n";
  }

  std::string name_;
  std::string folder_;
  std::vector<std::string> description_;
  std::vector<std::string> files_;
  std::function<void(const std::string&)> build_;
};

}  // namespace bench
