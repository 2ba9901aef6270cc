// The peer program of the two-process test (see NetPeer.h).
#include "net/transport/tests/peer/NetPeer.h"

#include "base/AppTimer.h"
#include "base/FrameworkConfig.h"
#include "net/transport/Transport.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace netpeer;

int main()
{
	base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.lognofile = 1;
	base::pFrameworkConfig = &config;
	cDataPacketPoll pool;

	BrellComm comm;
	if (!comm.StartServer(0))
		return 3;
	// The test reads this line from the pipe, and stdout to a pipe is fully buffered, so without
	// the flush it would not arrive until exit.
	printf("port %u\n", comm.GetTransport().GetListenPort());
	fflush(stdout);

	// Made for the first host that sends a command, so only that host's reliable echoes are queued
	// and resent.
	std::unique_ptr<CommandQueue> reliable;
	const uint32_t start = CAppTimer::GetAppTime();
	// Unsigned subtraction keeps the elapsed time right even if the app time wraps.
	while (CAppTimer::GetAppTime() - start < kPeerLifetimeMs) {
		comm.BeginFrame();
		while (CCommand* request = comm.GetNextBroadcastCommand()) {
			if (request->GetId() == kLanRequest) {
				CCommand reply;
				reply.Init(kLanReply);
				reply.PutU32(static_cast<uint32_t>(request->GetSender()));
				reply.PutU16(request->GetSenderPort());
				reply.PutString("net peer");
				// Addresses the reply to the request's own sender address and port.
				reply.SetBroadcastSender(static_cast<uint32_t>(request->GetSender()), request->GetSenderPort());
				comm.SendCommandTo(&reply);
			}
			delete request;
		}
		while (CCommand* command = comm.GetNextCommand()) {
			const int32_t host = command->GetSender();
			if (!reliable) {
				comm.AdmitHost(host);
				reliable = std::make_unique<CommandQueue>('r', host, &comm);
			}
			const uint8_t id = command->GetId();
			if (id == kEchoReliable)
				reliable->AddCommand(command, true);
			else if (id == kEchoUnreliable)
				comm.SendCommand(command, host, 'u');
			delete command;
			// The id was copied before the delete, so testing it here is fine.
			if (id == kQuit) {
				comm.Cleanup();
				return 0;
			}
		}
		// Each frame flushes the commands queued so far, then resends those due to that one host.
		if (reliable) {
			reliable->Send();
			int count = 0;
			comm.ResendDue(reliable->GetHost(), 8000, count);
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
	}
	// Exit status 2 tells the test that the lifetime ran out before a quit came.
	return 2;
}
