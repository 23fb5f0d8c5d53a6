/*
 * Decides whether a newcomer from an address gets a place by totalling what all addresses hold and
 * checking the per-address and overall limits.
 */
#include "shares.h"

#include <algorithm>

namespace rdstmc::service {

Room RoomFor(const std::map<std::string, size_t>& held, const std::string& address, const Shares& shares,
             std::string& giver) {
    size_t open = 0;
    for (const auto& [from, count] : held) open += count;
    const auto own = held.find(address);
    const size_t mine = own == held.end() ? 0 : own->second;
    if (mine >= shares.mostPerAddress) return Room::kRefused;
    if (open < shares.most) return Room::kFree;
    const auto most = std::max_element(held.begin(), held.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // With mine at 1, a top holder of 2 is refused while one of 3 gives way; on a tie, max_element
    // picks the first address in map order.
    if (most == held.end() || most->second <= mine + 1) return Room::kRefused;
    giver = most->first;
    return Room::kTakePlace;
}

}  // namespace rdstmc::service
