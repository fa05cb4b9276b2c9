// Saves one environment variable when made and puts it back as it was when destroyed.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name)
    {
        if (const char* v = std::getenv(name)) value_ = v;
    }
    ~SavedVariable()
    {
        if (value_) ::setenv(name_, value_->c_str(), 1);
        else ::unsetenv(name_);
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> value_;
};
