/*
 * Runs selectImage on real files in a temporary folder and compares everything the window was
 * told, in order, with the sequence expected for the platform. A recording window collects the
 * calls as text, while the image buffer and the verified flag go in with earlier values so that
 * their change or survival shows. Further tests settle which file is read when an open handle and
 * a name disagree, and how the logged name is cut from the path under each platform and path
 * syntax.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/image/BinBuffer.h"
#include "core/image/FileStream.h"
#include "core/image/ImageSelection.h"
#include "tests/image/ImageFixture.h"
#include "tests/image/TempDir.h"
#include "tests/support/RecordingWindow.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Events = std::vector<std::string>;

// Huge: 3 GiB, Huger: 5 GiB, both sparse; read whole they would take
// gigabytes of memory.
enum class FileKind { Good, Damaged, Missing, Empty, Directory, Huge, Huger };

// events is the full sequence, and its order differs by platform: on Windows Update is switched
// off before the file is verified, on Mac it is the last step. verifiedAfter repeats
// verifiedBefore where the file is empty or cannot be opened; once verification runs, its verdict
// replaces the flag.
struct SelectionCase {
  const char* name;
  Platform platform;
  FileKind kind;
  std::string fileName;
  bool debug;
  bool verifiedBefore;
  // "{path}" stands for the full path. The test's paths hold no backslash,
  // so on Windows the logged name is the whole path.
  Events events;
  bool verifiedAfter;
};

// Fills the path into an expected event. The search resumes behind the inserted text, so a path
// that itself held the marker would not be replaced again and again.
std::string replacePath(std::string event, const std::string& path) {
  const std::string marker = "{path}";
  for (size_t at = event.find(marker); at != std::string::npos; at = event.find(marker, at + path.size())) {
    event.replace(at, marker.size(), path);
  }
  return event;
}

// Every case starts from an earlier image that had enabled Update after a
// Connect; a chosen file must always leave Update disabled.
TEST(ImageSelectionTest, EachPlatformReportsTheOutcomeInItsOwnOrder) {
  // The damaged file differs from the good one in byte 0, 01 instead of 00, which raises the sum
  // of section 0 from the stored 0x0136 to 0x0137. In the error line the first number is the
  // stored checksum and the second the computed sum. Names with percent signs must come out
  // unchanged, which they would not if they were used as a format string.
  const SelectionCase cases[] = {
      {"windows good file", Platform::Windows, FileKind::Good, "good.bin", false, false,
       {"log: Open {path}", "path: {path}", "update: off", "log: Verify bin file", "log: Bin verify passed"},
       true},
      {"windows good file in debug mode", Platform::Windows, FileKind::Good, "good.bin", true, false,
       {"log: Open {path}", "path: {path}", "update: off", "log: Verify bin file",
        "log: Bin version : 03.1F", "log: Bin verify passed"},
       true},
      {"windows damaged file", Platform::Windows, FileKind::Damaged, "bad.bin", false, true,
       {"log: Open {path}", "path: {path}", "update: off", "log: Verify bin file",
        "log: Error : Section 0 Checksum error, requeset 0x0136, bin file is 0x0137"},
       false},
      {"windows missing file", Platform::Windows, FileKind::Missing, "missing.bin", false, true,
       {"log: Open {path}", "path: {path}", "update: off", "box: Can't open file"}, true},
      {"windows empty file", Platform::Windows, FileKind::Empty, "empty.bin", false, false,
       {"log: Open {path}", "path: {path}", "update: off", "box: Can't open file"}, false},
      {"windows directory", Platform::Windows, FileKind::Directory, "folder.bin", false, true,
       {"log: Open {path}", "path: {path}", "update: off", "box: Can't open file"}, true},
      {"windows file of 3 GiB, refused unread", Platform::Windows, FileKind::Huge, "huge.bin", false, true,
       {"log: Open {path}", "path: {path}", "update: off", "log: Verify bin file",
        "log: Error : Bin size error, requeset 0x000040, bin file is 0xc0000000"},
       false},
      {"windows file of 5 GiB, its size in full", Platform::Windows, FileKind::Huger, "huger.bin", false,
       true,
       {"log: Open {path}", "path: {path}", "update: off", "log: Verify bin file",
        "log: Error : Bin size error, requeset 0x000040, bin file is 0x140000000"},
       false},
      {"windows percent in the name", Platform::Windows, FileKind::Missing, "100%s%n%d.bin", false, true,
       {"log: Open {path}", "path: {path}", "update: off", "box: Can't open file"}, true},

      {"mac good file", Platform::Mac, FileKind::Good, "good.bin", false, false,
       {"log: Open good.bin", "path: {path}", "log: Verify bin file", "log: Bin verify passed", "update: off"},
       true},
      {"mac good file in debug mode", Platform::Mac, FileKind::Good, "good.bin", true, false,
       {"log: Open good.bin", "path: {path}", "log: Verify bin file", "log: Bin version : 03-1f",
        "log: Bin verify passed", "update: off"},
       true},
      {"mac damaged file", Platform::Mac, FileKind::Damaged, "bad.bin", false, true,
       {"log: Open bad.bin", "path: {path}", "log: Verify bin file",
        "log: Error : Section 0 Checksum error, requeset 0x0136, bin file is 0x0137",
        "alert: Bin file error | Bin is damaged!", "update: off"},
       false},
      {"mac missing file", Platform::Mac, FileKind::Missing, "missing.bin", false, true,
       {"log: Open missing.bin", "path: {path}", "syslog: Cna't load {path}",
        "alert: Can't open bin file | Cna't load {path}", "update: off"},
       true},
      {"mac empty file", Platform::Mac, FileKind::Empty, "empty.bin", false, false,
       {"log: Open empty.bin", "path: {path}", "syslog: Cna't load {path}",
        "alert: Can't open bin file | Cna't load {path}", "update: off"},
       false},
      {"mac directory", Platform::Mac, FileKind::Directory, "folder.bin", false, true,
       {"log: Open folder.bin", "path: {path}", "syslog: Cna't load {path}",
        "alert: Can't open bin file | Cna't load {path}", "update: off"},
       true},
      {"mac file of 3 GiB, refused unread", Platform::Mac, FileKind::Huge, "huge.bin", false, true,
       {"log: Open huge.bin", "path: {path}", "log: Verify bin file",
        "log: Error : Bin size error, requeset 0x000040, bin file is 0xc0000000",
        "alert: Bin file error | Bin is damaged!", "update: off"},
       false},
      {"mac percent in the path", Platform::Mac, FileKind::Missing, "100%@%s%n.bin", false, true,
       {"log: Open 100%@%s%n.bin", "path: {path}", "syslog: Cna't load {path}",
        "alert: Can't open bin file | Cna't load {path}", "update: off"},
       true},
  };
  const UpdaterConfig config = twoSectionConfig();
  const Bytes good = twoSectionImage(config);
  Bytes damaged = good;
  damaged[0x00] = 0x01;
  // As long as a valid image but with other content, so an image left over from before cannot pass
  // for a newly read one.
  const Bytes earlier(0x40, 0xEE);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The path is formed before anything is created, so the missing file has one too.
    std::string path = dir.path(c.fileName);
    switch (c.kind) {
      case FileKind::Good: dir.write(c.fileName, good); break;
      case FileKind::Damaged: dir.write(c.fileName, damaged); break;
      case FileKind::Empty: dir.write(c.fileName, {}); break;
      case FileKind::Directory: dir.makeDirectory(c.fileName); break;
      // Growing an empty file with resize_file sets its size without writing the content. 3ull <<
      // 30 is 0xC0000000, above the signed 32-bit range, and 5ull << 30 is 0x140000000, above the
      // unsigned one, so a size cut to 32 bits would show in the error line.
      case FileKind::Huge: std::filesystem::resize_file(dir.write(c.fileName, {}), 3ull << 30); break;
      case FileKind::Huger: std::filesystem::resize_file(dir.write(c.fileName, {}), 5ull << 30); break;
      case FileKind::Missing: break;
    }
    CBinBuffer image = bufferOf(earlier);
    bool isVerifyed = c.verifiedBefore;
    RecordingWindow window;
    // Update starts enabled, so the updateEnabled check below fails unless selectImage switches it
    // off. The expected events hold no entry for this call.
    window.setInitialUpdateEnabled(true);

    selectImage(c.platform, path, config, c.debug, image, isVerifyed, window);

    Events expected;
    for (const auto& event : c.events) expected.push_back(replacePath(event, path));
    EXPECT_EQ(window.events(), expected);
    EXPECT_FALSE(window.updateEnabled());
    EXPECT_EQ(isVerifyed, c.verifiedAfter);
    // A damaged image is still loaded and stays in the buffer; a file that was refused by its size
    // or could not be read leaves the buffer empty.
    switch (c.kind) {
      case FileKind::Good: EXPECT_EQ(bytesOf(image), good); break;
      case FileKind::Damaged: EXPECT_EQ(bytesOf(image), damaged); break;
      default: EXPECT_TRUE(isEmpty(image)) << "the earlier image must be gone"; break;
    }
  }
}

// A front-end that checked the file it opened reads that same file, even
// when the name now leads to another one (here: from the start).
TEST(ImageSelectionTest, AnOpenedFileIsReadThroughItsHandleNotItsName) {
  const UpdaterConfig config = twoSectionConfig();
  const Bytes good = twoSectionImage(config);
  Bytes damaged = good;
  damaged[0x00] = 0x01;
  for (Platform platform : {Platform::Windows, Platform::Mac}) {
    for (bool passOpened : {true, false}) {
      SCOPED_TRACE(passOpened ? "opened by the front-end" : "opened by name");
      TempDir dir;
      // opened is declared after dir, so it is destroyed before the folder is removed.
      FileHandle opened(openFileUtf8(dir.write("checked.bin", good), "rb"));
      ASSERT_TRUE(opened);
      // The name passed to selectImage leads to damaged content while the handle leads to good
      // content, so the verdict tells which of the two was read.
      const std::string path = dir.write("fw.bin", damaged);

      CBinBuffer image;
      bool isVerifyed = false;
      RecordingWindow window;
      // A null handle makes selectImage open the file by its name.
      selectImage(platform, PathSyntax::Posix, path, passOpened ? opened.get() : nullptr, config, false,
                  image, isVerifyed, window);
      EXPECT_EQ(isVerifyed, passOpened);
      EXPECT_EQ(bytesOf(image), passOpened ? good : damaged);
    }
  }
}

TEST(ImageSelectionTest, TheLoggedNameIsTheLastPathComponentOfEachPlatform) {
  const struct {
    Platform platform;
    std::string path;
    std::string name;
  } cases[] = {
      {Platform::Windows, "C:\\Users\\me\\fw\\image.bin", "image.bin"},
      {Platform::Windows, "image.bin", "image.bin"},
      {Platform::Windows, "/no/backslash/image.bin", "/no/backslash/image.bin"},
      {Platform::Windows, "C:\\fw\\", ""},
      {Platform::Mac, "/Users/me/fw/image.bin", "image.bin"},
      {Platform::Mac, "image.bin", "image.bin"},
      {Platform::Mac, "/Users/me/fw/", "fw"},
      {Platform::Mac, "C:\\fw\\image.bin", "C:\\fw\\image.bin"},
      {Platform::Mac, "/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    CBinBuffer image;
    bool isVerifyed = false;
    RecordingWindow window;
    selectImage(c.platform, c.path, UpdaterConfig(), false, image, isVerifyed, window);
    // front() on an empty list is undefined, so the test stops here if nothing was logged.
    ASSERT_FALSE(window.logLines().empty());
    EXPECT_EQ(window.logLines().front(), "Open " + c.name);
  }
}

// A program that takes typed paths says how they separate their folders: on
// Windows at '\\' and '/' alike, elsewhere a backslash belongs to the name
// and the Windows texts show the path as it was given.
TEST(ImageSelectionTest, TheWindowsTextsCutATypedPathAtTheSeparatorsOfItsSystem) {
  // The WindowsDialog syntax cuts at backslashes alone, so C:\fw/image.bin gives fw/image.bin,
  // where the Windows syntax cuts at whichever separator comes last and would give image.bin.
  const struct {
    PathSyntax syntax;
    std::string path;
    std::string name;
  } cases[] = {
      {PathSyntax::Windows, "C:\\fw\\image.bin", "image.bin"},
      {PathSyntax::Windows, "C:/fw/image.bin", "image.bin"},
      {PathSyntax::Windows, "dir\\x/evil\\..\\fw.bin", "fw.bin"},
      {PathSyntax::Windows, "C:\\fw/sub\\", ""},
      {PathSyntax::Windows, "image.bin", "image.bin"},
      {PathSyntax::WindowsDialog, "C:/fw\\image.bin", "image.bin"},
      {PathSyntax::WindowsDialog, "C:\\fw/image.bin", "fw/image.bin"},
      {PathSyntax::Posix, "dir\\x/evil\\..\\fw.bin", "dir\\x/evil\\..\\fw.bin"},
      {PathSyntax::Posix, "/tmp/fw/image.bin", "/tmp/fw/image.bin"},
      {PathSyntax::Posix, "fw\\image.bin", "fw\\image.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    CBinBuffer image;
    bool isVerifyed = false;
    RecordingWindow window;
    selectImage(Platform::Windows, c.syntax, c.path, nullptr, UpdaterConfig(), false, image, isVerifyed, window);
    ASSERT_FALSE(window.logLines().empty());
    EXPECT_EQ(window.logLines().front(), "Open " + c.name);
  }
}

}  // namespace
