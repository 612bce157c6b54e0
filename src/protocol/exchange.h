#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "protocol/compacket.h"

// Internals shared by the command and firmware units.
namespace exchange {

// Held for the whole of one command: the packet buffers admit one command at a time.
std::unique_lock<std::mutex> lock_buffers();

void set_status(CommandStatus status, std::string error = {});

// Frames `json` into SendPacketBuffer; -1 (status TooLong) when it does not fit.
int32_t build_json_command(const std::string& json);

// Start of every framed command: status reset, both packet buffers zeroed, `json`
// framed. Returns the packet length, or -1 when it does not fit.
int32_t prepare_command(const std::string& json);

// The USB leg of a command: open, one write of the packet, one read, close.
void usb_round_trip(Links& l, int32_t size, uint32_t& rlen);

// Opens the network link; on failure records why and returns false.
bool open_net(Links& l);

// Appends the reply in RecvPacketBuffer to ret: as many bytes as the header says,
// never beyond the buffer.
void append_reply(std::string& ret);

Links& active_links();

}  // namespace exchange
