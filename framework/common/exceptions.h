/*
 * Defines the framework's exceptions: a base that keeps its own copy of the message for what(),
 * and two subclasses that only add a type to catch by.
 */
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "framework/common/exception_texts.h"

namespace zorCommon {

class zorException : public std::exception {
public:
    explicit zorException(std::string_view message) : message_(message) {}

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class zorEInvalidArgument : public zorException {
public:
    using zorException::zorException;
};

class zorEOutOfMemory : public zorException {
public:
    using zorException::zorException;
};

}  // namespace zorCommon
