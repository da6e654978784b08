// Operation status codes: 0 success; the other values say why an operation refused.
#pragma once

namespace shelvane {

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusNoMemory = 1;
inline constexpr int kStatusDongle = 3;  // no dongle, handshake failed, channel refused, no answer
inline constexpr int kStatusNoGateway = 4;
inline constexpr int kStatusNodesLeft = 5;
inline constexpr int kStatusNoNode = 6;
inline constexpr int kStatusNoGatewayAlt = 7;
inline constexpr int kStatusImageId = 8;
inline constexpr int kStatusCountOverflow = 9;

}  // namespace shelvane
