#include "ConfigLoader.h"

#include <climits>
#include <optional>

#include "Conversions.h"
#include "TextUtil.h"
#include "XMLObj.h"
#include "XMLQuery.h"

namespace {

constexpr int32_t kMinTimeout = 1000;
constexpr int32_t kMinRetryCount = 2;

// A reply to the start and get version codes carries the version bytes of
// all sections together after its three header bytes, in 29 bytes at most;
// a configuration that asks for more could not be answered.
constexpr int32_t kMaxVersionBytes = 29;

struct SectionField {
  const char* suffix;
  int32_t BinSection::*field;
  bool decimal;
  const char* readError;  // formatted with the section number
};

const SectionField kBinStartAddr{"/@binStartAddr", &BinSection::binStartAddr, false,
                                 "Error : Can't read section %d binStartAddr"};
const SectionField kSize{"/@size", &BinSection::size, false, "Error : Can't read section %d size"};
const SectionField kMcuStartAddr{"/@mcuStartAddr", &BinSection::mcuStartAddr, false,
                                 "Error : Can't read section %d mcuStartAddr"};
const SectionField kVidAddr{"/@vidAddr", &BinSection::vidAddr, false,
                            "Error : Can't read section %d vidAddr"};
const SectionField kPidAddr{"/@pidAddr", &BinSection::pidAddr, false,
                            "Error : Can't read section %d PidAddr"};
const SectionField kVerAddr{"/@verAddr", &BinSection::verAddr, false,
                            "Error : Can't read section %d VerAddr"};
const SectionField kVerLenWindows{"/@verLen", &BinSection::verLen, true,
                                  "Error : Can't read section %d verLen"};
const SectionField kVerLenMac{"/@verLen", &BinSection::verLen, true,
                              "Error : Can't read section %d VerLen"};
const SectionField kChecksumAddr{"/@checksumAddr", &BinSection::checksumAddr, false,
                                 "Error : Can't read section %d CheksumAddr"};

// The two programs read the attributes in different orders, which decides
// the error line when several are missing.
const SectionField* const kWindowsOrder[] = {&kBinStartAddr, &kSize,          &kMcuStartAddr,
                                             &kVidAddr,      &kVerLenWindows, &kPidAddr,
                                             &kVerAddr,      &kChecksumAddr};
const SectionField* const kMacOrder[] = {&kBinStartAddr, &kSize,    &kMcuStartAddr,
                                         &kVidAddr,      &kPidAddr, &kVerAddr,
                                         &kVerLenMac,    &kChecksumAddr};

// One load: the query context, where the values go and where lines go.
class Loader {
 public:
  Loader(const CXMLXPathCtx& ctx, Platform platform, UpdaterConfig& config, IMessageLog& log)
      : ctx_(ctx), platform_(platform), config_(config), log_(log) {}

  bool run() {
    if (!readIdentity() || !readSections() || !readExchangeSettings()) return false;
    logStartupMessage();
    return true;
  }

 private:
  bool fail(const std::string& line) {
    log_.showLog(line);
    return false;
  }

  std::optional<std::string> query(const std::string& expression) const {
    return queryNodeText(ctx_, expression);
  }

  bool readIdentity() {
    auto version = query("//UpdaterInfo/@version");
    if (!version) return fail("Error : Can't read config version");
    config_.m_ScriptVersion = *version;

    auto deviceName = query("//UpdaterInfo/deviceName/text()");
    if (!deviceName) return fail("Error : Can't read decive name");
    config_.m_DeviceName = *deviceName;

    // The ids and the block count are preset to all ones, which no device
    // or image carries, so a text that does not convert matches nothing.
    auto vid = query("//UpdaterInfo/vid/text()");
    if (!vid) return fail("Error : Can't read vid");
    config_.m_iVID = UINT32_MAX;
    scanHex(*vid, config_.m_iVID);

    auto pid = query("//UpdaterInfo/pid/text()");
    if (!pid) return fail("Error : Can't read pid");
    config_.m_iPID = UINT32_MAX;
    scanHex(*pid, config_.m_iPID);

    auto blockCount = query("//UpdaterInfo/blockCount/text()");
    if (!blockCount) return fail("Error : Can't read blockCount");
    config_.m_iBlockCount = UINT32_MAX;
    scanDecimal(*blockCount, config_.m_iBlockCount);

    auto binSize = query("//UpdaterInfo/bin/@size");
    if (!binSize) return fail("Error : Can't read file size field address");
    scanHex(*binSize, config_.m_BinSize);
    return true;
  }

