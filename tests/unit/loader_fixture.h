// A small fixture for the data file loaders: a private temporary directory for fixture files,
// and a quiet headless host whose console output the tests read (every test starts from
// resetGameState: default settings, nothing loaded; see main.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "platform/headless/headless.h"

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

    static void setName(char* field, const std::string& path) {
        std::snprintf(field, kFileNameSize, "%s", path.c_str());
    }

    static std::string output() { return headlessConsoleOutput(); }

    std::string dir_;
};
