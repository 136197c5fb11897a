#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/ChildProcess.h"
#include "tests/support/SmallConfig.h"

// A folder of input files for updater-cli, and a way to run it on them.
//
// dev.xml describes the small device of tests/support (two sections of 0x80
// bytes, 1 + 2 version bytes, 1000 ms time-out, 2 attempts) with a start-up
// message, so that a whole update takes a few reports and a silent device
// costs one second per attempt.
class CliFixture : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kRunLimit{120000};

  void SetUp() override {
    char pattern[] = "/tmp/updater-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    write("dev.xml", kDeviceDocument);
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  inline static const std::string kDeviceDocument = smallConfigDocument(
      "  <startupMessage><![CDATA[Bench Unit updater\nHold MODE while switching on.]]>"
      "</startupMessage>\n");

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // fw.bin in the test's folder: an image of dev.xml (version 01.02.03)
  // that passes verification, the one most cases flash.
  void makeImage() {
    const Run made = run("make-image {dir}/fw.bin --config {dir}/dev.xml --image-version 01.02.03");
    ASSERT_EQ(made.exitCode, 0) << ::testing::PrintToString(made.err);
  }

  // patient.xml: dev.xml with a time-out longer than any wait of a test, so
  // that a device that holds its reply, or stays silent, keeps the run where
  // it is until the test moves on.
  void writePatientDocument() {
    std::string patient = kDeviceDocument;
    patient.replace(patient.find("<timeout>1000</timeout>"), 23, "<timeout>60000</timeout>");
    write("patient.xml", patient);
  }

  void write(const std::string& name, const std::string& content) {
    std::ofstream(path(name), std::ios::binary) << content;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // "{dir}" in a text stands for the fixture's folder.
  std::string expand(std::string text) const {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir_);
    return text;
  }

  // The words of `line`, "{dir}" expanded, after the program's path (and
  // after `launcher_`, which runs the program another way when set).
  std::vector<std::string> commandLine(const std::string& line) const {
    std::vector<std::string> argv = launcher_;
    argv.push_back(UPDATER_CLI_PATH);
    std::istringstream words(expand(line));
    for (std::string word; words >> word;) argv.push_back(word);
    return argv;
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  // Standard error without the progress lines.
  static std::vector<std::string> messages(const std::string& err) {
    std::vector<std::string> result;
    for (const std::string& line : lines(err)) {
      if (line.rfind("progress: ", 0) != 0) result.push_back(line);
    }
    return result;
  }

  // Runs updater-cli to its end; fails the test if it does not end in time.
  // The lines an update writes into a pipe at each tenth ("progress: ...")
  // are kept apart from the rest of standard error, in `progress`.
  struct Run {
    int exitCode;
    std::vector<std::string> out;
    std::vector<std::string> err;
    std::vector<std::string> progress;
  };
  Run run(const std::string& line, const std::string& stdoutPath = "") {
    ChildProcess child(commandLine(line), stdoutPath);
    EXPECT_TRUE(child.started()) << line;
    EXPECT_TRUE(child.wait(kRunLimit)) << "did not end: " << line;
    Run result{child.exitCode(), lines(child.out()), {}, {}};
    for (const std::string& text : lines(child.err())) {
      (text.rfind("progress: ", 0) == 0 ? result.progress : result.err).push_back(text);
    }
    return result;
  }

  // dev.xml's start-up lines, which flash, connect and info show first.
  std::vector<std::string> startupLines() const {
    return {"Bench Unit updater", "Hold MODE while switching on."};
  }

  // The line after a failed update that says what state the device is in.
  static std::string stateAfter(const std::string& where, int percent = 0) {
    const std::string prefix = "updater-cli: ";
    if (where == "start") {
      return prefix +
             "the device did not enter upgrade mode and still runs its old firmware: switch it off, "
             "hold MODE while switching it on, and run flash again";
    }
    if (where == "erase") {
      return prefix +
             "the device is in upgrade mode and may be partly erased: run flash again without "
             "switching it off";
    }
    if (where == "data") {
      return prefix + "the device is erased and written up to " + std::to_string(percent) +
             "%, still in upgrade mode: it will not start until it is flashed; run flash again";
    }
    return prefix +
           "the image is written, but the device did not confirm the end of the update: switch it "
           "off and on; if it does not start, run flash again";
  }

  std::string dir_;
  std::vector<std::string> launcher_;
};
