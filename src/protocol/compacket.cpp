#include "protocol/compacket.h"

#include <cstring>

#include "protocol/command_text.h"
#include "protocol/exchange.h"

uint8_t SendPacketBuffer[kPacketBufferSize];
uint8_t RecvPacketBuffer[kPacketBufferSize];
uint8_t mqttbuf[kPacketBufferSize];

namespace {

// Stands in until a front end installs real links: every way reports that it is absent.
class NoLinks : public Links {
  public:
    bool OpenUsb() override { return false; }
    bool WriteUSB(const uint8_t*, int32_t) override { return false; }
    bool ReadUSB(uint8_t*, uint32_t& len) override { return (len = 0), false; }
    bool CloseUSB() override { return true; }
    bool OpenNet() override { return false; }
    bool WriteNet(const uint8_t*, int32_t) override { return false; }
    bool ReadNet(uint8_t*, uint32_t& len) override { return (len = 0), false; }
    bool CloseNet() override { return true; }
    bool NetConnected() override { return false; }
    bool OpenMQTT() override { return false; }
    bool WriteMQTT(const uint8_t*, int32_t) override { return false; }
    bool ReadMQTT(uint8_t*, uint32_t& len) override { return (len = 0), false; }
    bool CloseMQTT() override { return true; }
    std::string LastError() override { return "no link is available"; }
};

NoLinks g_noLinks;
Links* g_links = nullptr;
std::mutex g_bufferMutex;

std::mutex g_statusMutex;
CommandStatus g_status = CommandStatus::Ok;
std::string g_error;

// The exchange every command performs: frame, carry over `way`, append the reply.
bool exchange_command(int32_t way, std::string& ret, const std::string& json, bool wantReply) {
    auto lock = exchange::lock_buffers();
    const int32_t size = exchange::prepare_command(json);
    if (size < 0) return false;

    Links& l = exchange::active_links();
    uint32_t rlen = 0;
    if (way == 0) {
        exchange::usb_round_trip(l, size, rlen);
    } else if (way == 1) {
        if (!exchange::open_net(l)) return false;
        l.WriteNet(SendPacketBuffer, size);
        l.ReadNet(RecvPacketBuffer, rlen);
        l.CloseNet();
    } else {
        if (!l.OpenMQTT()) {
            exchange::set_status(CommandStatus::LinkNotOpened, l.LastError());
            return false;
        }
        const auto textLen = static_cast<int32_t>(size - kHeadSize);
        l.WriteMQTT(SendPacketBuffer + kHeadSize, textLen);
        l.ReadMQTT(mqttbuf, rlen);
        l.CloseMQTT();
        // Give the bare reply the packet layout; start and crc stay zero.
        const uint32_t n = rlen > static_cast<uint32_t>(kMaxJsonSize) ? kMaxJsonSize : rlen;
        THead head{};
        head.size = static_cast<uint16_t>(n);
        write_head(RecvPacketBuffer, head);
        std::memcpy(RecvPacketBuffer + kHeadSize, mqttbuf, n);
    }
    if (rlen == 0) {
        // Keep the link's reason (a closed connection, a time-out) for the caller.
        const std::string why = l.LastError();
        if (!why.empty()) exchange::set_status(CommandStatus::Ok, why);
    }
    if (wantReply) exchange::append_reply(ret);
    return true;
}

}  // namespace

void set_links(Links* links) {
    g_links = links;
}
Links* links() {
    return g_links;
}

CommandStatus last_command_status() {
    std::lock_guard lock(g_statusMutex);
    return g_status;
}

std::string last_command_error() {
    std::lock_guard lock(g_statusMutex);
    return g_error;
}

namespace exchange {

std::unique_lock<std::mutex> lock_buffers() {
    return std::unique_lock(g_bufferMutex);
}

void set_status(CommandStatus status, std::string error) {
    std::lock_guard lock(g_statusMutex);
    g_status = status;
    g_error = std::move(error);
}

Links& active_links() {
    return g_links ? *g_links : g_noLinks;
}

int32_t build_json_command(const std::string& json) {
    if (json.size() > static_cast<size_t>(kMaxJsonSize)) {
        set_status(CommandStatus::TooLong, "the command is " + std::to_string(json.size()) +
                                               " bytes long; a packet holds at most " +
                                               std::to_string(kMaxJsonSize));
        return -1;
    }
    THead head{};
    head.start = kCommandStart;
    head.size = static_cast<uint16_t>(json.size());
    head.crc = static_cast<uint32_t>(get_crc(json.data(), static_cast<int32_t>(json.size())));
    write_head(SendPacketBuffer, head);
    std::memcpy(SendPacketBuffer + kHeadSize, json.data(), head.size);
    return kHeadSize + head.size;
}

int32_t prepare_command(const std::string& json) {
    set_status(CommandStatus::Ok);
    std::memset(SendPacketBuffer, 0, sizeof SendPacketBuffer);
    std::memset(RecvPacketBuffer, 0, sizeof RecvPacketBuffer);
    return build_json_command(json);
}

void usb_round_trip(Links& l, int32_t size, uint32_t& rlen) {
    l.OpenUsb();
    l.WriteUSB(SendPacketBuffer, size);
    l.ReadUSB(RecvPacketBuffer, rlen);
    l.CloseUSB();
}

bool open_net(Links& l) {
    if (l.OpenNet()) return true;
    set_status(CommandStatus::LinkNotOpened, l.LastError());
    return false;
}

void append_reply(std::string& ret) {
    const PHead head = reinterpret_cast<PHead>(RecvPacketBuffer);
    uint32_t n = read_head(head).size;
    if (n > static_cast<uint32_t>(kMaxJsonSize)) n = kMaxJsonSize;  // never past the buffer
    ret.append(reinterpret_cast<const char*>(RecvPacketBuffer + kHeadSize), n);
}

}  // namespace exchange

