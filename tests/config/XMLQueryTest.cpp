/*
 * Checks the owning holders for libxml2 handles and the XPath queries that run on them.
 * ParsedDocument parses XML from memory and opens a context on the result, which the query tests
 * then use. A query answers with an optional, so a missing or unsuitable result stays distinct
 * from empty text or zero.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/XMLObj.h"
#include "core/config/XMLQuery.h"

namespace {

// The release function receives nothing but the handle, so it reports through this global. A test
// has to clear it before creating a holder.
std::vector<int*> g_released;
void recordRelease(int* handle) { g_released.push_back(handle); }

TEST(CXMLObj, ReleasesItsHandleExactlyOnceEvenWhenNull) {
  int value = 0;
  for (int* handle : {static_cast<int*>(nullptr), &value}) {
    g_released.clear();
    {
      CXMLObj<int*> holder(handle, recordRelease);
      EXPECT_TRUE(g_released.empty());
    }
    // A null handle is passed to the release function too, so that function must cope with null.
    EXPECT_EQ(g_released, std::vector<int*>{handle});
  }
}

TEST(CXMLObj, DerivedHolderIsReleasedThroughTheBase) {
  g_released.clear();
  int value = 0;
  struct CIntHolder : CXMLObj<int*> {
    explicit CIntHolder(int* handle) : CXMLObj(handle, recordRelease) {}
  };
  {
    // The object is deleted through a base pointer, which is only defined if CXMLObj has a virtual
    // destructor.
    std::unique_ptr<CXMLObj<int*>> holder = std::make_unique<CIntHolder>(&value);
  }
  EXPECT_EQ(g_released, std::vector<int*>{&value});
}

// A parsed document with its context, torn down like the loader does it.
struct ParsedDocument {
  explicit ParsedDocument(const std::string& xml)
      : doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0)),
        ctx(xmlXPathNewContext(doc.get())) {}
  // The order of these members matters. ctx is built from doc, so doc must come first; destruction
  // runs in reverse, so the context goes before the document it refers to, and cleanup goes last.
  CXMLParserCleanup cleanup;
  CXMLDoc doc;
  CXMLXPathCtx ctx;
};

const char kDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<UpdaterInfo version="3.4" empty="">
<deviceName>Dravel 8 Pro Firmware</deviceName>
<twin>same</twin><twin>same</twin>
<none></none>
<split>ab<!-- c -->de</split>
<spaced> padded text </spaced>
<cdata><![CDATA[line 1
line 2]]></cdata>
<cdataSpaced>
  <![CDATA[inner]]>
</cdataSpaced>
<utf8>韌體</utf8>
<bin><section/><section/><section/></bin>
</UpdaterInfo>
)";

struct TextCase {
  const char* expression;
  std::optional<std::string> expected;
};

TEST(QueryNodeText, GivesTextOnlyForExactlyOneNode) {
  ParsedDocument parsed(kDocument);
  ASSERT_FALSE(parsed.ctx.isNull());
  // An existing but empty attribute gives empty text, not nullopt. The comment in split divides
  // its text into two nodes, and the white space around the CDATA in cdataSpaced adds further text
  // nodes, so neither has a single one. count() yields a number rather than nodes, and the
  // unclosed bracket is not valid XPath.
  const TextCase cases[] = {
      {"//UpdaterInfo/@version", "3.4"},
      {"//UpdaterInfo/@empty", ""},
      {"//UpdaterInfo/deviceName/text()", "Dravel 8 Pro Firmware"},
      {"//UpdaterInfo/spaced/text()", " padded text "},
      {"//UpdaterInfo/cdata/text()", "line 1\nline 2"},
      {"//UpdaterInfo/utf8/text()", "韌體"},
      {"//UpdaterInfo/twin/text()", std::nullopt},
      {"//UpdaterInfo/none/text()", std::nullopt},
      {"//UpdaterInfo/split/text()", std::nullopt},
      {"//UpdaterInfo/cdataSpaced/text()", std::nullopt},
      {"//UpdaterInfo/missing/text()", std::nullopt},
      {"//UpdaterInfo/@missing", std::nullopt},
      {"count(//UpdaterInfo/bin/section)", std::nullopt},
      {"//UpdaterInfo/bin/section[", std::nullopt},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(queryNodeText(parsed.ctx, c.expression), c.expected) << c.expression;
  }
}

struct NumberCase {
  const char* expression;
  std::optional<double> expected;
};

TEST(QueryNumber, GivesOnlyXPathNumbers) {
  ParsedDocument parsed(kDocument);
  ASSERT_FALSE(parsed.ctx.isNull());
  // Counting nodes that do not exist is a valid result of 0, unlike a broken expression. Node sets
  // and strings are not converted to numbers.
  const NumberCase cases[] = {
      {"count(//UpdaterInfo/bin/section)", 3.0},
      {"count(//UpdaterInfo/nothing/section)", 0.0},
      {"//UpdaterInfo/bin/section", std::nullopt},
      {"'text'", std::nullopt},
      {"count(", std::nullopt},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(queryNumber(parsed.ctx, c.expression), c.expected) << c.expression;
  }
}

TEST(QueryNodeText, NullContextGivesNothing) {
  CXMLXPathCtx none(nullptr);
  EXPECT_EQ(queryNodeText(none, "//UpdaterInfo/@version"), std::nullopt);
  EXPECT_EQ(queryNumber(none, "count(//x)"), std::nullopt);
}

}  // namespace
