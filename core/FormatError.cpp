/*
 * Joins source, byte offset and problem into the exception's what() text.
 */
#include "core/FormatError.h"

namespace {
std::string Compose(const std::string& source, uint64_t offset, const std::string& problem) {
    return "\"" + source + "\" at byte " + std::to_string(offset) + ": " + problem;
}
} // namespace

// The base is built first, so Compose reads source_ before it is moved.
CFormatError::CFormatError(std::string source_, uint64_t offset_, const std::string& problem_)
    : std::runtime_error(Compose(source_, offset_, problem_)), source(std::move(source_)), offset(offset_),
      problem(problem_) {}
