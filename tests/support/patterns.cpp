/*
 * Thin wrappers over std::regex that compile the pattern on each call and return plain strings, so
 * callers never touch regex types; AllMatches walks every non-overlapping match with
 * sregex_iterator, FirstMatch and Matches use regex_search, and ReplaceAll uses regex_replace.
 */
#include "support/patterns.h"

#include <regex>

namespace rdstmc::test {

namespace {

// Copies every submatch, group 0 first; a group that took no part in the match comes out as an
// empty string.
std::vector<std::string> Groups(const std::smatch& match) {
    std::vector<std::string> groups;
    for (const auto& group : match) groups.push_back(group.str());
    return groups;
}

}  // namespace

std::vector<std::vector<std::string>> AllMatches(const std::string& text, const std::string& pattern) {
    std::vector<std::vector<std::string>> matches;
    const std::regex compiled(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), compiled), end; it != end; ++it) matches.push_back(Groups(*it));
    return matches;
}

std::vector<std::string> FirstMatch(const std::string& text, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) return {};
    return Groups(match);
}

bool Matches(const std::string& text, const std::string& pattern) { return std::regex_search(text, std::regex(pattern)); }

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& with) {
    return std::regex_replace(text, std::regex(pattern), with);
}

}  // namespace rdstmc::test
