#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The one error type of every reader of outside data (files, archive entries,
// records). Its text names the source, the byte offset and what was expected
// against what was found, so a bad file can be told apart from a bad program.
// Where a load failure must end the program, the caller hands what() to
// ReportFatalError unchanged.
class CFormatError : public std::runtime_error {
public:
    CFormatError(std::string source, uint64_t offset, const std::string& problem);

    const std::string& Source() const { return source; }
    uint64_t Offset() const { return offset; }
    const std::string& Problem() const { return problem; }

private:
    std::string source;
    uint64_t offset;
    std::string problem;
};
