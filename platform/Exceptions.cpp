/*
 * Turns errno values into the text a user reads and throws it; a value with no text of its own
 * keeps its number, as in "I/O error 5".
 */
#include "platform/Exceptions.h"

#include <cerrno>

std::string IoErrorMessage(int err)
{
    switch (err) {
    case ENOENT:
        return "File not found";
    case EACCES:
    case EPERM:
        return "File access denied";
    case ENOSPC:
        return "Disk full";
    default:
        return "I/O error " + std::to_string(err);
    }
}

EInOutError::EInOutError(int err) : Exception(IoErrorMessage(err)), errorCode_(err) {}

void RaiseIoError(int err) { throw EInOutError(err); }

void RaiseCreateError(const std::string& path) { throw Exception("Cannot create file " + path); }
