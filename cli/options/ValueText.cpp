/*
 * Turns typed option text into numbers: a port, a list of ports, dotted hex bytes or a speed. Each
 * parser collects its result in a local and writes the caller's variable just before it returns
 * true, so a refused text leaves that variable as it was. The port list passes its items to the
 * single-port parser and words the error itself; the other parsers report a refusal by their
 * return value alone.
 */
#include "cli/options/ValueText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "cli/options/CliOptions.h"

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// "+80", " 80" or "80x" are typing mistakes.
bool parsePort(const std::string& text, int low, int& port) {
  // Five digits are enough for 65535 and keep strtol far from overflow. Leading zeros count too:
  // "00080" is port 80, "000080" is refused.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < low || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

bool parsePortList(const std::string& text, std::vector<int>& ports, std::string& error) {
  const std::string usage = "tcp:PORT,PORT,...: ";
  std::vector<int> parsed;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int port = 0;
    // Catches an empty text, "4100,,4101" and also "4100,": after the last comma `start` equals
    // the size, where substr still gives an empty string.
    if (item.empty()) {
      error = usage + "an empty port in 'tcp:" + text + "'";
      return false;
    }
    if (!parsePort(item, 1, port)) {
      error = usage + "each port from 1 to 65535, not '" + item + "'";
      return false;
    }
    // Compared as numbers, so "80,080" is a duplicate as well.
    if (std::find(parsed.begin(), parsed.end(), port) != parsed.end()) {
      error = usage + "port " + item + " is given twice";
      return false;
    }
    parsed.push_back(port);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parsed.size() > static_cast<size_t>(kMaxSimCount)) {
    error = usage + "at most " + std::to_string(kMaxSimCount) + " ports, not " + std::to_string(parsed.size());
    return false;
  }
  ports = std::move(parsed);
  return true;
}

bool parseVersionBytes(const std::string& text, std::vector<unsigned char>& bytes) {
  std::vector<unsigned char> parsed;
  size_t pos = 0;
  while (true) {
    // Every byte takes exactly two digits: "0a.1F" gives 10 and 31. After a trailing point no
    // digits are left, so "0a." ends here.
    if (pos + 2 > text.size()) return false;
    const int high = hexDigit(text[pos]);
    const int low = hexDigit(text[pos + 1]);
    if (high < 0 || low < 0) return false;
    parsed.push_back(static_cast<unsigned char>(high * 16 + low));
    pos += 2;
    if (pos == text.size()) break;
    if (text[pos] != '.') return false;
    ++pos;
  }
  bytes = std::move(parsed);
  return true;
}

// Read by hand rather than by strtod, which would take "inf", "1e3" and the
// locale's decimal comma.
bool parseSpeed(const std::string& text, double& speed) {
  if (text.empty() || text.size() > 12) return false;
  double value = 0;
  double scale = 0;  // 0 before the point, then the weight of the next digit
  for (char c : text) {
    if (c == '.') {
      if (scale != 0) return false;
      scale = 0.1;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    if (scale == 0) {
      value = value * 10 + (c - '0');
    } else {
      // For "0.25" the scale is 0.1 at the 2 and 0.01 at the 5, adding 0.2 and then 0.05.
      value += (c - '0') * scale;
      scale /= 10;
    }
  }
  if (text == "." || text.front() == '.' || text.back() == '.' || value > 1000) return false;
  speed = value;
  return true;
}
