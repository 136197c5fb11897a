#include "ImageSelection.h"

#include "FileStream.h"
#include "VerifyBin.h"

namespace {

// The Windows dialog hands over backslash paths; a path without one is
// taken whole.
std::string windowsFileName(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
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

void selectOnWindows(const std::string& path, const UpdaterConfig& config, bool debug,
                     CBinBuffer& image, bool& isVerifyed, IUpdaterWindow& window) {
  window.showLog("Open " + windowsFileName(path));
  window.setPathText(path);
  window.setUpdateEnabled(false);
  image.Free();
  bool loaded = false;
  {
    FileHandle file(openFileUtf8(path, "rb"));
    loaded = file && image.Load(file.get());
  }
  if (!loaded) {
    window.messageBox("Can't open file");
    return;
  }
  isVerifyed = verifyBin(image, config, debug, Platform::Windows, window);
}

void selectOnMac(const std::string& path, const UpdaterConfig& config, bool debug,
                 CBinBuffer& image, bool& isVerifyed, IUpdaterWindow& window) {
  window.showLog("Open " + macFileName(path));
  window.setPathText(path);
  if (!image.LoadFile(path)) {
    const std::string reason = "Cna't load " + path;
    window.systemLog(reason);
    window.alert("Can't open bin file", reason);
    window.setUpdateEnabled(false);
    return;
  }
  const bool passed = verifyBin(image, config, debug, Platform::Mac, window);
  if (!passed) window.alert("Bin file error", "Bin is damaged!");
  window.setUpdateEnabled(false);
  isVerifyed = passed;
}

}  // namespace

void selectImage(Platform platform, const std::string& path, const UpdaterConfig& config,
                 bool debug, CBinBuffer& image, bool& isVerifyed, IUpdaterWindow& window) {
  if (platform == Platform::Windows) {
    selectOnWindows(path, config, debug, image, isVerifyed, window);
  } else {
    selectOnMac(path, config, debug, image, isVerifyed, window);
  }
}
