// A small fixture for the data file loaders: a private temporary directory for fixture files,
// and a quiet headless host whose console output the tests read (every test starts from
// resetGameState: default settings, nothing loaded; see main.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "built_folders.h"
#include "config/config.h"
#include "platform/headless/headless.h"
#include "saved_variable.h"

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/meridoka-loader-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        installHost("");
    }

    void TearDown() override { std::filesystem::remove_all(dir_); }

    void installHost(const std::string& script) {
        std::string error;
        ASSERT_TRUE(installHeadlessHost(script, &error, false)) << error;
    }

    // Writes a fixture file and returns its full path.
    std::string write(const std::string& name, const std::string& content) {
        std::string path = dir_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path;
    }

    // A name longer than the setting holds fails the test rather than being cut short.
    static void setName(char* field, const std::string& name) {
        if (name.size() >= static_cast<std::size_t>(kFileNameSize)) {
            ADD_FAILURE() << "longer than a file name setting holds: " << name;
            return;
        }
        std::memcpy(field, name.c_str(), name.size() + 1);
    }

    // The default data set, found the way a player's setup finds it: its folder in MERIDOKA,
    // each file by its name alone (a whole path may be longer than a setting holds).
    void useDefaultDataSet() { ::setenv("MERIDOKA", binFolder().c_str(), 1); }

    static std::string output() { return headlessConsoleOutput(); }

    std::string dir_;
    SavedVariable meridoka_{"MERIDOKA"};
};