  bool readSections() {
    auto count = queryNumber(ctx_, "count(//UpdaterInfo/bin/section)");
    if (!count) return fail("Error : Can't count bin section");
    const uint32_t sections = numberToCount(*count);
    if (sections == 0) return fail("Error : No hava any bin section");

    config_.m_BinSection.clear();
    int32_t versionBytes = 0;
    for (uint32_t i = 1; i <= sections; ++i) {
      const int number = static_cast<int>(i);
      // Every record starts from zeroes, so a value that fails to convert
      // never carries over from the section before.
      BinSection section;
      if (!readSection(number, section)) return false;
      if (section.verLen < 0 || section.verLen > kMaxVersionBytes - versionBytes) {
        return fail(formatText("Error : Section %d verLen out of range", number));
      }
      versionBytes += section.verLen;
      config_.m_BinSection.push_back(section);
    }
    return true;
  }

  bool readSection(int number, BinSection& section) {
    const std::string path = formatText("//UpdaterInfo/bin/section[%d]", number);
    for (const SectionField* field : platform_ == Platform::Windows ? kWindowsOrder : kMacOrder) {
      auto text = query(path + field->suffix);
      if (!text) return fail(formatText(field->readError, number));
      if (field->decimal) {
        scanDecimal(*text, section.*(field->field));
      } else {
        scanHex(*text, section.*(field->field));
      }
    }
    return true;
  }

  bool readExchangeSettings() {
    auto timeout = query("//UpdaterInfo/debug/timeout/text()");
    if (!timeout) return fail("Error : Can't read debug timeout");
    config_.m_TimeoutTime = extractInt(*timeout);
    if (config_.m_TimeoutTime < kMinTimeout) {
      log_.showLog(formatText("timeout %d, less then %d, timeout set to %d", config_.m_TimeoutTime,
                              kMinTimeout, kMinTimeout));
      config_.m_TimeoutTime = kMinTimeout;
    }

    auto retryCount = query("//UpdaterInfo/debug/retryCount/text()");
    if (!retryCount) return fail("Error : Can't read debug retryCount");
    config_.m_ErrorReTryCount = extractInt(*retryCount);
    if (config_.m_ErrorReTryCount < kMinRetryCount) {
      log_.showLog(formatText("retryCount %d, less then %d, retryCount set to %d",
                              config_.m_ErrorReTryCount, kMinRetryCount, kMinRetryCount));
      config_.m_ErrorReTryCount = kMinRetryCount;
    }
    return true;
  }

  // The message is optional: without it loading still succeeds. Windows
  // keeps empty lines as empty rows; macOS leaves them out.
  void logStartupMessage() {
    auto message = query("//UpdaterInfo/startupMessage/text()");
    if (!message) return;
    const std::string text = replaceAll(*message, "\r\n", "\n");
    for (const std::string& line : splitLines(text, platform_ == Platform::Mac)) {
      log_.showLog(line);
    }
  }

  const CXMLXPathCtx& ctx_;
  Platform platform_;
  UpdaterConfig& config_;
  IMessageLog& log_;
};

}  // namespace

bool loadConfig(const char* bytes, size_t length, Platform platform, UpdaterConfig& config,
                IMessageLog& log) {
  // Declared first so that it runs last, after the context and the document.
  CXMLParserCleanup cleanup;
  // The parser takes the length as an int; a longer buffer is not a document.
  if (bytes == nullptr || length > static_cast<size_t>(INT_MAX)) {
    log.showLog("Can't parser config");
    return false;
  }
  // The parser's own diagnostics are not for the user: without these flags
  // libxml2 prints them on standard error.
  CXMLDoc doc(xmlReadMemory(bytes, static_cast<int>(length), nullptr, nullptr,
                            XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (doc.isNull()) {
    log.showLog("Can't parser config");
    return false;
  }
  CXMLXPathCtx ctx(xmlXPathNewContext(doc.get()));
  if (ctx.isNull()) {
    log.showLog("Can't parser config");
    return false;
  }
  return Loader(ctx, platform, config, log).run();
}
