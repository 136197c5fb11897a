#include "core/config/ConfigLoader.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/config/Conversions.h"
#include "core/config/TextUtil.h"
#include "core/config/XMLObj.h"
#include "core/config/XMLQuery.h"

namespace {

constexpr int32_t kMinTimeout = 1000;
constexpr int32_t kMinRetryCount = 2;
// Every exchange waits up to the time-out once per attempt, and the update
// holds Ctrl-C meanwhile; unbounded values would make an update that never
// ends. No real document comes near these.
constexpr int32_t kMaxTimeout = 60000;
constexpr int32_t kMaxRetryCount = 100;

// A reply to the start and get version codes carries the version bytes of
// all sections together after its three header bytes, in 29 bytes at most;
// a configuration that asks for more could not be answered.
constexpr int32_t kMaxVersionBytes = 29;

struct SectionField {
  const char* attribute;
  int32_t BinSection::*field;
  bool decimal;
  const char* readError;  // formatted with the section number
};

const SectionField kBinStartAddr{"binStartAddr", &BinSection::binStartAddr, false,
                                 "Error : Can't read section %d binStartAddr"};
const SectionField kSize{"size", &BinSection::size, false, "Error : Can't read section %d size"};
const SectionField kMcuStartAddr{"mcuStartAddr", &BinSection::mcuStartAddr, false,
                                 "Error : Can't read section %d mcuStartAddr"};
const SectionField kVidAddr{"vidAddr", &BinSection::vidAddr, false,
                            "Error : Can't read section %d vidAddr"};
const SectionField kPidAddr{"pidAddr", &BinSection::pidAddr, false,
                            "Error : Can't read section %d PidAddr"};
const SectionField kVerAddr{"verAddr", &BinSection::verAddr, false,
                            "Error : Can't read section %d VerAddr"};
const SectionField kVerLenWindows{"verLen", &BinSection::verLen, true,
                                  "Error : Can't read section %d verLen"};
const SectionField kVerLenMac{"verLen", &BinSection::verLen, true,
                              "Error : Can't read section %d VerLen"};
const SectionField kChecksumAddr{"checksumAddr", &BinSection::checksumAddr, false,
                                 "Error : Can't read section %d CheksumAddr"};

// The two programs read the attributes in different orders, which decides
// the error line when several are missing.
const SectionField* const kWindowsOrder[] = {&kBinStartAddr, &kSize,          &kMcuStartAddr,
                                             &kVidAddr,      &kVerLenWindows, &kPidAddr,
                                             &kVerAddr,      &kChecksumAddr};
const SectionField* const kMacOrder[] = {&kBinStartAddr, &kSize,    &kMcuStartAddr,
                                         &kVidAddr,      &kPidAddr, &kVerAddr,
                                         &kVerLenMac,    &kChecksumAddr};

// The device addresses its flash with 32 bits; a section that ends beyond
// them would wrap around onto the start of the flash.
bool passesAddressSpace(const BinSection& section) {
  if (section.size <= 0) return false;  // written nowhere
  const uint64_t end = uint64_t{static_cast<uint32_t>(section.mcuStartAddr)} +
                       static_cast<uint64_t>(section.size);
  return end > (uint64_t{1} << 32);
}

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

