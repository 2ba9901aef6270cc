// What the two-process test and its peer program agree on. The peer is a
// server on a loopback port of the system's choice, which it prints as
// "port N\n" on its standard output. It answers a LAN request (command 16)
// with command 15: the u32 address and u16 port it saw the request come from,
// then "net peer"; it sends back every echo command the way it came (reliable
// ones packed by a command queue); it exits 0 on the quit command, 2 when
// kPeerLifetimeMs pass first.
#pragma once

#include <cstdint>

namespace netpeer {

constexpr uint8_t kLanRequest = 16;
constexpr uint8_t kLanReply = 15;
constexpr uint8_t kEchoReliable = 40;
constexpr uint8_t kEchoUnreliable = 41;
constexpr uint8_t kQuit = 42;
constexpr uint32_t kPeerLifetimeMs = 60000;
constexpr int kFrameMs = 5;

}  // namespace netpeer
