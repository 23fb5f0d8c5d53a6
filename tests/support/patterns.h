// Regular expressions for the tests, built in one file: the standard
// library's take seconds to compile in each file that uses them.
#pragma once

#include <string>
#include <vector>

namespace rdstmc::test {

// The groups of each match of `pattern` in `text`, in order; group 0 is
// the whole match.
std::vector<std::vector<std::string>> AllMatches(const std::string& text, const std::string& pattern);

// The groups of the first match of `pattern` in `text`; empty when none.
std::vector<std::string> FirstMatch(const std::string& text, const std::string& pattern);

// Whether `pattern` matches anywhere in `text`.
bool Matches(const std::string& text, const std::string& pattern);

// `text` with every match of `pattern` replaced by `with`.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& with);

}  // namespace rdstmc::test