    const std::vector<std::vector<xmlNodePtr>> byPosition = sectionsByPosition();
    config_.m_BinSection.clear();
    int32_t versionBytes = 0;
    for (uint32_t i = 1; i <= sections; ++i) {
      const int number = static_cast<int>(i);
      // Every record starts from zeroes, so a value that fails to convert
      // never carries over from the section before.
      BinSection section;
      const std::vector<xmlNodePtr> none;
      const std::vector<xmlNodePtr>& candidates = i <= byPosition.size() ? byPosition[i - 1] : none;
      if (!readSection(number, candidates, section)) return false;
      if (section.verLen < 0 || section.verLen > kMaxVersionBytes - versionBytes) {
        return fail(formatText("Error : Section %d verLen out of range", number));
      }
      // A size read from "0xFFFFFFF0" is negative: written nowhere, while the
      // update would report success for it.
      if (section.size < 0) {
        return fail(formatText("Error : Section %d size 0x%08x out of range", number,
                               static_cast<unsigned>(section.size)));
      }
      // An empty section is written nowhere, while the version read back
      // would be taken from flash the update never touched.
      if (section.size == 0) return fail(formatText("Error : Section %d is empty (size 0)", number));
      if (!fieldsInside(number, section)) return false;
      if (passesAddressSpace(section)) {
        return fail(formatText("Error : Section %d mcuStartAddr 0x%08x size 0x%06x passes 4 GiB",
                               number, static_cast<unsigned>(section.mcuStartAddr),
                               static_cast<unsigned>(section.size)));
      }
      versionBytes += section.verLen;
      config_.m_BinSection.push_back(section);
    }
    return checkNoOverlap();
  }

  // The ids, the version bytes and the checksum of a section are read from
  // the image by verification and, on the device, from the flash the section
  // is written to: a field outside its own section would be checked in one
  // place and read back from another (or from flash nothing writes).
  bool fieldsInside(int number, const BinSection& section) {
    const int64_t start = section.binStartAddr;
    const int64_t end = start + section.size;
    const auto inside = [&](int32_t addr, int32_t width) {
      return int64_t{addr} >= start && int64_t{addr} + width <= end;
    };
    const struct {
      const char* name;
      int32_t addr;
    } twoByteFields[] = {{"vidAddr", section.vidAddr}, {"pidAddr", section.pidAddr},
                         {"checksumAddr", section.checksumAddr}};
    for (const auto& field : twoByteFields) {
      if (!inside(field.addr, 2)) {
        return fail(formatText("Error : Section %d %s 0x%06x is outside the section", number, field.name,
                               static_cast<unsigned>(field.addr)));
      }
    }
    if (section.verLen > 0 && !inside(section.verAddr, section.verLen)) {
      return fail(formatText("Error : Section %d verAddr 0x%06x verLen %d is outside the section", number,
                             static_cast<unsigned>(section.verAddr), section.verLen));
    }
    return true;
  }

  // What "//UpdaterInfo/bin/section[i]" selects, for every i at once: the
  // i-th section of each bin element. Evaluating that expression once per
  // section walks the whole document each time, which grows with the square
  // of the section count; one query gives the same nodes.
  std::vector<std::vector<xmlNodePtr>> sectionsByPosition() const {
    std::vector<std::vector<xmlNodePtr>> byPosition;
    if (ctx_.isNull()) return byPosition;
    CXMLXPathObj result(xmlXPathEvalExpression(
        reinterpret_cast<const xmlChar*>("//UpdaterInfo/bin/section"), ctx_.get()));
    const xmlXPathObjectPtr obj = result.get();
    if (obj == nullptr || obj->type != XPATH_NODESET || obj->nodesetval == nullptr) return byPosition;
    std::unordered_map<xmlNodePtr, size_t> seenInBin;
    for (int n = 0; n < obj->nodesetval->nodeNr; ++n) {
      const xmlNodePtr node = obj->nodesetval->nodeTab[n];
      const size_t position = seenInBin[node->parent]++;
      if (position == byPosition.size()) byPosition.emplace_back();
      byPosition[position].push_back(node);
    }
    return byPosition;
  }

  // The attribute "section[i]/@name" selects among the section nodes of that
  // position: an item is read when exactly one of them carries it.
  static std::optional<std::string> attributeText(const std::vector<xmlNodePtr>& candidates,
                                                  const char* name) {
    xmlAttrPtr found = nullptr;
    for (xmlNodePtr node : candidates) {
      for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
        // An unprefixed XPath name matches only attributes in no namespace.
        if (attr->ns != nullptr && attr->ns->href != nullptr) continue;
        if (!xmlStrEqual(attr->name, reinterpret_cast<const xmlChar*>(name))) continue;
        if (found != nullptr) return std::nullopt;
        found = attr;
      }
    }
    if (found == nullptr) return std::nullopt;
    CXMLString content(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(found)));
    if (content.isNull()) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(content.get()));
  }

  bool readSection(int number, const std::vector<xmlNodePtr>& candidates, BinSection& section) {
    for (const SectionField* field : platform_ == Platform::Windows ? kWindowsOrder : kMacOrder) {
      auto text = attributeText(candidates, field->attribute);
      if (!text) return fail(formatText(field->readError, number));
      if (field->decimal) {
        scanDecimal(*text, section.*(field->field));
      } else {
        scanHex(*text, section.*(field->field));
      }
    }
    return true;
  }

  // Two sections written to the same flash leave only the later one there,
  // while the update reports success for both.
  bool checkNoOverlap() {
    struct Range {
      uint64_t start, end;
      int number;
    };
    std::vector<Range> ranges;
    for (size_t i = 0; i < config_.m_BinSection.size(); ++i) {
      const BinSection& section = config_.m_BinSection[i];
      if (section.size <= 0) continue;
      const uint64_t start = static_cast<uint32_t>(section.mcuStartAddr);
      ranges.push_back({start, start + static_cast<uint64_t>(section.size), static_cast<int>(i + 1)});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
      return a.start != b.start ? a.start < b.start : a.number < b.number;
    });
    const Range* reaching = nullptr;  // of the ranges so far, the one that ends last
    for (const Range& range : ranges) {
      if (reaching != nullptr && range.start < reaching->end) {
        return fail(formatText("Error : Section %d mcu range overlaps section %d",
                               std::max(range.number, reaching->number),
                               std::min(range.number, reaching->number)));
      }
      if (reaching == nullptr || range.end > reaching->end) reaching = &range;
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
    if (config_.m_TimeoutTime > kMaxTimeout) {
      log_.showLog(formatText("timeout %d, more than %d, timeout set to %d", config_.m_TimeoutTime,
                              kMaxTimeout, kMaxTimeout));
      config_.m_TimeoutTime = kMaxTimeout;
    }

    auto retryCount = query("//UpdaterInfo/debug/retryCount/text()");
    if (!retryCount) return fail("Error : Can't read debug retryCount");
    config_.m_ErrorReTryCount = extractInt(*retryCount);
    if (config_.m_ErrorReTryCount < kMinRetryCount) {
      log_.showLog(formatText("retryCount %d, less then %d, retryCount set to %d",
                              config_.m_ErrorReTryCount, kMinRetryCount, kMinRetryCount));
      config_.m_ErrorReTryCount = kMinRetryCount;
    }
    if (config_.m_ErrorReTryCount > kMaxRetryCount) {
      log_.showLog(formatText("retryCount %d, more than %d, retryCount set to %d",
                              config_.m_ErrorReTryCount, kMaxRetryCount, kMaxRetryCount));
      config_.m_ErrorReTryCount = kMaxRetryCount;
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

bool acceptConfigLength(uint64_t length, IMessageLog& log) {
  if (length <= kMaxConfigDocumentLength) return true;
  log.showLog("Can't parser config");
  // The document may be well-formed: the first line alone would send its
  // author looking for a syntax error.
  log.showLog(formatText("Error : config is %llu bytes, more than the %u MiB allowed",
                         static_cast<unsigned long long>(length),
                         static_cast<unsigned>(kMaxConfigDocumentLength >> 20)));
  return false;
}

bool loadConfig(const char* bytes, size_t length, Platform platform, UpdaterConfig& config,
                IMessageLog& log) {
  // Declared first so that it runs last, after the context and the document.
  CXMLParserCleanup cleanup;
  if (!acceptConfigLength(length, log)) return false;
  if (bytes == nullptr) {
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
