#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/config/XMLObj.h"

// Queries over a whole document. Both evaluate the expression and release the
// result before they return.

// The text of the one node the expression selects: an attribute's value, or
// a text or CDATA node's content, unchanged (UTF-8). Nothing when the
// evaluation fails, gives no node set, or selects no node or more than one,
// so that every item of the configuration must occur exactly once.
std::optional<std::string> queryNodeText(const CXMLXPathCtx& ctx, const std::string& expression);

// The value of an expression that evaluates to an XPath number (such as
// count(...)); nothing when the evaluation fails or gives another type.
std::optional<double> queryNumber(const CXMLXPathCtx& ctx, const std::string& expression);
