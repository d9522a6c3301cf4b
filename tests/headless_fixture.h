// A runtime on the headless console in a temporary working directory, for tests that run procedures.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/headless.h"
#include "pc/machine.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"

// A temporary directory that is the working directory while it lives; removed with everything in it.
class WorkingDirectory {
 public:
  WorkingDirectory() {
    char pattern[] = "/tmp/kestrova-test-XXXXXX";
    dir = mkdtemp(pattern);
    old_dir = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() {
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  std::filesystem::path dir, old_dir;
};

class HeadlessFixture : public ::testing::Test, protected WorkingDirectory {
 protected:
  HeadlessFixture() : console(machine), rt(machine, console) {}

  // Script helpers: a key by its runtime code, as the keyboard would deliver it.
  console::HeadlessConsole& press(int code) {
    auto k = runtime::keystroke_of(code);
    EXPECT_TRUE(k.has_value()) << "no keystroke gives code " << code;
    return console.key(k.value_or(pc::Keystroke{}));
  }

  pc::Machine machine;
  console::HeadlessConsole console;
  runtime::Runtime rt;
};
