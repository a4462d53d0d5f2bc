#pragma once
// The exception kinds the libraries signal with. Each carries the exact message text its thrower gives,
// or the kind's standard text when the thrower gives none. Callers catch by kind; tests compare what().
#include <stdexcept>
#include <string>
#include <string_view>

namespace Platform {

/// Base of every kind below. `Kind()` names the kind (for logs: "ArgumentOutOfRangeException").
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    virtual std::string_view Kind() const noexcept { return "Exception"; }
};

/// An argument was not acceptable. With a parameter name the message ends in " (Parameter 'name')".
class ArgumentException : public Exception {
public:
    explicit ArgumentException(const std::string& message, std::string paramName = {});
    const std::string& ParamName() const noexcept { return m_paramName; }
    std::string_view Kind() const noexcept override { return "ArgumentException"; }

    /// "An item with the same key has already been added. Key: {key}"
    static ArgumentException DuplicateKey(std::string_view key);
    /// "Destination is too short. (Parameter 'destination')"
    static ArgumentException DestinationTooShort();

private:
    std::string m_paramName;
};

class ArgumentNullException : public ArgumentException {
public:
    explicit ArgumentNullException(std::string paramName, const std::string& message = "Value cannot be null.")
        : ArgumentException(message, std::move(paramName)) {}
    std::string_view Kind() const noexcept override { return "ArgumentNullException"; }
};

class ArgumentOutOfRangeException : public ArgumentException {
public:
    explicit ArgumentOutOfRangeException(std::string paramName = {},
                                         const std::string& message =
                                             "Specified argument was out of the range of valid values.")
        : ArgumentException(message, std::move(paramName)) {}
    std::string_view Kind() const noexcept override { return "ArgumentOutOfRangeException"; }
};

class InvalidOperationException : public Exception {
public:
    explicit InvalidOperationException(
        const std::string& message = "Operation is not valid due to the current state of the object.")
        : Exception(message) {}
    std::string_view Kind() const noexcept override { return "InvalidOperationException"; }
};

/// "Cannot access a disposed object.\nObject name: '{objectName}'."
class ObjectDisposedException : public InvalidOperationException {
public:
    explicit ObjectDisposedException(const std::string& objectName);
    std::string_view Kind() const noexcept override { return "ObjectDisposedException"; }
};

class NotImplementedException : public Exception {
public:
    explicit NotImplementedException(const std::string& message = "The method or operation is not implemented.")
        : Exception(message) {}
    std::string_view Kind() const noexcept override { return "NotImplementedException"; }
};

class NotSupportedException : public Exception {
public:
    explicit NotSupportedException(const std::string& message = "Specified method is not supported.")
        : Exception(message) {}
    std::string_view Kind() const noexcept override { return "NotSupportedException"; }
};

class OverflowException : public Exception {
public:
    explicit OverflowException(const std::string& message = "Arithmetic operation resulted in an overflow.")
        : Exception(message) {}
    std::string_view Kind() const noexcept override { return "OverflowException"; }
};

class IndexOutOfRangeException : public Exception {
public:
    explicit IndexOutOfRangeException(const std::string& message = "Index was outside the bounds of the array.")
        : Exception(message) {}
    std::string_view Kind() const noexcept override { return "IndexOutOfRangeException"; }
};

class FormatException : public Exception {
public:
    explicit FormatException(const std::string& message = "Input string was not in a correct format.")
        : Exception(message) {}
    std::string_view Kind() const noexcept override { return "FormatException"; }
};

class IOException : public Exception {
public:
    explicit IOException(const std::string& message = "I/O error occurred.") : Exception(message) {}
    std::string_view Kind() const noexcept override { return "IOException"; }
};

class FileNotFoundException : public IOException {
public:
    explicit FileNotFoundException(const std::string& message, std::string fileName = {})
        : IOException(message), m_fileName(std::move(fileName)) {}
    const std::string& FileName() const noexcept { return m_fileName; }
    std::string_view Kind() const noexcept override { return "FileNotFoundException"; }

private:
    std::string m_fileName;
};

/// Refused access: a peer that does not pass the ownership and permission checks, for example.
class UnauthorizedAccessException : public Exception {
public:
    explicit UnauthorizedAccessException(const std::string& message = "Access to the path is denied.")
        : Exception(message) {}
    std::string_view Kind() const noexcept override { return "UnauthorizedAccessException"; }
};

class InvalidDataException : public Exception {
public:
    explicit InvalidDataException(const std::string& message = "Found invalid data while decoding.")
        : Exception(message) {}
    std::string_view Kind() const noexcept override { return "InvalidDataException"; }
};

class OperationCanceledException : public Exception {
public:
    explicit OperationCanceledException(const std::string& message = "The operation was canceled.")
        : Exception(message) {}
    std::string_view Kind() const noexcept override { return "OperationCanceledException"; }
};

class TimeoutException : public Exception {
public:
    explicit TimeoutException(const std::string& message = "The operation has timed out.") : Exception(message) {}
    std::string_view Kind() const noexcept override { return "TimeoutException"; }
};

/// The kind name of any exception: ours by `Kind()`, a standard one as "std::exception".
std::string_view ExceptionKind(const std::exception& e) noexcept;

} // namespace Platform
