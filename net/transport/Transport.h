// The network transport: what moves the game protocol's commands between
// peers over UDP.
//
//   Command.h     CCommand, the wire encodings and the command builders
//   Datagram.h    the datagram: checksum, blocks, reader and writer
//   DataPacket.h  the packets of the queues and the process's packet pool
//   Queues.h      the per-host reliable and unreliable queues
//   RemoteHost.h  one remote peer
//   MTUDP.h       the transport: socket, listening thread, hosts, sending,
//                 receiving, acknowledgement and resends
//   RejectLog.h   the rate-limited log of rejected outside input
//   BrellComm.h   the host layer: the service's one user of the transport;
//                 commands out and in, LAN discovery, host queries
//   CommandQueue.h  small commands packed into payloads for one host
//   NetTrafficStats.h  the traffic recorder and its overall file
//
// Threads: the listening thread of MTUDP parses datagrams and fills the
// queues; the game thread sends, drains once per frame, resends and manages
// hosts. Each thread makes its datagrams under the lock and sends them once
// it is released, in batches of system calls (sendmmsg, recvmmsg); the game
// thread may gather a frame's sends into one batch (BeginSendBatch,
// EndSendBatch). One lock, the transport's own, guards its hosts, queues and lists;
// the packet pool and the rejection log have locks of their own; a command
// queue has its critical section; commands, the host layer and the traffic
// recorder are the game thread's.
//
// Limits: datagrams of kDatagramBytes, commands of kCommandCapacity, at most
// MTUDP::kMaxHosts hosts; per host kEarlyWindow early ids,
// kSendWindowPackets / kSendWindowBytes in flight, kOutQueuePackets stored,
// MTUDP::kPendingPerHost payloads awaiting the game thread (smaller bounds for
// hosts not yet admitted); cDataPacketPoll::kPackets pooled packets and
// cDataPacketPoll::kHeapPackets more from the heap. Past a bound a reliable
// block is not taken (the sender resends it), an unreliable one is dropped,
// a send is refused.
//
// LAN discovery: at most MTUDP::kMaxBroadcasts unconnected payloads wait for
// the game thread; a server bound to a configured address takes them on a
// receive-only socket on 255.255.255.255 and answers from the game socket.
//
// Hosts made by unknown senders are provisional until the service admits
// them (MTUDP::HostAdmit); only a datagram that parses and carries data makes
// one; provisional hosts silent for MTUDP::kDeletedHostDelayMs go, and in a
// full table the oldest one whose payloads were delivered makes room.
#pragma once

#include "net/transport/BrellComm.h"
#include "net/transport/Command.h"
#include "net/transport/CommandQueue.h"
#include "net/transport/DataPacket.h"
#include "net/transport/Datagram.h"
#include "net/transport/MTUDP.h"
#include "net/transport/NetTrafficStats.h"
#include "net/transport/RejectLog.h"
