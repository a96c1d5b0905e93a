#pragma once
// Errors are raised as exceptions that carry the message the user will see.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A failed file operation. The message is built from errno so that the user
// reads the cause ("File not found", "Disk full"), not a number, where one is known.
class EInOutError : public Exception {
public:
    explicit EInOutError(int err);
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

// "File not found", "File access denied", "Disk full" or "I/O error %d".
std::string IoErrorMessage(int err);

[[noreturn]] void RaiseIoError(int err);
// "Cannot create file %s": raised when a work file cannot be created.
[[noreturn]] void RaiseCreateError(const std::string& path);
