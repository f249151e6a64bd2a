#pragma once

#include <stdexcept>
#include <string>

namespace wavpeek {

// Every error the stand-in platform raises; what() is the text the error box shows.
class TError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Cannot open file "%s". %s"
class EFOpenError : public TError {
public:
    using TError::TError;
};

// "Cannot create file "%s". %s"
class EFCreateError : public TError {
public:
    using TError::TError;
};

// A transfer that moved fewer bytes than asked for, with the system's error code
// (errno) when one is known, else 0.
class ETransferError : public TError {
public:
    explicit ETransferError(const std::string& Message, int Code = 0) : TError(Message), FCode(Code) {}
    int Code() const { return FCode; }

private:
    int FCode;
};

class EReadError : public ETransferError {
public:
    using ETransferError::ETransferError;
};

class EWriteError : public ETransferError {
public:
    using ETransferError::ETransferError;
};

// The memory stream could not get the size it was asked for.
class EOutOfMemory : public TError {
public:
    using TError::TError;
};

// Full form of a name as the messages show it: relative names are taken against the
// current directory, nothing else is resolved.
std::string FullPathOf(const std::string& FileName);

// Why another program's hold refuses a file.
extern const char* const InUseText;

// Why a freshly opened descriptor may not be used (a directory, a FIFO, a device), or
// empty when it is a regular file.
std::string RefuseUnlessRegular(int Fd);

std::string CannotOpenMessage(const std::string& FileName, const std::string& Reason);
std::string CannotCreateMessage(const std::string& FileName, const std::string& Reason);

// The system's description of errno code Code, without a final full stop.
std::string SystemErrorText(int Code);

// What the default error report shows for a message: a full stop is added when the
// text is not empty and its last character's code is above that of the full stop.
std::string ErrorBoxText(const std::string& Message);

}  // namespace wavpeek
