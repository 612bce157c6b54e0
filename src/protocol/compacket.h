#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "protocol/links.h"
#include "protocol/packet.h"

// The device commands. Each takes the link `way` (0 USB, 1 network, any other value MQTT)
// and the caller's 8-bit text `ret`, to which the reply text is appended (never cleared).
// The result is false when the link could not be opened or the command was refused before
// sending; an empty reply (no answer) still returns true. last_command_status() and
// last_command_error() tell a caller why.

// The three packet buffers shared by all commands.
extern uint8_t SendPacketBuffer[kPacketBufferSize];
extern uint8_t RecvPacketBuffer[kPacketBufferSize];
extern uint8_t mqttbuf[kPacketBufferSize];

enum class CommandStatus {
    Ok,             // sent; the reply (possibly empty) is in ret
    LinkNotOpened,  // the network or MQTT link could not be opened; nothing sent
    TooLong,        // the command text does not fit into a packet; nothing sent
    BadArgument,    // e.g. fewer than four USB ports; nothing sent
    LinkFailed,     // the link failed while sending (firmware transfer)
};

CommandStatus last_command_status();
std::string last_command_error();

struct TNetInfo {
    int32_t dhcp = 0;
    std::string ip, mask, gateway, dns;
};

bool get_system_info(int32_t way, std::string& ret);
bool get_network_info(int32_t way, std::string& ret);
bool get_wlan_ap(int32_t way, std::string& ret);
bool system_reboot(int32_t way, std::string& ret);

bool set_system_name(int32_t way, std::string& ret, const std::string& name);
bool set_printmode(int32_t way, std::string& ret, int32_t printmode);
bool set_eth0_mac(int32_t way, std::string& ret, const std::string& mac);
bool set_usb_port(int32_t way, std::string& ret, const std::vector<int32_t>& port);
bool set_eth0_config(int32_t way, std::string& ret, const TNetInfo& netinfo);
bool set_wlan_config(int32_t way, std::string& ret, const std::string& ssid,
                     const std::string& password, const TNetInfo& netinfo);
bool set_remote(int32_t way, std::string& ret, const std::string& sys_appid,
                const std::string& sys_appkey, const std::string& sys_dvsno,
                const std::string& sys_url, const std::string& vl_appid,
                const std::string& vl_appkey, const std::string& vl_dvsno,
                const std::string& vl_url);
bool set_autoreboot(int32_t way, std::string& ret, int32_t reboot);
bool set_recvtimeout(int32_t way, std::string& ret, int32_t recvtimeout);

// Sends any command text as it stands (ondractl's "send").
bool send_raw_command(int32_t way, std::string& ret, const std::string& json);

// Firmware: announce, then (if accepted) send the raw bytes. Over the network the
// announcement leaves its connection open for the data. `progress` is called after each
// chunk with the bytes sent so far and the total.
using ProgressFn = std::function<void(int64_t sent, int64_t total)>;
bool set_update(int32_t way, std::string& ret, const std::string& filename, int32_t filesize,
                int32_t crc);
bool update_sendfile(int32_t way, std::string& ret, std::istream& ms,
                     const ProgressFn& progress = {});

// Byte sum of a whole stream from its current position, which is restored afterwards.
int32_t stream_crc(std::istream& ms);
