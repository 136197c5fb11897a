#include "core/image/ImageSelection.h"

#include "core/image/FileStream.h"
#include "core/image/VerifyBin.h"

namespace {

// The text after the last separator, or the whole path when it holds none.
std::string windowsFileName(PathSyntax syntax, const std::string& path) {
  const char* separators = "";
  if (syntax == PathSyntax::Windows) separators = "\\/";
  if (syntax == PathSyntax::WindowsDialog) separators = "\\";
  const size_t slash = path.find_last_of(separators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows NSString's lastPathComponent: trailing slashes are ignored and a
// path of slashes alone is "/".
std::string macFileName(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? std::string() : std::string("/");
  const size_t slash = path.find_last_of('/', end);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

// The file as the front-end opened it, or opened here by its name.
class ImageFile {
 public:
  ImageFile(const std::string& path, FILE* opened) : file_(opened) {
    if (file_ == nullptr) {
      owned_.reset(openFileUtf8(path, "rb"));
      file_ = owned_.get();
    }
  }
  FILE* get() const { return file_; }

  // The file's length, or -1 when it is not open or not a regular file.
  int64_t length() const { return file_ == nullptr ? -1 : regularFileLength(file_); }

 private:
  FileHandle owned_;
  FILE* file_;
};

// A file whose length alone refuses it is not read: an image of gigabytes
// would otherwise be held in memory only to be told it has the wrong size.
// An empty file goes on to the load, which refuses it as before.
bool refusedBySize(const ImageFile& file, const UpdaterConfig& config, IUpdaterWindow& window) {
  const int64_t length = file.length();
  return length > 0 && !verifyBinSize(length, config, window);
}

void selectOnWindows(PathSyntax syntax, const std::string& path, FILE* opened, const UpdaterConfig& config, bool debug,
                     CBinBuffer& image, bool& isVerifyed, IUpdaterWindow& window) {
  window.showLog("Open " + windowsFileName(syntax, path));
  window.setPathText(path);
  window.setUpdateEnabled(false);
  image.Free();
  const ImageFile file(path, opened);
  if (refusedBySize(file, config, window)) {
    isVerifyed = false;
    return;
  }
  if (file.get() == nullptr || !image.Load(file.get())) {
    window.messageBox("Can't open file");
    return;
  }
  isVerifyed = verifyBin(image, config, debug, Platform::Windows, window);
}

void selectOnMac(const std::string& path, FILE* opened, const UpdaterConfig& config, bool debug,
                 CBinBuffer& image, bool& isVerifyed, IUpdaterWindow& window) {
  window.showLog("Open " + macFileName(path));
  window.setPathText(path);
  image.Free();
  const ImageFile file(path, opened);
  bool passed = false;
  if (refusedBySize(file, config, window)) {
    passed = false;
  } else if (file.get() == nullptr || !image.Load(file.get())) {
    const std::string reason = "Cna't load " + path;
    window.systemLog(reason);
    window.alert("Can't open bin file", reason);
    window.setUpdateEnabled(false);
    return;
  } else {
    passed = verifyBin(image, config, debug, Platform::Mac, window);
  }
  if (!passed) window.alert("Bin file error", "Bin is damaged!");
  window.setUpdateEnabled(false);
  isVerifyed = passed;
}

}  // namespace

void selectImage(Platform platform, PathSyntax syntax, const std::string& path, FILE* file,
                 const UpdaterConfig& config, bool debug, CBinBuffer& image, bool& isVerifyed,
                 IUpdaterWindow& window) {
  if (platform == Platform::Windows) {
    selectOnWindows(syntax, path, file, config, debug, image, isVerifyed, window);
  } else {
    selectOnMac(path, file, config, debug, image, isVerifyed, window);
  }
}

void selectImage(Platform platform, const std::string& path, const UpdaterConfig& config,
                 bool debug, CBinBuffer& image, bool& isVerifyed, IUpdaterWindow& window) {
  const PathSyntax syntax = platform == Platform::Windows ? PathSyntax::WindowsDialog : PathSyntax::Posix;
  selectImage(platform, syntax, path, nullptr, config, debug, image, isVerifyed, window);
}
