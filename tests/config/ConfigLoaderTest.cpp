/*
 * Checks loadConfig by feeding it a small XML document with chosen pieces of text replaced, then
 * comparing the result, the resulting config and the complete list of logged lines. A case goes
 * from its edits through document() to load(), which hands back a Loaded, and most tables are run
 * once for Windows and once for the Mac because wording, reading order and message splitting
 * differ between them. Each load gets its own config and recording window, so cases share nothing
 * but constants and may be reordered. The edits depend on the exact spelling of the base document:
 * whoever changes that text must keep the search strings in the tables in step.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/config/ConfigLoader.h"
#include "tests/support/RecordingWindow.h"

namespace {

using Lines = std::vector<std::string>;

// A small complete document; each case changes it with text replacements.
const char kBase[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<UpdaterInfo version="2.1">
<deviceName>Unit</deviceName>
<vid>0x1234</vid>
<pid>0xABCD</pid>
<blockCount>32</blockCount>
<bin size="0x2000">
<section binStartAddr="0x0" size="0x1000" mcuStartAddr="0x8000" vidAddr="0xFF0" pidAddr="0xFF2" verAddr="0xFF4" verLen="2" checksumAddr="0xFFE"/>
<section binStartAddr="0x1000" size="0x1000" mcuStartAddr="0x9000" vidAddr="0x1FF0" pidAddr="0x1FF2" verAddr="0x1FF5" verLen="1" checksumAddr="0x1FFE"/>
</bin>
<debug><timeout>2000</timeout><retryCount>4</retryCount></debug>
<startupMessage><![CDATA[Hello]]></startupMessage>
</UpdaterInfo>
)";

using Edit = std::pair<std::string, std::string>;  // text to find, its replacement
using Edits = std::vector<Edit>;

// Edits are applied one after another, each to the first place where its text occurs in what the
// earlier ones left, so a later edit can change text that an earlier one put in. An edit whose
// text is not found fails the test instead of being skipped silently, since the case would
// otherwise run on the unchanged document. First place matters too: ` size="0x1000"` stands in
// both sections, and replacing it touches section 1.
std::string document(const Edits& edits) {
  std::string text = kBase;
  for (const Edit& edit : edits) {
    const size_t pos = text.find(edit.first);
    EXPECT_NE(pos, std::string::npos) << "not in the base document: " << edit.first;
    if (pos != std::string::npos) text.replace(pos, edit.first.size(), edit.second);
  }
  return text;
}

// What one load left behind. The config is kept when ok is false as well, because several tests
// check how far loading had got before it stopped.
struct Loaded {
  bool ok;
  UpdaterConfig config;
  Lines log;
};

// The starting config is a parameter because loading does not reset it: an item that is not
// reached, or a bin size that does not convert, keeps the value it had here. Without one the load
// starts from a plain UpdaterConfig, not from the platform's start values.
Loaded load(const std::string& xml, Platform platform,
            UpdaterConfig config_before = UpdaterConfig()) {
  RecordingWindow window;
  UpdaterConfig config = config_before;
  const bool ok = loadConfig(xml, platform, config, window);
  return {ok, config, window.logLines()};
}

// Starts from the platform's own initial values, which the checks on items left unread rely on.
Loaded load(const Edits& edits, Platform platform) {
  return load(document(edits), platform, initialConfig(platform));
}

// Used in failure messages, to tell which of the two platform runs of a case went wrong.
const char* name(Platform platform) { return platform == Platform::Windows ? "Windows" : "Mac"; }

const Platform kPlatforms[] = {Platform::Windows, Platform::Mac};

// Removals of one item each, in the order in which loading meets them.
const Edit kNoVersion{R"( version="2.1")", ""};
const Edit kNoDeviceName{"<deviceName>Unit</deviceName>", ""};
const Edit kNoVid{"<vid>0x1234</vid>", ""};
const Edit kNoPid{"<pid>0xABCD</pid>", ""};
const Edit kNoBlockCount{"<blockCount>32</blockCount>", ""};
// Drops the attribute and keeps the element, so the sections inside and the closing tag remain
// valid and the missing size is the single fault.
const Edit kNoBinSize{R"(<bin size="0x2000">)", "<bin>"};
// The section is renamed rather than cut out: it closes itself with "/>", so the document stays
// well-formed while the loader no longer finds a section there. The closing quote after 0x0 keeps
// the search from meaning section 2.
const Edit kNoSection1{R"(<section binStartAddr="0x0")", "<other binStartAddr=\"0x0\""};
const Edit kNoSection2{R"(<section binStartAddr="0x1000")", "<other binStartAddr=\"0x1000\""};
const Edit kNoTimeout{"<timeout>2000</timeout>", ""};
const Edit kNoRetryCount{"<retryCount>4</retryCount>", ""};

// One fault in the document and the line it must produce. The lines are compared character for
// character, so a change of wording in the loader has to be made here as well.
struct ErrorCase {
  const char* what;
  Edits edits;
  const char* windowsLine;
  const char* macLine;  // null: the same as on Windows
};

// A missing item, an empty one and a doubled one end in the same line. The deviceName rows show
// the rule: there must be exactly one such element holding one unbroken piece of text, so two
// equal names fail, and so does a name that a comment splits into two text nodes. The row without
// any bin renames both its tags, because renaming one would give the parser's line instead.
TEST(LoadConfig, EachReadErrorEndsLoadingWithItsOneLine) {
  const ErrorCase cases[] = {
      {"not well-formed", {{"</UpdaterInfo>", ""}}, "Can't parser config", nullptr},
      {"no version", {kNoVersion}, "Error : Can't read config version", nullptr},
      {"no deviceName", {kNoDeviceName}, "Error : Can't read decive name", nullptr},
      {"empty deviceName", {{"<deviceName>Unit</deviceName>", "<deviceName></deviceName>"}},
       "Error : Can't read decive name", nullptr},
      {"two equal deviceName",
       {{"<deviceName>Unit</deviceName>", "<deviceName>Unit</deviceName><deviceName>Unit</deviceName>"}},
       "Error : Can't read decive name", nullptr},
      {"deviceName split by a comment",
       {{"<deviceName>Unit</deviceName>", "<deviceName>Un<!-- x -->it</deviceName>"}},
       "Error : Can't read decive name", nullptr},
      {"no vid", {kNoVid}, "Error : Can't read vid", nullptr},
      {"no pid", {kNoPid}, "Error : Can't read pid", nullptr},
      {"no blockCount", {kNoBlockCount}, "Error : Can't read blockCount", nullptr},
      {"no bin size", {kNoBinSize}, "Error : Can't read file size field address", nullptr},
      {"no bin at all", {{"<bin size", "<nib size"}, {"</bin>", "</nib>"}},
       "Error : Can't read file size field address", nullptr},
      {"no section", {kNoSection1, kNoSection2}, "Error : No hava any bin section", nullptr},
      {"section 1 binStartAddr", {{R"(binStartAddr="0x0")", ""}},
       "Error : Can't read section 1 binStartAddr", nullptr},
      {"section 1 size", {{R"( size="0x1000")", ""}},
       "Error : Can't read section 1 size", nullptr},
      {"section 1 mcuStartAddr", {{R"(mcuStartAddr="0x8000")", ""}},
       "Error : Can't read section 1 mcuStartAddr", nullptr},
      {"section 1 vidAddr", {{R"(vidAddr="0xFF0")", ""}}, "Error : Can't read section 1 vidAddr",
       nullptr},
      {"section 1 pidAddr", {{R"(pidAddr="0xFF2")", ""}}, "Error : Can't read section 1 PidAddr",
       nullptr},
      {"section 1 verAddr", {{R"(verAddr="0xFF4")", ""}}, "Error : Can't read section 1 VerAddr",
       nullptr},
      {"section 1 verLen", {{R"(verLen="2")", ""}}, "Error : Can't read section 1 verLen",
       "Error : Can't read section 1 VerLen"},
      {"section 1 checksumAddr", {{R"(checksumAddr="0xFFE")", ""}},
       "Error : Can't read section 1 CheksumAddr", nullptr},
      {"section 2 checksumAddr", {{R"(checksumAddr="0x1FFE")", ""}},
       "Error : Can't read section 2 CheksumAddr", nullptr},
      {"no timeout", {kNoTimeout}, "Error : Can't read debug timeout", nullptr},
      {"no debug at all", {{"<debug><timeout>2000</timeout><retryCount>4</retryCount></debug>", ""}},
       "Error : Can't read debug timeout", nullptr},
      {"empty timeout", {{"<timeout>2000</timeout>", "<timeout/>"}},
       "Error : Can't read debug timeout", nullptr},
      {"no retryCount", {kNoRetryCount}, "Error : Can't read debug retryCount", nullptr},
  };
  for (const ErrorCase& c : cases) {
    for (Platform platform : kPlatforms) {
      const Loaded loaded = load(c.edits, platform);
      // The Mac line is consulted only on the Mac and only where the row has one; in this table
      // that is the verLen row, whose wording differs in one capital.
      const char* line = platform == Platform::Mac && c.macLine ? c.macLine : c.windowsLine;
      EXPECT_FALSE(loaded.ok) << c.what << " on " << name(platform);
      // Comparing the complete log also proves that loading stopped there: neither a second error
      // nor the startup message "Hello" follows.
      EXPECT_EQ(loaded.log, Lines{line}) << c.what << " on " << name(platform);
    }
  }
}

// A single missing item cannot show the order of reading, so items are removed from the end of the
// list backwards: with item i and those after it gone, the line names whichever is looked for
// first. The table must therefore stand in reading order.
TEST(LoadConfig, ReadErrorsAreMetInDocumentItemOrder) {
  const std::pair<Edit, const char*> items[] = {
      {kNoVersion, "Error : Can't read config version"},
      {kNoDeviceName, "Error : Can't read decive name"},
      {kNoVid, "Error : Can't read vid"},
      {kNoPid, "Error : Can't read pid"},
      {kNoBlockCount, "Error : Can't read blockCount"},
      {kNoBinSize, "Error : Can't read file size field address"},
      {kNoSection1, "Error : No hava any bin section"},  // with kNoSection2 below
      {kNoTimeout, "Error : Can't read debug timeout"},
      {kNoRetryCount, "Error : Can't read debug retryCount"},
  };
  const size_t count = sizeof items / sizeof items[0];
  // Item i and every item after it missing: the line is item i's.
  for (size_t first = 0; first < count; ++first) {
    Edits edits;
    for (size_t i = first; i < count; ++i) edits.push_back(items[i].first);
    // Item 6 stands for both sections. With section 1 alone renamed, the other one would be taken
    // as the first section and loading would go on to the missing time-out. From item 7 on, both
    // sections must stay, or their line would come before the expected one.
    if (first <= 6) edits.push_back(kNoSection2);
    for (Platform platform : kPlatforms) {
      const Loaded loaded = load(edits, platform);
      EXPECT_FALSE(loaded.ok);
      EXPECT_EQ(loaded.log, Lines{items[first].second}) << name(platform);
    }
  }
}

// The platforms differ in where verLen is read: on Windows straight after vidAddr, on the Mac
// after verAddr. This shows only when several attributes are missing at once, as it decides which
// of them is reported.
TEST(LoadConfig, SectionAttributesAreReadInEachPlatformsOrder) {
  const std::pair<Edit, const char*> windows[] = {
      {{R"(binStartAddr="0x0")", ""}, "Error : Can't read section 1 binStartAddr"},
      {{R"( size="0x1000")", ""}, "Error : Can't read section 1 size"},
      {{R"(mcuStartAddr="0x8000")", ""}, "Error : Can't read section 1 mcuStartAddr"},
      {{R"(vidAddr="0xFF0")", ""}, "Error : Can't read section 1 vidAddr"},
      {{R"(verLen="2")", ""}, "Error : Can't read section 1 verLen"},
      {{R"(pidAddr="0xFF2")", ""}, "Error : Can't read section 1 PidAddr"},
      {{R"(verAddr="0xFF4")", ""}, "Error : Can't read section 1 VerAddr"},
      {{R"(checksumAddr="0xFFE")", ""}, "Error : Can't read section 1 CheksumAddr"},
  };
  // Built from the Windows rows with the verLen row, index 4, taken out and put back after verAddr
  // in the Mac's wording. Reordering the Windows table changes this one too, since the rows are
  // picked by index.
  const std::pair<Edit, const char*> mac[] = {
      windows[0], windows[1], windows[2], windows[3], windows[5], windows[6],
      {{R"(verLen="2")", ""}, "Error : Can't read section 1 VerLen"},
      windows[7],
  };
  // The same removal from the back as above, within section 1. With first = 4, Windows lacks
  // verLen, pidAddr, verAddr and checksumAddr and reports verLen; the Mac lacks the same four and
  // reports PidAddr. The arrays arrive as pointers without a length, so the 8 must match the
  // number of rows in both.
  const auto check = [](Platform platform, const std::pair<Edit, const char*>* order) {
    for (size_t first = 0; first < 8; ++first) {
      Edits edits;
      for (size_t i = first; i < 8; ++i) edits.push_back(order[i].first);
      const Loaded loaded = load(edits, platform);
      EXPECT_FALSE(loaded.ok);
      EXPECT_EQ(loaded.log, Lines{order[first].second}) << name(platform);
      // A section enters the config only once it has been read completely, so one that fails on
      // any of its attributes leaves nothing behind.
      EXPECT_TRUE(loaded.config.m_BinSection.empty());
    }
  };
  check(Platform::Windows, windows);
  check(Platform::Mac, mac);
}

// The same two attributes missing give a different line on each platform, here in section 2.
// Section 1 was complete by then and stays in the config, which its checksumAddr, the last
// attribute read, confirms.
TEST(LoadConfig, Section2WithoutPidAddrAndVerLenFailsDifferentlyPerPlatform) {
  const Edits edits = {{R"(pidAddr="0x1FF2")", ""}, {R"(verLen="1")", ""}};
  const Loaded windows = load(edits, Platform::Windows);
  const Loaded mac = load(edits, Platform::Mac);
  EXPECT_EQ(windows.log, Lines{"Error : Can't read section 2 verLen"});
  EXPECT_EQ(mac.log, Lines{"Error : Can't read section 2 PidAddr"});
  for (const Loaded& loaded : {windows, mac}) {
    EXPECT_FALSE(loaded.ok);
    ASSERT_EQ(loaded.config.m_BinSection.size(), 1u);
    EXPECT_EQ(loaded.config.m_BinSection[0].checksumAddr, 0xFFE);
  }
}

// A failed load is not rolled back. Without pid, the version, name and vid read before it are
// kept, while the block count, time-out and retry count still have their start values, although
// the document holds 32, 2000 and 4.
TEST(LoadConfig, ItemsBeforeTheErrorStayAndLaterOnesKeepTheirStartValues) {
  const Loaded windows = load({kNoPid}, Platform::Windows);
  EXPECT_EQ(windows.config.m_ScriptVersion, "2.1");
  EXPECT_EQ(windows.config.m_DeviceName, "Unit");
  EXPECT_EQ(windows.config.m_iVID, 0x1234u);
  EXPECT_EQ(windows.config.m_iPID, 0u);
  EXPECT_EQ(windows.config.m_iBlockCount, 0u);
  EXPECT_EQ(windows.config.m_TimeoutTime, 1000);
  EXPECT_EQ(windows.config.m_ErrorReTryCount, 2);

  const Loaded mac = load({kNoVersion}, Platform::Mac);
  EXPECT_EQ(mac.config.m_DeviceName, "");
  EXPECT_EQ(mac.config.m_TimeoutTime, 0);
  EXPECT_EQ(mac.config.m_ErrorReTryCount, 0);

  // The time-out is read after the bin, so the size and both sections are already stored when it
  // fails.
  const Loaded timeoutMissing = load({kNoTimeout}, Platform::Windows);
  EXPECT_EQ(timeoutMissing.config.m_BinSection.size(), 2u);
  EXPECT_EQ(timeoutMissing.config.m_BinSize, 0x2000u);
}

// The Mac starts from zeros and an empty name, where Windows has a name, a time-out and a retry
// count. The Mac's zeros lie below the minimum of 1000 and 2 that loading enforces on values it
// reads, so they can still be found in a config whose load failed early.
TEST(LoadConfig, StartValuesDifferByPlatform) {
  const UpdaterConfig windows = initialConfig(Platform::Windows);
  EXPECT_EQ(windows.m_DeviceName, "Updater");
  EXPECT_EQ(windows.m_TimeoutTime, 1000);
  EXPECT_EQ(windows.m_ErrorReTryCount, 2);
  const UpdaterConfig mac = initialConfig(Platform::Mac);
  EXPECT_EQ(mac.m_DeviceName, "");
  EXPECT_EQ(mac.m_TimeoutTime, 0);
  EXPECT_EQ(mac.m_ErrorReTryCount, 0);
  for (const UpdaterConfig& config : {windows, mac}) {
    EXPECT_EQ(config.m_ScriptVersion, "");
    EXPECT_EQ(config.m_iVID, 0u);
    EXPECT_EQ(config.m_BinSize, 0u);
    EXPECT_TRUE(config.m_BinSection.empty());
  }
}

// The texts go into the document as they stand; the numbers are what the config must hold after
// conversion and correction.
struct CorrectionCase {
  const char* timeout;
  const char* retryCount;
  int32_t expectedTimeout;
  int32_t expectedRetryCount;
  Lines lines;  // before the startup message
};

// The text is first converted as a decimal number, then brought into 1000 to 60000 for the
// time-out and 2 to 100 for the retry count. Conversion skips leading blanks, stops at the first
// character that does not fit and gives 0 if it found no digit: "3000ms" is 3000, "0x3000" is 0
// and becomes 1000. Numbers too large for 32 bits stop at the limit, so "4000000000" becomes
// 2147483647 and then 60000. The log line quotes the converted number, not the text. The bounds
// themselves pass without a line.
TEST(LoadConfig, TimeoutAndRetryCountAreKeptWithinTheirBoundsWithALine) {
  const CorrectionCase cases[] = {
      {"2000", "4", 2000, 4, {}},
      {"1000", "2", 1000, 2, {}},
      {"500", "4", 1000, 4, {"timeout 500, less then 1000, timeout set to 1000"}},
      {"999", "4", 1000, 4, {"timeout 999, less then 1000, timeout set to 1000"}},
      {"-5", "4", 1000, 4, {"timeout -5, less then 1000, timeout set to 1000"}},
      {"abc", "4", 1000, 4, {"timeout 0, less then 1000, timeout set to 1000"}},
      {"0x3000", "4", 1000, 4, {"timeout 0, less then 1000, timeout set to 1000"}},
      {"3000ms", "4", 3000, 4, {}},
      {" 2500 ", "4", 2500, 4, {}},
      {"2000", "1", 2000, 2, {"retryCount 1, less then 2, retryCount set to 2"}},
      {"2000", "0", 2000, 2, {"retryCount 0, less then 2, retryCount set to 2"}},
      {"2000", "-3", 2000, 2, {"retryCount -3, less then 2, retryCount set to 2"}},
      {"2000", "x", 2000, 2, {"retryCount 0, less then 2, retryCount set to 2"}},
      {"2000", "7", 2000, 7, {}},
      // An update waits up to the time-out once per attempt and cannot be
      // interrupted meanwhile: both have a ceiling too.
      {"60000", "100", 60000, 100, {}},
      {"60001", "4", 60000, 4, {"timeout 60001, more than 60000, timeout set to 60000"}},
      {"99999999999999", "4", 60000, 4,
       {"timeout 2147483647, more than 60000, timeout set to 60000"}},
      {"2000", "101", 2000, 100, {"retryCount 101, more than 100, retryCount set to 100"}},
      {"2000", "2147483647", 2000, 100,
       {"retryCount 2147483647, more than 100, retryCount set to 100"}},
      {"4000000000", "-99999999999", 60000, 2,
       {"timeout 2147483647, more than 60000, timeout set to 60000",
        "retryCount -2147483648, less then 2, retryCount set to 2"}},
      {"10",
       "1",
       1000,
       2,
       {"timeout 10, less then 1000, timeout set to 1000",
        "retryCount 1, less then 2, retryCount set to 2"}},
  };
  for (const CorrectionCase& c : cases) {
    const Edits edits = {{"<timeout>2000</timeout>", std::string("<timeout>") + c.timeout + "</timeout>"},
                         {"<retryCount>4</retryCount>",
                          std::string("<retryCount>") + c.retryCount + "</retryCount>"}};
    for (Platform platform : kPlatforms) {
      const Loaded loaded = load(edits, platform);
      Lines expected = c.lines;
      // A correction is no error: loading succeeds and the startup message follows the correction
      // lines, time-out before retry count.
      expected.push_back("Hello");
      EXPECT_TRUE(loaded.ok);
      EXPECT_EQ(loaded.config.m_TimeoutTime, c.expectedTimeout) << c.timeout;
      EXPECT_EQ(loaded.config.m_ErrorReTryCount, c.expectedRetryCount) << c.retryCount;
      EXPECT_EQ(loaded.log, expected) << c.timeout << " / " << c.retryCount << " on " << name(platform);
    }
  }
}

struct ValueCase {
  const char* what;
  Edits edits;
  uint32_t vid;
  uint32_t blockCount;
};

// The ids are hexadecimal and need a small "0x" as their very first characters; without it the
// value becomes 0xFFFFFFFF and loading still succeeds. Digits are taken up to the first that does
// not fit, so "0x1G" gives 1. The block count is decimal, "64 blocks" giving 64, and a written -1
// cannot be told from text that did not convert, as both end as 0xFFFFFFFF.
TEST(LoadConfig, IdsThatDoNotConvertAreLeftAllOnesWithoutALine) {
  const ValueCase cases[] = {
      {"as written", {}, 0x1234, 32},
      {"no prefix", {{"<vid>0x1234</vid>", "<vid>1234</vid>"}}, 0xFFFFFFFF, 32},
      {"capital X", {{"<vid>0x1234</vid>", "<vid>0X1234</vid>"}}, 0xFFFFFFFF, 32},
      {"leading space", {{"<vid>0x1234</vid>", "<vid> 0x1234</vid>"}}, 0xFFFFFFFF, 32},
      {"stops at G", {{"<vid>0x1234</vid>", "<vid>0x1G</vid>"}}, 0x1, 32},
      {"small hex digits", {{"<vid>0x1234</vid>", "<vid>0x5a3c</vid>"}}, 0x5A3C, 32},
      {"blockCount text", {{"<blockCount>32</blockCount>", "<blockCount>abc</blockCount>"}},
       0x1234, 0xFFFFFFFF},
      {"blockCount -1", {{"<blockCount>32</blockCount>", "<blockCount>-1</blockCount>"}}, 0x1234,
       0xFFFFFFFF},
      {"blockCount 64 blocks", {{"<blockCount>32</blockCount>", "<blockCount>64 blocks</blockCount>"}},
       0x1234, 64},
  };
  for (const ValueCase& c : cases) {
    const Loaded loaded = load(c.edits, Platform::Windows);
    EXPECT_TRUE(loaded.ok) << c.what;
    EXPECT_EQ(loaded.log, Lines{"Hello"}) << c.what;
    EXPECT_EQ(loaded.config.m_iVID, c.vid) << c.what;
    EXPECT_EQ(loaded.config.m_iBlockCount, c.blockCount) << c.what;
  }
}

// Unlike the ids, a bin size that cannot be converted leaves the config untouched. The 77 is
// neither the start value 0 nor the document's 0x2000, so it can have come only from before the
// load.
TEST(LoadConfig, BinSizeThatDoesNotConvertKeepsItsPreviousValue) {
  UpdaterConfig before = initialConfig(Platform::Mac);
  before.m_BinSize = 77;
  const Loaded loaded =
      load(document({{R"(<bin size="0x2000">)", R"(<bin size="abc">)"}}), Platform::Mac, before);
  EXPECT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.config.m_BinSize, 77u);
}

// An empty version attribute counts as present, whereas an empty deviceName element is reported as
// unreadable: an element without text has no text node to read, an attribute without text still
// exists.
TEST(LoadConfig, EmptyVersionIsReadAsEmptyText) {
  const Loaded loaded = load({{R"(version="2.1")", R"(version="")"}}, Platform::Windows);
  EXPECT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.config.m_ScriptVersion, "");
}

// The third section takes the place of the closing bin tag and brings that tag along again. Its
// verLen of 0 is allowed, and the values of section 1 are checked one by one so that two swapped
// fields would show.
TEST(LoadConfig, SectionsAreReadInDocumentOrderWithoutUpperLimit) {
  const Edits third = {{"</bin>",
                        R"(<section binStartAddr="0x2000" size="0x800" mcuStartAddr="0xA000" )"
                        R"(vidAddr="0x27F0" pidAddr="0x27F2" verAddr="0x27F4" verLen="0" )"
                        R"(checksumAddr="0x27FE"/></bin>)"}};
  for (Platform platform : kPlatforms) {
    const Loaded loaded = load(third, platform);
    EXPECT_TRUE(loaded.ok);
    ASSERT_EQ(loaded.config.m_BinSection.size(), 3u);
    const BinSection& first = loaded.config.m_BinSection[0];
    EXPECT_EQ(first.binStartAddr, 0x0);
    EXPECT_EQ(first.size, 0x1000);
    EXPECT_EQ(first.mcuStartAddr, 0x8000);
    EXPECT_EQ(first.vidAddr, 0xFF0);
    EXPECT_EQ(first.pidAddr, 0xFF2);
    EXPECT_EQ(first.verAddr, 0xFF4);
    EXPECT_EQ(first.verLen, 2);
    EXPECT_EQ(first.checksumAddr, 0xFFE);
    EXPECT_EQ(loaded.config.m_BinSection[1].verAddr, 0x1FF5);
    EXPECT_EQ(loaded.config.m_BinSection[2].mcuStartAddr, 0xA000);
    EXPECT_EQ(loaded.config.m_BinSection[2].verLen, 0);
  }
}

// Section 1 holds non-zero values in these three fields, so a zero in section 2 shows that nothing
// was carried over from it. The three edits belong together: with verLen left at 1, a verAddr of 0
// would lie outside section 2 and the load would be refused, while a length of 0 leaves the
// position unchecked. The start address 0 is accepted because 0x0..0xFFF does not touch section
// 1's flash.
TEST(LoadConfig, FailedSectionScanGivesZeroNotThePreviousSectionsValue) {
  const Edits edits = {{R"(verAddr="0x1FF5")", R"(verAddr="zz")"},
                       {R"(mcuStartAddr="0x9000")", R"(mcuStartAddr="zz")"},
                       {R"(verLen="1")", R"(verLen="one")"}};
  const Loaded loaded = load(edits, Platform::Windows);
  EXPECT_TRUE(loaded.ok);
  ASSERT_EQ(loaded.config.m_BinSection.size(), 2u);
  EXPECT_EQ(loaded.config.m_BinSection[1].verAddr, 0);
  EXPECT_EQ(loaded.config.m_BinSection[1].verLen, 0);
  EXPECT_EQ(loaded.config.m_BinSection[1].mcuStartAddr, 0);
}

// The verLen texts of both sections and what loading makes of them. A refused section is not
// stored, so sectionsKept is the number of sections before it.
struct VerLenCase {
  const char* first;
  const char* second;
  bool ok;
  const char* line;  // the error line, or null
  size_t sectionsKept;
};

// A reply holds at most 29 version bytes for all sections together.
TEST(LoadConfig, VerLenOutsideTheReplyIsRefused) {
  // The limit holds for the running sum, and the section that passes it is the one named: 28 + 1 =
  // 29 is accepted, 28 + 2 = 30 is refused at section 2 with section 1 kept. A negative length is
  // refused by itself, so it cannot make room for another section.
  const VerLenCase cases[] = {
      {"28", "1", true, nullptr, 2},
      {"0", "29", true, nullptr, 2},
      {"0", "0", true, nullptr, 2},
      {"28", "2", false, "Error : Section 2 verLen out of range", 1},
      {"30", "0", false, "Error : Section 1 verLen out of range", 0},
      {"-1", "1", false, "Error : Section 1 verLen out of range", 0},
      {"1", "-2147483648", false, "Error : Section 2 verLen out of range", 1},
      {"2147483647", "1", false, "Error : Section 1 verLen out of range", 0},
  };
  // The version bytes start far enough from each section's end for 29.
  for (const VerLenCase& c : cases) {
    // Moving verAddr keeps the range check from answering first. At 0xFF4, 28 bytes would reach
    // 0x100F, beyond the section's last byte 0xFFF; from 0xF00 even 29 bytes end at 0xF1C.
    const Edits edits = {
        {R"(verAddr="0xFF4" verLen="2")", std::string("verAddr=\"0xF00\" verLen=\"") + c.first + "\""},
        {R"(verAddr="0x1FF5" verLen="1")", std::string("verAddr=\"0x1F00\" verLen=\"") + c.second + "\""}};
    for (Platform platform : kPlatforms) {
      const Loaded loaded = load(edits, platform);
      EXPECT_EQ(loaded.ok, c.ok) << c.first << "+" << c.second;
      EXPECT_EQ(loaded.log, c.line ? Lines{c.line} : Lines{"Hello"}) << c.first << "+" << c.second;
      EXPECT_EQ(loaded.config.m_BinSection.size(), c.sectionsKept) << c.first << "+" << c.second;
    }
  }
}

// Shared by the three tests that follow, which change addresses, sizes or the section structure
// and expect either a clean load or one line.
struct FlashRangeCase {
  const char* what;
  Edits edits;
  const char* line;  // the error line, or null
  size_t sectionsKept;
};

// Section 1 is written at 0x8000..0x8FFF and section 2 at 0x9000..0x9FFF.
TEST(LoadConfig, SectionsThatLeaveTheAddressSpaceOrShareFlashAreRefused) {
  // Everything of a third section but the value of mcuStartAddr, which the case appends together
  // with the closing tags. Its ids and checksum at 0x0 lie within its 16 bytes and it has no
  // version bytes, so the flash range is all that can be refused.
  const std::string third = R"(<section binStartAddr="0x0" size="0x10" vidAddr="0x0" pidAddr="0x0" )"
                            R"(verAddr="0x0" verLen="0" checksumAddr="0x0" mcuStartAddr=)";
  // Ends are exclusive and computed without wrapping: 0xFFFFF000 + 0x1000 is exactly 4 GiB and
  // allowed, while 0xF0000000 + 0x7FFFFFFF cut to 32 bits would give a harmless-looking
  // 0x6FFFFFFF. A negative size is reported before the 4 GiB rule is applied. Size errors keep the
  // section out of the config, but an overlap is found with the section already stored, hence 2 or
  // 3 kept. In the last row the second edit changes the section that the first one inserted, and
  // the earliest section overlapped is the one named.
  const FlashRangeCase cases[] = {
      {"as written", {}, nullptr, 2},
      {"side by side, the other way round", {{R"("0x9000")", R"("0x7000")"}}, nullptr, 2},
      {"ends at 4 GiB", {{R"(size="0x1000" mcuStartAddr="0x9000")",
                          R"(size="0x1000" mcuStartAddr="0xFFFFF000")"}}, nullptr, 2},
      // Written nowhere, while the version would be read back from flash
      // the update never touched.
      {"empty section inside another", {{R"(size="0x1000" mcuStartAddr="0x9000")",
                                         R"(size="0x0" mcuStartAddr="0x8800")"}},
       "Error : Section 2 is empty (size 0)", 1},
      {"one byte past 4 GiB", {{R"(size="0x1000" mcuStartAddr="0x9000")",
                                R"(size="0x1000" mcuStartAddr="0xFFFFF001")"}},
       "Error : Section 2 mcuStartAddr 0xfffff001 size 0x001000 passes 4 GiB", 1},
      {"wraps around to 0", {{R"(size="0x1000" mcuStartAddr="0x8000")",
                              R"(size="0x7FFFFFFF" mcuStartAddr="0xF0000000")"}},
       "Error : Section 1 mcuStartAddr 0xf0000000 size 0x7fffffff passes 4 GiB", 0},
      // The size is a signed number: from 0x80000000 up it is negative, a
      // section written nowhere that an update would report as done.
      {"largest size", {{R"(size="0x1000" mcuStartAddr="0x9000")", R"(size="0x7FFFFFFF" mcuStartAddr="0x10000")"}},
       nullptr, 2},
      {"size negative", {{R"(size="0x1000" mcuStartAddr="0x9000")", R"(size="0xFFFFFFF0" mcuStartAddr="0x9000")"}},
       "Error : Section 2 size 0xfffffff0 out of range", 1},
      {"smallest negative size", {{R"(size="0x1000" mcuStartAddr="0x8000")",
                                   R"(size="0x80000000" mcuStartAddr="0x8000")"}},
       "Error : Section 1 size 0x80000000 out of range", 0},
      {"size negative where the end would pass 4 GiB",
       {{R"(size="0x1000" mcuStartAddr="0x9000")", R"(size="0xFFFFFFF0" mcuStartAddr="0xFFFFFF00")"}},
       "Error : Section 2 size 0xfffffff0 out of range", 1},
      {"starts inside the one before", {{R"("0x9000")", R"("0x8FFF")"}},
       "Error : Section 2 mcu range overlaps section 1", 2},
      {"reaches into the one after", {{R"("0x9000")", R"("0x7001")"}},
       "Error : Section 2 mcu range overlaps section 1", 2},
      {"same start", {{R"("0x9000")", R"("0x8000")"}},
       "Error : Section 2 mcu range overlaps section 1", 2},
      {"third inside the first, below the second",
       {{"</bin>", third + R"("0x8100"/></bin>)"}},
       "Error : Section 3 mcu range overlaps section 1", 3},
      {"third covering both", {{"</bin>", third + R"("0x0"/></bin>)"},
                               {R"(binStartAddr="0x0" size="0x10")", R"(binStartAddr="0x0" size="0x10000")"}},
       "Error : Section 3 mcu range overlaps section 1", 3},
  };
  for (const FlashRangeCase& c : cases) {
    for (Platform platform : kPlatforms) {
      const Loaded loaded = load(c.edits, platform);
      EXPECT_EQ(loaded.ok, c.line == nullptr) << c.what;
      EXPECT_EQ(loaded.log, c.line ? Lines{c.line} : Lines{"Hello"}) << c.what;
      EXPECT_EQ(loaded.config.m_BinSection.size(), c.sectionsKept) << c.what;
    }
  }
}

// Verification reads the ids, the version bytes and the checksum of a
// section in the image, and the device reports the version from the flash
// the section is written to: each field lies inside its own section, up to
// its last byte. Section 1 is the image's 0x0..0xFFF, section 2 0x1000..0x1FFF.
TEST(LoadConfig, SectionsWhoseFieldsLieOutsideThemAreRefused) {
  // A field must fit with its whole length, not just its start. The checksum at 0xFFE fills
  // section 1's last bytes and passes, a product id at 0xFFF would run into 0x1000 and fails, and
  // a single version byte at 0x1FFF is still inside. Moving section 2's start to 0x1FF8 makes it
  // 0x1FF8..0x2FF7, so its unchanged vidAddr 0x1FF0 now falls before it.
  const FlashRangeCase cases[] = {
      {"fields at the section's first and last bytes",
       {{R"(vidAddr="0x1FF0")", R"(vidAddr="0x1000")"}, {R"(verAddr="0x1FF5")", R"(verAddr="0x1FFF")"}}, nullptr, 2},
      {"vendor id in the section before", {{R"(vidAddr="0x1FF0")", R"(vidAddr="0xFF0")"}},
       "Error : Section 2 vidAddr 0x000ff0 is outside the section", 1},
      {"product id across the end", {{R"(pidAddr="0xFF2")", R"(pidAddr="0xFFF")"}},
       "Error : Section 1 pidAddr 0x000fff is outside the section", 0},
      {"checksum beyond the image", {{R"(checksumAddr="0x1FFE")", R"(checksumAddr="0x2000")"}},
       "Error : Section 2 checksumAddr 0x002000 is outside the section", 1},
      {"checksum at a negative offset", {{R"(checksumAddr="0xFFE")", R"(checksumAddr="0xFFFFFFFE")"}},
       "Error : Section 1 checksumAddr 0xfffffffe is outside the section", 0},
      {"version bytes running out of the section", {{R"(verAddr="0xFF4")", R"(verAddr="0xFFF")"}},
       "Error : Section 1 verAddr 0x000fff verLen 2 is outside the section", 0},
      {"version bytes in the section after", {{R"(verAddr="0xFF4")", R"(verAddr="0x1FF4")"}},
       "Error : Section 1 verAddr 0x001ff4 verLen 2 is outside the section", 0},
      // Without version bytes their position is never read.
      {"no version bytes, position anywhere", {{R"(verAddr="0x1FF5" verLen="1")", R"(verAddr="0x0" verLen="0")"}},
       nullptr, 2},
      {"start moved so that the fields fall before it", {{R"(binStartAddr="0x1000")", R"(binStartAddr="0x1FF8")"}},
       "Error : Section 2 vidAddr 0x001ff0 is outside the section", 1},
  };
  for (const FlashRangeCase& c : cases) {
    for (Platform platform : kPlatforms) {
      const Loaded loaded = load(c.edits, platform);
      EXPECT_EQ(loaded.ok, c.line == nullptr) << c.what;
      EXPECT_EQ(loaded.log, c.line ? Lines{c.line} : Lines{"Hello"}) << c.what;
      EXPECT_EQ(loaded.config.m_BinSection.size(), c.sectionsKept) << c.what;
    }
  }
}

// "//UpdaterInfo/bin/section[i]" picks the i-th section of every bin, and an
// attribute is read only when exactly one of those carries it; the sections
// must be found by the same rule however they are gathered.
TEST(LoadConfig, SectionsAreFoundAsTheirPathSelectsThem) {
  // Ends the current bin and opens another, to put section 2 into a bin of its own.
  const std::string extraBin = "</bin><bin>";
  // Sections are counted over all bins, but the index in the path counts within each bin. In the
  // second row both bins have a section 1 and just one carries binStartAddr, so sections 1 and 2
  // load; the count is 3, no bin has a third section, and its binStartAddr is what cannot be read.
  // In the third row both sections are the first of their bin, so binStartAddr is found twice and
  // refused. Names in a namespace do not match, neither for an attribute nor for a section.
  const FlashRangeCase cases[] = {
      {"a second bin whose section has only a size",
       {{"</UpdaterInfo>", R"(<UpdaterInfo><bin><section size="0x10"/></bin></UpdaterInfo></UpdaterInfo>)"}},
       "Error : Can't read section 1 size", 0},
      {"a second bin whose section carries only what the first lacks",
       {{R"(<section binStartAddr="0x0" size="0x1000")", R"(<section size="0x1000")"},
        {"</UpdaterInfo>",
         R"(<UpdaterInfo><bin><section binStartAddr="0x0"/></bin></UpdaterInfo></UpdaterInfo>)"}},
       "Error : Can't read section 3 binStartAddr", 2},
      {"the second section in a bin of its own", {{R"(</bin>)", ""}, {R"(<section binStartAddr="0x1000")",
                                                   extraBin + R"(<section binStartAddr="0x1000")"},
                                                  {"<debug>", "</bin><debug>"}},
       "Error : Can't read section 1 binStartAddr", 0},
      {"an attribute in a namespace", {{R"(<section binStartAddr="0x1000")",
                                        R"(<section xmlns:n="urn:n" n:binStartAddr="0x1000")"}},
       "Error : Can't read section 2 binStartAddr", 1},
      {"a section in a namespace is no section",
       {{R"(<section binStartAddr="0x1000")", R"(<n:section xmlns:n="urn:n" binStartAddr="0x1000")"}},
       nullptr, 1},
      {"sections apart, other elements between", {{R"(<section binStartAddr="0x1000")",
                                                   R"(<x/><!-- --><section binStartAddr="0x1000")"}},
       nullptr, 2},
  };
  for (const FlashRangeCase& c : cases) {
    const Loaded loaded = load(c.edits, Platform::Mac);
    EXPECT_EQ(loaded.ok, c.line == nullptr) << c.what;
    EXPECT_EQ(loaded.log, c.line ? Lines{c.line} : Lines{"Hello"}) << c.what;
    EXPECT_EQ(loaded.config.m_BinSection.size(), c.sectionsKept) << c.what;
  }
}

struct MessageCase {
  const char* what;
  const char* element;
  Lines windows;
  Lines mac;
};

// Windows keeps empty lines and the Mac drops them, but a line holding one space is not empty and
// stays on both. The parser turns a literal CR LF into LF before the loader sees it, so real CRs
// need character references; those directly before an LF go with it, while a CR at the very end
// remains in the text. White space around the CDATA makes several nodes of the content, and then
// no message is shown. A missing message is no error.
TEST(LoadConfig, StartupMessageIsLoggedLineByLine) {
  const MessageCase cases[] = {
      {"four lines", "<startupMessage><![CDATA[first\n\nsecond\n ]]></startupMessage>",
       {"first", "", "second", " "}, {"first", "second", " "}},
      {"CR LF inside", "<startupMessage><![CDATA[a\r\n\r\nb]]></startupMessage>", {"a", "", "b"},
       {"a", "b"}},
      {"CR CR LF as references", "<startupMessage>a&#13;&#13;&#10;b&#13;</startupMessage>",
       {"a", "b\r"}, {"a", "b\r"}},
      {"plain text node", "<startupMessage> one\ntwo </startupMessage>", {" one", "two "},
       {" one", "two "}},
      {"ends with LF", "<startupMessage><![CDATA[x\n]]></startupMessage>", {"x", ""}, {"x"}},
      {"white space around CDATA", "<startupMessage>\n<![CDATA[Hello]]>\n</startupMessage>", {},
       {}},
      {"empty", "<startupMessage></startupMessage>", {}, {}},
      {"missing", "", {}, {}},
  };
  for (const MessageCase& c : cases) {
    // The complete element is replaced, so the row with empty text removes it from the document.
    const Edits edits = {{"<startupMessage><![CDATA[Hello]]></startupMessage>", c.element}};
    for (Platform platform : kPlatforms) {
      const Loaded loaded = load(edits, platform);
      EXPECT_TRUE(loaded.ok) << c.what;
      EXPECT_EQ(loaded.log, platform == Platform::Windows ? c.windows : c.mac)
          << c.what << " on " << name(platform);
    }
  }
}

TEST(LoadConfig, RefusesWhatIsNoDocument) {
  // The length 8 is given because the text has a zero byte in the middle; built from the literal
  // alone, the string would end after "<a>" and test something else.
  const std::string cases[] = {"", "UpdaterInfo", std::string("<a>\0</a>", 8)};
  for (const std::string& bytes : cases) {
    const Loaded loaded = load(bytes, Platform::Windows, initialConfig(Platform::Windows));
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.log, Lines{"Can't parser config"});
  }
  RecordingWindow window;
  UpdaterConfig config = initialConfig(Platform::Mac);
  // A null pointer is refused whatever length comes with it, with the same line as unparsable
  // text.
  EXPECT_FALSE(loadConfig(nullptr, 10, Platform::Mac, config, window));
  EXPECT_EQ(window.logLines(), Lines{"Can't parser config"});
}

// A document is a few kilobytes; one of many megabytes is refused before
// the parser spends memory on it, whatever it holds.
TEST(LoadConfig, RefusesADocumentLongerThanTheLimit) {
  const std::string base = document({});
  // The 7 is the length of the comment's own marks, 4 before and 3 after, so the padded document
  // comes out at exactly the limit. A comment after the root element is valid XML, so the document
  // still parses.
  const std::string comment = "<!--" + std::string(kMaxConfigDocumentLength - base.size() - 7, ' ') + "-->";
  const std::string atLimit = base + comment;
  ASSERT_EQ(atLimit.size(), kMaxConfigDocumentLength);
  const Loaded loaded = load(atLimit, Platform::Windows);
  EXPECT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.log, Lines{"Hello"});

  // The Windows text first, then what is wrong with a document that may
  // well be well-formed.
  const Loaded longer = load(atLimit + "\n", Platform::Windows);
  EXPECT_FALSE(longer.ok);
  // One byte more, the added line end, gives 4 x 1024 x 1024 + 1 = 4194305.
  EXPECT_EQ(longer.log,
            (Lines{"Can't parser config", "Error : config is 4194305 bytes, more than the 4 MiB allowed"}));

  // The length check can be called without a document, so a size of 5 GiB is tested without
  // allocating it. The shift is done in 64 bits, as 5 << 30 does not fit a 32-bit int. The
  // accepted length logs nothing: both lines come from the refused one.
  RecordingWindow window;
  EXPECT_TRUE(acceptConfigLength(kMaxConfigDocumentLength, window));
  EXPECT_FALSE(acceptConfigLength(uint64_t{5} << 30, window));
  EXPECT_EQ(window.logLines(),
            (Lines{"Can't parser config", "Error : config is 5368709120 bytes, more than the 4 MiB allowed"}));
}

// Loading twice in one process: the parser's global state is released after
// each load and must come back for the next.
TEST(LoadConfig, LoadsAgainAfterReleasingParserState) {
  for (int run = 0; run < 3; ++run) {
    // Edits is spelled out because bare braces would fit the overload taking a string just as
    // well.
    const Loaded loaded = load(Edits{}, Platform::Mac);
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.log, Lines{"Hello"});
  }
}

}  // namespace
