// Limits with a share for each peer address: who may join when a limit is
// near, and who gives way when it is reached.
#pragma once
#include <cstddef>
#include <map>
#include <string>

namespace rdstmc::service {

struct Shares {
    size_t most;             // in all
    size_t mostPerAddress;   // from one address, fewer than `most`
};

enum class Room {
    kRefused,   // the newcomer's address holds its share, or nobody need give way to it
    kFree,      // there is room
    kTakePlace  // full: the newcomer takes the place of one held by `giver`
};

// Decides for a newcomer from `address`, given what each address holds now.
// When the total is reached, the address holding the most gives up one
// place, and only if it holds at least two more than the newcomer's: an
// address can never be pushed out by one no greedier than itself, and
// places never swap back and forth between two equal holders.
Room RoomFor(const std::map<std::string, size_t>& held, const std::string& address, const Shares& shares,
             std::string& giver);

}  // namespace rdstmc::service
