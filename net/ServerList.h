#pragma once

// The master server's list of games, as the connection screen receives it
// over TCP once the master server has sent everything and closed:
//   u32 L, the number of bytes of the whole list (these 4 included);
//   one LZ block (u32 n, then the packed items) holding, until it ends,
//   records of {16-byte socket address, CGameDescription}.
// Each game read becomes a browser entry (CSessionServerInfo) handed to the
// client's AddListedServer, whose server is then asked for its description.
//
// The list comes from a server outside this program: a list whose stated
// length differs from what arrived, or that states or unpacks to more than
// kMaxServerListSize, is ignored with a line on the net log; reading stops at
// the first record that cannot be read, and a record whose address is not an
// IPv4 socket address is skipped.

#include <cstddef>
#include <cstdint>
#include <span>

class CNetClient;

// The largest list taken, packed or unpacked.
inline constexpr uint32_t kMaxServerListSize = 1u << 20;

// Lists the games of the received bytes; answers how many were handed to the
// client, or -1 when the list was ignored.
int32_t ReadServerList(CNetClient& client, std::span<const std::byte> received);
