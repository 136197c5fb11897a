/*
 * Evaluates XPath expressions and copies the answer into plain C++ values, so nothing handed to
 * the caller points into memory owned by libxml2.
 */
#include "core/config/XMLQuery.h"

namespace {

xmlXPathObjectPtr evaluate(const CXMLXPathCtx& ctx, const std::string& expression) {
  // A context that could not be created becomes a null result, which both queries already treat as
  // a failed evaluation.
  if (ctx.isNull()) return nullptr;
  return xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), ctx.get());
}

}  // namespace

std::optional<std::string> queryNodeText(const CXMLXPathCtx& ctx, const std::string& expression) {
  CXMLXPathObj result(evaluate(ctx, expression));
  const xmlXPathObjectPtr obj = result.get();
  if (obj == nullptr || obj->type != XPATH_NODESET || obj->nodesetval == nullptr ||
      obj->nodesetval->nodeNr != 1) {
    return std::nullopt;
  }
  // xmlNodeGetContent allocates a new string that the caller must free, apart from the result
  // object; each holder releases its own.
  CXMLString content(xmlNodeGetContent(obj->nodesetval->nodeTab[0]));
  if (content.isNull()) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(content.get()));
}

std::optional<double> queryNumber(const CXMLXPathCtx& ctx, const std::string& expression) {
  CXMLXPathObj result(evaluate(ctx, expression));
  const xmlXPathObjectPtr obj = result.get();
  if (obj == nullptr || obj->type != XPATH_NUMBER) return std::nullopt;
  return obj->floatval;
}
