#include "mac/app/BundleFile.h"

#include <cstdio>
#include <memory>

namespace {
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
}  // namespace

bool readWholeFile(const std::string& path, std::string& bytes) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long length = std::ftell(file.get());
  if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
  std::string content(static_cast<size_t>(length), '\0');
  // A file that shrank meanwhile yields what was there; never bytes that
  // were not read.
  content.resize(std::fread(&content[0], 1, content.size(), file.get()));
  bytes.swap(content);
  return true;
}
