#pragma once

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <libxml/xpath.h>

// Owns one libxml2 handle together with the function that releases it. The
// handle is released exactly once, by the destructor, null included: every
// release function used here accepts null, so a failed call needs no check
// before its result is wrapped.
template <typename T>
class CXMLObj {
 public:
  using ReleaseFunction = void (*)(T);

  CXMLObj(T handle, ReleaseFunction release) : m_Handle(handle), m_pRelease(release) {}
  virtual ~CXMLObj() { m_pRelease(m_Handle); }

  CXMLObj(const CXMLObj&) = delete;
  CXMLObj& operator=(const CXMLObj&) = delete;

  T get() const { return m_Handle; }
  bool isNull() const { return m_Handle == nullptr; }

 private:
  T m_Handle;
  ReleaseFunction m_pRelease;
};

// A parsed document.
class CXMLDoc : public CXMLObj<xmlDocPtr> {
 public:
  explicit CXMLDoc(xmlDocPtr doc) : CXMLObj(doc, xmlFreeDoc) {}
};

// The XPath context of a document; must not outlive the CXMLDoc it was made for.
class CXMLXPathCtx : public CXMLObj<xmlXPathContextPtr> {
 public:
  explicit CXMLXPathCtx(xmlXPathContextPtr ctx) : CXMLObj(ctx, xmlXPathFreeContext) {}
};

// The result of one XPath evaluation.
class CXMLXPathObj : public CXMLObj<xmlXPathObjectPtr> {
 public:
  explicit CXMLXPathObj(xmlXPathObjectPtr obj) : CXMLObj(obj, xmlXPathFreeObject) {}
};

// A string that libxml2 allocated.
class CXMLString : public CXMLObj<xmlChar*> {
 public:
  explicit CXMLString(xmlChar* text) : CXMLObj(text, freeString) {}

 private:
  // xmlFree is a replaceable function pointer of libxml2, not a function, so
  // it cannot be taken as the release function directly.
  static void freeString(xmlChar* text) { xmlFree(text); }
};

// Releases libxml2's process-wide state (encoding handlers, parser globals)
// when it goes out of scope. Create it before the first parse and before the
// document holder, so that it runs after every document is gone. Only valid
// while no other thread uses libxml2, which holds because the configuration
// is the system's only use of it, at start-up.
class CXMLParserCleanup {
 public:
  CXMLParserCleanup() = default;
  ~CXMLParserCleanup() {
    xmlCleanupCharEncodingHandlers();
    xmlCleanupParser();
  }
  CXMLParserCleanup(const CXMLParserCleanup&) = delete;
  CXMLParserCleanup& operator=(const CXMLParserCleanup&) = delete;
};