// ---- queries -----------------------------------------------------------------------------

bool get_system_info(int32_t way, std::string& ret) {
    return exchange_command(way, ret, CommandText().add("cmd", "get_system_info").str(), true);
}

bool get_network_info(int32_t way, std::string& ret) {
    return exchange_command(way, ret, CommandText().add("cmd", "get_network_info").str(), true);
}

bool get_wlan_ap(int32_t way, std::string& ret) {
    return exchange_command(way, ret, CommandText().add("cmd", "get_wlan_ap").str(), true);
}

bool system_reboot(int32_t way, std::string& ret) {
    return exchange_command(way, ret, CommandText().add("cmd", "reboot").str(), false);
}

bool send_raw_command(int32_t way, std::string& ret, const std::string& json) {
    return exchange_command(way, ret, json, true);
}

// ---- settings ----------------------------------------------------------------------------

bool set_system_name(int32_t way, std::string& ret, const std::string& name) {
    return exchange_command(
        way, ret, CommandText().add("cmd", "set_system_name").add("name", name).str(), true);
}

bool set_printmode(int32_t way, std::string& ret, int32_t printmode) {
    return exchange_command(
        way, ret, CommandText().add("cmd", "set_printmode").add("printmode", printmode).str(),
        true);
}

bool set_eth0_mac(int32_t way, std::string& ret, const std::string& mac) {
    return exchange_command(way, ret,
                            CommandText().add("cmd", "set_eth0_mac").add("mac", mac).str(), true);
}

bool set_usb_port(int32_t way, std::string& ret, const std::vector<int32_t>& port) {
    if (port.size() < 4) {
        exchange::set_status(CommandStatus::BadArgument, "four USB port numbers are needed");
        return false;
    }
    return exchange_command(way, ret,
                            CommandText()
                                .add("cmd", "set_usb_port")
                                .add("port0", port[0])
                                .add("port1", port[1])
                                .add("port2", port[2])
                                .add("port3", port[3])
                                .str(),
                            true);
}

namespace {
CommandText& add_netinfo(CommandText& t, const TNetInfo& n) {
    return t.add("dhcp", n.dhcp)
        .add("ip", n.ip)
        .add("mask", n.mask)
        .add("gateway", n.gateway)
        .add("dns", n.dns);
}
}  // namespace

bool set_eth0_config(int32_t way, std::string& ret, const TNetInfo& netinfo) {
    CommandText t;
    t.add("cmd", "set_eth0_config");
    return exchange_command(way, ret, add_netinfo(t, netinfo).str(), true);
}

bool set_wlan_config(int32_t way, std::string& ret, const std::string& ssid,
                     const std::string& password, const TNetInfo& netinfo) {
    CommandText t;
    t.add("cmd", "set_wlan_config").add("utf8", "0").add("ssid", ssid).add("password", password);
    return exchange_command(way, ret, add_netinfo(t, netinfo).str(), true);
}

bool set_remote(int32_t way, std::string& ret, const std::string& sys_appid,
                const std::string& sys_appkey, const std::string& sys_dvsno,
                const std::string& sys_url, const std::string& vl_appid,
                const std::string& vl_appkey, const std::string& vl_dvsno,
                const std::string& vl_url) {
    const auto service = [](const std::string& appid, const std::string& appkey,
                            const std::string& dvsno, const std::string& url) {
        return CommandText()
            .add("appid", appid)
            .add("appkey", appkey)
            .add("dvsno", dvsno)
            .add("server_url", url);
    };
    return exchange_command(
        way, ret,
        CommandText()
            .add("cmd", "set_remote")
            .addObject("mqtt", service(sys_appid, sys_appkey, sys_dvsno, sys_url))
            .addObject("veltra", service(vl_appid, vl_appkey, vl_dvsno, vl_url))
            .str(),
        true);
}

bool set_autoreboot(int32_t way, std::string& ret, int32_t reboot) {
    return exchange_command(
        way, ret, CommandText().add("cmd", "set_reboot").add("reboot", reboot).str(), true);
}

bool set_recvtimeout(int32_t way, std::string& ret, int32_t recvtimeout) {
    return exchange_command(
        way, ret, CommandText().add("cmd", "set_recvtimeout").add("recvtimeout", recvtimeout).str(),
        true);
}
